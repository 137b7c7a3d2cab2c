// SPDX-License-Identifier: AGPL-3.0-or-later
// The document writer: full writes, encrypted writes, safe writes and
// incremental updates, checked with qpdf, pdftotext and pdfinfo.
#include "pdfdocumentreader.h"
#include "pdfdocumentwriter.h"
#include "pdfstandardsecurityhandler.h"
#include "testutils.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtTest/QtTest>

#include <unistd.h>

using namespace pdf;
using namespace tarntest;

namespace
{

// Builds a fixture with mutool create; pages are content streams.
QString makeFixture(const QString& folder, const QString& name, int pageCount, bool withImage)
{
    // The command line grows to "mutool create -o name.pdf name-0.txt name-1.txt ...", one text
    // file for each page in page order, so the order of appending is the order of the pages.
    QStringList arguments = { QStringLiteral("create"), QStringLiteral("-o"), folder + "/" + name + ".pdf" };
    QString imagePath;
    if (withImage)
    {
        QImage image(64, 48, QImage::Format_RGB32);
        // With 64 columns and 48 rows the factors stay within a byte: x * 4 ends at 252 and y * 5
        // at 235, so the gradient doesn't wrap and neighbouring pixels differ.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x * 4, y * 5, 128));
        imagePath = folder + "/" + name + "-image.png";
        image.save(imagePath);
    }
    for (int page = 0; page < pageCount; ++page)
    {
        // Lines that start with %% are instructions to mutool create, which turns them into the
        // media box and the resource dictionary. What follows is the content stream, so F1 and Im1
        // have to be declared here before the Tj and Do operators can use them.
        QByteArray content = "%%MediaBox 0 0 400 300\n%%Font F1 Helvetica\n";
        // The matrix puts the unit square of the image at 100 by 80 points with its lower left
        // corner at (200, 100), inside the 400 by 300 page and clear of most of the text line.
        if (withImage)
            content += "%%Image Im1 " + imagePath.toUtf8() + "\nq 100 0 0 80 200 100 cm /Im1 Do Q\n";
        // The page number and the fixture's name are part of the text because tests look for them
        // later: encrypted() expects "Page 2 of image", which is the second page of the fixture
        // called image.
        content += "BT /F1 16 Tf 30 200 Td (Page " + QByteArray::number(page + 1) + " of " + name.toUtf8() + ") Tj ET\n";
        const QString contentPath = folder + "/" + name + "-" + QString::number(page) + ".txt";
        writeFile(contentPath, content);
        arguments.append(contentPath);
    }
    // The exit code isn't looked at here, and the path is returned either way. A fixture that
    // could not be made shows up in initTestCase, which runs qpdfCheck on each of the three.
    runProcess(QStringLiteral("mutool"), arguments);
    return folder + "/" + name + ".pdf";
}

// Runs qpdf with the options before the two file names, so a list that opens an --encrypt group
// has to close it with "--". Exit code 3 means that qpdf wrote the file but had warnings, which is
// good enough for a test source. A failure gives a null string, which callers can test with
// isEmpty().
QString qpdfConvert(const QString& input, const QString& output, const QStringList& options)
{
    const ProcessResult result = runProcess(QStringLiteral("qpdf"), options + QStringList{ input, output });
    return (result.exitCode == 0 || result.exitCode == 3) ? output : QString();
}

// Returns -1 when qpdf fails, a value no real page count can have, so a comparison with an
// expected number such as 7 fails instead of passing on a zero.
int qpdfPageCount(const QString& path, const QString& password = QString())
{
    QStringList arguments = { QStringLiteral("--show-npages"), path };
    if (!password.isEmpty())
        arguments.prepend(QStringLiteral("--password=") + password);
    const ProcessResult result = runProcess(QStringLiteral("qpdf"), arguments);
    return result.exitCode == 0 ? result.standardOutput.trimmed().toInt() : -1;
}

// A password is handed over as the owner password (-opw), so callers have to pass the owner's even
// when they opened the document as the user. The title is what follows the six characters of
// "Title:", trimmed; without such a line the result is a null string.
QString pdfInfoTitle(const QString& path, const QString& password = QString())
{
    QStringList arguments = { path };
    if (!password.isEmpty())
        arguments = QStringList{ QStringLiteral("-opw"), password, path };
    const ProcessResult result = runProcess(QStringLiteral("pdfinfo"), arguments);
    for (const QByteArray& line : result.standardOutput.split('\n'))
    {
        if (line.startsWith("Title:"))
            return QString::fromUtf8(line.mid(6).trimmed());
    }
    return QString();
}

// The document with an XMP metadata stream in its catalog.
PDFDocument withMetadata(const PDFDocument& document, const QByteArray& xmp)
{
    // The edit is made in a copy of the storage and a new document is built from it, so the caller
    // can go on using the one passed in as the unedited state.
    PDFObjectStorage storage = document.getStorage();
    PDFDictionary streamDictionary;
    streamDictionary.setEntry("Type", PDFObject::createName("Metadata"));
    streamDictionary.setEntry("Subtype", PDFObject::createName("XML"));
    const PDFObjectReference metadata = storage.addObject(PDFObject::createStream(PDFStream(streamDictionary, xmp)));
    const PDFObjectReference root = storage.getTrailerDictionary().getDictionary()->get("Root").getReference();
    // The catalog is copied, changed and put back under its own reference. /Root in the trailer
    // therefore stays right and the trailer needs no edit, unlike in withTitle when /Info is
    // missing.
    PDFDictionary catalog = *storage.getObject(root).getDictionary();
    catalog.setEntry("Metadata", PDFObject::createReference(metadata));
    storage.setObject(root, PDFObject::createDictionary(catalog));
    return PDFDocument(storage, document.getPdfVersion(), document.getSourceDataHash());
}

// The document with its /Info /Title replaced (an /Info object is added when missing).
PDFDocument withTitle(const PDFDocument& document, const QByteArray& title)
{
    PDFObjectStorage storage = document.getStorage();
    // The trailer is a local copy. An entry set in it has no effect on the storage until
    // setTrailerDictionary is called, which only the branch that adds a new /Info object needs.
    PDFDictionary trailer = *storage.getTrailerDictionary().getDictionary();
    const PDFObject& info = trailer.get("Info");
    // Stays empty when /Info is missing or its reference leads to something other than a
    // dictionary. Otherwise it takes over the existing entries, so that only /Title changes and
    // author, dates and the like are kept.
    PDFDictionary infoDictionary;
    if (info.isReference() && storage.getObject(info.getReference()).isDictionary())
        infoDictionary = *storage.getObject(info.getReference()).getDictionary();
    infoDictionary.setEntry("Title", PDFObject::createString(title));
    // An existing reference keeps its number and only the object behind it is replaced. For an
    // incremental update this means one changed object and the same /Info in the trailer; the
    // other branch adds an object and changes the trailer too.
    if (info.isReference())
    {
        storage.setObject(info.getReference(), PDFObject::createDictionary(infoDictionary));
    }
    else
    {
        // The info object is read for the last time before this branch changes the trailer
        // dictionary it was taken from. Keep that order when adding code here.
        const PDFObjectReference reference = storage.addObject(PDFObject::createDictionary(infoDictionary));
        trailer.setEntry("Info", PDFObject::createReference(reference));
        storage.setTrailerDictionary(PDFObject::createDictionary(trailer));
    }
    return PDFDocument(storage, document.getPdfVersion(), document.getSourceDataHash());
}

// A one-page file whose content, image and (hidden) comment carry marker
// texts, all stored without a filter so they can be found in the bytes.
QByteArray markedPagePdf()
{
    // The marker stands in a content stream comment, which draws nothing. A test can swap it for
    // another word and still expect the same picture of the page.
    const QByteArray content = "% OLDCONTENT\nBT /F1 18 Tf 20 150 Td (Kept text) Tj ET\nq 80 0 0 80 60 30 cm /Im1 Do Q\n";
    // The references inside the bodies count on their place in this list: catalog 1, page tree 2,
    // page 3, content 4, font 5, image 6, annotation 7. Inserting a body in the middle means
    // renumbering them. The image needs 8 * 8 samples of one byte, 64 in all, which is the eight
    // letters of OLDIMAGE eight times, one marker to each row.
    return buildPdf({ "<</Type/Catalog/Pages 2 0 R>>",
                      "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Resources<</Font<</F1 5 0 R>>/XObject<</Im1 6 0 R>>>>"
                      "/Contents 4 0 R/Annots[7 0 R]>>",
                      streamBody("", content),
                      "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
                      streamBody("/Type/XObject/Subtype/Image/Width 8/Height 8/ColorSpace/DeviceGray/BitsPerComponent 8", QByteArray("OLDIMAGE").repeated(8)),
                      "<</Type/Annot/Subtype/Text/Rect[10 10 30 30]/F 2/Contents(OLDCOMMENT)>>" });
}

// Flips every bit of each byte in its own copy of the data. The letter O, 0x4F, becomes 0xB0, and
// a second call gives 0x4F again, so the same function makes both the stored image and the marker
// that is searched for.
QByteArray inverted(QByteArray data)
{
    for (char& byte : data)
        byte = char(~byte);
    return data;
}

// Renders page one at 50 dpi. The -singlefile option makes pdftoppm write exactly prefix.png with
// no page number added, so the name to load is known. The conversion gives both sides of a later
// comparison the same pixel format. If no picture was written the result is a null image, which
// the caller checks for on the expected side.
QImage renderFirstPage(const QString& path, const QString& password)
{
    const QString prefix = path + QStringLiteral("-render");
    QStringList arguments = { QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                              QStringLiteral("1"), QStringLiteral("-png"), QStringLiteral("-singlefile") };
    if (!password.isEmpty())
        arguments += QStringList{ QStringLiteral("-upw"), password };
    runProcess(QStringLiteral("pdftoppm"), arguments + QStringList{ path, prefix });
    return QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

}   // namespace

// Qt Test runs initTestCase first and then the slots in the order of their declaration, calling a
// slot whose name ends in _data once before the test of the same name, which then runs once for
// each row. The tests share only the scratch folder and the fixtures in it; they write their
// results to other names, many made from the row's tag, so a failed row leaves its files to look
// at.
class TestWriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void serialisation();
    void encrypted_data();
    void encrypted();
    void encryptAnew_data();
    void encryptAnew();
    void incrementalUpdate_data();
    void incrementalUpdate();
    void incrementalUpdateRefused_data();
    void incrementalUpdateRefused();
    void incrementalDelete();
    void safeWriteFailure();
    void referenceObjectsFollowed_data();
    void referenceObjectsFollowed();
    void unreachableLeftOut_data();
    void unreachableLeftOut();
    void pageTreeReadAsWritten_data();
    void pageTreeReadAsWritten();

private:
    // Set once in initTestCase and read by the tests. The three paths below it are files in this
    // folder: m_text has one page, m_pages seven, and m_image two pages with a picture. Tests
    // treat them as sources and write elsewhere, since a changed fixture would alter the tests
    // that run later.
    QString m_folder;
    QString m_text;
    QString m_pages;
    QString m_image;
};

