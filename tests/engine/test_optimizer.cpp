// SPDX-License-Identifier: AGPL-3.0-or-later
// The object optimizer: each optimization on its own and all together, checked
// on the storage and on the written file with qpdf, pdftotext and pdftoppm.
#include "pdfdocumentreader.h"
#include "pdfdocumentwriter.h"
#include "pdfoptimizer.h"
#include "pdfstreamfilters.h"
#include "testutils.h"

#include <QtCore/QRandomGenerator>
#include <QtGui/QImage>
#include <QtTest/QtTest>

using namespace pdf;
using namespace tarntest;

namespace
{

// Builds the text of a Flate stream object. The level is that of zlib, so a fixture can hold data
// packed badly on purpose (1) or as tightly as zlib can (9).
QByteArray streamBody(const QByteArray& dictionaryEntries, const QByteArray& data, int level)
{
    // qCompress puts a four-byte length before the zlib stream.
    const QByteArray compressed = qCompress(data, level).mid(4);
    // /Length counts the compressed bytes; the line feed before endstream is not part of them.
    return "<< " + dictionaryEntries + " /Filter /FlateDecode /Length " + QByteArray::number(compressed.size()) + " >>\nstream\n" + compressed +
           "\nendstream";
}

// Both fixtures draw this text on their pages, and the tests look for it in decoded streams and in
// the output of pdftotext.
const QByteArray PageText = "Hello optimizer";

// Two equal pages; equal fonts whose equal encodings merge only in a second
// pass; equal images and contents; two equal annotations; an unreachable
// object; null entries; an indirect integer; streams compressed at level 1 and
// one at level 9 that cannot shrink.
QByteArray makeFixture()
{
    QByteArray image;
    for (int i = 0; i < 8 * 8; ++i)
        image += QByteArray("\xC0\x20\x20", 3);
    // Shows the image as a square of 40 points and the text beside it, so that a lost image, font
    // or content stream shows in the rendering or the extracted text.
    QByteArray content = "q 40 0 0 40 200 100 cm /Im1 Do Q BT /F1 18 Tf 20 100 Td (" + PageText + ") Tj ET\n";
    // Enough text for the highest level to compress better than the lowest.
    QRandomGenerator generator(7);
    const QList<QByteArray> words = { "alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa" };
    for (int line = 0; line < 400; ++line)
    {
        // Each filler line is a PDF comment: it adds bytes to compress but draws nothing.
        content += '%';
        for (int word = 0; word < 8; ++word)
            content += ' ' + words[generator.bounded(int(words.size()))];
        content += '\n';
    }
    // Random bytes have no pattern for deflate to use, so this stream stays as large as it is at
    // any level.
    QByteArray noise(4096, Qt::Uninitialized);
    for (char& c : noise)
        c = char(generator.bounded(256));

    // The arguments are object numbers. Font, image and contents differ between the two pages
    // though their targets are equal, which leaves something to merge. /Rotate points to an
    // integer object and /Unused is null, for the two optimizations that deal with such entries.
    auto page = [](int font, int xobject, int contents, const QByteArray& extra) {
        return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Rotate 10 0 R /Resources << /Font << /F1 " + QByteArray::number(font) +
               " 0 R >> /XObject << /Im1 " + QByteArray::number(xobject) + " 0 R >> >> /Contents " + QByteArray::number(contents) +
               " 0 R /Unused null" + extra + " >>";
    };
    const QByteArray imageEntries = "/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8";
    const QByteArray annotation = "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /C [1 0 0] /F 4 >>";
    // An object's number is its place in this list, as the trailing comments show. The references
    // in the texts and the tests that name objects 11 and 17 depend on it, so new objects belong
    // at the end. The catalog's /Extra keeps object 17 reachable, while nothing refers to object
    // 9.
    return buildPdf({
        "<< /Type /Catalog /Pages 2 0 R /Extra 17 0 R >>",                          // 1
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",                          // 2
        page(5, 7, 11, " /Annots [13 0 R 14 0 R]"),                                  // 3
        page(6, 8, 12, QByteArray()),                                                // 4
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding 15 0 R >>",  // 5
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding 16 0 R >>",  // 6
        streamBody(imageEntries, image, 1),                                          // 7
        streamBody(imageEntries, image, 1),                                          // 8
        "<< /Junk true >>",                                                          // 9
        "0",                                                                         // 10
        streamBody(QByteArray(), content, 1),                                        // 11
        streamBody(QByteArray(), content, 1),                                        // 12
        annotation,                                                                  // 13
        annotation,                                                                  // 14
        "<< /Type /Encoding /Differences [32 /space] >>",                            // 15
        "<< /Type /Encoding /Differences [32 /space] >>",                            // 16
        streamBody("/Kind /Noise", noise, 9),                                        // 17
    });
}

// The counterpart of streamBody for data that goes in as it is. A filter named in the entries must
// already have been applied to the data.
QByteArray plainStream(const QByteArray& dictionaryEntries, const QByteArray& data)
{
    return "<< " + dictionaryEntries + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// The 600 spaces make the packet easy to compress. If it stays as it is, that is because it is
// metadata and not because compression would gain nothing.
const QByteArray XmpPacket = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                             "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about=''"
                             " xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title>Plain streams</dc:title></rdf:Description>"
                             "</rdf:RDF></x:xmpmeta>" + QByteArray(600, ' ') + "<?xpacket end='w'?>";

// Turns four bytes into five digits of base 85, counted from '!'. The last group may be short: it
// is filled with zero bytes, and n bytes give n + 1 digits. The single byte "a" is 0x61000000,
// whose first two digits are 31 and 14, so the result is "@/" and the end mark.
QByteArray ascii85(const QByteArray& data)
{
    QByteArray out;
    for (qsizetype i = 0; i < data.size(); i += 4)
    {
        const int count = int(std::min<qsizetype>(4, data.size() - i));
        quint32 value = 0;
        for (int j = 0; j < 4; ++j)
            value = (value << 8) | (j < count ? quint8(data[i + j]) : 0);
        // The short form z stands for four zero bytes. A short group of zeros must be written out,
        // or the decoder would give back too many bytes.
        if (count == 4 && value == 0)
        {
            out += 'z';
            continue;
        }
        char digits[5];
        // Division yields the lowest digit first, so the array is filled from the back.
        for (int j = 4; j >= 0; --j)
        {
            digits[j] = char('!' + value % 85);
            value /= 85;
        }
        out.append(digits, count + 1);
    }
    return out + "~>";
}

// Rows of a gray image, all alike, each under a PNG predictor picked at random
// (none, Sub, Up): the predictor makes data that compresses well raw into
// data that does not.
QByteArray pngPredicted(QRandomGenerator& generator, int columns, int rows)
{
    // The one random row is used for the whole image. Without a predictor the data repeats after
    // each row, which deflate handles well.
    QByteArray row(columns, Qt::Uninitialized);
    for (char& c : row)
        c = char(generator.bounded(256));
    QByteArray out;
    for (int y = 0; y < rows; ++y)
    {
        // Each row starts with a byte naming its predictor: 0 none, 1 Sub, 2 Up. That makes 65
        // bytes for a row of 64 pixels.
        const int type = generator.bounded(3);
        out += char(type);
        for (int x = 0; x < columns; ++x)
        {
            const quint8 left = type == 1 && x > 0 ? quint8(row[x - 1]) : 0;
            // The row above equals this one, so the current row can serve for it. An Up row after
            // the first is therefore all zeros; the first row has nothing above it and subtracts
            // 0.
            const quint8 up = type == 2 && y > 0 ? quint8(row[x]) : 0;
            // The difference is kept modulo 256, and the decoder gets the byte back by adding with
            // the same wrap.
            out += char(quint8(row[x]) - left - up);
        }
    }
    return out;
}

// Streams stored without a filter, as a tool that decompresses everything
// leaves them: a content stream and an image that compress well, a font file
// that compresses well, metadata, data that does not compress, a stream with
// decode parameters, a tiny one, and an image that is already Flate. Then
// streams spelled out as text: Flate data in ASCII85, a font file in
// ASCIIHex (abbreviated) and JPEG data in ASCIIHex. Last an image whose PNG
// predictor only harms.
QByteArray makeUnfilteredFixture()
{
    // The filler consists of PDF comments, so the stream compresses well while the page shows just
    // the image and the text.
    QByteArray content = "q 60 0 0 60 20 20 cm /Im1 Do Q BT /F1 14 Tf 100 100 Td (" + PageText + ") Tj ET\n";
    for (int line = 0; line < 200; ++line)
        content += "% filler line " + QByteArray::number(line % 10) + " of the content stream\n";
    QByteArray image;
    for (int i = 0; i < 32 * 32; ++i)
        image += QByteArray("\x20\x80\xC0", 3);
    QByteArray fontFile;
    for (int i = 0; i < 300; ++i)
        fontFile += "glyph outline data " + QByteArray::number(i % 7) + ' ';
    QRandomGenerator generator(11);
    QByteArray noise(2048, Qt::Uninitialized);
    for (char& c : noise)
        c = char(generator.bounded(256));
    const QByteArray imageEntries = "/Type /XObject /Subtype /Image /Width 32 /Height 32 /ColorSpace /DeviceRGB /BitsPerComponent 8";
    // A real JPEG is needed because this stream must keep its DCTDecode filter and still decode to
    // the same data.
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(QColor(30, 120, 200));
    const QByteArray jpeg = encodeImage(picture, "JPEG");

    // Numbers follow the order of the list here too, and unfilteredStreams_data() picks its
    // streams by them. /Extra holds the streams that no page uses, so that removing unused objects
    // does not take them away. Object 9 has /DecodeParms without a filter, on data that would
    // compress very well.
    return buildPdf({
        "<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R /Extra [7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R] >>",   // 1
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",                                                                         // 2
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 << /Type /Font /Subtype /Type1"
        " /BaseFont /Helvetica >> >> /XObject << /Im1 5 0 R >> >> /Contents 4 0 R >>",                                        // 3
        plainStream(QByteArray(), content),                                                                                  // 4
        plainStream(imageEntries, image),                                                                                    // 5
        plainStream("/Type /Metadata /Subtype /XML", XmpPacket),                                                             // 6
        plainStream("/Length1 " + QByteArray::number(fontFile.size()), fontFile),                                            // 7
        plainStream("/Kind /Noise", noise),                                                                                  // 8
        plainStream("/DecodeParms << /Columns 4 >>", QByteArray(400, 'a')),                                                  // 9
        plainStream(QByteArray(), "tiny"),                                                                                   // 10
        streamBody(imageEntries, image, 1),                                                                                  // 11
        plainStream("/Filter [/ASCII85Decode /FlateDecode]", ascii85(qCompress(content, 1).mid(4))),                         // 12
        plainStream("/Filter /AHx", fontFile.toHex() + '>'),                                                                 // 13
        plainStream("/Filter [/ASCIIHexDecode /DCTDecode]", jpeg.toHex(' ') + '>'),                                         // 14
        plainStream("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 8"
                    " /Filter /FlateDecode /DecodeParms << /Predictor 15 /Columns 64 >>",
                    qCompress(pngPredicted(generator, 64, 64), 9).mid(4)),                                                  // 15
    });
}

// The outcome of one optimizer run: the new document and the progress messages in the order they
// came.
struct Run
{
    PDFDocument document;
    QStringList messages;
};

// Runs the optimizer with the given flags on the storage of a document. The source is const, so
// tests can compare it with the result afterwards.
Run optimize(const PDFDocument& source, PDFOptimizer::OptimizationFlags flags)
{
    PDFOptimizer optimizer(flags);
    Run run;
    // Connected before optimize(), as messages sent earlier would be lost. The lambda writes into
    // the local run, which outlives the optimizer's work here.
    QObject::connect(&optimizer, &PDFOptimizer::optimizationProgress, [&run](const QString& text) { run.messages << text; });
    optimizer.setStorage(source.getStorage());
    optimizer.optimize();
    // The storage can be taken once optimize() is done. Version 2.0 is set here whatever the
    // source had, and writtenResultReadsTheSame() expects it in the file header.
    run.document = PDFDocument(optimizer.takeStorage(), PDFVersion(2, 0));
    return run;
}

// Goes from the catalog to the page's reference and reads the dictionary from storage. The index
// counts from 0, and the page must exist.
const PDFDictionary* pageDictionary(const PDFDocument& document, size_t index)
{
    return document.getObjectByReference(document.getCatalog()->getPage(index)->getPageReference()).getDictionary();
}

// Returns the entry as stored, without following a reference. Two pages give equal results when
// both name the same object number, which is how the tests see that objects were merged. "Font"
// selects F1; any other category selects Im1.
const PDFObject& pageResource(const PDFDocument& document, size_t index, const char* category)
{
    const PDFDictionary* resources = document.getDictionaryFromObject(pageDictionary(document, index)->get("Resources"));
    return document.getDictionaryFromObject(resources->get(category))->get(category == QByteArray("Font") ? "F1" : "Im1");
}

// Looks at the top dictionary of each stored object, reachable or not, but not at dictionaries
// nested inside.
bool hasObjectWithKey(const PDFDocument& document, const char* key)
{
    for (const PDFObjectStorage::Entry& entry : document.getStorage().getObjects())
    {
        if (const PDFDictionary* dictionary = entry.object.getDictionary(); dictionary && dictionary->hasKey(key))
            return true;
    }
    return false;
}

// Tells whether the numbers run without a gap. Entry 0 is skipped because object number 0 is
// reserved in a PDF; a null entry after it is a number no longer in use.
bool isDense(const PDFDocument& document)
{
    const PDFObjectStorage::PDFObjects& objects = document.getStorage().getObjects();
    for (qsizetype number = 1; number < objects.size(); ++number)
    {
        if (objects[number].object.isNull())
            return false;
    }
    return true;
}

// The size of the first page's content as stored, before decoding, or -1 if it is no stream.
qsizetype contentSize(const PDFDocument& document)
{
    const PDFObject& contents = document.getObject(pageDictionary(document, 0)->get("Contents"));
    return contents.isStream() ? contents.getStream()->getContent()->size() : -1;
}

// Renders one page with pdftoppm, counted from 1 unlike the index of pageDictionary(). At 36 dpi a
// fixture page of 300 by 200 points becomes 150 by 100 pixels.
QImage renderPage(const QString& path, int page, const QString& password = QString())
{
    // The picture goes next to the PDF under its name, so renderings of different files or pages
    // do not overwrite each other. With -singlefile the program adds just ".png" to this prefix.
    const QString prefix = path + ".page" + QString::number(page);
    QStringList arguments = { QStringLiteral("-r"), QStringLiteral("36"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                              QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page) };
    if (!password.isEmpty())
        arguments << QStringLiteral("-upw") << password;
    arguments << path << prefix;
    runProcess(QStringLiteral("pdftoppm"), arguments);
    // One pixel format for all images makes == compare the pixels. If rendering failed the result
    // is a null image, and two null images are equal, so a comparison means something only when
    // one side is known to be a picture.
    return QImage(prefix + ".png").convertToFormat(QImage::Format_RGB32);
}

}   // namespace

// Returns the path so that a call can stand inside readDocumentFile(). If writing fails the path
// is empty.
QString writeFixture(const QString& path, const QByteArray& bytes)
{
    return writeFile(path, bytes) ? path : QString();
}

// QtTest calls initTestCase() before the other slots. It writes and reads the fixture once; the
// tests then share m_source and the scratch folder and run the optimizer on the source without
// changing it.
class TestOptimizer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void eachOptimization_data();
    void eachOptimization();
    void writtenResultReadsTheSame();
    void identicalObjectsMergeInPasses();
    void pageTreeNodesAreNeverMerged();
    void streamThatWouldGrowIsKept();
    void encryptionIsKept();
    void unfilteredStreams_data();
    void unfilteredStreams();
    void unfilteredStreamsWritten();

private:
    QString m_folder;
    QString m_fixturePath;
    PDFDocument m_source;
};

