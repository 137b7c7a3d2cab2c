// SPDX-License-Identifier: AGPL-3.0-or-later
// The finished ODT package: entry order, "mimetype" first and stored, pictures
// stored with their CRC, and that independent ZIP readers (unzip, Python's
// zipfile) accept it and read back exactly the files the writer made.
#include "odtwriter.h"
#include "testutils.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QImage>
#include <QtTest/QtTest>

using namespace pdfplugin;

namespace
{

// 39 bytes long, the size that the header checks below expect.
const QByteArray MediaType("application/vnd.oasis.opendocument.text");

// ZIP stores its numbers with the low byte first. The cast to quint8 matters where char is signed:
// a byte of 0x80 or more would otherwise widen to a negative value and set all the upper bits. The
// offset isn't checked, so the caller has to keep it inside the data.
quint32 read16(const QByteArray& data, qsizetype offset)
{
    return quint32(quint8(data.at(offset))) | (quint32(quint8(data.at(offset + 1))) << 8);
}

quint32 read32(const QByteArray& data, qsizetype offset)
{
    return read16(data, offset) | (read16(data, offset + 2) << 16);
}

// The part of a central directory record that the tests compare; flags, times and offsets are not
// kept.
struct CentralRecord
{
    QByteArray name;
    quint32 method = 0;
    quint32 crc = 0;
    quint32 compressedSize = 0;
    quint32 uncompressedSize = 0;
};

// The central directory as the end record describes it.
std::vector<CentralRecord> centralDirectory(const QByteArray& archive, quint32* count)
{
    // The end record takes 22 bytes when the archive has no comment, and this reader relies on
    // that: it doesn't search for the signature.
    const qsizetype end = archive.size() - 22;
    *count = read16(archive, end + 10);
    qsizetype position = read32(archive, end + 16);
    std::vector<CentralRecord> records;
    // Each record has 46 fixed bytes before its name. The loop stops at the end record even if the
    // count promises more, so the caller gets the count separately and can compare it with the
    // number of records read.
    for (quint32 i = 0; i < *count && position + 46 <= end; ++i)
    {
        CentralRecord record;
        record.method = read16(archive, position + 10);
        record.crc = read32(archive, position + 16);
        record.compressedSize = read32(archive, position + 20);
        record.uncompressedSize = read32(archive, position + 24);
        const quint32 nameLength = read16(archive, position + 28);
        record.name = archive.mid(position + 46, nameLength);
        records.push_back(record);
        // The step covers the fixed part and the name only. An extra field or a comment in a
        // record would put every later read out of place.
        position += 46 + nameLength;
    }
    return records;
}

// Encodes a real picture of 40 by 30 pixels in memory. The buffer writes straight into bytes, so
// nothing has to be copied out of it afterwards.
QByteArray pngBytes()
{
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

OdtParagraph textParagraph(const QString& text)
{
    OdtParagraph paragraph;
    OdtSpan span;
    span.text = text;
    paragraph.spans.push_back(span);
    return paragraph;
}

OdtDocument sampleDocument(bool withPictures)
{
    OdtDocument document;
    document.title = QStringLiteral("Sample");
    document.pageWidth = 595;
    document.pageHeight = 842;
    document.marginLeft = document.marginRight = document.marginTop = document.marginBottom = 56;
    document.levelStyles[0].style.fontFamily = QStringLiteral("Liberation Serif");
    document.levelStyles[0].style.fontSize = 11;
    OdtParagraph heading = textParagraph(QStringLiteral("Heading"));
    heading.headingLevel = 1;
    // The two spaces in the body text are deliberate: XML readers fold runs of spaces, so a writer
    // has to treat them specially.
    document.bodyParagraphs = { heading, textParagraph(QStringLiteral("Body text  with spaces")) };
    if (withPictures)
    {
        OdtImage png;
        png.path = QStringLiteral("Pictures/image1.png");
        png.mediaType = QStringLiteral("image/png");
        png.data = pngBytes();
        OdtImage check;
        check.path = QStringLiteral("Pictures/image2.jpg");
        check.mediaType = QStringLiteral("image/jpeg");
        check.data = QByteArray("123456789");   // only the stored bytes and their CRC matter here
        // Only the first picture is placed in a paragraph, by its index 0 below. The second is in
        // the list alone, and the package is still expected to hold it.
        document.images = { png, check };
        OdtParagraph picture = textParagraph(QString());
        picture.imageIndex = 0;
        picture.imageWidth = 40;
        picture.imageHeight = 30;
        document.bodyParagraphs.push_back(picture);
    }
    return document;
}

// The tests hand this function itself to createPackage as its clock, so the times in the package
// are the same on every run. The odd second shows the rounding of DOS time.
QDateTime newYearsEve()
{
    return QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59));
}