void TestWriter::initTestCase()
{
    // QSKIP in initTestCase skips the whole test class, not just this function, so a machine
    // without the tools reports skipped tests instead of failures.
    for (const char* program : { "qpdf", "mutool", "pdftotext", "pdfinfo" })
    {
        if (!hasProgram(QString::fromLatin1(program)))
            QSKIP("qpdf, mutool and poppler-utils are needed");
    }
    m_folder = makeScratchDir(QStringLiteral("writer"));
    m_text = makeFixture(m_folder, QStringLiteral("text"), 1, false);
    // Seven pages is a number the encryption and update tests repeat as the expected page count,
    // and it also gives the file enough objects for a two-digit count, which
    // incrementalUpdateRefused relies on.
    m_pages = makeFixture(m_folder, QStringLiteral("pages"), 7, false);
    m_image = makeFixture(m_folder, QStringLiteral("image"), 2, true);
    // The fixtures themselves have to pass qpdf before anything is written from them; otherwise a
    // fault in a source would look like a fault of the writer.
    QVERIFY(qpdfCheck(m_text) && qpdfCheck(m_pages) && qpdfCheck(m_image));
}

void TestWriter::roundTrip_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QStringList>("qpdfOptions");   // how the source is rewritten first
    QTest::addColumn<bool>("expectObjectStreams");

    // Object streams and cross-reference streams came with PDF 1.5. Forcing the header to 1.4
    // alone would leave any object streams in place, so they are switched off as well, and the
    // writer is then expected to use a plain table.
    const QStringList pdf14 = { "--force-version=1.4", "--object-streams=disable" };
    const QStringList objectStreams = { "--object-streams=generate" };
    QTest::newRow("text as made") << "text" << QStringList() << true;
    QTest::newRow("text 1.4") << "text" << pdf14 << false;
    QTest::newRow("pages 1.4") << "pages" << pdf14 << false;
    QTest::newRow("pages object streams") << "pages" << objectStreams << true;
    QTest::newRow("image") << "image" << QStringList() << true;
    QTest::newRow("image 1.4") << "image" << pdf14 << false;
}

void TestWriter::roundTrip()
{
    // The fixture column is the bare name, from which the path is put together below. It has to be
    // one of the names given to makeFixture in initTestCase.
    QFETCH(QString, fixture);
    QFETCH(QStringList, qpdfOptions);
    QFETCH(bool, expectObjectStreams);

    // The row's name becomes part of the file names, with the spaces replaced: "text 1.4" gives
    // source-text_1.4.pdf and written-text_1.4.pdf.
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
    QString source = m_folder + "/" + fixture + ".pdf";
    if (!qpdfOptions.isEmpty())
        source = qpdfConvert(source, m_folder + "/source-" + tag + ".pdf", qpdfOptions);
    QVERIFY(!source.isEmpty());

    const PDFDocument document = readDocumentFile(source);
    QVERIFY(!document.isEmpty());
    const QString output = m_folder + "/written-" + tag + ".pdf";
    PDFDocumentWriter writer;
    const PDFOperationResult result = writer.write(output, &document, true);
    QVERIFY2(result, qPrintable(result.getErrorMessage()));

    QString checkOutput;
    QVERIFY2(qpdfCheck(output, &checkOutput), qPrintable(checkOutput));
    // Page count and text are compared with the source through outside tools, so an error made in
    // the same way by the reader and the writer can't hide itself.
    QCOMPARE(qpdfPageCount(output), qpdfPageCount(source));
    QCOMPARE(pdfToText(output), pdfToText(source));

    const QByteArray bytes = readFile(output);
    // The two go together: an object inside an object stream can be located only through a
    // cross-reference stream. The search depends on the writer putting no space between /Type and
    // /XRef.
    QCOMPARE(bytes.contains("/ObjStm"), expectObjectStreams);
    QCOMPARE(bytes.contains("/Type/XRef"), expectObjectStreams);
    // Only the rows forced to 1.4 pin the exact version. For the others any 1.x header passes, as
    // their version comes from the tool that made the source.
    QVERIFY(bytes.startsWith(expectObjectStreams ? "%PDF-1." : "%PDF-1.4"));
    QVERIFY(bytes.contains("/ID["));
    // The size is worked out from the document without looking at the file, so it has to agree to
    // the byte with what the write above produced, object streams and compression included.
    QCOMPARE(PDFDocumentWriter::getDocumentFileSize(&document), qint64(bytes.size()));

    // Our reader reads what we wrote, and a second write gives the same bytes
    // (the /ID is kept from the first write).
    const PDFDocument reread = readDocumentFile(output);
    QCOMPARE(reread.getCatalog()->getPageCount(), document.getCatalog()->getPageCount());
    QByteArray first;
    QByteArray second;
    QBuffer firstBuffer(&first);
    QBuffer secondBuffer(&second);
    firstBuffer.open(QIODevice::WriteOnly);
    secondBuffer.open(QIODevice::WriteOnly);
    QVERIFY(writer.write(&firstBuffer, &reread));
    QVERIFY(writer.write(&secondBuffer, &reread));
    QCOMPARE(first, second);

    // The unsafe write gives the same file.
    const QString direct = m_folder + "/direct-" + tag + ".pdf";
    QVERIFY(writer.write(direct, &reread, false));
    QCOMPARE(readFile(direct), first);
}

