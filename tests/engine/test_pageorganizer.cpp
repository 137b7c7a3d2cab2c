// SPDX-License-Identifier: AGPL-3.0-or-later
// The page organizer: moving pages to a position, copying, duplicating and
// reversing, checked on the written file page by page.
#include "pagefixtures.h"
#include "pdfform.h"
#include "pdfpageoperations.h"
#include "pdftarnpageorganizer.h"

#include <QtGui/QImageReader>
#include <QtTest/QtTest>

#include <set>

using namespace pdf;
using namespace pagefixtures;

// Drives PDFTarnPageOrganizer through Qt Test slots with small generated documents and compares
// the outcome with hand-written expectations. A data slot fills a table; its partner fetches one
// row, runs the operation into an empty result, writes that to a scratch file and reads the file
// again with outside tools. Pages go in as 0-based indices, while expected results are 1-based
// numbers matching the text on the pages. Two further tests look at what a copied page shares with
// its source and what it must own. The metatype declared here lets a table column carry a list of
// page indices.
Q_DECLARE_METATYPE(std::vector<PDFInteger>)

namespace
{

// Travels through the test table as an int, which QTest can store without a metatype declaration;
// organize() casts it back for its switch.
enum class Operation
{
    MoveTo,
    CopyTo,
    Duplicate,
    Reverse
};

// Gives the references in the order of the page's annotation list, so that entry i of a copy can
// be compared with entry i of its source. A missing page gives an empty list, which fails the
// caller's size check.
std::vector<PDFObjectReference> annotationsOf(const PDFDocument& document, size_t index)
{
    const PDFPage* page = document.getCatalog()->getPage(index);
    return page ? page->getAnnotations() : std::vector<PDFObjectReference>();
}

}   // namespace

// Qt Test runs the private slots in the order of their declaration, initTestCase() first. A slot
// ending in _data is no test itself: it adds the rows, and its partner then runs once per row.
class TestPageOrganizer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void organize_data();
    void organize();
    void sourceStaysUnchanged();
    void duplicatedAnnotationsAreDistinct_data();
    void duplicatedAnnotationsAreDistinct();
    void restrictedDocumentIsRefused();
    void compressedFileWithEmbeddedFont();
    void isSupportedImageFile_data();
    void isSupportedImageFile();
};

// A skip in here skips the remaining tests of the class too, so a machine without the tools
// reports skipped tests instead of failures.
void TestPageOrganizer::initTestCase()
{
    if (!toolsAvailable())
    {
        QSKIP("qpdf and pdftotext are needed");
    }
}