void TestOptimizer::initTestCase()
{
    for (const char* program : { "qpdf", "pdftotext", "pdftoppm" })
    {
        // A skip in initTestCase() skips the whole class, so without these programs nothing here
        // is tested.
        if (!hasProgram(QString::fromLatin1(program)))
            QSKIP("the oracle tools are not installed");
    }
    m_folder = makeScratchDir(QStringLiteral("optimizer"));
    m_fixturePath = m_folder + "/fixture.pdf";
    QVERIFY(writeFile(m_fixturePath, makeFixture()));
    // The fixture must itself pass qpdf, or a later failure could not be put down to the
    // optimizer.
    QVERIFY(qpdfCheck(m_fixturePath));
    m_source = readDocumentFile(m_fixturePath);
    QCOMPARE(m_source.getCatalog()->getPageCount(), size_t(2));
}

// Each flag turns on one optimization, and the columns say which traces it must leave. The false
// values matter as much: an optimization must not do the work of another.
void TestOptimizer::eachOptimization_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("rotateDirect");
    QTest::addColumn<bool>("nullEntryGone");
    QTest::addColumn<bool>("unreachableGone");
    QTest::addColumn<bool>("fontsMerged");
    QTest::addColumn<bool>("dense");
    QTest::addColumn<bool>("recompressed");

    // The fixture numbers its 17 objects without a gap, so the result is dense before anything
    // runs.
    QTest::newRow("nothing") << 0x00 << false << false << false << false << true << false;
    QTest::newRow("dereference simple objects") << 0x01 << true << false << false << false << true << false;
    QTest::newRow("remove null entries") << 0x02 << false << true << false << false << true << false;
    // Removing an object leaves its number empty, and merging does the same in the next row. The
    // gap closes when 0x10 runs as well, as in the row with 0x14.
    QTest::newRow("remove unused objects") << 0x04 << false << false << true << false << false << false;
    QTest::newRow("merge identical objects") << 0x08 << false << false << false << true << false << false;
    QTest::newRow("remove unused, then shrink") << 0x14 << false << false << true << false << true << false;
    QTest::newRow("recompress flate streams") << 0x20 << false << false << false << false << true << true;
    // Sets bits beyond the six known ones too; the message count in the test masks them out.
    QTest::newRow("all") << 0xFFFF << true << true << true << true << true << true;
}