void TestWriter::serialisation()
{
    // Names, strings and reals that need care, checked by qpdf's own parser.
    const PDFDocument document = readDocumentFile(m_text);
    QVERIFY(!document.isEmpty());
    PDFObjectStorage storage = document.getStorage();
    // Each entry aims at one rule of the syntax: characters that need an escape in names and
    // strings, bytes that aren't text, numbers outside the range that prints without an exponent,
    // an empty string, and a null inside an array, where it has to keep its place.
    PDFDictionary tricky;
    tricky.setEntry("Name With#Space/(x)", PDFObject::createName("A B#C\x01"));
    tricky.setEntry("Literal", PDFObject::createString("paren ( ) back \\ newline \n tab \t"));
    // The length is given because the data starts with a zero byte; taken as a C string it would
    // be empty.
    tricky.setEntry("Binary", PDFObject::createString(QByteArray("\x00\x01\x02\xff\xfe", 5)));
    tricky.setEntry("Small", PDFObject::createReal(0.000012345));
    tricky.setEntry("Big", PDFObject::createReal(123456789012.5));
    tricky.setEntry("Negative", PDFObject::createReal(-0.5));
    tricky.setEntry("NegativeZero", PDFObject::createReal(-0.0));
    tricky.setEntry("Empty", PDFObject::createString(QByteArray()));
    tricky.setEntry("Flag", PDFObject::createBool(false));
    tricky.setEntry("Nothing", PDFObject::createArray(PDFArray({ PDFObject(), PDFObject::createInteger(-7) })));
    const PDFObjectReference reference = storage.addObject(PDFObject::createDictionary(tricky));
    const PDFObjectReference root = storage.getTrailerDictionary().getDictionary()->get("Root").getReference();
    PDFDictionary catalog = *storage.getObject(root).getDictionary();
    // The dictionary has to hang on the catalog to be written at all: a full write leaves out what
    // can't be reached from the trailer, as unreachableLeftOut shows.
    catalog.setEntry("Tricky", PDFObject::createReference(reference));
    storage.setObject(root, PDFObject::createDictionary(catalog));
    // Version 1.4 makes the writer do without object streams, as the 1.4 rows of roundTrip check.
    // The dictionary then stands in the file as plain text, where the search for exponents below
    // can see its numbers.
    const PDFDocument changed(storage, PDFVersion(1, 4));

    const QString output = m_folder + "/tricky.pdf";
    QVERIFY(PDFDocumentWriter().write(output, &changed, true));
    QVERIFY(qpdfCheck(output));
    const QByteArray bytes = readFile(output);
    // PDF numbers have no exponent form. 0.000012345 printed the usual C way would be 1.2345e-05,
    // which a PDF parser can't read as a number.
    QVERIFY(!bytes.contains("e-"));
    QVERIFY(!bytes.contains("e+"));

    // In this JSON form qpdf marks a string with "u:" when it can be shown as text and with "b:"
    // and hexadecimal digits when it can't, so the five bytes of Binary come out as b:000102fffe.
    // Names are shown with their escapes already undone, which proves that the # and the spaces
    // were escaped properly in the file.
    const ProcessResult json = runProcess(QStringLiteral("qpdf"), { "--json=2", "--json-key=qpdf", output });
    const QByteArray text = json.standardOutput;
    QVERIFY(text.contains("\"/Name With#Space/(x)\": \"/A B#C\\u0001\""));
    QVERIFY(text.contains("\"u:paren ( ) back \\\\ newline \\n tab \\t\""));
    QVERIFY(text.contains("\"b:000102fffe\""));
    QVERIFY(text.contains("0.000012345"));
    QVERIFY(text.contains("123456789012.5"));
    QVERIFY(text.contains("\"/NegativeZero\": 0"));

    // Reading back gives the same values.
    const PDFDocument reread = readDocumentFile(output);
    // Both steps resolve references: the catalog is found first, then /Tricky in it, which is a
    // reference to the added dictionary. The objects compared below are the reader's own, not the
    // ones the test created.
    const PDFDictionary* readCatalog = reread.getStorage().getDictionaryFromObject(reread.getCatalog()->getCatalogObject());
    QVERIFY(readCatalog);
    const PDFDictionary* readTricky = reread.getStorage().getDictionaryFromObject(readCatalog->get("Tricky"));
    QVERIFY(readTricky);
    QCOMPARE(readTricky->get("Name With#Space/(x)"), tricky.get("Name With#Space/(x)"));
    QCOMPARE(readTricky->get("Literal"), tricky.get("Literal"));
    QCOMPARE(readTricky->get("Binary"), tricky.get("Binary"));
    QCOMPARE(readTricky->get("Small").getNumber(), 0.000012345);
    QCOMPARE(readTricky->get("Negative").getNumber(), -0.5);
}

void TestWriter::encrypted_data()
{
    // The first three items are the user password, the owner password and the key length, in the
    // order qpdf's --encrypt takes them. The method column is the name qpdf prints for the cipher.
    QTest::addColumn<QStringList>("encryption");
    QTest::addColumn<QString>("method");
    QTest::newRow("rc4-40") << QStringList{ "user", "owner", "40" } << "RC4";
    QTest::newRow("rc4-128") << QStringList{ "user", "owner", "128", "--use-aes=n" } << "RC4";
    QTest::newRow("aes-128") << QStringList{ "user", "owner", "128", "--use-aes=y" } << "AESv2";
    QTest::newRow("aes-256") << QStringList{ "user", "owner", "256" } << "AESv3";
    QTest::newRow("aes-128 object streams") << QStringList{ "user", "owner", "128", "--use-aes=y" } << "AESv2";
    QTest::newRow("aes-256 clear metadata") << QStringList{ "user", "owner", "256", "--cleartext-metadata" } << "AESv3";
}