// Column names and types must agree with the QFETCH lines in organize(). Duplicate and reverse
// take no position, so their rows pass a 0 that goes unused.
void TestPageOrganizer::organize_data()
{
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<int>("operation");
    QTest::addColumn<std::vector<PDFInteger>>("pages");
    QTest::addColumn<int>("position");
    QTest::addColumn<QList<int>>("expected");  // 1-based page numbers; empty: the operation fails

    const int moveTo = int(Operation::MoveTo);
    const int copyTo = int(Operation::CopyTo);
    const int duplicate = int(Operation::Duplicate);
    const int reverse = int(Operation::Reverse);
    using Pages = std::vector<PDFInteger>;

    // The position counts gaps in the source document, before the moved pages are taken out.
    // Indices 3 and 5 are pages 4 and 6, and gap 1 lies behind page 1.
    QTest::newRow("move 3 and 5 to 1") << 7 << moveTo << Pages{ 3, 5 } << 1 << QList<int>{ 1, 4, 6, 2, 3, 5, 7 };
    // Gap 6 lies before page 7. Taking out pages 4 and 6 leaves 1, 2, 3, 5, 7, and the moved pages
    // still land before 7.
    QTest::newRow("move 3 and 5 to 6") << 7 << moveTo << Pages{ 3, 5 } << 6 << QList<int>{ 1, 2, 3, 5, 4, 6, 7 };
    // Moved pages follow the order of the list, not of the document: indices 4 and 0 give page 5,
    // then page 1. Gap 2 lies behind page 2, which therefore stays in front.
    QTest::newRow("move in list order") << 5 << moveTo << Pages{ 4, 0 } << 2 << QList<int>{ 2, 5, 1, 3, 4 };
    QTest::newRow("move to the end") << 4 << moveTo << Pages{ 0 } << 4 << QList<int>{ 2, 3, 4, 1 };
    // Gap 2 lies inside the moved block of pages 2 and 3. The order comes out unchanged, and that
    // counts as success.
    QTest::newRow("move to own place") << 4 << moveTo << Pages{ 1, 2 } << 2 << QList<int>{ 1, 2, 3, 4 };
    // An index listed twice is moved once, so the page count stays 4. Copying differs: there a
    // repeat gives a second copy.
    QTest::newRow("move with repeat") << 4 << moveTo << Pages{ 3, 3 } << 0 << QList<int>{ 4, 1, 2, 3 };
    // With four pages the positions 0 to 4 are valid, 4 meaning behind the last page.
    QTest::newRow("move position beyond end") << 4 << moveTo << Pages{ 0 } << 5 << QList<int>{};
    QTest::newRow("move page out of range") << 4 << moveTo << Pages{ 4 } << 0 << QList<int>{};
    // An empty list is an error for a move, but for a reverse it stands for the whole document.
    QTest::newRow("move nothing") << 4 << moveTo << Pages{} << 0 << QList<int>{};

    QTest::newRow("copy two to 1") << 4 << copyTo << Pages{ 0, 2 } << 1 << QList<int>{ 1, 1, 3, 2, 3, 4 };
    QTest::newRow("copy to the end") << 3 << copyTo << Pages{ 2, 0 } << 3 << QList<int>{ 1, 2, 3, 3, 1 };
    QTest::newRow("copy repeated") << 2 << copyTo << Pages{ 1, 1 } << 0 << QList<int>{ 2, 2, 1, 2 };
    QTest::newRow("copy negative position") << 3 << copyTo << Pages{ 0 } << -1 << QList<int>{};

    QTest::newRow("duplicate last page") << 5 << duplicate << Pages{ 4 } << 0 << QList<int>{ 1, 2, 3, 4, 5, 5 };
    // The list order does not matter here. Indices 2 and 1 form the run of pages 2 and 3, and the
    // copy follows the run as a block: 2, 3, 2, 3 and not 2, 2, 3, 3.
    QTest::newRow("duplicate block") << 5 << duplicate << Pages{ 2, 1 } << 0 << QList<int>{ 1, 2, 3, 2, 3, 4, 5 };
    // Index 0 is one run, 3 and 4 are another, and each is followed by its own copy.
    QTest::newRow("duplicate two blocks") << 5 << duplicate << Pages{ 0, 3, 4 } << 0 << QList<int>{ 1, 1, 2, 3, 4, 5, 4, 5 };
    QTest::newRow("duplicate out of range") << 5 << duplicate << Pages{ 5 } << 0 << QList<int>{};

    QTest::newRow("reverse whole document") << 5 << reverse << Pages{} << 0 << QList<int>{ 5, 4, 3, 2, 1 };
    // Only the listed slots trade pages. Slots 1, 3 and 4 hold pages 2, 4 and 5 and receive 5, 4
    // and 2; page 3 between them keeps its place.
    QTest::newRow("reverse 1 3 4") << 7 << reverse << Pages{ 1, 3, 4 } << 0 << QList<int>{ 1, 5, 3, 4, 2, 6, 7 };
    QTest::newRow("reverse unsorted list") << 4 << reverse << Pages{ 3, 0 } << 0 << QList<int>{ 4, 2, 3, 1 };
    QTest::newRow("reverse one page") << 3 << reverse << Pages{ 1 } << 0 << QList<int>{ 1, 2, 3 };
    QTest::newRow("reverse out of range") << 3 << reverse << Pages{ 0, 3 } << 0 << QList<int>{};
}