// Prints one JSON object: what testzip() found, which is null when every CRC agrees, and the
// entries in archive order. The contents travel as base64 because JSON can't hold raw bytes.
const char ZipfileScript[] =
    "import base64, json, sys, zipfile\n"
    "with zipfile.ZipFile(sys.argv[1]) as archive:\n"
    "    bad = archive.testzip()\n"
    "    entries = []\n"
    "    for info in archive.infolist():\n"
    "        data = archive.read(info)\n"
    "        entries.append({'name': info.filename, 'method': info.compress_type, 'time': list(info.date_time),\n"
    "                        'size': info.file_size, 'data': base64.b64encode(data).decode('ascii')})\n"
    "    print(json.dumps({'bad': bad, 'entries': entries}))\n";

}   // namespace

// The package is checked from three sides: through the small directory reader above, byte by byte
// at the front, and by outside programs, so that a mistake shared by writer and reader would still
// show.
class TestOdtPackage : public QObject
{
    Q_OBJECT

private slots:
    void entries_data();
    void entries();
    void mimetypeFirstAndStored();
    void readByUnzipAndPython();
    void pictureCountLimit();
};

void TestOdtPackage::entries_data()
{
    QTest::addColumn<bool>("withPictures");
    QTest::addColumn<QStringList>("expectedNames");

    QTest::newRow("no pictures") << false
                                 << QStringList{ "mimetype", "content.xml", "styles.xml", "meta.xml", "META-INF/manifest.xml" };
    // Pictures come after the three XML files, in the order of the document's list, and the
    // manifest stays last.
    QTest::newRow("two pictures") << true
                                  << QStringList{ "mimetype", "content.xml", "styles.xml", "meta.xml", "Pictures/image1.png",
                                                  "Pictures/image2.jpg", "META-INF/manifest.xml" };
}

void TestOdtPackage::entries()
{
    QFETCH(bool, withPictures);
    QFETCH(QStringList, expectedNames);

    const OdtDocument document = sampleDocument(withPictures);
    const QByteArray package = OdtWriter::createPackage(document);
    quint32 count = 0;
    const std::vector<CentralRecord> records = centralDirectory(package, &count);
    QCOMPARE(count, quint32(expectedNames.size()));
    // The end record counts its entries twice, for this disk at offset 8 and in total at offset
    // 10. In an archive of one part the two have to agree.
    QCOMPARE(read16(package, package.size() - 22 + 8), quint32(expectedNames.size()));

    QStringList names;
    for (const CentralRecord& record : records)
    {
        names << QString::fromUtf8(record.name);
    }
    QCOMPARE(names, expectedNames);

    for (const CentralRecord& record : records)
    {
        if (record.name.endsWith(".xml"))
        {
            // Method 8 is deflate. The entry "mimetype" has no .xml ending and is left to the next
            // test.
            QCOMPARE(record.method, quint32(8));
        }
    }
    for (const OdtImage& image : document.images)
    {
        const auto it = std::find_if(records.begin(), records.end(), [&](const CentralRecord& r) { return r.name == image.path.toUtf8(); });
        QVERIFY(it != records.end());
        // Method 0 means stored, so both sizes have to equal the length of the picture's data.
        QCOMPARE(it->method, quint32(0));
        QCOMPARE(it->compressedSize, quint32(image.data.size()));
        QCOMPARE(it->uncompressedSize, quint32(image.data.size()));
        if (image.data == "123456789")
        {
            // The standard check value of CRC-32 for the digits 1 to 9, known independently of the
            // writer's own code.
            QCOMPARE(it->crc, quint32(0xCBF43926));
        }
    }
}