void TestWriter::encrypted()
{
    QFETCH(QStringList, encryption);
    QFETCH(QString, method);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
    // Without --allow-weak-crypto qpdf refuses to make the RC4 files. The final "--" closes the
    // --encrypt group, so that the file names added by qpdfConvert aren't taken for encryption
    // options.
    QStringList options = QStringList{ "--allow-weak-crypto", "--encrypt" } + encryption + QStringList{ "--" };
    // The name of the row decides this: a tag with "object" in it turns object streams on.
    // Renaming the row "aes-128 object streams" without that word would quietly make it the same
    // as "aes-128".
    if (tag.contains(QLatin1String("object")))
        options.prepend(QStringLiteral("--object-streams=generate"));
    const QString source = qpdfConvert(m_image, m_folder + "/encrypted-source-" + tag + ".pdf", options);
    QVERIFY(!source.isEmpty());

    const QByteArray xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/></x:xmpmeta>";
    const bool clearMetadata = encryption.contains(QStringLiteral("--cleartext-metadata"));
    // The document is read once with each password and written again. Whoever opened it, the
    // result must still open with both passwords, which the inner loop checks, so a write after
    // opening as the user may not lose the owner's access.
    for (const QString& password : { QStringLiteral("user"), QStringLiteral("owner") })
    {
        const PDFDocument read = readDocumentFile(source, password);
        QVERIFY(!read.isEmpty());
        // The metadata is added after reading, so it has no encrypted form to copy and the writer
        // has to treat it afresh. The security handler comes along with the copied storage, which
        // the check below confirms.
        const PDFDocument document = withMetadata(read, xmp);
        QVERIFY(document.getStorage().getSecurityHandler()->isEncrypted());
        const QString output = m_folder + "/encrypted-" + tag + "-" + password + ".pdf";
        const PDFOperationResult result = PDFDocumentWriter().write(output, &document, true);
        QVERIFY2(result, qPrintable(result.getErrorMessage()));
        const QByteArray bytes = readFile(output);
        // The XMP text may be found in the raw bytes only when the source was made with
        // --cleartext-metadata. In the other rows the writer has to encrypt the metadata stream
        // like any other.
        QCOMPARE(bytes.contains(xmp), clearMetadata);
        QVERIFY(!bytes.contains("Page 2 of image"));

        for (const QString& openWith : { QStringLiteral("user"), QStringLiteral("owner") })
        {
            const ProcessResult check = runProcess(QStringLiteral("qpdf"), { "--password=" + openWith, "--check", output });
            QVERIFY2(check.exitCode == 0, (check.standardOutput + check.standardError).constData());
            const ProcessResult show = runProcess(QStringLiteral("qpdf"), { "--password=" + openWith, "--show-encryption", output });
            // The cipher's name is compared for the AES rows only; the RC4 rows rest on the checks
            // that open the file.
            if (method != QLatin1String("RC4"))
                QVERIFY2(show.standardOutput.contains(("stream encryption method: " + method).toLatin1()), show.standardOutput.constData());
            QVERIFY(show.standardOutput.contains(openWith == QLatin1String("owner") ? "Supplied password is owner password" : "Supplied password is user password"));
            QCOMPARE(qpdfPageCount(output, openWith), 2);
            const ProcessResult text = runProcess(QStringLiteral("pdftotext"), { "-opw", "owner", output, "-" });
            QVERIFY(text.standardOutput.contains("Page 2 of image"));

            PDFDocumentReader reader(nullptr, fixedPassword(openWith), true, false);
            const PDFDocument reread = reader.readFromFile(output);
            QVERIFY2(reader.isSuccessfull(), qPrintable(reader.getErrorMessage()));
            QCOMPARE(reread.getCatalog()->getPageCount(), size_t(2));
            // The metadata must come back through our reader byte for byte in both cases,
            // encrypted or clear. If the writer and the reader disagreed on whether this stream is
            // encrypted, the decoded data would be noise.
            const PDFStream* metadata = reread.getObject(reread.getCatalog()->getMetadata()).getStream();
            QVERIFY(metadata);
            QCOMPARE(reread.getDecodedStream(metadata), xmp);
            QCOMPARE(reread.getStorage().getSecurityHandler()->getAuthorizationResult(),
                     openWith == QLatin1String("owner") ? PDFSecurityHandler::AuthorizationResult::OwnerAuthorized
                                                        : PDFSecurityHandler::AuthorizationResult::UserAuthorized);
        }
        // A password that is neither of the two must fail, otherwise the checks above would also
        // pass on a file that had lost its encryption.
        const ProcessResult wrong = runProcess(QStringLiteral("qpdf"), { "--password=wrong", "--check", output });
        QVERIFY(wrong.exitCode != 0);
        // The keys depend on the first /ID string: it must be the source's.
        QCOMPARE(readDocumentFile(output, QStringLiteral("user")).getIdPart(0), document.getIdPart(0));
    }
}

void TestWriter::encryptAnew_data()
{
    QTest::addColumn<int>("algorithm");
    // Names the tool whose file is used: "mutool" takes the fixture as it was made, which has no
    // /ID, and "qpdf" rewrites it first, which gives it one.
    QTest::addColumn<QString>("source");
    QTest::newRow("rc4-128 no id") << int(PDFStandardSecurityHandler::Algorithm::RC4_128) << "mutool";
    QTest::newRow("aes-128") << int(PDFStandardSecurityHandler::Algorithm::AES_128) << "qpdf";
    QTest::newRow("aes-256") << int(PDFStandardSecurityHandler::Algorithm::AES_256) << "qpdf";
    QTest::newRow("aes-256 no id") << int(PDFStandardSecurityHandler::Algorithm::AES_256) << "mutool";
}

void TestWriter::encryptAnew()
{
    // A plain document written with a new handler comes out encrypted.
    QFETCH(int, algorithm);
    QFETCH(QString, source);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
    const QString input = source == QLatin1String("qpdf") ? qpdfConvert(m_pages, m_folder + "/anew-source-" + tag + ".pdf", {}) : m_pages;
    const PDFDocument plain = readDocumentFile(input);
    QVERIFY(!plain.isEmpty());
    // The handler needs an /ID string when it is created, since the keys of the RC4 and AES-128
    // schemes are derived from it. With none in the source, 16 fixed bytes stand in. The file then
    // opens in qpdf only if the writer puts the same string first in /ID.
    QByteArray id = plain.getIdPart(0);
    if (id.isEmpty())
        id = QByteArray::fromHex("0123456789abcdef0123456789abcdef");
    PDFObjectStorage storage = plain.getStorage();
    storage.setSecurityHandler(PDFStandardSecurityHandler::create(QStringLiteral("reader"), QStringLiteral("boss"), 0xFFFFFFFC,
                                                                  PDFStandardSecurityHandler::Algorithm(algorithm), true, id));
    // Nothing but the handler in the storage tells the writer to encrypt; the objects are those of
    // the plain document.
    const PDFDocument encrypted(storage, plain.getPdfVersion());
    const QString output = m_folder + "/anew-" + tag + ".pdf";
    const PDFOperationResult result = PDFDocumentWriter().write(output, &encrypted, true);
    QVERIFY2(result, qPrintable(result.getErrorMessage()));
    for (const QString& password : { QStringLiteral("reader"), QStringLiteral("boss") })
    {
        const ProcessResult check = runProcess(QStringLiteral("qpdf"), { "--password=" + password, "--check", output });
        QVERIFY2(check.exitCode == 0, (check.standardOutput + check.standardError).constData());
        QCOMPARE(qpdfPageCount(output, password), 7);
    }
    // Neither password is empty, so opening without one has to fail. Together with the text
    // comparison below this shows that the file is locked and that nothing was lost by locking it.
    QVERIFY(runProcess(QStringLiteral("qpdf"), { "--check", output }).exitCode != 0);
    const ProcessResult text = runProcess(QStringLiteral("pdftotext"), { "-upw", "reader", output, "-" });
    QCOMPARE(QString::fromUtf8(text.standardOutput), pdfToText(input));
}

void TestWriter::incrementalUpdate_data()
{
    // An empty list means that the fixture is used directly, without going through qpdf. The
    // password is the one the document is opened with, the owner's in one row and the user's in
    // the other, so an update is tried with both kinds of access.
    QTest::addColumn<QStringList>("qpdfOptions");
    QTest::addColumn<QString>("password");
    QTest::newRow("xref table") << QStringList{ "--object-streams=disable" } << QString();
    QTest::newRow("xref stream") << QStringList{ "--object-streams=generate" } << QString();
    QTest::newRow("mutool no id") << QStringList() << QString();
    QTest::newRow("encrypted aes-128") << QStringList{ "--encrypt", "user", "owner", "128", "--use-aes=y", "--" } << "owner";
    QTest::newRow("encrypted aes-256 stream") << QStringList{ "--object-streams=generate", "--encrypt", "user", "owner", "256", "--" } << "user";
}