void TestPageOrganizer::organize()
{
    QFETCH(int, pageCount);
    QFETCH(int, operation);
    QFETCH(std::vector<PDFInteger>, pages);
    QFETCH(int, position);
    QFETCH(QList<int>, expected);

    const PDFDocument document = makeDocument(pageCount);
    PDFDocument result;
    PDFOperationResult operationResult;
    switch (Operation(operation))
    {
        case Operation::MoveTo:
            operationResult = PDFTarnPageOrganizer::movePagesTo(document, pages, position, result);
            break;
        case Operation::CopyTo:
            operationResult = PDFTarnPageOrganizer::copyPages(document, pages, position, result);
            break;
        case Operation::Duplicate:
            operationResult = PDFTarnPageOrganizer::duplicatePages(document, pages, result);
            break;
        case Operation::Reverse:
            operationResult = PDFTarnPageOrganizer::reversePages(document, pages, result);
            break;
    }
    if (expected.isEmpty())
    {
        // A refused operation must give a reason and leave the result as empty as it was, so that
        // a caller cannot mistake a partial document for a finished one.
        QVERIFY(operationResult.isFailure());
        QVERIFY(!operationResult.getErrorMessage().isEmpty());
        QVERIFY(result.isEmpty());
        return;
    }
    QVERIFY2(operationResult.isSuccess(), qPrintable(operationResult.getErrorMessage()));
    const QString path = writeChecked(result, QStringLiteral("organize"));
    QVERIFY(!path.isEmpty());
    QCOMPARE(qpdfPageCount(path), int(expected.size()));
    QCOMPARE(pageTexts(path), expectedTexts(expected));

    // Every page of the result is its own page object.
    std::set<PDFObjectReference> references;
    for (const PDFPage& page : result.getCatalog()->getPages())
    {
        references.insert(page.getPageReference());
    }
    // The set drops repeats, so it matches the page count only if no reference occurs twice. Pages
    // 1, 1, 2 with a shared object would give 2 entries instead of 3.
    QCOMPARE(references.size(), size_t(expected.size()));
}

// Three operations read the same source and reuse one result document. The source is then compared
// with a copy taken beforehand, and written out to see that its pages still come in their old
// order.
void TestPageOrganizer::sourceStaysUnchanged()
{
    const PDFDocument document = makeDocument(4);
    const PDFDocument copy = document;
    PDFDocument result;
    QVERIFY(PDFTarnPageOrganizer::duplicatePages(document, { 1 }, result).isSuccess());
    QVERIFY(PDFTarnPageOrganizer::reversePages(document, {}, result).isSuccess());
    QVERIFY(PDFTarnPageOrganizer::movePagesTo(document, { 0 }, 4, result).isSuccess());
    QVERIFY(document == copy);
    const QString path = writeChecked(document, QStringLiteral("source"));
    QCOMPARE(pageTexts(path), expectedTexts({ 1, 2, 3, 4 }));
}

void TestPageOrganizer::duplicatedAnnotationsAreDistinct_data()
{
    QTest::addColumn<bool>("duplicate");
    QTest::newRow("duplicate") << true;
    QTest::newRow("copy to the front") << false;
}