void TestOptimizer::eachOptimization()
{
    QFETCH(int, flags);
    QFETCH(bool, rotateDirect);
    QFETCH(bool, nullEntryGone);
    QFETCH(bool, unreachableGone);
    QFETCH(bool, fontsMerged);
    QFETCH(bool, dense);
    QFETCH(bool, recompressed);

    const Run run = optimize(m_source, PDFOptimizer::OptimizationFlags(flags));
    const PDFDocument& result = run.document;

    QCOMPARE(result.getCatalog()->getPageCount(), size_t(2));
    // The entry is read unresolved: it is an integer when the value was put in place and a
    // reference otherwise. The next line resolves it and expects 0 in both cases.
    QCOMPARE(pageDictionary(result, 0)->get("Rotate").isInt(), rotateDirect);
    QCOMPARE(result.getObject(pageDictionary(result, 0)->get("Rotate")).getInteger(), PDFInteger(0));
    QCOMPARE(!pageDictionary(result, 0)->hasKey("Unused"), nullEntryGone);
    QCOMPARE(!hasObjectWithKey(result, "Junk"), unreachableGone);
    QCOMPARE(pageResource(result, 0, "Font") == pageResource(result, 1, "Font"), fontsMerged);
    QCOMPARE(isDense(result), dense);
    // Compares the stored size of the first page's content, which was packed at level 1 and
    // therefore has room to shrink.
    QCOMPARE(contentSize(result) < contentSize(m_source), recompressed);

    // One message for each optimization that ran.
    QCOMPARE(run.messages.size(), qPopulationCount(quint32(flags & 0x3F)));

    // Whatever ran, the pages, their annotations and their text are all there.
    QCOMPARE(result.getCatalog()->getPage(0)->getAnnotations().size(), size_t(2));
    // The annotations are equal in content but are two objects on the page, and they must stay two
    // even when identical objects are merged.
    QVERIFY(result.getCatalog()->getPage(0)->getAnnotations()[0] != result.getCatalog()->getPage(0)->getAnnotations()[1]);
    QVERIFY(result.getCatalog()->getPage(0)->getPageReference() != result.getCatalog()->getPage(1)->getPageReference());
    const PDFObject& contents = result.getObject(pageDictionary(result, 1)->get("Contents"));
    QVERIFY(result.getDecodedStream(contents.getStream()).contains(PageText));
}