void TestWriter::incrementalUpdate()
{
    QFETCH(QStringList, qpdfOptions);
    QFETCH(QString, password);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
    const QString source = qpdfOptions.isEmpty() ? m_pages : qpdfConvert(m_pages, m_folder + "/update-source-" + tag + ".pdf", qpdfOptions);
    QVERIFY(!source.isEmpty());
    const QByteArray original = readFile(source);

    const PDFDocument document = readDocumentFile(source, password);
    QVERIFY(!document.isEmpty());

    // Nothing changed: the original stays as it is.
    QByteArray unchanged;
    QVERIFY(PDFDocumentWriter::createIncrementalUpdate(original, &document, &unchanged));
    QCOMPARE(unchanged, original);

    const PDFDocument changed = withTitle(document, "Changed title");
    QByteArray updated;
    const PDFOperationResult result = PDFDocumentWriter::createIncrementalUpdate(original, &changed, &updated);
    QVERIFY2(result, qPrintable(result.getErrorMessage()));
    QVERIFY(updated.size() > original.size());
    // An incremental update only adds to the end. The old bytes have to stay as a prefix, because
    // the offsets in the old cross-reference section still point into them.
    QVERIFY(updated.startsWith(original));

    // Against the document read from those bytes nothing is parsed again; the
    // update is the same (AES makes a fresh IV for every string and stream).
    QByteArray fromDocument;
    QVERIFY(PDFDocumentWriter::createIncrementalUpdate(&document, &changed, &fromDocument));
    // With encryption only the sizes can be compared: each run picks new IVs, so the bytes differ,
    // but an IV has a fixed length and the same plain text pads to the same length.
    if (password.isEmpty())
        QCOMPARE(fromDocument, updated);
    else
        QCOMPARE(fromDocument.size(), updated.size());
    // A document that was not read from a file is no original.
    QByteArray refused;
    QVERIFY(!PDFDocumentWriter::createIncrementalUpdate(&changed, &changed, &refused));

    const QString output = m_folder + "/updated-" + tag + ".pdf";
    QVERIFY(PDFDocumentWriter().writeIncrementalUpdate(output, original, &changed));
    // AES makes a fresh IV for every string and stream.
    if (password.isEmpty())
        QCOMPARE(readFile(output), updated);
    else
        QVERIFY(readFile(output).startsWith(original));

    const ProcessResult check = runProcess(QStringLiteral("qpdf"), { "--password=" + password, "--check", output });
    QVERIFY2(check.exitCode == 0, (check.standardOutput + check.standardError).constData());
    // pdfInfoTitle hands the password over as the owner's, so "owner" is asked for even in the row
    // that opened the document as the user.
    QCOMPARE(pdfInfoTitle(output, password.isEmpty() ? QString() : QStringLiteral("owner")), QStringLiteral("Changed title"));
    QCOMPARE(qpdfPageCount(output, password), 7);
    // Called without a password, the text extraction gives nothing for an encrypted file and the
    // page text for a plain one. An update that dropped the encryption would show here.
    QCOMPARE(pdfToText(output).isEmpty(), password.isEmpty() ? false : true);

    // The update section is of the same kind as the original's last one.
    const QByteArray appended = updated.mid(original.size());
    // Only the appended bytes are searched, as the original may hold the same words. A reader
    // starts at the last section, so that one has to lead back to the earlier ones through /Prev
    // and has to name /Encrypt again when the file is encrypted.
    QCOMPARE(appended.contains("/Type/XRef"), qpdfOptions.contains(QStringLiteral("--object-streams=generate")));
    QVERIFY(appended.contains("/Prev "));
    QCOMPARE(appended.contains("/Encrypt "), !password.isEmpty());

    // A second update on top of the first one.
    const PDFDocument reread = readDocumentFile(output, password);
    QCOMPARE(reread.getInfo()->title, QStringLiteral("Changed title"));
    // The base is now a file that already has two sections. In the encrypted rows the file reread
    // here and the bytes in updated differ in their IVs, but they decrypt to the same objects, so
    // the new title is still the only change.
    const PDFDocument changedAgain = withTitle(reread, "Second title");
    QByteArray twice;
    QVERIFY(PDFDocumentWriter::createIncrementalUpdate(updated, &changedAgain, &twice));
    QVERIFY(twice.startsWith(updated));
    const QString secondOutput = m_folder + "/updated-twice-" + tag + ".pdf";
    QVERIFY(writeFile(secondOutput, twice));
    QVERIFY(runProcess(QStringLiteral("qpdf"), { "--password=" + password, "--check", secondOutput }).exitCode == 0);
    QCOMPARE(pdfInfoTitle(secondOutput, password.isEmpty() ? QString() : QStringLiteral("owner")), QStringLiteral("Second title"));
}

void TestWriter::incrementalUpdateRefused_data()
{
    // The kind picks the way the original's bytes are made and is also part of the target's file
    // name. The kind "encrypted" has no test of its own below and is what the last else stands
    // for.
    QTest::addColumn<QString>("kind");
    QTest::newRow("foreign file") << "foreign";
    QTest::newRow("garbage") << "garbage";
    QTest::newRow("truncated") << "truncated";
    QTest::newRow("encryption differs") << "encrypted";
    QTest::newRow("damaged table") << "damaged";
}

void TestWriter::incrementalUpdateRefused()
{
    QFETCH(QString, kind);
    const QString source = qpdfConvert(m_pages, m_folder + "/refuse-source.pdf", { "--object-streams=disable" });
    // The title is changed so that there is something to append; with no change at all
    // createIncrementalUpdate would have no update to make.
    const PDFDocument document = withTitle(readDocumentFile(source), "Refused");
    QVERIFY(!document.isEmpty());

    QByteArray bytes;
    if (kind == QLatin1String("foreign"))
        bytes = readFile(qpdfConvert(m_text, m_folder + "/refuse-foreign.pdf", { "--object-streams=disable" }));
    else if (kind == QLatin1String("garbage"))
        bytes = QByteArray(5000, 'x');
    else if (kind == QLatin1String("truncated"))
        bytes = readFile(source).left(300);
    else if (kind == QLatin1String("damaged"))
    {
        // The entry of object 3 points into the middle of nowhere: readers
        // must repair the file, and an update would carry the damage on.
        bytes = readFile(source);
        // The line break in front of xref matters: it keeps the search from stopping at the
        // startxref line near the end of the file, which ends in the same letters.
        const qsizetype table = bytes.lastIndexOf("\nxref\n");
        // Six bytes for the line break and "xref" with its own, five for the "0 N" line, which
        // holds for a two-digit N such as "0 24", and 20 for each of the three entries before
        // object 3: 6 + 5 + 60 = 71 bytes after table. Inside an entry come 10 digits of offset, a
        // space, 5 digits of generation and a space, so the type letter is at 17. The check for
        // "n" fails if the fixture grows to a three-digit count.
        const qsizetype entry = table + 6 + 5 + 20 * 3;   // "xref\n0 N\n", entries 0..2
        QVERIFY(table > 0 && bytes.mid(entry + 17, 1) == "n");
        // Ten digits replace ten digits, so nothing behind them moves and the other offsets and
        // startxref stay right. This one entry is the only damage.
        bytes.replace(entry, 10, "0000000003");
    }
    else
        bytes = readFile(qpdfConvert(source, m_folder + "/refuse-encrypted.pdf", { "--encrypt", "", "owner", "256", "--" }));
    QVERIFY(!bytes.isEmpty());

    // The marker value shows that a refusal leaves the output argument alone; an empty array could
    // not tell "left alone" from "cleared".
    QByteArray result = "untouched";
    const PDFOperationResult operation = PDFDocumentWriter::createIncrementalUpdate(bytes, &document, &result);
    QVERIFY(!operation);
    QVERIFY(!operation.getErrorMessage().isEmpty());
    qInfo().noquote() << kind << "refused:" << operation.getErrorMessage();
    QCOMPARE(result, QByteArray("untouched"));

    // The same refusal through the call that writes to disk: a file already at the target has to
    // keep its contents.
    const QString target = m_folder + "/refused-" + kind + ".pdf";
    QVERIFY(writeFile(target, "old contents"));
    QVERIFY(!PDFDocumentWriter().writeIncrementalUpdate(target, bytes, &document));
    QCOMPARE(readFile(target), QByteArray("old contents"));
}