void TestPageOrganizer::duplicatedAnnotationsAreDistinct()
{
    // Page 0 holds a note with a pop-up, a link to page 2 and a text field.
    // Its copy in the same document gets its own annotations (pointing at the
    // copy), shares the content stream, keeps the link to page 2, and its
    // field is a new field with its own name.
    QFETCH(bool, duplicate);
    Fixture fixture;
    fixture.pageCount = 3;
    // Gives a reference to the i-th extra object of a file with 3 pages, so the 3 must match
    // pageCount and i the order of the << lines below: 0 note, 1 pop-up, 2 link, 3 field, 4
    // widget.
    auto extra = [](int i) { return QByteArray::number(extraObject(3, i)) + " 0 R"; };
    fixture.pageEntries[0] = "/Annots [" + extra(0) + " " + extra(1) + " " + extra(2) + " " + extra(4) + "]";
    fixture.catalogEntries = "/AcroForm << /Fields [" + extra(3) + "] /DA (/Helv 0 Tf 0 g) >>";
    fixture.extraObjects << "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (note) /Popup " + extra(1) + " /P " + pageRef(0) + " >>";
    fixture.extraObjects << "<< /Type /Annot /Subtype /Popup /Rect [40 10 200 100] /Parent " + extra(0) + " /P " + pageRef(0) + " >>";
    fixture.extraObjects << "<< /Type /Annot /Subtype /Link /Rect [0 200 50 220] /Dest [" + pageRef(2) + " /Fit] >>";
    // Field and widget are separate objects joined by /Kids and /Parent. The page lists only the
    // widget, so the copy has to reach the field through it.
    fixture.extraObjects << "<< /FT /Tx /T (city) /V (Oslo) /Kids [" + extra(4) + "] >>";
    fixture.extraObjects << "<< /Type /Annot /Subtype /Widget /Parent " + extra(3) + " /Rect [72 600 300 630] /P " + pageRef(0) + " >>";
    const PDFDocument document = readBuffer(buildFixture(fixture));

    PDFDocument result;
    // duplicatePages() puts the copy behind page 0, copyPages() with position 0 puts it in front.
    // The two indices below swap accordingly.
    const PDFOperationResult operationResult = duplicate ? PDFTarnPageOrganizer::duplicatePages(document, { 0 }, result)
                                                         : PDFTarnPageOrganizer::copyPages(document, { 0 }, 0, result);
    QVERIFY2(operationResult.isSuccess(), qPrintable(operationResult.getErrorMessage()));
    const QString path = writeChecked(result, QStringLiteral("annotations"));
    QVERIFY(!path.isEmpty());
    const PDFDocument reread = readBuffer(tarntest::readFile(path));
    QCOMPARE(reread.getCatalog()->getPageCount(), size_t(4));

    const size_t originalIndex = duplicate ? 0 : 1;
    const size_t copyIndex = duplicate ? 1 : 0;
    const PDFPage* original = reread.getCatalog()->getPage(originalIndex);
    const PDFPage* copy = reread.getCatalog()->getPage(copyIndex);
    const auto originalAnnotations = annotationsOf(reread, originalIndex);
    const auto copyAnnotations = annotationsOf(reread, copyIndex);
    QCOMPARE(copyAnnotations.size(), size_t(4));
    QCOMPARE(originalAnnotations.size(), size_t(4));
    for (size_t i = 0; i < copyAnnotations.size(); ++i)
    {
        QVERIFY(copyAnnotations[i] != originalAnnotations[i]);
        const PDFDictionary* annotation = reread.getDictionaryFromObject(PDFObject::createReference(copyAnnotations[i]));
        // The link has no /P entry in the fixture, hence the test for the key. An entry still
        // naming the source page would tie the copied annotation to the wrong page.
        if (annotation->hasKey("P"))
        {
            QCOMPARE(annotation->get("P").getReference(), copy->getPageReference());
        }
    }
    // The copied note and its pop-up point at each other.
    const PDFDictionary* note = reread.getDictionaryFromObject(PDFObject::createReference(copyAnnotations[0]));
    const PDFDictionary* popup = reread.getDictionaryFromObject(PDFObject::createReference(copyAnnotations[1]));
    QCOMPARE(note->get("Popup").getReference(), copyAnnotations[1]);
    QCOMPARE(popup->get("Parent").getReference(), copyAnnotations[0]);
    // The link still leads to the original page 2.
    const PDFDictionary* link = reread.getDictionaryFromObject(PDFObject::createReference(copyAnnotations[2]));
    const PDFArray* destination = reread.getObject(link->get("Dest")).getArray();
    QVERIFY(destination);
    // The target was index 2 before one page was inserted ahead of it, which holds for both rows,
    // so it is now index 3.
    QCOMPARE(reread.getCatalog()->getPageIndexFromPageReference(destination->getItem(0).getReference()), PDFInteger(3));
    // Contents may be shared within one document.
    QVERIFY(copy->getContents() == original->getContents());

    const PDFForm form = PDFForm::parse(&reread, reread.getCatalog()->getFormObject());
    QMap<QString, PDFInteger> fieldPages;
    // Maps the name of a field with widgets to the page its first widget sits on. QCOMPARE returns
    // from the lambda only: a mismatch marks the test as failed, but the walk over the fields goes
    // on.
    form.apply([&](const PDFFormField* field) {
        if (!field->getWidgets().empty())
        {
            const PDFDictionary* widget = reread.getDictionaryFromObject(PDFObject::createReference(field->getWidgets().front()));
            fieldPages[field->getFullName()] = reread.getCatalog()->getPageIndexFromPageReference(widget->get("P").getReference());
            QCOMPARE(field->getWidgets().size(), size_t(1));
        }
    });
    QCOMPARE(fieldPages.size(), 2);
    QCOMPARE(fieldPages.value(QStringLiteral("city")), PDFInteger(originalIndex));
    // Fields with the same full name count as one field with one value in a PDF form, so the copy
    // needs a name of its own.
    QCOMPARE(fieldPages.value(QStringLiteral("city_2")), PDFInteger(copyIndex));
}