void TestOptimizer::writtenResultReadsTheSame()
{
    const Run run = optimize(m_source, PDFOptimizer::All);
    // Streams come after all other objects.
    bool streamSeen = false;
    for (const PDFObjectStorage::Entry& entry : run.document.getStorage().getObjects().mid(1))
    {
        // Fails at the first object that is no stream but follows one.
        QVERIFY(entry.object.isStream() || !streamSeen);
        streamSeen = streamSeen || entry.object.isStream();
    }
    QVERIFY(streamSeen);
    const QString path = m_folder + "/optimized.pdf";
    PDFDocumentWriter writer;
    QVERIFY2(writer.write(path, &run.document, true), "writing failed");

    QString check;
    QVERIFY2(qpdfCheck(path, &check), qPrintable(check));
    // The version given in optimize() has to arrive in the file header.
    QVERIFY(tarntest::readFile(path).startsWith("%PDF-2.0"));
    QCOMPARE(pdfToText(path), pdfToText(m_fixturePath));
    QVERIFY(pdfToText(path).contains(QString::fromLatin1(PageText)));
    for (int page = 1; page <= 2; ++page)
    {
        const QImage before = renderPage(m_fixturePath, page);
        const QImage after = renderPage(path, page);
        // Without this check two failed renderings would compare as equal.
        QVERIFY(!before.isNull());
        QCOMPARE(after, before);
    }
    QVERIFY(QFileInfo(path).size() < QFileInfo(m_fixturePath).size());
    // getDocumentFileSize() must predict exactly the bytes that write() produced.
    QCOMPARE(PDFDocumentWriter::getDocumentFileSize(&run.document), QFileInfo(path).size());

    // Read back by our reader: two pages, two annotations on the first.
    const PDFDocument reread = readDocumentFile(path);
    QCOMPARE(reread.getCatalog()->getPageCount(), size_t(2));
    QCOMPARE(reread.getCatalog()->getPage(0)->getAnnotations().size(), size_t(2));
}