void TestWriter::incrementalDelete()
{
    // An object deleted in the document is marked free in the update.
    const QString source = qpdfConvert(m_pages, m_folder + "/delete-source.pdf", { "--object-streams=disable" });
    const QByteArray original = readFile(source);
    const PDFDocument document = readDocumentFile(source);
    PDFObjectStorage storage = document.getStorage();
    // Nothing refers to this object. An update still writes it, because it compares the objects of
    // the two documents, while a full write would leave it out as unreachable.
    const PDFObjectReference extra = storage.addObject(PDFObject::createString("to be deleted"));
    PDFDocument withExtra(storage, document.getPdfVersion());
    QByteArray first;
    QVERIFY(PDFDocumentWriter::createIncrementalUpdate(original, &withExtra, &first));

    const QString firstPath = m_folder + "/delete-first.pdf";
    QVERIFY(writeFile(firstPath, first));
    const PDFDocument reread = readDocumentFile(firstPath);
    QVERIFY(!reread.getObjectByReference(extra).isNull());
    PDFObjectStorage without = reread.getStorage();
    // Setting an object to null is how it is deleted; its number stays known to the storage, so
    // the update can tell that it was there before.
    without.setObject(extra, PDFObject());
    const PDFDocument deleted(without, reread.getPdfVersion());
    QByteArray second;
    QVERIFY(PDFDocumentWriter::createIncrementalUpdate(first, &deleted, &second));
    // The object had generation 0, and freeing it raises the number to 1 for any later use, hence
    // "00001 f". Only the bytes after the first update are searched, so an entry in an earlier
    // section can't satisfy the check.
    QVERIFY(second.mid(first.size()).contains(" 00001 f"));
    const QString secondPath = m_folder + "/delete-second.pdf";
    QVERIFY(writeFile(secondPath, second));
    QString output;
    QVERIFY2(qpdfCheck(secondPath, &output), qPrintable(output));
    QVERIFY(readDocumentFile(secondPath).getObjectByReference(extra).isNull());
}

void TestWriter::safeWriteFailure()
{
    const PDFDocument document = readDocumentFile(m_text);
    QVERIFY(!document.isEmpty());
    const QString folder = m_folder + "/locked";
    QVERIFY(QDir().mkpath(folder));
    const QString target = folder + "/old.pdf";
    QVERIFY(writeFile(target, "old file"));

    QStringList failingTargets;
    // Permission bits don't hold back the superuser, so when the tests run as root, as they may in
    // a container, the locked folder would stop nothing and this case is left out.
    if (geteuid() != 0)
    {
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        failingTargets.append(target);
    }
    // A folder in place of the file, and a path below a regular file.
    failingTargets.append(folder);
    failingTargets.append(target + "/below.pdf");
    for (const QString& path : failingTargets)
    {
        // Both ways of writing have to report the failure, the safe one and the direct one, and
        // with the same message.
        for (bool safe : { true, false })
        {
            const PDFOperationResult result = PDFDocumentWriter().write(path, &document, safe);
            QVERIFY2(!result, qPrintable(path));
            QVERIFY(result.getErrorMessage().contains(QStringLiteral("Cannot write file")));
        }
    }
    // Write permission comes back before the rest of the test, which makes new files in this
    // folder.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(readFile(target), QByteArray("old file"));

    // A document that fails half-way (a stream inside an array cannot be
    // written) leaves the old file as it was.
    PDFObjectStorage storage = document.getStorage();
    PDFArray array;
    array.appendItem(PDFObject::createStream(PDFStream(PDFDictionary(), "data")));
    const PDFObjectReference broken = storage.addObject(PDFObject::createArray(array));
    const PDFObjectReference root = storage.getTrailerDictionary().getDictionary()->get("Root").getReference();
    PDFDictionary catalog = *storage.getObject(root).getDictionary();
    // The array has to be reachable from the catalog. As a loose object it would be left out of
    // the write and nothing would fail.
    catalog.setEntry("Broken", PDFObject::createReference(broken));
    storage.setObject(root, PDFObject::createDictionary(catalog));
    const PDFDocument brokenDocument(storage, PDFVersion(1, 4));
    const PDFOperationResult result = PDFDocumentWriter().write(target, &brokenDocument, true);
    QVERIFY(result.getErrorMessage().contains(QStringLiteral("stream")));
    // The size calculation goes through the same objects and meets the same one that can't be
    // written; -1 stands for "no size", as 0 might be taken for a result.
    QCOMPARE(PDFDocumentWriter::getDocumentFileSize(&brokenDocument), qint64(-1));
    QVERIFY(!result);
    QCOMPARE(readFile(target), QByteArray("old file"));
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{ "old.pdf" });

    // Written to a new name, it leaves nothing behind, not even a hidden
    // temporary file.
    const QString newTarget = folder + "/new.pdf";
    QVERIFY(!PDFDocumentWriter().write(newTarget, &brokenDocument, true));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{ "old.pdf" });
    // A good document becomes the new file, with the permissions any new
    // file of this user gets.
    QVERIFY(PDFDocumentWriter().write(newTarget, &document, true));
    // The listing is sorted by name, so new.pdf comes before old.pdf. Hidden files are included,
    // so a temporary file left over from the safe write would show as a third entry.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({ "new.pdf", "old.pdf" }));
    QString output;
    QVERIFY2(qpdfCheck(newTarget, &output), qPrintable(output));
    // A file made in the ordinary way gives the permissions to expect, whatever the umask is. A
    // temporary file is commonly readable by its owner only, and a safe write that merely renamed
    // one would differ here.
    QFile plain(folder + "/plain.bin");
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QCOMPARE(QFileInfo(newTarget).permissions(), QFileInfo(plain.fileName()).permissions());
}

void TestWriter::referenceObjectsFollowed_data()
{
    // Objects whose whole value is a reference to another object, as damaged
    // and hand-made files have them; the reader follows them, other readers
    // do not.
    QTest::addColumn<QByteArray>("rootEntry");
    QTest::addColumn<QByteArray>("objects");
    QTest::addColumn<bool>("pageOnly");   // the reference chain ends in nothing
    QTest::addColumn<QByteArray>("kid");  // the page tree's one kid

    QTest::newRow("trailer root through one reference") << QByteArray("/Root 21 0 R") << QByteArray("21 0 obj 1 0 R endobj\n") << false
                                                        << QByteArray("3 0 R");
    // Followed step by step: /Root names 21, 21 holds 22 0 R, and 22 holds 1 0 R, the catalog. One
    // step of resolving isn't enough.
    QTest::newRow("trailer root through a chain") << QByteArray("/Root 21 0 R")
                                                  << QByteArray("21 0 obj 22 0 R endobj\n22 0 obj 1 0 R endobj\n") << false << QByteArray("3 0 R");
    QTest::newRow("page contents through a reference") << QByteArray("/Root 1 0 R") << QByteArray("30 0 obj 4 0 R endobj\n") << false
                                                       << QByteArray("3 0 R");
    // 30 leads to 31 and 31 back to 30, so the search for a value has to stop by itself. The
    // contents then count as missing, but the page remains, which is why the expected page count
    // is still one.
    QTest::newRow("a loop of references") << QByteArray("/Root 1 0 R") << QByteArray("30 0 obj 31 0 R endobj\n31 0 obj 30 0 R endobj\n") << true
                                          << QByteArray("3 0 R");
    // Found by fuzzing: the page was no page when read, and one once written.
    QTest::newRow("page through a reference") << QByteArray("/Root 1 0 R") << QByteArray("35 0 obj 3 0 R endobj\n") << false << QByteArray("35 0 R");
}