void TestPageOrganizer::restrictedDocumentIsRefused()
{
    const QString plain = scratchFile(QStringLiteral("plain"));
    QVERIFY(tarntest::writeFile(plain, buildFixture(Fixture())));
    const QString encrypted = scratchFile(QStringLiteral("restricted"));
    const tarntest::ProcessResult encryption = tarntest::runProcess(
        QStringLiteral("qpdf"), { QStringLiteral("--encrypt"), QStringLiteral("user"), QStringLiteral("owner"), QStringLiteral("256"),
                                  QStringLiteral("--assemble=n"), QStringLiteral("--"), plain, encrypted });
    QCOMPARE(encryption.exitCode, 0);
    // Opened with the user password, because the owner password would lift the restriction set by
    // --assemble=n.
    const PDFDocument document = readBuffer(tarntest::readFile(encrypted), QStringLiteral("user"));
    QCOMPARE(document.getCatalog()->getPageCount(), size_t(3));

    PDFDocument result;
    // Indices and positions are valid for three pages, so the permission is the reason left to
    // refuse. The message is checked below to tell this from a range error.
    const QList<PDFOperationResult> results{
        PDFTarnPageOrganizer::movePagesTo(document, { 0 }, 2, result),
        PDFTarnPageOrganizer::copyPages(document, { 0 }, 2, result),
        PDFTarnPageOrganizer::duplicatePages(document, { 0 }, result),
        PDFTarnPageOrganizer::reversePages(document, {}, result),
    };
    for (const PDFOperationResult& operationResult : results)
    {
        QVERIFY(operationResult.isFailure());
        QVERIFY(operationResult.getErrorMessage().contains(QStringLiteral("does not allow")));
    }
    QVERIFY(result.isEmpty());
}