void TestOptimizer::identicalObjectsMergeInPasses()
{
    // Four pairs become one object each: encodings 15 and 16, images 7 and 8, contents 11 and 12,
    // fonts 5 and 6. The equal annotations 13 and 14 are not in the count.
    const Run run = optimize(m_source, PDFOptimizer::MergeIdenticalObjects);
    // Encodings, images and contents in the first pass; the fonts, equal only
    // once their encodings are one, in the second.
    QCOMPARE(run.messages, QStringList{ QStringLiteral("Identical objects merged: 4 (in 2 passes).") });
    // Both sides are unresolved entries, so equality means that the two pages name the same
    // object.
    QCOMPARE(pageResource(run.document, 0, "XObject"), pageResource(run.document, 1, "XObject"));
    QCOMPARE(pageDictionary(run.document, 0)->get("Contents"), pageDictionary(run.document, 1)->get("Contents"));
}

void TestOptimizer::pageTreeNodesAreNeverMerged()
{
    // Found by fuzzing: a damaged file whose first two pages are empty
    // dictionaries without /Type. They are pages to every reader; merged into
    // one object, the tree named one page twice and the document lost a page.
    const QByteArray bytes = "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                             "2 0 obj << /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 200 200] >> endobj\n"
                             "3 0 obj << >> endobj\n4 0 obj << >> endobj\n"
                             "5 0 obj << /Type /Page /Parent 2 0 R >> endobj\n"
                             "trailer << /Root 1 0 R /Size 6 >>\n%%EOF\n";
    // The data has a trailer but no cross-reference table, so the reader has to find the objects
    // by itself.
    const QString path = writeFixture(m_folder + "/untyped-pages.pdf", bytes);
    QVERIFY(!path.isEmpty());
    const PDFDocument source = readDocumentFile(path);
    QCOMPARE(source.getCatalog()->getPageCount(), size_t(3));
    const Run run = optimize(source, PDFOptimizer::All);
    QCOMPARE(run.document.getCatalog()->getPageCount(), size_t(3));
}