void TestWriter::referenceObjectsFollowed()
{
    QFETCH(QByteArray, rootEntry);
    QFETCH(QByteArray, objects);
    QFETCH(bool, pageOnly);
    QFETCH(QByteArray, kid);

    // The page's contents go through object 30 when the row defines it.
    const QByteArray contents = objects.contains("30 0 obj") ? "30 0 R" : "4 0 R";
    // There is no cross-reference table and no startxref, so the reader has to find the objects by
    // scanning the file. That lets a row add objects without any offsets to work out. /Size 40
    // lies above the highest number used, 35, and the 25 bytes of /Length are the drawing
    // operators without the line break after them.
    const QByteArray bytes = "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                             "2 0 obj << /Type /Pages /Kids [" + kid + "] /Count 1 >> endobj\n"
                             "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + contents + " >> endobj\n"
                             "4 0 obj << /Length 25 >> stream\n0 0 1 rg 10 10 50 50 re f\nendstream endobj\n" + objects +
                             "trailer << " + rootEntry + " /Size 40 >>\n%%EOF\n";
    const QString source = m_folder + "/reference-objects.pdf";
    QVERIFY(writeFile(source, bytes));
    const PDFDocument document = readDocumentFile(source);
    QVERIFY(!document.isEmpty());
    QCOMPARE(document.getCatalog()->getPageCount(), size_t(1));

    const QString output = m_folder + "/reference-objects-written.pdf";
    QVERIFY(PDFDocumentWriter().write(output, &document, false));
    QString report;
    QVERIFY2(qpdfCheck(output, &report), qPrintable(report));
    // qpdf doesn't follow objects that are mere references, so it counts one page only if the
    // writer has put the real targets in their place.
    QCOMPARE(qpdfPageCount(output), 1);
    // The square is drawn unless the contents led nowhere.
    const QImage page = renderPageWithPdftoppm(output, 36, 1);
    QVERIFY(!page.isNull());
    // The sample lies a fifth of the page from the left and from the bottom, at about (40, 40) in
    // page units and so inside the square from 10 to 60. Image rows count from the top, hence the
    // subtraction.
    const QRgb square = page.pixel(page.width() / 5, page.height() - page.height() / 5);
    // White paper is high in blue and in red alike, so red has to be low as well for the sample to
    // count as the blue square.
    QCOMPARE(qBlue(square) > 200 && qRed(square) < 100, !pageOnly);
}

void TestWriter::unreachableLeftOut_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QStringList>("encryption");       // qpdf options for the source, none: plain
    QTest::addColumn<QByteArrayList>("absent");         // markers that must not be written
    QTest::addColumn<QByteArrayList>("present");

    // The two encrypted variants cover both layouts: objects written one by one, and objects
    // packed into object streams. Each of the four edits is tried with each of the three entries,
    // twelve rows in all.
    const QList<std::pair<const char*, QStringList>> encryptions = {
        { "plain", QStringList() },
        { "aes-128", QStringList{ "--encrypt", "user", "owner", "128", "--use-aes=y", "--" } },
        { "aes-256 object streams", QStringList{ "--object-streams=generate", "--encrypt", "user", "owner", "256", "--" } },
    };
    for (const auto& [name, encryption] : encryptions)
    {
        const QByteArray suffix = QByteArray(" ") + name;
        QTest::newRow("orphans" + suffix) << "orphans" << encryption << QByteArrayList{ "ORPHANSECRET", "ORPHANSTREAM" }
                                          << QByteArrayList{ "OLDCONTENT", "OLDIMAGE", "OLDCOMMENT" };
        // The present markers guard against a check that passes because too much was dropped: the
        // new content has to be there as surely as the old one has to be gone.
        QTest::newRow("replaced content" + suffix) << "content" << encryption << QByteArrayList{ "OLDCONTENT" } << QByteArrayList{ "NEWCONTENT" };
        QTest::newRow("replaced image" + suffix) << "image" << encryption << QByteArrayList{ "OLDIMAGE" } << QByteArrayList{ inverted("OLDIMAGE") };
        QTest::newRow("removed annotation" + suffix) << "annotation" << encryption << QByteArrayList{ "OLDCOMMENT" } << QByteArrayList{ "OLDCONTENT" };
    }
}