void TestOdtPackage::mimetypeFirstAndStored()
{
    // Adding pictures must not change anything in the first entry, so both kinds of document have
    // to give the same bytes here.
    for (bool withPictures : { false, true })
    {
        const QByteArray package = OdtWriter::createPackage(sampleDocument(withPictures), newYearsEve);
        QCOMPARE(package.left(4), QByteArray("PK\x03\x04", 4));
        QCOMPARE(read16(package, 8), quint32(0));              // stored
        // Hours, minutes and half the seconds share 16 bits: 23 shifted by 11 is 0xB800, 59
        // shifted by 5 is 0x0760, and 59 / 2 gives 29, or 0x1D. Together they make 0xBF7D.
        QCOMPARE(read16(package, 10), quint32(0xBF7D));        // DOS time of the clock
        // Years count from 1980: 44 shifted by 9 is 0x5800, month 12 shifted by 5 is 0x0180 and
        // day 31 is 0x1F, which makes 0x599F.
        QCOMPARE(read16(package, 12), quint32(0x599F));        // DOS date of the clock
        QCOMPARE(read32(package, 14), quint32(0x0C32C65E));    // CRC-32 of the media type
        QCOMPARE(read32(package, 18), quint32(39));
        QCOMPARE(read32(package, 22), quint32(39));
        QCOMPARE(read16(package, 26), quint32(8));
        // The header has 30 bytes and the name 8, so the media type begins at byte 38. An extra
        // field would push it back, and programs that look for it at that place would no longer
        // recognise the file.
        QCOMPARE(read16(package, 28), quint32(0));             // no extra field
        QCOMPARE(package.mid(30, 8), QByteArray("mimetype"));
        QCOMPARE(package.mid(38, 39), MediaType);
        // 38 + 39 is byte 77. A local header signature there also shows that no data descriptor
        // follows the first entry.
        QCOMPARE(read32(package, 38 + 39), quint32(0x04034B50));   // the next entry follows at once
    }
}