void TestOptimizer::streamThatWouldGrowIsKept()
{
    const Run run = optimize(m_source, PDFOptimizer::RecompressFlateStreams);
    // Objects 17 and 11 are the noise and the first page's content in makeFixture(). The flag used
    // here does not renumber, so the same numbers are valid in both documents.
    const PDFObjectReference noise(17, 0);
    // The stored bytes are compared, not the decoded ones: a stream that would not get smaller
    // must keep its old data.
    QCOMPARE(*run.document.getObjectByReference(noise).getStream()->getContent(),
             *m_source.getObjectByReference(noise).getStream()->getContent());
    // A recompressed stream decodes to the same bytes.
    const PDFObjectReference contents(11, 0);
    const PDFStream* before = m_source.getObjectByReference(contents).getStream();
    const PDFStream* after = run.document.getObjectByReference(contents).getStream();
    QVERIFY(after->getContent()->size() < before->getContent()->size());
    QCOMPARE(run.document.getDecodedStream(after), m_source.getDecodedStream(before));
}

void TestOptimizer::encryptionIsKept()
{
    const QString encryptedPath = m_folder + "/aes256.pdf";
    // The arguments after --encrypt are the user password, the owner password and the key length
    // in bits.
    const ProcessResult encrypted =
        runProcess(QStringLiteral("qpdf"), { QStringLiteral("--encrypt"), QStringLiteral("user"), QStringLiteral("owner"), QStringLiteral("256"),
                                             QStringLiteral("--"), m_fixturePath, encryptedPath });
    // qpdf ends with 3 when it wrote the file but had warnings.
    QVERIFY(encrypted.exitCode == 0 || encrypted.exitCode == 3);
    const PDFDocument source = readDocumentFile(encryptedPath, QStringLiteral("user"));
    QCOMPARE(source.getCatalog()->getPageCount(), size_t(2));

    // No password is passed on from here. What the writer needs to encrypt the file again has to
    // travel with the storage that optimize() takes over.
    const Run run = optimize(source, PDFOptimizer::All);
    const QString path = m_folder + "/aes256-optimized.pdf";
    PDFDocumentWriter writer;
    QVERIFY2(writer.write(path, &run.document, true), "writing failed");

    const ProcessResult shown =
        runProcess(QStringLiteral("qpdf"), { QStringLiteral("--password=user"), QStringLiteral("--show-encryption"), path });
    QCOMPARE(shown.exitCode, 0);
    // Revision 6 with AESv3 is the 256-bit AES scheme of PDF 2.0. A file written without
    // encryption or with a weaker scheme fails here.
    QVERIFY2(shown.standardOutput.contains("R = 6"), shown.standardOutput.constData());
    QVERIFY2(shown.standardOutput.contains("AESv3"), shown.standardOutput.constData());
    const ProcessResult check = runProcess(QStringLiteral("qpdf"), { QStringLiteral("--password=user"), QStringLiteral("--check"), path });
    QVERIFY2(check.exitCode == 0, check.standardOutput.constData());

    // The source was opened with the user password, so reading the result with the owner password
    // shows that both still work.
    const PDFDocument reread = readDocumentFile(path, QStringLiteral("owner"));
    QCOMPARE(reread.getCatalog()->getPageCount(), size_t(2));
    // The comparison is with the fixture before encryption, so the whole way through qpdf, reader,
    // optimizer and writer must leave the page as it was.
    QCOMPARE(renderPage(path, 1, QStringLiteral("user")), renderPage(m_fixturePath, 1));
}