void TestWriter::unreachableLeftOut()
{
    QFETCH(QString, edit);
    QFETCH(QStringList, encryption);
    QFETCH(QByteArrayList, absent);
    QFETCH(QByteArrayList, present);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
    const QString password = encryption.isEmpty() ? QString() : QStringLiteral("user");

    QString source = m_folder + "/marked-" + tag + ".pdf";
    QVERIFY(writeFile(source, markedPagePdf()));
    if (!encryption.isEmpty())
        source = qpdfConvert(source, m_folder + "/marked-encrypted-" + tag + ".pdf", encryption);
    QVERIFY(!source.isEmpty());
    const PDFDocument document = readDocumentFile(source, password);
    QVERIFY(!document.isEmpty());

    // The edit leaves what it replaced or removed in the storage, as every
    // edit of the program does.
    PDFObjectStorage storage = document.getStorage();
    const PDFObjectReference pageReference = document.getCatalog()->getPage(0)->getPageReference();
    PDFDictionary page = *storage.getObject(pageReference).getDictionary();
    if (edit == QLatin1String("orphans"))
    {
        PDFDictionary secret;
        secret.setEntry("Secret", PDFObject::createString("ORPHANSECRET"));
        // The returned references are thrown away on purpose: with nothing pointing to them, the
        // dictionary and the stream are orphans from the start.
        storage.addObject(PDFObject::createDictionary(secret));
        storage.addObject(PDFObject::createStream(PDFStream(PDFDictionary(), "ORPHANSTREAM")));
    }
    else if (edit == QLatin1String("content"))
    {
        const PDFStream* old = storage.getObject(page.get("Contents")).getStream();
        QVERIFY(old);
        // The stream is decoded first because qpdf may have compressed it when it made the
        // encrypted source; the marker can be found and replaced only in the plain text. The new
        // stream starts with an empty dictionary, so no old /Filter claims that the data is
        // compressed.
        QByteArray content = document.getDecodedStream(old);
        content.replace("OLDCONTENT", "NEWCONTENT");
        page.setEntry("Contents", PDFObject::createReference(storage.addObject(PDFObject::createStream(PDFStream(PDFDictionary(), content)))));
    }
    else if (edit == QLatin1String("image"))
    {
        // The same picture, stored inverted and decoded back: the page looks the same.
        PDFDictionary resources = *storage.getDictionaryFromObject(page.get("Resources"));
        PDFDictionary xobjects = *storage.getDictionaryFromObject(resources.get("XObject"));
        const PDFStream* old = storage.getObject(xobjects.get("Im1")).getStream();
        QVERIFY(old);
        PDFDictionary dictionary = *old->getDictionary();
        // The new data is the decoded picture, so the entries that describe its old compression
        // must go. The others, such as width, height and colour space, still apply.
        dictionary.removeEntry("Filter");
        dictionary.removeEntry("DecodeParms");
        // The Decode array [1 0] reverses the samples when they are drawn: 0x4F, 79, is stored as
        // 0xB0, 176, and shown as 255 - 176 = 79. The picture stays the same while its bytes share
        // nothing with the old marker.
        dictionary.setEntry("Decode", PDFObject::createArray(PDFArray({ PDFObject::createInteger(1), PDFObject::createInteger(0) })));
        const QByteArray data = inverted(document.getDecodedStream(old));
        xobjects.setEntry("Im1", PDFObject::createReference(storage.addObject(PDFObject::createStream(PDFStream(dictionary, data)))));
        resources.setEntry("XObject", PDFObject::createDictionary(xobjects));
        page.setEntry("Resources", PDFObject::createDictionary(resources));
    }
    else
    {
        // Only the page's list goes. The annotation object itself stays in the storage with its
        // OLDCOMMENT text, and the writer has to notice that nothing leads to it any more.
        page.removeEntry("Annots");
    }
    storage.setObject(pageReference, PDFObject::createDictionary(page));
    const PDFDocument edited(storage, document.getPdfVersion(), document.getSourceDataHash());

    const QString output = m_folder + "/unreachable-" + tag + ".pdf";
    const PDFOperationResult result = PDFDocumentWriter().write(output, &edited, true);
    QVERIFY2(result, qPrintable(result.getErrorMessage()));
    const QByteArray bytes = readFile(output);
    // The size has to be worked out from the objects that are really written, not from all those
    // in the storage.
    QCOMPARE(PDFDocumentWriter::getDocumentFileSize(&edited), qint64(bytes.size()));

    const ProcessResult check = runProcess(QStringLiteral("qpdf"), { "--password=" + password, "--check", output });
    QVERIFY2(check.exitCode == 0, (check.standardOutput + check.standardError).constData());
    if (!encryption.isEmpty())
    {
        const ProcessResult show = runProcess(QStringLiteral("qpdf"), { "--password=" + password, "--show-encryption", output });
        QVERIFY2(show.standardOutput.contains("stream encryption method: AES"), show.standardOutput.constData());
        QVERIFY(!bytes.contains("Kept text"));
    }

    // mutool keeps every object of the cross-reference table, unlike qpdf,
    // and writes them decrypted, decompressed and out of their object streams.
    const QString clear = m_folder + "/unreachable-clear-" + tag + ".pdf";
    QStringList cleanArguments = { QStringLiteral("clean"), QStringLiteral("-D"), QStringLiteral("-d") };
    if (!password.isEmpty())
        cleanArguments += QStringList{ QStringLiteral("-p"), password };
    QCOMPARE(runProcess(QStringLiteral("mutool"), cleanArguments + QStringList{ output, clear }).exitCode, 0);
    const QByteArray clearBytes = readFile(clear);
    // This shows that mutool did decrypt and decompress the file. Without it, a failed conversion
    // would let the checks for absent markers pass on unreadable bytes.
    QVERIFY(clearBytes.contains("Kept text"));
    for (const QByteArray& marker : absent)
        QVERIFY2(!clearBytes.contains(marker), marker.constData());
    for (const QByteArray& marker : present)
        QVERIFY2(clearBytes.contains(marker), marker.constData());

    // Source and result can be compared pixel by pixel because no edit is visible: the content
    // marker is a comment, the new image decodes to the old one, the annotation is hidden, and the
    // orphans were not on the page.
    const QImage expected = renderFirstPage(source, password);
    QVERIFY(!expected.isNull());
    QCOMPARE(renderFirstPage(output, password), expected);

    // The objects are numbered densely: no free entries are left behind.
    const ProcessResult xref = runProcess(QStringLiteral("qpdf"), { "--password=" + password, "--show-xref", output });
    QCOMPARE(xref.exitCode, 0);
    const QList<QByteArray> entries = xref.standardOutput.trimmed().split('\n');
    QVERIFY(!entries.isEmpty());
    // qpdf prints each entry as number/generation, in ascending order. Line i has to begin with i
    // + 1 and generation 0, "1/0:" and then "2/0:", so a gap in the numbers or a generation kept
    // from the source fails at the first line it shifts.
    for (qsizetype i = 0; i < entries.size(); ++i)
        QVERIFY2(entries[i].startsWith(QByteArray::number(i + 1) + "/0:"), xref.standardOutput.constData());
}

void TestWriter::pageTreeReadAsWritten_data()
{
    // Found by fuzzing: pages came and went when the document was written and
    // read again. A reference whose generation is not its object's reads as
    // null, but the renumbering writer led it to its object; a page listed
    // once directly and once through an object that is a reference was two
    // pages, and one once written.
    QTest::addColumn<QByteArray>("kids");
    QTest::addColumn<QByteArray>("annots");
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<int>("annotationCount");

    // In the file built by the test, 3 and 4 are the pages, 5 is the annotation, 6 holds a
    // reference to 3, and 7 holds a reference to 6. All of them have generation 0.
    QTest::newRow("all generations right") << QByteArray("[3 0 R 4 0 R]") << QByteArray("[5 0 R]") << 2 << 1;
    // 4 1 R asks for generation 1 of an object that has generation 0, so it gives null and only
    // page 3 counts.
    QTest::newRow("a kid with another generation") << QByteArray("[3 0 R 4 1 R]") << QByteArray("[5 0 R]") << 1 << 1;
    QTest::newRow("an annotation with another generation") << QByteArray("[3 0 R 4 0 R]") << QByteArray("[5 2 R]") << 2 << 0;
    // 6 leads to page 3, which the list already has, so three kids make two pages. In the next row
    // 7 leads through 6 to page 3, which is listed just once there, and counts as usual.
    QTest::newRow("a page twice, once through a reference") << QByteArray("[3 0 R 4 0 R 6 0 R]") << QByteArray("[5 0 R]") << 2 << 1;
    QTest::newRow("a page through a chain of references") << QByteArray("[7 0 R 4 0 R]") << QByteArray("[5 0 R]") << 2 << 1;
    // A number, a null, a reference to an object that doesn't exist and a string stand between the
    // two pages and have to be passed over without ending the walk through the list.
    QTest::newRow("kids that are no pages") << QByteArray("[3 0 R 12 null 40 0 R (x) 4 0 R]") << QByteArray("[5 0 R]") << 2 << 1;
}

void TestWriter::pageTreeReadAsWritten()
{
    QFETCH(QByteArray, kids);
    QFETCH(QByteArray, annots);
    QFETCH(int, pageCount);
    QFETCH(int, annotationCount);

    // /Count says 2 in each row, also where only one page can be reached or where there are more
    // kids. The expected counts therefore hold only if the reader goes by the kids it finds.
    const QByteArray bytes = buildPdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids " + kids + " /Count 2 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots " + annots + " >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>",
                                        "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (Note) >>", "3 0 R", "6 0 R" });
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
    const QString source = m_folder + "/generation-" + tag + ".pdf";
    QVERIFY(writeFile(source, bytes));
    const PDFDocument document = readDocumentFile(source);
    QCOMPARE(document.getCatalog()->getPageCount(), size_t(pageCount));
    // The list keeps the reference as it stands in the file, so it has one entry even when the
    // generation is wrong. That is why the number of annotations that really exist is counted at
    // the end by looking up each one.
    QCOMPARE(document.getCatalog()->getPage(0)->getAnnotations().size(), size_t(1));

    const QString output = m_folder + "/generation-" + tag + "-written.pdf";
    QVERIFY(PDFDocumentWriter().write(output, &document, false));
    QString report;
    QVERIFY2(qpdfCheck(output, &report), qPrintable(report));
    const PDFDocument reread = readDocumentFile(output);
    // The same numbers have to come back after writing. If the renumbering led 4 1 R to object 4,
    // this would be two pages where the source had one.
    QCOMPARE(reread.getCatalog()->getPageCount(), size_t(pageCount));
    const std::vector<PDFObjectReference>& annotations = reread.getCatalog()->getPage(0)->getAnnotations();
    // Counts the references that lead to an object. For 5 2 R the result has to be 0, whether the
    // writer drops the entry or keeps one that leads nowhere.
    QCOMPARE(int(std::count_if(annotations.cbegin(), annotations.cend(),
                               [&reread](PDFObjectReference reference) { return !reread.getObjectByReference(reference).isNull(); })),
             annotationCount);
}

// No window system is needed: QImage works without a GUI application, and the pages are rendered
// by outside programs, so the test also runs on a machine without a display.
QTEST_GUILESS_MAIN(TestWriter)
#include "test_writer.moc"