void TestOdtPackage::readByUnzipAndPython()
{
    if (!tarntest::hasProgram(QStringLiteral("unzip")) || !tarntest::hasProgram(QStringLiteral("python3")))
    {
        QSKIP("unzip or python3 is not installed");
    }

    const OdtDocument document = sampleDocument(true);
    const QByteArray package = OdtWriter::createPackage(document, newYearsEve);
    const QString folder = tarntest::makeScratchDir(QStringLiteral("odt-package"));
    const QString path = folder + QStringLiteral("/sample.odt");
    QVERIFY(tarntest::writeFile(path, package));

    // With -t, unzip unpacks each entry in memory and compares its CRC without writing files.
    const tarntest::ProcessResult unzip = tarntest::runProcess(QStringLiteral("unzip"), { QStringLiteral("-t"), path });
    QVERIFY2(unzip.exitCode == 0, unzip.standardOutput.constData());
    QVERIFY(unzip.standardOutput.contains("No errors detected"));

    const tarntest::ProcessResult python =
        tarntest::runProcess(QStringLiteral("python3"), { QStringLiteral("-c"), QString::fromLatin1(ZipfileScript), path });
    QVERIFY2(python.exitCode == 0, python.standardError.constData());
    const QJsonObject result = QJsonDocument::fromJson(python.standardOutput).object();
    // A missing key would give an undefined value, which isn't null, so output that is empty or
    // not JSON fails here too.
    QVERIFY(result.value(QStringLiteral("bad")).isNull());

    // The XML holds the clock's time in UTC, while the ZIP entries carry it as local time. The
    // expected meta.xml therefore needs the converted time, and the times read back below don't.
    const QDateTime metaTime = newYearsEve().toUTC();
    // In the same order as the entries, since the loop below compares them by position. The XML is
    // made a second time here, so the writer has to give equal bytes for equal input.
    std::vector<std::pair<QString, QByteArray>> expected = {
        { "mimetype", MediaType },
        { "content.xml", OdtWriter::createContentXml(document) },
        { "styles.xml", OdtWriter::createStylesXml(document) },
        { "meta.xml", OdtWriter::createMetaXml(document, metaTime) },
        { "Pictures/image1.png", document.images[0].data },
        { "Pictures/image2.jpg", document.images[1].data },
        { "META-INF/manifest.xml", OdtWriter::createManifestXml(document) },
    };

    const QJsonArray entries = result.value(QStringLiteral("entries")).toArray();
    // Has to come before the loop, which uses the index of an entry to read from the expected
    // list.
    QCOMPARE(entries.size(), qsizetype(expected.size()));
    for (qsizetype i = 0; i < entries.size(); ++i)
    {
        const QJsonObject entry = entries.at(i).toObject();
        QCOMPARE(entry.value(QStringLiteral("name")).toString(), expected[size_t(i)].first);
        QCOMPARE(QByteArray::fromBase64(entry.value(QStringLiteral("data")).toString().toLatin1()), expected[size_t(i)].second);
        // DOS time has two-second steps: 23:59:59 reads back as 23:59:58.
        QCOMPARE(entry.value(QStringLiteral("time")).toArray(), (QJsonArray{ 2024, 12, 31, 23, 59, 58 }));
    }
    QCOMPARE(entries.at(0).toObject().value(QStringLiteral("method")).toInt(), 0);
    QCOMPARE(entries.at(1).toObject().value(QStringLiteral("method")).toInt(), 8);

    // A check that fails returns before this point and leaves sample.odt in its folder to look at.
    QDir(folder).removeRecursively();
}

void TestOdtPackage::pictureCountLimit()
{
    // Five fixed entries plus the pictures: 65,535 entries are the most the format counts.
    OdtDocument document = sampleDocument(false);
    // 65,530 pictures and the five other entries make 65,535, the largest number that the 16-bit
    // count can hold.
    document.images.resize(65530);
    for (size_t i = 0; i < document.images.size(); ++i)
    {
        document.images[i].path = QStringLiteral("Pictures/image%1.png").arg(i + 1);
        document.images[i].mediaType = QStringLiteral("image/png");
        // One byte per picture keeps the package small; the value starts again after 256 pictures.
        document.images[i].data = QByteArray(1, char(i));
    }

    const QByteArray package = OdtWriter::createPackage(document, newYearsEve);
    quint32 count = 0;
    const std::vector<CentralRecord> records = centralDirectory(package, &count);
    QCOMPARE(count, quint32(65535));
    // The count alone could be right by accident. Walking the whole directory shows that a record
    // stands behind each number.
    QCOMPARE(records.size(), size_t(65535));
    QCOMPARE(records.back().name, QByteArray("META-INF/manifest.xml"));

    OdtImage extra;
    extra.path = QStringLiteral("Pictures/image65531.png");
    extra.mediaType = QStringLiteral("image/png");
    extra.data = QByteArray("x");
    // One more picture makes 65,536 entries, which would wrap to 0 in 16 bits. The writer has to
    // refuse and not write a wrong count.
    document.images.push_back(extra);
    try
    {
        OdtWriter::createPackage(document, newYearsEve);
        // Reached only if nothing was thrown. An exception of another type isn't caught here, so
        // it can't pass for the expected one.
        QFAIL("a package with 65,536 entries was written");
    }
    catch (const OdtPackageError& error)
    {
        // The message has to name the limit, so that the user learns how many entries are
        // possible.
        QVERIFY(error.message().contains(QStringLiteral("65535")));
    }
}

// Creates a core application without a GUI, so the tests run where there is no display; QImage
// needs none to paint and encode the sample picture.
QTEST_GUILESS_MAIN(TestOdtPackage)
#include "test_odt_package.moc"