// Each row names a stream of makeUnfilteredFixture() by its object number. The filter column is
// checked where shrinks is true; in the other rows data and filter must equal those of the source.
void TestOptimizer::unfilteredStreams_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("objectNumber");
    QTest::addColumn<QByteArray>("filter");   // empty: none
    QTest::addColumn<bool>("shrinks");

    const int all = int(PDFOptimizer::All);
    QTest::newRow("content stream") << all << 4 << QByteArray("FlateDecode") << true;
    QTest::newRow("image") << all << 5 << QByteArray("FlateDecode") << true;
    QTest::newRow("font file") << all << 7 << QByteArray("FlateDecode") << true;
    QTest::newRow("XMP metadata stays readable") << all << 6 << QByteArray() << false;
    QTest::newRow("data that would grow") << all << 8 << QByteArray() << false;
    // 400 equal bytes would shrink to almost nothing, so it is the /DecodeParms entry that keeps
    // this stream as it is.
    QTest::newRow("decode parameters") << all << 9 << QByteArray() << false;
    // The four bytes of data are fewer than the text "/Filter /FlateDecode" would add to the
    // dictionary.
    QTest::newRow("smaller than the filter entry") << all << 10 << QByteArray() << false;
    QTest::newRow("Flate in ASCII85") << all << 12 << QByteArray("FlateDecode") << true;
    QTest::newRow("font file in ASCIIHex") << all << 13 << QByteArray("FlateDecode") << true;
    // The hex text takes three characters for each byte, as toHex(' ') puts a space between them.
    // Taking off that layer shrinks the stream while the JPEG data inside keeps its filter.
    QTest::newRow("JPEG data in ASCIIHex") << all << 14 << QByteArray("DCTDecode") << true;
    // The data was packed at level 9 already, so the gain has to come from dropping the predictor.
    QTest::newRow("predictor that harms") << int(PDFOptimizer::RecompressFlateStreams) << 15 << QByteArray("FlateDecode") << true;
    QTest::newRow("content stream, only the stream pass") << int(PDFOptimizer::RecompressFlateStreams) << 4 << QByteArray("FlateDecode") << true;
    // Clears the one bit, so everything else still runs and must leave the stream alone.
    QTest::newRow("content stream, stream pass off") << (all & ~int(PDFOptimizer::RecompressFlateStreams)) << 4 << QByteArray() << false;
    QTest::newRow("ASCII85, stream pass off") << (all & ~int(PDFOptimizer::RecompressFlateStreams)) << 12 << QByteArray() << false;
}