void TestPageOrganizer::compressedFileWithEmbeddedFont()
{
    // A file as other programs write it: an embedded font, compressed streams
    // and object streams. Its pages are inserted into another document and
    // duplicated there.
    const QString font = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (!tarntest::hasProgram(QStringLiteral("mutool")) || !QFile::exists(font))
    {
        QSKIP("mutool and the DejaVu font are needed");
    }
    const QString folder = tarntest::makeScratchDir(QStringLiteral("pageorganizer-embedded"));
    QStringList arguments{ QStringLiteral("create"), QStringLiteral("-o"), folder + QStringLiteral("/created.pdf") };
    for (int page = 1; page <= 3; ++page)
    {
        const QString pageFile = folder + QStringLiteral("/page%1.txt").arg(page);
        // mutool takes the page size and the font from the %% lines and the rest as page content.
        QVERIFY(tarntest::writeFile(pageFile, "%%MediaBox 0 0 400 300\n%%Font F1 " + font.toUtf8() + "\nBT /F1 20 Tf 40 200 Td (Embedded " +
                                                  QByteArray::number(page) + ") Tj ET\n"));
        arguments << pageFile;
    }
    QCOMPARE(tarntest::runProcess(QStringLiteral("mutool"), arguments).exitCode, 0);
    const QString compressed = folder + QStringLiteral("/compressed.pdf");
    QCOMPARE(tarntest::runProcess(QStringLiteral("qpdf"), { QStringLiteral("--object-streams=generate"), QStringLiteral("--compress-streams=y"),
                                                            folder + QStringLiteral("/created.pdf"), compressed })
                 .exitCode,
             0);
    const PDFDocument source = readBuffer(tarntest::readFile(compressed));
    QCOMPARE(source.getCatalog()->getPageCount(), size_t(3));

    PDFDocument inserted;
    // Inserting at 1 gives Page 1, Embedded 1, 2, 3, Page 2. Index 2 is then Embedded 2, the page
    // that appears twice in the texts below.
    QVERIFY(PDFPageOperations::insertDocument(makeDocument(2), source, 1, inserted, QStringLiteral("created")).isSuccess());
    PDFDocument duplicated;
    QVERIFY(PDFTarnPageOrganizer::duplicatePages(inserted, { 2 }, duplicated).isSuccess());
    const QString path = writeChecked(duplicated, QStringLiteral("embedded"));
    QVERIFY(!path.isEmpty());
    QCOMPARE(pageTexts(path), QStringList({ "Page 1", "Embedded 1", "Embedded 2", "Embedded 2", "Embedded 3", "Page 2" }));
    const PDFDocument reread = readBuffer(tarntest::readFile(path));
    QCOMPARE(reread.getCatalog()->getPage(1)->getMediaBox().size(), QSizeF(400, 300));
    // The copied pages share one copy of the font.
    const tarntest::ProcessResult fonts = tarntest::runProcess(QStringLiteral("pdffonts"), { path });
    // pdffonts is optional, and the check is left out if it did not start. It prints one line per
    // font, so a second copy of the font would show as a second match.
    if (fonts.started)
    {
        QCOMPARE(fonts.standardOutput.count("DejaVuSans"), 1);
    }
}

// These are names without files behind them, so the answer has to come from the suffix, in upper
// or lower case. The format is the reader Qt must offer for a yes; "scan.JPE" needs the jpeg
// reader.
void TestPageOrganizer::isSupportedImageFile_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("format");  // empty: never supported
    QTest::newRow("png") << "/tmp/a.png" << QByteArray("png");
    QTest::newRow("upper case JPG") << "C:/pictures/Holiday.JPG" << QByteArray("jpg");
    QTest::newRow("jpeg") << "photo.jpeg" << QByteArray("jpeg");
    QTest::newRow("jpe") << "scan.JPE" << QByteArray("jpeg");
    QTest::newRow("bmp") << "scan.Bmp" << QByteArray("bmp");
    QTest::newRow("gif") << "x.gif" << QByteArray("gif");
    QTest::newRow("tiff") << "fax.tiff" << QByteArray("tiff");
    QTest::newRow("tif") << "fax.TIF" << QByteArray("tif");
    QTest::newRow("webp") << "web.webp" << QByteArray("webp");
    QTest::newRow("two dots") << "report.v2.png" << QByteArray("png");
    QTest::newRow("pdf") << "document.pdf" << QByteArray();
    QTest::newRow("text") << "notes.txt" << QByteArray();
    QTest::newRow("no suffix") << "png" << QByteArray();
    QTest::newRow("svg is no picture page") << "drawing.svg" << QByteArray();
    QTest::newRow("icon") << "app.ico" << QByteArray();
}

void TestPageOrganizer::isSupportedImageFile()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, format);
    const bool expected = !format.isEmpty() && QImageReader::supportedImageFormats().contains(format);
    QCOMPARE(PDFTarnPageOrganizer::isSupportedImageFile(fileName), expected);
    // If Qt's list came back without these formats, the comparison above would accept a wrong no.
    // This check does not depend on the list.
    if (format == "png" || format == "jpg" || format == "bmp")
    {
        // These readers are part of Qt itself.
        QVERIFY(PDFTarnPageOrganizer::isSupportedImageFile(fileName));
    }
}

// Creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestPageOrganizer)
#include "test_pageorganizer.moc"