void TestOptimizer::unfilteredStreams()
{
    QFETCH(int, flags);
    QFETCH(int, objectNumber);
    QFETCH(QByteArray, filter);
    QFETCH(bool, shrinks);

    const PDFDocument source = readDocumentFile(writeFixture(m_folder + "/unfiltered.pdf", makeUnfilteredFixture()));
    // Without shrinking, every object keeps its number.
    const Run run = optimize(source, PDFOptimizer::OptimizationFlags(flags) & ~PDFOptimizer::OptimizationFlags(PDFOptimizer::ShrinkObjectStorage));
    // The same number is used in both documents, which works because shrinking the storage was
    // switched off above.
    const PDFObjectReference reference(objectNumber, 0);
    const PDFStream* before = source.getObjectByReference(reference).getStream();
    const PDFStream* after = run.document.getObjectByReference(reference).getStream();
    QVERIFY(before && after);

    QCOMPARE(after->getContent()->size() < before->getContent()->size(), shrinks);
    if (shrinks)
    {
        const PDFObject& filterObject = after->getDictionary()->get("Filter");
        // A name instead of an array shows that no chain is left: [/ASCII85Decode /FlateDecode]
        // has become /FlateDecode.
        QVERIFY2(filterObject.isName(), "one filter left");
        QCOMPARE(filterObject.getString(), filter);
        // Parameters that described the old data, such as the predictor of object 15, would make a
        // reader decode the new data wrongly.
        QVERIFY(after->getDictionary()->get("DecodeParms").isNull());
    }
    else
    {
        QCOMPARE(*after->getContent(), *before->getContent());
        QCOMPARE(after->getDictionary()->get("Filter"), before->getDictionary()->get("Filter"));
    }
    // Whatever was done, the data reads the same and the other entries stay.
    QCOMPARE(run.document.getDecodedStream(after), source.getDecodedStream(before));
    for (const PDFDictionary::Entry& entry : *before->getDictionary())
    {
        // These three entries describe how the data is stored and may change. The rest, such as
        // /Length1 of a font file or the size of an image, must be equal.
        if (!QList<QByteArray>{ "Length", "Filter", "DecodeParms" }.contains(entry.first.getString()))
            QCOMPARE(after->getDictionary()->get(entry.first.getString()), entry.second);
    }
}

void TestOptimizer::unfilteredStreamsWritten()
{
    const QString sourcePath = writeFixture(m_folder + "/unfiltered.pdf", makeUnfilteredFixture());
    const PDFDocument source = readDocumentFile(sourcePath);
    // The comma in the pattern ends the number, so 4 is matched as a whole.
    const Run run = optimize(source, PDFOptimizer::All);
    // The content stream, the image and the two font files.
    QVERIFY2(run.messages.filter("uncompressed streams compressed: 4,").size() == 1, qPrintable(run.messages.join('\n')));

    const QString path = m_folder + "/unfiltered-optimized.pdf";
    QVERIFY2(PDFDocumentWriter().write(path, &run.document, true), "writing failed");
    QString check;
    QVERIFY2(qpdfCheck(path, &check), qPrintable(check));
    QCOMPARE(pdfToText(path), pdfToText(sourcePath));
    QCOMPARE(renderPage(path, 1), renderPage(sourcePath, 1));
    // The metadata is found without decoding anything.
    QVERIFY(tarntest::readFile(path).contains("<dc:title>Plain streams</dc:title>"));
    // The raw image, the hex text and the repeated filler lines make up most of the source, so the
    // result must come out below half its size.
    QVERIFY(QFileInfo(path).size() < QFileInfo(sourcePath).size() / 2);
}

// Starts no GUI application, so the tests run without a display; the pages are drawn by pdftoppm
// in a process of its own.
QTEST_GUILESS_MAIN(TestOptimizer)
#include "test_optimizer.moc"
