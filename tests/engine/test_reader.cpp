// SPDX-License-Identifier: AGPL-3.0-or-later
// Reading PDF files: plain, inherited page attributes, encryption, damage and
// hostile input. Expected page data comes from pdfinfo and qpdf, not from us.
#include "pdfdocumentreader.h"
#include "pdfexecutionpolicy.h"
#include "pdfprogress.h"

#include "testutils.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

using namespace pdf;

namespace
{

// Bodies are numbered by their place in the list: the first is object 1, the second object 2, and
// so on. The fixtures write their references (such as 2 0 R for the page tree) by hand on that
// basis, so putting a body in the middle means renumbering the references behind it.
QByteArray makePdf(const QList<QByteArray>& bodies, const QByteArray& trailerExtra = QByteArray(), const QByteArray& version = "1.7")
{
    return tarntest::buildPdf(bodies, trailerExtra, version);
}

// /Length counts the content alone. The line end before endstream is not part of it, so
// HELLO_CONTENT gives /Length 36. Other entries, such as a filter, are put in front; content that
// needs a filter has to be encoded by the caller already.
QByteArray stream(const QByteArray& dictionaryEntries, const QByteArray& content)
{
    return "<< " + dictionaryEntries + " /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

// These constants go into the fixtures and are compared again after reading, so the written and
// the expected values cannot drift apart.
const QByteArray HELLO_CONTENT = "BT /F1 12 Tf 72 720 Td (Hello) Tj ET";
const QByteArray PLAIN_TITLE = "Plain title";
const QByteArray METADATA = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><dc:title>Metadata marker</dc:title></x:xmpmeta>";
// Two hexadecimal strings without the enclosing brackets; each place that uses them writes /ID [
// ... ] around them.
const QByteArray FILE_ID = "<0123456789ABCDEF0123456789ABCDEF><0123456789ABCDEF0123456789ABCDEF>";

QByteArray plainPdf()
{
    // The header says 1.4 but the catalog says /Version /1.6, so the document counts as 1.6 and a
    // reader that looks at the header alone fails the version comparison. Info is object 5 and
    // metadata object 6. damagedXrefPdf and incrementalPdf build on this file, and the latter
    // relies on the page being object 3 and on 7 being the first free number.
    return makePdf({ "<< /Type /Catalog /Pages 2 0 R /Version /1.6 /Metadata 6 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << >> >>", stream("", HELLO_CONTENT),
                     "<< /Title (" + PLAIN_TITLE + ") /Producer (by hand) >>", stream("/Type /Metadata /Subtype /XML", METADATA) },
                   "/Info 5 0 R /ID [" + FILE_ID + "]", "1.4");
}

// Boxes and rotation inherited through two levels of the page tree.
QByteArray mixedPdf()
{
    // Worked through: object 3 takes the media box and /Rotate 90 from the root. Object 5 takes
    // the media box from the root, two levels up, and the crop box from object 4, whose -90
    // overrides 90 and reads as 270. Object 6 replaces both with its own 200 x 300 box and 180.
    // Hence the expected rotations 90, 270, 180. No page has content, so the test for the hello
    // text is off for this file.
    return makePdf({ "<< /Type /Catalog /Pages 2 0 R >>",
                     "<< /Type /Pages /Kids [3 0 R 4 0 R 6 0 R] /Count 3 /MediaBox [0 0 595 842] /Rotate 90 >>",
                     "<< /Type /Page /Parent 2 0 R >>",
                     "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 /CropBox [10 20 500 700] /Rotate -90 >>",
                     "<< /Type /Page /Parent 4 0 R >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Rotate 180 >>" },
                   QByteArray(), "1.5");
}

QByteArray redactPdf()
{
    // One redaction gives its area with /QuadPoints around the hello text, the other has only
    // /Rect and an overlay text. There is no /Info here, nor in signedPdf and indirectLengthPdf,
    // so readsDocuments leaves the title and metadata checks out for these three.
    return makePdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R 6 0 R] >>", stream("", HELLO_CONTENT),
                     "<< /Type /Annot /Subtype /Redact /Rect [70 710 120 730] /QuadPoints [70 730 120 730 70 710 120 710] >>",
                     "<< /Type /Annot /Subtype /Redact /Rect [0 0 50 50] /OverlayText (gone) >>" });
}

QByteArray signedPdf()
{
    // Object 5 is form field and widget in one dictionary, reached both from /Fields in the form
    // and from /Annots on the page. Its /V leads to the signature dictionary in object 6. The test
    // follows that path and compares the eight bytes of /Contents; it does not verify a signature.
    return makePdf({ "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /SigFlags 3 >> >>",
                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R] >>", stream("", HELLO_CONTENT),
                     "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /Rect [0 0 0 0] /F 132 /P 3 0 R /V 6 0 R >>",
                     "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 100 200 300] "
                     "/Contents <3082010A02820101> /M (D:20240101120000Z) >>" });
}

// The /Length of the content stream is an indirect object.
QByteArray indirectLengthPdf()
{
    // Object 5 is nothing but the number 36. To know where the stream in object 4 ends, object 5,
    // which lies behind it in the file, has to be looked up first.
    return makePdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                     "<< /Length 5 0 R >>\nstream\n" + HELLO_CONTENT + "\nendstream", QByteArray::number(HELLO_CONTENT.size()) });
}

// Every object moved by some bytes: the cross reference table points beside them.
QByteArray damagedXrefPdf()
{
    QByteArray data = plainPdf();
    // The comment goes in behind the header, so the file still begins with %PDF. It is 61 bytes
    // long, so each object lies 61 bytes behind the offset recorded for it, and the number after
    // startxref is short by the same amount.
    const int firstObject = data.indexOf("1 0 obj");
    data.insert(firstObject, "% a comment that was not there when the offsets were written\n");
    return data;
}

// A cross reference stream that claims millions of (free) entries after the
// few objects of a small file.
QByteArray hugeXrefStreamPdf(int claimedSize)
{
    const QList<QByteArray> bodies{ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>" };
    QByteArray data = "%PDF-1.7\n";
    // This is the row of object 0, the head of the free list. The explicit size is needed because
    // the literal begins with zero bytes; without it the array would end at the first one and be
    // empty.
    QByteArray rows("\x00\x00\x00\x00\xff", 5);
    // Writes one five-byte row that fits /W [1 3 1]: type, offset in three bytes with the highest
    // first, generation 0. The first object starts right behind the nine-byte header, so its row
    // is 1, 0, 0, 9, 0. Three bytes hold offsets below 16777216, far more than these small objects
    // need.
    auto row = [&rows](int type, qsizetype offset) {
        rows += char(type);
        rows += char((offset >> 16) & 0xFF);
        rows += char((offset >> 8) & 0xFF);
        rows += char(offset & 0xFF);
        rows += char(0);
    };
    for (qsizetype i = 0; i < bodies.size(); ++i)
    {
        // The row has to be written before the object is appended, as data.size() is the object's
        // offset only until then.
        row(1, data.size());
        data += QByteArray::number(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const qsizetype xrefOffset = data.size();
    // The cross reference stream is object 4 and lists itself. With this row there are five:
    // object 0, the three bodies and the stream.
    row(1, xrefOffset);
    // The remaining rows are zeros, which means type 0, a free entry. A claimed size of 8000000
    // gives 7999995 filler rows, about 40 million bytes that compress to very little. The cast
    // comes before the multiplication so that the product is computed in qsizetype. claimedSize
    // must be at least 5.
    rows += QByteArray(qsizetype(claimedSize - 5) * 5, '\0');
    // qCompress puts four bytes with the uncompressed length in front of the zlib data.
    // /FlateDecode expects the zlib data alone, so they are cut off here and wherever else a
    // fixture compresses something.
    const QByteArray compressed = qCompress(rows).mid(4);
    data += "4 0 obj\n<< /Type /XRef /Size " + QByteArray::number(claimedSize) + " /W [1 3 1] /Root 1 0 R /Filter /FlateDecode /Length " +
            QByteArray::number(compressed.size()) + " >>\nstream\n" + compressed + "\nendstream\nendobj\nstartxref\n" +
            QByteArray::number(xrefOffset) + "\n%%EOF\n";
    return data;
}

// The plain file with an incremental update that replaces the page and adds
// an annotation (a second cross reference section linked by /Prev).
QByteArray incrementalPdf()
{
    QByteArray data = plainPdf();
    // Skips the nine letters of startxref and the line end, then takes the first line of what
    // follows as the offset of the old table. This must be read before the second startxref is
    // appended, as the search runs from the end.
    const qsizetype previousXref = data.mid(data.lastIndexOf("startxref") + 10).trimmed().split('\n').front().toLongLong();
    // Each offset is taken just before its object is appended, so it is the position of the
    // object's first digit.
    const qsizetype pageOffset = data.size();
    // The same object number 3 with other values: a reader that stops at the first section would
    // see a 612 x 792 page without rotation or annotation. The test expects rotation 90, the new
    // box and one annotation.
    data += "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Rotate 90 /Contents 4 0 R /Annots [7 0 R] >>\nendobj\n";
    const qsizetype annotationOffset = data.size();
    data += "7 0 obj\n<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (note) >>\nendobj\n";
    const qsizetype xrefOffset = data.size();
    // Two subsections of one entry each: object 3 and object 7. An entry is exactly 20 bytes, ten
    // digits for the offset and ten more characters including the space before the line end,
    // because readers find entries by multiplication. /Size is 8, the highest number plus one, and
    // objects not listed here are found through /Prev.
    data += "xref\n3 1\n" + QByteArray::number(pageOffset).rightJustified(10, '0') + " 00000 n \n7 1\n" +
            QByteArray::number(annotationOffset).rightJustified(10, '0') + " 00000 n \ntrailer\n<< /Size 8 /Root 1 0 R /Info 5 0 R /ID [" + FILE_ID +
            "] /Prev " + QByteArray::number(previousXref) + " >>\nstartxref\n" + QByteArray::number(xrefOffset) + "\n%%EOF\n";
    return data;
}

// What a page should look like according to poppler. The rotation is in degrees as pdfinfo prints
// it; a page for which one of the lines is absent keeps the null box or rotation 0.
struct OraclePage
{
    QRectF mediaBox;
    QRectF cropBox;
    int rotation = 0;
};

// Turns text such as "10.00 20.00 500.00 700.00" into a rectangle from (10, 20) to (500, 700), 490
// wide and 680 high. The corners are sorted, so boxes written from any corner compare equal. Text
// without exactly four parts gives a null rectangle.
QRectF parseBox(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4)
    {
        return QRectF();
    }
    const double x1 = parts[0].toDouble(), y1 = parts[1].toDouble(), x2 = parts[2].toDouble(), y2 = parts[3].toDouble();
    return QRectF(QPointF(qMin(x1, x2), qMin(y1, y2)), QPointF(qMax(x1, x2), qMax(y1, y2)));
}

// Boxes and rotation of every page as poppler sees them.
QList<OraclePage> pdfinfoPages(const QString& path, const QString& password)
{
    // The page range makes pdfinfo print numbered lines for each page, which the pattern below
    // depends on. The upper end is simply far above the page count of the fixtures.
    QStringList arguments{ QStringLiteral("-box"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("100000") };
    if (!password.isEmpty())
    {
        arguments << QStringLiteral("-upw") << password;
    }
    tarntest::ProcessResult result = tarntest::runProcess(QStringLiteral("pdfinfo"), arguments + QStringList{ path });
    // The caller does not say whether the password belongs to the user or the owner. It is tried
    // as the user's first; if pdfinfo fails, only the option name is swapped and the password
    // stays in its place behind it.
    if (result.exitCode != 0 && !password.isEmpty())
    {
        arguments.replace(arguments.indexOf(QStringLiteral("-upw")), QStringLiteral("-opw"));
        result = tarntest::runProcess(QStringLiteral("pdfinfo"), arguments + QStringList{ path });
    }
    // Rotation, media box and crop box of a page come on separate lines and are gathered under its
    // number. The map is sorted by that number, so values() returns the pages in document order.
    // If pdfinfo fails, the list is empty, which readsDocuments reports.
    QMap<int, OraclePage> pages;
    // "Page    2 rot:   270" yields 2, rot and 270. Lines for the page size or for other boxes do
    // not match and are skipped.
    static const QRegularExpression line(QStringLiteral("^Page\\s+(\\d+)\\s+(rot|MediaBox|CropBox):\\s+(.*)$"));
    for (const QString& text : QString::fromUtf8(result.standardOutput).split(QLatin1Char('\n')))
    {
        const QRegularExpressionMatch match = line.match(text.trimmed());
        if (!match.hasMatch())
        {
            continue;
        }
        OraclePage& page = pages[match.captured(1).toInt()];
        const QString kind = match.captured(2);
        if (kind == QLatin1String("rot"))
        {
            page.rotation = match.captured(3).trimmed().toInt();
        }
        else if (kind == QLatin1String("MediaBox"))
        {
            page.mediaBox = parseBox(match.captured(3));
        }
        else
        {
            page.cropBox = parseBox(match.captured(3));
        }
    }
    return pages.values();
}

// The version poppler reports (header, raised by the catalog's /Version).
QByteArray pdfinfoVersion(const QString& path, const QString& password)
{
    // The password is offered in both roles at once, so one run is enough whichever it is. No
    // password means no option at all.
    QStringList arguments;
    if (!password.isEmpty())
    {
        arguments << QStringLiteral("-opw") << password << QStringLiteral("-upw") << password;
    }
    const tarntest::ProcessResult result = tarntest::runProcess(QStringLiteral("pdfinfo"), arguments + QStringList{ path });
    // With the multiline option ^ matches at the start of each line, not just at the start of the
    // output. Without a match captured(1) is empty, so a failed run gives an empty version and the
    // comparison in the test fails.
    static const QRegularExpression line(QStringLiteral("^PDF version:\\s+(\\S+)"), QRegularExpression::MultilineOption);
    return line.match(QString::fromUtf8(result.standardOutput)).captured(1).toLatin1();
}

// The exit code is not looked at. Output that is not JSON gives a null document, from which
// qpdfAnnotationCounts makes an empty list, and the size comparison in readsDocuments then reports
// it.
QJsonDocument qpdfJson(const QString& path, const QString& password)
{
    QStringList arguments{ QStringLiteral("--json=2"), QStringLiteral("--json-key=pages"), QStringLiteral("--json-key=qpdf") };
    if (!password.isEmpty())
    {
        arguments << QStringLiteral("--password=") + password;
    }
    const tarntest::ProcessResult result = tarntest::runProcess(QStringLiteral("qpdf"), arguments + QStringList{ path });
    return QJsonDocument::fromJson(result.standardOutput);
}

// Annotation count of each page as qpdf sees it.
QList<int> qpdfAnnotationCounts(const QString& path, const QString& password)
{
    const QJsonDocument json = qpdfJson(path, password);
    // The qpdf key holds an array of two parts; the second maps names such as "obj:3 0 R" to the
    // objects.
    const QJsonObject objects = json.object().value(QStringLiteral("qpdf")).toArray().at(1).toObject();
    // Follows one reference: "5 0 R" becomes the value stored under "obj:5 0 R". Anything else is
    // returned as it is, so the same call works for /Annots written directly in the page and for
    // /Annots kept in an object of its own.
    auto valueOf = [&objects](const QJsonValue& value) {
        if (value.isString() && value.toString().endsWith(QLatin1String(" R")))
        {
            return objects.value(QStringLiteral("obj:") + value.toString()).toObject().value(QStringLiteral("value"));
        }
        return value;
    };
    QList<int> counts;
    for (const QJsonValue& page : json.object().value(QStringLiteral("pages")).toArray())
    {
        const QJsonObject pageObject = valueOf(page.toObject().value(QStringLiteral("object"))).toObject();
        // A page without /Annots gives an undefined value, which turns into an empty array and
        // counts as 0.
        counts << int(valueOf(pageObject.value(QStringLiteral("/Annots"))).toArray().size());
    }
    return counts;
}

// A password callback that gives the answers in turn and refuses after the last.
struct PasswordAnswers
{
    // The answers are used in order. asked also counts the call that is refused, so the answer
    // list { "wrong" } followed by a refusal leaves it at 2.
    QStringList answers;
    int asked = 0;

    // The callback keeps a pointer to this object, not a copy. The object must stay in place for
    // as long as the reader may ask, and asked can be read from it afterwards.
    PasswordCallback callback()
    {
        return [this](bool* ok) {
            const int index = asked++;
            *ok = index < answers.size();
            return *ok ? answers[index] : QString();
        };
    }
};

bool isPageRotation(PageRotation rotation, int degrees)
{
    // The enumerators are taken as quarter turns, so their number times 90 is the angle. The
    // double remainder brings negative angles into 0 to 359: -90 becomes 270, which fits the
    // enumerator with the value 3.
    return int(rotation) * 90 == ((degrees % 360) + 360) % 360;
}

}   // namespace

// Many pages, each with its own content stream, and one large picture, so
// that the file is read in parts and its objects by several threads. Page i
// says "Page i" in its content.
QByteArray largePdf(int pageCount, int pictureBytes)
{
    // Objects 1 to 5 are catalog, page tree, metadata, font and picture. The page tree starts as
    // an empty body that only holds number 2, since its list of kids is known after the loop. Page
    // i (from 0) is then object 6 + 2i and its content 7 + 2i, so 1500 pages make 3005 objects.
    QList<QByteArray> bodies{ "<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R >>", QByteArray(), stream("/Type /Metadata /Subtype /XML", METADATA),
                              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>" };
    QByteArray picture(pictureBytes, Qt::Uninitialized);
    // The fixed seed gives the same picture on each run, and random bytes hardly shrink when qpdf
    // compresses the file, so its size stays large in the derived fixtures as well.
    QRandomGenerator generator(7);
    for (char& byte : picture)
    {
        byte = char(generator.bounded(256));
    }
    // The side is rounded down and the picture cut to side * side * 3 bytes, so /Width, /Height
    // and the data agree. For 5242880 bytes the side is 1321 and 5235123 bytes are kept.
    const int side = int(std::sqrt(double(pictureBytes / 3)));
    bodies << stream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(side) + " /Height " + QByteArray::number(side) +
                         " /ColorSpace /DeviceRGB /BitsPerComponent 8",
                     picture.left(side * side * 3));
    QByteArray kids;
    for (int i = 0; i < pageCount; ++i)
    {
        // Taken before the page is appended, so it is the number the page is about to get; the
        // content follows directly and gets the next one.
        const int pageNumber = int(bodies.size()) + 1;
        kids += QByteArray::number(pageNumber) + " 0 R ";
        bodies << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + QByteArray::number(pageNumber + 1) +
                      " 0 R /Resources << /Font << /F1 4 0 R >> /XObject << /Im1 5 0 R >> >> >>";
        bodies << stream("", "BT /F1 12 Tf 72 720 Td (Page " + QByteArray::number(i + 1) + ") Tj ET q 100 0 0 100 72 500 cm /Im1 Do Q");
    }
    // Fills the empty body kept for object 2, now that the numbers of the pages are known.
    bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageCount) + " >>";
    return makePdf(bodies, "/ID [" + FILE_ID + "]");
}

// The fixtures are made once in initTestCase and then only read, so the tests share them and do
// not depend on one another's order. A test with many inputs has a partner whose name ends in
// _data and which supplies one row for each run.
class ReaderTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before the other slots. If it fails or skips, none of them run, so they
    // can take the fixtures for granted.
    void initTestCase();
    void readsDocuments_data();
    void readsDocuments();
    void survivesBadInput_data();
    void survivesBadInput();
    void missingFileFails();
    void readersRunInParallel();
    void readsLargeDocumentsInParts_data();
    void readsLargeDocumentsInParts();
    void reportsProgress();
    void plainStreamsShareTheFileBytes();
    void equalShortArraysAreShared();
    void namesAreShared();
    void readsManyObjectsFromObjectStreams();
    void manyThreadsReadOneDocument();

private:
    // Gives a usable path only after initTestCase has set m_folder.
    QString fixture(const QString& name) const { return m_folder + QLatin1Char('/') + name; }
    void encrypt(const QString& source, const QString& target, const QStringList& options);

    QString m_folder;
};

// Source and target are fixture names, not paths. The options begin with user password, owner
// password and key length; the lone -- ends them, and the two files follow. qpdf has to be told to
// accept the older ciphers. A failed check here leaves only this method, but it still marks
// initTestCase as failed.
void ReaderTest::encrypt(const QString& source, const QString& target, const QStringList& options)
{
    const tarntest::ProcessResult result = tarntest::runProcess(QStringLiteral("qpdf"), QStringList{ QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt") } +
                                                                                          options + QStringList{ QStringLiteral("--"), fixture(source), fixture(target) });
    QVERIFY2(result.exitCode == 0, result.standardError.constData());
}

void ReaderTest::initTestCase()
{
    if (!tarntest::hasProgram(QStringLiteral("qpdf")) || !tarntest::hasProgram(QStringLiteral("pdfinfo")))
    {
        QSKIP("qpdf and pdfinfo are needed to make and check the fixtures");
    }
    // Must come before the first call of fixture(), which builds its paths from this folder.
    m_folder = tarntest::makeScratchDir(QStringLiteral("reader"));
    QVERIFY(tarntest::writeFile(fixture("plain.pdf"), plainPdf()));
    QVERIFY(tarntest::writeFile(fixture("mixed.pdf"), mixedPdf()));
    QVERIFY(tarntest::writeFile(fixture("redact.pdf"), redactPdf()));
    QVERIFY(tarntest::writeFile(fixture("signed.pdf"), signedPdf()));
    QVERIFY(tarntest::writeFile(fixture("indirect-length.pdf"), indirectLengthPdf()));
    QVERIFY(tarntest::writeFile(fixture("damaged-xref.pdf"), damagedXrefPdf()));
    QVERIFY(tarntest::writeFile(fixture("incremental.pdf"), incrementalPdf()));
    // The offsets of these files are written by our own code. Having qpdf confirm them means that
    // a warning from the reader on them points to the reader and not to a faulty fixture.
    QVERIFY(tarntest::qpdfCheck(fixture("incremental.pdf")));
    QVERIFY(tarntest::qpdfCheck(fixture("plain.pdf")));
    QVERIFY(tarntest::qpdfCheck(fixture("mixed.pdf")));

    // This file is needed before the encryption steps, as it is also the source of
    // rc4-128-object-streams.pdf.
    const tarntest::ProcessResult objectStreams = tarntest::runProcess(
        QStringLiteral("qpdf"), { QStringLiteral("--object-streams=generate"), fixture("plain.pdf"), fixture("object-streams.pdf") });
    QCOMPARE(objectStreams.exitCode, 0);

    encrypt("plain.pdf", "rc4-128.pdf", { "user", "owner", "128", "--use-aes=n" });
    encrypt("plain.pdf", "aes-128.pdf", { "user", "owner", "128", "--use-aes=y" });
    encrypt("plain.pdf", "aes-256.pdf", { "user", "owner", "256" });
    // With an empty user password the file is encrypted but opens without a question; only the
    // owner has a password.
    encrypt("plain.pdf", "aes-256-no-user.pdf", { "", "owner", "256" });
    // Here the metadata stream stays unencrypted while the rest is encrypted. A reader that
    // decrypts it all the same would turn it into noise, which the comparison with METADATA
    // notices.
    encrypt("plain.pdf", "aes-128-clear-metadata.pdf", { "user", "owner", "128", "--use-aes=y", "--cleartext-metadata" });
    encrypt("plain.pdf", "aes-256-clear-metadata.pdf", { "user", "owner", "256", "--cleartext-metadata" });
    encrypt("object-streams.pdf", "rc4-128-object-streams.pdf", { "user", "owner", "128", "--use-aes=n" });

    // The picture brings the file above the 4 MiB that readsLargeDocumentsInParts asks for, and
    // the pages bring the object count to 3005.
    QVERIFY(tarntest::writeFile(fixture("large.pdf"), largePdf(1500, 5 << 20)));
    QVERIFY(tarntest::qpdfCheck(fixture("large.pdf")));
    const tarntest::ProcessResult largeObjectStreams = tarntest::runProcess(
        QStringLiteral("qpdf"), { QStringLiteral("--object-streams=generate"), fixture("large.pdf"), fixture("large-object-streams.pdf") });
    QCOMPARE(largeObjectStreams.exitCode, 0);
    encrypt("large-object-streams.pdf", "large-rc4-128.pdf", { "user", "owner", "128", "--use-aes=n" });
    encrypt("large.pdf", "large-aes-256.pdf", { "user", "owner", "256" });
    encrypt("large.pdf", "large-aes-128-clear-metadata.pdf", { "user", "owner", "128", "--use-aes=y", "--cleartext-metadata" });
    QByteArray damaged = tarntest::readFile(fixture("large.pdf"));
    // Objects 1 to 6 keep correct offsets and those from 7 on are shifted, so the table is right
    // for the start of the file and wrong for the rest.
    damaged.insert(damaged.indexOf("7 0 obj"), "% offsets from here on are off\n");
    QVERIFY(tarntest::writeFile(fixture("large-damaged-xref.pdf"), damaged));
    // One entry of the table points a few bytes into its object: the file opens
    // as it is, and MuPDF repairs it only when that object is read.
    QByteArray wrongOffset = tarntest::readFile(fixture("large.pdf"));
    // Searched from the end, as the random bytes of the picture come earlier and could hold the
    // same characters by chance.
    const qsizetype table = wrongOffset.lastIndexOf("\nxref\n");
    QVERIFY(table > 0);
    // The inner search finds the end of the line that gives the range of the table, the outer one
    // the end of entry 0. From the start of entry 1, 2000 entries of 20 bytes lead to entry 2001,
    // which is the content stream of page 998. The sum takes it that the table is one section that
    // starts at object 0.
    const qsizetype entry = wrongOffset.indexOf('\n', wrongOffset.indexOf('\n', table + 6) + 1) + 1 + 2000 * 20;
    const qlonglong offset = wrongOffset.mid(entry, 10).toLongLong() + 4;
    // The number is padded to ten digits again, so nothing moves and just this one offset is
    // wrong, by four bytes.
    wrongOffset.replace(entry, 10, QByteArray::number(offset).rightJustified(10, '0'));
    QVERIFY(tarntest::writeFile(fixture("large-wrong-offset.pdf"), wrongOffset));
}

void ReaderTest::readsDocuments_data()
{
    // result is the number of the reader's result: 0 read, 1 failed, 2 cancelled. asked is how
    // often the password callback runs, and oraclePassword is what pdfinfo and qpdf are given. In
    // rows with a result other than 0 the columns after asked are not looked at, because the test
    // returns before it needs them.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<bool>("ownerOnly");
    QTest::addColumn<bool>("permissive");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("asked");
    QTest::addColumn<QString>("oraclePassword");
    QTest::addColumn<QList<int>>("rotations");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<bool>("repaired");
    QTest::addColumn<bool>("hasHello");

    const QStringList none;
    const QList<int> flat{ 0 };
    // clang-format off
    QTest::newRow("plain") << "plain.pdf" << none << false << true << 0 << 0 << "" << flat << false << false << true;
    QTest::newRow("inherited boxes and rotation") << "mixed.pdf" << none << false << true << 0 << 0 << "" << QList<int>{ 90, 270, 180 } << false << false << false;
    QTest::newRow("object streams") << "object-streams.pdf" << none << false << true << 0 << 0 << "" << flat << false << false << true;
    QTest::newRow("incremental update") << "incremental.pdf" << none << false << true << 0 << 0 << "" << QList<int>{ 90 } << false << false << true;
    QTest::newRow("indirect length") << "indirect-length.pdf" << none << false << true << 0 << 0 << "" << flat << false << false << true;
    QTest::newRow("two redactions") << "redact.pdf" << none << false << true << 0 << 0 << "" << flat << false << false << true;
    QTest::newRow("filled signature field") << "signed.pdf" << none << false << true << 0 << 0 << "" << flat << false << false << true;
    QTest::newRow("damaged xref repaired") << "damaged-xref.pdf" << none << false << true << 0 << 0 << "" << flat << false << true << true;
    // The same damaged file as in the row above, with permissive off: the reading fails instead of
    // being repaired.
    QTest::newRow("damaged xref, strict") << "damaged-xref.pdf" << none << false << false << 1 << 0 << "" << flat << false << true << false;

    // Six rows for each file. A wrong answer leads to another question, so "wrong then right" asks
    // twice and succeeds; a refusal ends the reading as cancelled, after one question or two. In
    // the last row the user password would open the file but does not satisfy ownerOnly, so the
    // reader asks again and takes the owner's.
    for (const char* variant : { "rc4-128", "aes-128", "aes-256", "rc4-128-object-streams", "aes-128-clear-metadata", "aes-256-clear-metadata" })
    {
        const QString file = QString::fromLatin1(variant) + QStringLiteral(".pdf");
        QTest::addRow("%s user password", variant) << file << QStringList{ "user" } << false << true << 0 << 1 << "user" << flat << true << false << true;
        QTest::addRow("%s owner password", variant) << file << QStringList{ "owner" } << false << true << 0 << 1 << "owner" << flat << true << false << true;
        QTest::addRow("%s wrong then right", variant) << file << QStringList{ "wrong", "user" } << false << true << 0 << 2 << "user" << flat << true << false << true;
        QTest::addRow("%s refused", variant) << file << none << false << true << 2 << 1 << "" << flat << true << false << false;
        QTest::addRow("%s wrong then refused", variant) << file << QStringList{ "wrong" } << false << true << 2 << 2 << "" << flat << true << false << false;
        QTest::addRow("%s owner only, user then owner", variant) << file << QStringList{ "user", "owner" } << true << true << 0 << 2 << "owner" << flat << true << false << true;
    }
    // The empty password is tried without asking: asked stays 0, although the document counts as
    // encrypted.
    QTest::newRow("aes-256 empty user password") << "aes-256-no-user.pdf" << none << false << true << 0 << 0 << "" << flat << true << false << true;
    // clang-format on
}

void ReaderTest::readsDocuments()
{
    QFETCH(QString, file);
    QFETCH(QStringList, answers);
    QFETCH(bool, ownerOnly);
    QFETCH(bool, permissive);
    QFETCH(int, result);
    QFETCH(int, asked);
    QFETCH(QString, oraclePassword);
    QFETCH(QList<int>, rotations);
    QFETCH(bool, encrypted);
    QFETCH(bool, repaired);
    QFETCH(bool, hasHello);

    const QString path = fixture(file);
    // Declared before the reader, because the callback given to the reader points back to it.
    PasswordAnswers passwords{ answers };
    PDFDocumentReader reader(nullptr, passwords.callback(), permissive, ownerOnly);
    const PDFDocument document = reader.readFromFile(path);

    QCOMPARE(int(reader.getReadingResult()), result);
    QCOMPARE(passwords.asked, asked);
    // The bytes of the file are available whatever the outcome, also after a failed or cancelled
    // reading, so this stands before the early return.
    QCOMPARE(reader.getSource(), tarntest::readFile(path));
    if (result != 0)
    {
        // Cancelling is no error; a failure says why.
        QCOMPARE(reader.getErrorMessage().isEmpty(), result == 2);
        return;
    }
    QVERIFY2(reader.getErrorMessage().isEmpty(), qPrintable(reader.getErrorMessage()));
    // Warnings appear exactly when the file had to be repaired. An encrypted but sound file gives
    // none.
    QCOMPARE(reader.getWarnings().isEmpty(), !repaired);
    QCOMPARE(document.getVersion(), pdfinfoVersion(path, oraclePassword));
    // The hash covers the file as it is on disk, still encrypted, not the decrypted content.
    QCOMPARE(document.getSourceDataHash(), QCryptographicHash::hash(tarntest::readFile(path), QCryptographicHash::Sha256));

    // Pages against poppler: count, boxes, rotation.
    const QList<OraclePage> oracle = pdfinfoPages(path, oraclePassword);
    const PDFCatalog* catalog = document.getCatalog();
    // An empty oracle list means that pdfinfo failed. It is caught here, before the loop could
    // pass without comparing anything.
    QVERIFY(!oracle.isEmpty());
    QCOMPARE(catalog->getPageCount(), size_t(oracle.size()));
    // The hand-written list, poppler and qpdf must agree on the number of pages, as the loop uses
    // one index for all three.
    QCOMPARE(qsizetype(rotations.size()), oracle.size());
    const QList<int> annotationCounts = qpdfAnnotationCounts(path, oraclePassword);
    QCOMPARE(annotationCounts.size(), oracle.size());
    for (qsizetype i = 0; i < oracle.size(); ++i)
    {
        const PDFPage* page = catalog->getPage(size_t(i));
        QVERIFY(page);
        QCOMPARE(page->getMediaBox(), oracle[i].mediaBox);
        QCOMPARE(page->getCropBox(), oracle[i].cropBox);
        QVERIFY2(isPageRotation(page->getPageRotation(), oracle[i].rotation), qPrintable(QString::number(oracle[i].rotation)));
        // Checked twice on purpose: poppler's value above, and here the value worked out by hand,
        // so a mistake shared with poppler would still show.
        QCOMPARE(page->getRotationDegrees(), rotations[i]);
        QCOMPARE(int(page->getAnnotations().size()), annotationCounts[i]);
    }
    if (file == QLatin1String("redact.pdf"))
    {
        QCOMPARE(catalog->getPage(0)->getAnnotations().size(), size_t(2));
    }
    if (file == QLatin1String("signed.pdf"))
    {
        const PDFDictionary* form = document.getDictionaryFromObject(catalog->getFormObject());
        QVERIFY(form);
        // /Fields and its entries may be direct or references, so they are resolved through the
        // document before use. /FT is written directly in the field and is read as it is.
        const PDFArray* fields = document.getObject(form->get("Fields")).getArray();
        QVERIFY(fields && fields->getCount() == 1);
        const PDFDictionary* field = document.getDictionaryFromObject(fields->getItem(0));
        QVERIFY(field);
        QCOMPARE(field->get("FT").getString(), QByteArray("Sig"));
        const PDFDictionary* value = document.getDictionaryFromObject(field->get("V"));
        QVERIFY(value);
        // The string is written in hexadecimal in the file and has to arrive as the eight bytes it
        // stands for.
        QCOMPARE(document.getObject(value->get("Contents")).getString(), QByteArray::fromHex("3082010A02820101"));
    }

    // Strings and streams arrive decrypted; the stream data keeps its filters.
    const PDFObjectStorage& storage = document.getStorage();
    if (hasHello)
    {
        // Page 0 is enough, since the files with the hello text have one page each.
        const std::vector<PDFObject> contents = catalog->getPage(0)->getContentStreams(storage);
        QCOMPARE(contents.size(), size_t(1));
        const PDFStream* content = storage.getObject(contents.front()).getStream();
        QVERIFY(content);
        QCOMPARE(storage.getDecodedStream(content).trimmed(), HELLO_CONTENT);
        // The fixtures written here store the text plainly, while qpdf may have compressed it in
        // those it made. Without a filter the stored bytes must be the text itself, which also
        // shows that decryption is already done at this level.
        if (!content->getDictionary()->hasKey("Filter"))
        {
            QCOMPARE(content->getContent()->trimmed(), HELLO_CONTENT);
        }
        const PDFDictionary* info = storage.getDictionaryFromObject(storage.getTrailerDictionary().getDictionary()->get("Info"));
        if (file != QLatin1String("redact.pdf") && file != QLatin1String("signed.pdf") && file != QLatin1String("indirect-length.pdf"))
        {
            // Every fixture made from the plain file carries its title and metadata.
            QVERIFY(info);
            QCOMPARE(storage.getObject(info->get("Title")).getString(), PLAIN_TITLE);
            const PDFStream* metadata = storage.getObject(catalog->getMetadata()).getStream();
            QVERIFY(metadata);
            QCOMPARE(storage.getDecodedStream(metadata).trimmed(), METADATA);
        }
    }

    // The trailer describes the document, not the file layout or its encryption.
    const PDFDictionary* trailer = storage.getTrailerDictionary().getDictionary();
    QVERIFY(trailer);
    for (const PDFDictionary::Entry& entry : *trailer)
    {
        // Keys such as Size, Prev or Encrypt would make the test fail. Info and ID may be absent,
        // as in the files built without them.
        QVERIFY2(QList<QByteArray>({ "Root", "Info", "ID" }).contains(entry.first.getString()), entry.first.getString().constData());
    }
    // A security handler is there for unencrypted documents too; isEncrypted() tells them apart.
    QVERIFY(storage.getSecurityHandler());
    QCOMPARE(storage.getSecurityHandler()->isEncrypted(), encrypted);
    for (const PDFObjectStorage::Entry& entry : storage.getObjects())
    {
        const PDFDictionary* dictionary = storage.getDictionaryFromObject(entry.object);
        if (!dictionary)
        {
            continue;
        }
        // /O and /U together with a name as /Filter mark the encryption dictionary. Once the
        // content is decrypted it must not stay among the objects.
        QVERIFY2(!(dictionary->hasKey("O") && dictionary->hasKey("U") && dictionary->get("Filter").isName()), "encryption dictionary in the object table");
        const PDFObject& type = dictionary->get("Type");
        // Cross reference streams and object streams are containers of the file layout. Their
        // contents were unpacked, so the containers themselves must be gone as well.
        QVERIFY(!(entry.object.isStream() && type.isName() && (type.getString() == "XRef" || type.getString() == "ObjStm")));
    }
}

void ReaderTest::survivesBadInput_data()
{
    QTest::addColumn<QByteArray>("data");
    // True means that no document may come out. False leaves both ways open: the reader may fail
    // with a message, or repair the file and give at most one page.
    QTest::addColumn<bool>("mustFail");

    const QByteArray catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    const QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";

    QByteArray random(8192, Qt::Uninitialized);
    // A fixed seed, so a failure with these bytes can be repeated.
    QRandomGenerator generator(20240101);
    for (char& byte : random)
    {
        byte = char(generator.bounded(256));
    }
    const QByteArray plain = plainPdf();

    QByteArray deepArray = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Deep ";
    // 100000 brackets inside each other. A parser that calls itself for each level without a limit
    // would run out of stack.
    deepArray += QByteArray(100000, '[') + QByteArray(100000, ']') + " >>";

    // 64 MiB of zeros, which shrink to a small stream. The large buffer is released as soon as it
    // is compressed, so it does not stay in memory while the rows are built.
    QByteArray bombData(64 << 20, '\0');
    const QByteArray bomb = qCompress(bombData).mid(4);   // zlib stream without Qt's length prefix
    bombData.clear();

    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("random bytes") << random << true;
    QTest::newRow("header only") << QByteArray("%PDF-1.7\n") << true;
    QTest::newRow("header and random bytes") << QByteArray("%PDF-1.7\n") + random << true;
    // Keeps 60 percent of the file. The cross reference table and the trailer at the end are lost,
    // so objects can only be found by searching for them.
    QTest::newRow("truncated") << plain.left(plain.size() * 6 / 10) << false;
    // Leaves just "%PDF-", without even a version.
    QTest::newRow("truncated in the header") << plain.left(5) << true;
    // The tree names itself twice as its own child. Walking it without remembering visited nodes
    // would not end; the only real page is object 3.
    QTest::newRow("self-referencing kids") << makePdf({ catalog, "<< /Type /Pages /Kids [2 0 R 3 0 R 2 0 R] /Count 2 >>", page }) << false;
    // The count must not be used to reserve memory or to number pages: there is one.
    QTest::newRow("count of a billion") << makePdf({ catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1000000000 >>", page }) << false;
    // The number does not fit into 32 bits and reaches far beyond the end of the file.
    QTest::newRow("huge length") << makePdf({ catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                                              "<< /Length 99999999999 >>\nstream\n" + HELLO_CONTENT + "\nendstream" })
                                 << false;
    QTest::newRow("negative length") << makePdf({ catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                                                  "<< /Length -5 >>\nstream\n" + HELLO_CONTENT + "\nendstream" })
                                     << false;
    // Objects 2 and 4 name each other as parent, and no /MediaBox is given anywhere. The search
    // for an inherited one therefore climbs from page 3 into the circle and needs its own way to
    // stop.
    QTest::newRow("parent cycle") << makePdf({ catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 4 0 R >>",
                                               "<< /Type /Page /Parent 4 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 2 0 R >>" })
                                  << false;
    // Object 2 is a reference to object 3 and object 3 one to object 2, so the page tree never
    // resolves to a dictionary.
    QTest::newRow("reference chain cycle") << makePdf({ catalog, "3 0 R", "2 0 R" }) << false;
    QTest::newRow("deeply nested arrays") << makePdf({ catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", deepArray }) << false;
    // One row would take 2000000000 * 255 * 16 bits, about a million million bytes. That overflows
    // 32-bit arithmetic and cannot be allocated, although the compressed data is tiny.
    QTest::newRow("bad predictor") << makePdf({ catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                                                stream("/Filter /FlateDecode /DecodeParms << /Predictor 15 /Columns 2000000000 /Colors 255 /BitsPerComponent 16 >>",
                                                       qCompress(HELLO_CONTENT).mid(4)) })
                                   << false;
    QTest::newRow("decompression bomb") << makePdf({ catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                                                     stream("/Filter /FlateDecode", bomb) })
                                        << false;
    QTest::newRow("huge xref size") << makePdf({ catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page }, "/Size 2000000000") << false;
    QTest::newRow("xref stream of 8 million entries") << hugeXrefStreamPdf(8000000) << false;
    // The digits are put in front of the existing offset, so an offset of 812 would become
    // 99999812. The copy is needed because replace() changes the array it is called on.
    QTest::newRow("xref beyond the end") << QByteArray(plain).replace("startxref\n", "startxref\n99999") << false;
    QTest::newRow("no catalog") << makePdf({ "<< /Type /Pages /Kids [] /Count 0 >>" }) << true;
    // A password would not help with this handler, so the reading has to end as failed and not as
    // cancelled.
    QTest::newRow("unknown security handler") << makePdf({ catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page,
                                                           "<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 4 /R 4 /Recipients [<3082>] >>" },
                                                         "/Encrypt 4 0 R /ID [" + FILE_ID + "]")
                                              << true;
}

void ReaderTest::survivesBadInput()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, mustFail);

    int asked = 0;
    // The callback refuses each question. None of the inputs can be opened with a password, so the
    // test below does not accept Cancelled as a result.
    PDFDocumentReader reader(nullptr, [&asked](bool* ok) { ++asked; *ok = false; return QString(); }, true, false);
    QElapsedTimer timer;
    timer.start();
    const PDFDocument document = reader.readFromBuffer(data);
    // Opening must also be quick: 10 seconds is the limit for each input, however much it claims
    // to contain.
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    // The catalog is asked for its page count only after a successful reading. The line is a log
    // for comparing runs and checks nothing.
    qInfo("result %d, %lld ms, pages %zu: %s %s", int(reader.getReadingResult()), qint64(timer.elapsed()),
          reader.isSuccessfull() ? document.getCatalog()->getPageCount() : size_t(0), qPrintable(reader.getErrorMessage()),
          qPrintable(reader.getWarnings().join(QLatin1String(" | "))));

    QVERIFY(reader.getReadingResult() != PDFDocumentReader::Result::Cancelled);
    if (mustFail)
    {
        QCOMPARE(reader.getReadingResult(), PDFDocumentReader::Result::Failed);
    }
    if (reader.getReadingResult() == PDFDocumentReader::Result::Failed)
    {
        QVERIFY(!reader.getErrorMessage().isEmpty());
        return;
    }
    // A repaired document: at most the pages that exist, each one usable.
    QVERIFY(document.getCatalog()->getPageCount() <= 1);
    // Opening does not have to decode the content, so the decompression bomb and the bad predictor
    // may show their effect only here, where the streams are decoded.
    for (const PDFPage& page : document.getCatalog()->getPages())
    {
        for (const PDFObject& content : page.getContentStreams(document.getStorage()))
        {
            if (const PDFStream* stream = document.getObject(content).getStream())
            {
                // Decoding may refuse a stream, but only with a PDFException that carries a
                // message. Another kind of exception is not caught and ends the test as failed.
                try
                {
                    document.getDecodedStream(stream);
                }
                catch (const PDFException& exception)
                {
                    QVERIFY(!exception.getMessage().isEmpty());
                }
            }
        }
    }
    // The timer was not restarted, so the 20 seconds cover opening and decoding together.
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
}

void ReaderTest::missingFileFails()
{
    // An empty callback is enough, as reading ends before a password could matter.
    PDFDocumentReader reader(nullptr, PasswordCallback(), true, false);
    reader.readFromFile(m_folder + QStringLiteral("/no-such-file.pdf"));
    QCOMPARE(reader.getReadingResult(), PDFDocumentReader::Result::Failed);
    QVERIFY(!reader.getErrorMessage().isEmpty());
}

// Each reader has its own MuPDF context, so readers on several threads do not
// disturb each other.
void ReaderTest::readersRunInParallel()
{
    const QByteArray encrypted = tarntest::readFile(fixture("aes-256.pdf"));
    const QByteArray mixed = tarntest::readFile(fixture("mixed.pdf"));
    QVERIFY(!encrypted.isEmpty() && !mixed.isEmpty());
    // The threads only count their successes, because a failing QCOMPARE inside one would just
    // leave the lambda. The comparison follows on the main thread: 8 threads with 10 rounds each
    // must give 80.
    std::atomic<int> good = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
    {
        // i is captured by value, since the loop changes it while the threads run. The rest is
        // captured by reference, which holds because the threads are joined before these variables
        // go away. Odd threads read the encrypted file with one page, even ones the mixed file
        // with three.
        threads.emplace_back([&, i]() {
            for (int round = 0; round < 10; ++round)
            {
                PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = true; return QStringLiteral("user"); }, true, false);
                const PDFDocument document = reader.readFromBuffer(i % 2 ? encrypted : mixed);
                if (reader.isSuccessfull() && document.getCatalog()->getPageCount() == size_t(i % 2 ? 1 : 3))
                {
                    ++good;
                }
            }
        });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    QCOMPARE(good.load(), 80);
}

void ReaderTest::readsLargeDocumentsInParts_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("password");
    // True where MuPDF has to repair the file. The last row is the one in which opening succeeds
    // and the repair comes later, while objects are already being read.
    QTest::addColumn<bool>("repaired");

    QTest::newRow("cross reference table") << "large.pdf" << "" << false;
    QTest::newRow("object streams") << "large-object-streams.pdf" << "" << false;
    QTest::newRow("rc4, object streams") << "large-rc4-128.pdf" << "user" << false;
    QTest::newRow("aes-256") << "large-aes-256.pdf" << "owner" << false;
    QTest::newRow("aes-128, metadata in clear") << "large-aes-128-clear-metadata.pdf" << "user" << false;
    QTest::newRow("damaged cross reference table") << "large-damaged-xref.pdf" << "" << true;
    QTest::newRow("wrong offset met while reading") << "large-wrong-offset.pdf" << "" << true;
}

// A large document read by several threads gives what one thread reads, object
// for object, whatever the file's structure or encryption.
void ReaderTest::readsLargeDocumentsInParts()
{
    QFETCH(QString, file);
    QFETCH(QString, password);
    QFETCH(bool, repaired);

    const QString path = fixture(file);
    const QByteArray bytes = tarntest::readFile(path);
    // A guard for the fixture: with a smaller file the test could pass without the reading in
    // parts that it is about.
    QVERIFY(bytes.size() > (4 << 20));
    // The strategy is one setting for the whole process, so it is put back as soon as the file is
    // read. Otherwise the tests that follow would run with the wrong one.
    auto read = [&](PDFExecutionPolicy::Strategy strategy, PDFDocumentReader* reader) {
        const PDFExecutionPolicy::Strategy before = PDFExecutionPolicy::getStrategy();
        PDFExecutionPolicy::setStrategy(strategy);
        PDFDocument document = reader->readFromFile(path);
        PDFExecutionPolicy::setStrategy(before);
        return document;
    };
    auto answer = [password](bool* ok) { *ok = true; return password; };
    PDFDocumentReader parallelReader(nullptr, answer, true, false);
    PDFDocumentReader serialReader(nullptr, answer, true, false);
    const PDFDocument parallel = read(PDFExecutionPolicy::Strategy::AlwaysMultithreaded, &parallelReader);
    const PDFDocument serial = read(PDFExecutionPolicy::Strategy::SingleThreaded, &serialReader);

    QVERIFY2(parallelReader.isSuccessfull(), qPrintable(parallelReader.getErrorMessage()));
    QVERIFY2(serialReader.isSuccessfull(), qPrintable(serialReader.getErrorMessage()));
    QCOMPARE(parallelReader.getSource(), bytes);
    QCOMPARE(parallel.getSourceDataHash(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    QCOMPARE(parallelReader.getWarnings().isEmpty(), !repaired);
    // Also the texts and their order must not depend on how many threads were reading.
    QCOMPARE(parallelReader.getWarnings(), serialReader.getWarnings());

    const PDFObjectStorage::PDFObjects& objects = parallel.getStorage().getObjects();
    const PDFObjectStorage::PDFObjects& expected = serial.getStorage().getObjects();
    QCOMPARE(objects.size(), expected.size());
    // The sizes were compared first, so the index is valid for both. On a mismatch the message is
    // the index of the object.
    for (qsizetype i = 0; i < expected.size(); ++i)
    {
        QVERIFY2(objects[i].object == expected[i].object && objects[i].generation == expected[i].generation, qPrintable(QString::number(i)));
    }

    // Checks that do not depend on the single-threaded reading being right;
    // every page, as the readers let MuPDF forget what it parsed on the way.
    const PDFCatalog* catalog = parallel.getCatalog();
    QCOMPARE(catalog->getPageCount(), size_t(1500));
    const PDFObjectStorage& storage = parallel.getStorage();
    for (size_t pageIndex = 0; pageIndex < catalog->getPageCount(); ++pageIndex)
    {
        const std::vector<PDFObject> contents = catalog->getPage(pageIndex)->getContentStreams(storage);
        QCOMPARE(contents.size(), size_t(1));
        const PDFStream* content = storage.getObject(contents.front()).getStream();
        QVERIFY(content);
        // Page index 0 must say "(Page 1)". The closing bracket belongs to the search text, as
        // "(Page 1" would also be found in page 10.
        QVERIFY(storage.getDecodedStream(content).contains("(Page " + QByteArray::number(qulonglong(pageIndex + 1)) + ")"));
    }
    const PDFStream* metadata = storage.getObject(catalog->getMetadata()).getStream();
    QVERIFY(metadata);
    QCOMPARE(storage.getDecodedStream(metadata).trimmed(), METADATA);

    // The stored bytes of streams, as qpdf reads them (still filtered, decrypted).
    for (size_t pageIndex : { size_t(0), size_t(1499) })
    {
        const PDFObject contentReference = catalog->getPage(pageIndex)->getContents();
        QVERIFY(contentReference.isReference());
        // The number is taken from the document and not computed, because qpdf gives objects other
        // numbers when it writes the derived files.
        const int number = int(contentReference.getReference().objectNumber);
        QStringList arguments{ QStringLiteral("--show-object=%1").arg(number), QStringLiteral("--raw-stream-data"), path };
        if (!password.isEmpty())
        {
            arguments.prepend(QStringLiteral("--password=") + password);
        }
        const tarntest::ProcessResult raw = tarntest::runProcess(QStringLiteral("qpdf"), arguments);
        QVERIFY2(raw.exitCode == 0 || raw.exitCode == 3, raw.standardError.constData());   // 3: read with warnings (the damaged file)
        // The stored stream must be decrypted but still compressed, which is the form that
        // --raw-stream-data prints.
        QCOMPARE(*storage.getObject(contentReference).getStream()->getContent(), raw.standardOutput);
    }
}

void ReaderTest::reportsProgress()
{
    PDFProgress progress;
    QSignalSpy started(&progress, &PDFProgress::progressStarted);
    QSignalSpy finished(&progress, &PDFProgress::progressFinished);
    PDFDocumentReader reader(&progress, PasswordCallback(), true, false);
    reader.readFromFile(fixture("mixed.pdf"));
    QVERIFY(reader.isSuccessfull());
    QCOMPARE(started.count(), 1);
    QCOMPARE(finished.count(), 1);

    // Read by several threads: one start, every step counted, one finish. The
    // steps come from those threads, so they are counted here as they come.
    std::atomic<int> stepSignals = 0;
    std::atomic<int> highestPercentage = 0;
    // A direct connection runs the lambda in the thread that sends the signal, hence the atomics.
    // A queued one would wait for an event loop, which this test does not run, and nothing would
    // be counted.
    connect(&progress, &PDFProgress::progressStep, &progress, [&](int percentage) {
        ++stepSignals;
        int highest = highestPercentage.load();
        // Keeps the maximum without a lock. If another thread was faster, the exchange fails and
        // loads the current value into highest; the loop then tries again or stops because that
        // value is already as large.
        while (percentage > highest && !highestPercentage.compare_exchange_weak(highest, percentage))
        {
        }
    }, Qt::DirectConnection);
    reader.readFromFile(fixture("large-object-streams.pdf"));
    QVERIFY(reader.isSuccessfull());
    // The spies are not cleared between the readings, so 2 means one start and one finish for this
    // one.
    QCOMPARE(started.count(), 2);
    QCOMPARE(finished.count(), 2);
    QCOMPARE(highestPercentage.load(), 100);
    // At most one signal for each percent, although the file has thousands of objects.
    QVERIFY(stepSignals.load() <= 100);
}

void ReaderTest::plainStreamsShareTheFileBytes()
{
    // Streams stored plainly take their bytes from the read file without a
    // copy; they outlive the reading and the document, and a change to one
    // copy of them touches nothing else.
    const QByteArray wrongLength = "<< /Length 3 >>\nstream\n" + HELLO_CONTENT + "\nendstream";
    const QByteArray bytes = makePdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 5 0 R] >>", stream("", HELLO_CONTENT),
                                       wrongLength });
    // Declared outside the block, so these objects are still there when reader and document are
    // destroyed at its end.
    PDFObject plain;
    PDFObject repaired;
    {
        PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
        // Makes a copy of the bytes that belongs to the reader alone. It is gone from this test
        // once the block ends, so the streams must keep it alive themselves.
        const PDFDocument document = reader.readFromBuffer(QByteArray(bytes.constData(), bytes.size()));
        QVERIFY2(reader.isSuccessfull(), qPrintable(reader.getErrorMessage()));
        plain = document.getStorage().getObject(PDFObjectReference(4, 0));
        repaired = document.getStorage().getObject(PDFObjectReference(5, 0));
        QVERIFY(plain.isStream() && repaired.isStream());
        const QByteArray& source = reader.getSource();
        const char* content = plain.getStream()->getContent()->constData();
        // The 36 bytes must lie inside the reader's own buffer, which shows that they were not
        // copied. Only object 4 is tested so: object 5 declares 3 bytes instead of 36, and for it
        // only the content counts.
        QVERIFY(content >= source.constData() && content + HELLO_CONTENT.size() <= source.constData() + source.size());
    }
    QCOMPARE(*plain.getStream()->getContent(), HELLO_CONTENT);
    QCOMPARE(*repaired.getStream()->getContent(), HELLO_CONTENT);

    // The copy shares its bytes with the stream until append() changes it; at that moment it gets
    // its own. The first B becomes X and four characters are added, which gives the text compared
    // at the end.
    QByteArray changed = *plain.getStream()->getContent();
    changed.append(" 0 g");
    changed[0] = 'X';
    QCOMPARE(*plain.getStream()->getContent(), HELLO_CONTENT);
    QCOMPARE(*repaired.getStream()->getContent(), HELLO_CONTENT);
    QCOMPARE(changed, QByteArray("XT /F1 12 Tf 72 720 Td (Hello) Tj ET 0 g"));
}

// Short arrays of integers and names that are equal are read as one shared
// value (links carry the same border and colour by the thousand); others are
// read each on its own, and every one keeps its value.
void ReaderTest::equalShortArraysAreShared()
{
    // Objects 4 and 5 are identical. Object 6 has the same border but another colour, so it should
    // share the one and not the other.
    const QByteArray link = "<< /Type /Annot /Subtype /Link /Rect [10.5 20 30 40.25] /Border [0 0 0] /C [1 0 0] /H /I >>";
    const QByteArray bytes = makePdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 6 0 R] >>", link, link,
                                       "<< /Type /Annot /Subtype /Link /Rect [10.5 20 30 40.25] /Border [0 0 0] /C [0 0 1] /D [3 0 R /Fit] >>",
                                       "<< /Kids [4 0 R 5 0 R] /Names [/Border /C] /Deep [[1 2] [1 2]] >>" });
    PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
    const PDFDocument document = reader.readFromBuffer(bytes);
    QVERIFY2(reader.isSuccessfull(), qPrintable(reader.getErrorMessage()));
    const PDFObjectStorage& storage = document.getStorage();
    const PDFDictionary* first = storage.getDictionaryFromObject(PDFObject::createReference(PDFObjectReference(4, 0)));
    const PDFDictionary* second = storage.getDictionaryFromObject(PDFObject::createReference(PDFObjectReference(5, 0)));
    const PDFDictionary* third = storage.getDictionaryFromObject(PDFObject::createReference(PDFObjectReference(6, 0)));
    const PDFDictionary* other = storage.getDictionaryFromObject(PDFObject::createReference(PDFObjectReference(7, 0)));
    QVERIFY(first && second && third && other);

    // Reads the values out as numbers, so the comparisons show that sharing has not mixed up the
    // contents.
    auto integers = [](const PDFObject& object) {
        QList<PDFInteger> values;
        for (const PDFObject& item : *object.getArray())
        {
            values << item.getInteger();
        }
        return values;
    };
    QCOMPARE(integers(first->get("Border")), QList<PDFInteger>({ 0, 0, 0 }));
    QCOMPARE(integers(first->get("C")), QList<PDFInteger>({ 1, 0, 0 }));
    QCOMPARE(integers(third->get("C")), QList<PDFInteger>({ 0, 0, 1 }));
    QVERIFY(first->get("Border").isSharedWith(second->get("Border")));
    QVERIFY(first->get("Border").isSharedWith(third->get("Border")));
    QVERIFY(first->get("C").isSharedWith(second->get("C")));
    // Both are arrays of three integers, but [1 0 0] and [0 0 1] differ. Having the same numbers
    // in another order is not enough to be shared.
    QVERIFY(!first->get("C").isSharedWith(third->get("C")));
    QVERIFY(!first->get("Border").isSharedWith(first->get("C")));
    // Nested equal arrays are shared too.
    const PDFArray* deep = other->get("Deep").getArray();
    QVERIFY(deep && deep->getCount() == 2);
    QVERIFY(deep->getItem(0).isSharedWith(deep->getItem(1)));
    QCOMPARE(integers(deep->getItem(1)), QList<PDFInteger>({ 1, 2 }));
    // /Rect holds real numbers. It is compared by value only; whether it is shared is not tested.
    QCOMPARE(first->get("Rect"), second->get("Rect"));
    QCOMPARE(first->get("Rect").getArray()->getItem(3).getReal(), 40.25);
    const PDFArray* names = other->get("Names").getArray();
    QVERIFY(names && names->getCount() == 2);
    // Names arrive without their slash.
    QCOMPARE(names->getItem(0).getString(), QByteArray("Border"));
    QCOMPARE(names->getItem(1).getString(), QByteArray("C"));
    QCOMPARE(third->get("D").getArray()->getItem(0).getReference(), PDFObjectReference(3, 0));

    // A shared array changed in one place stays as it was in the others.
    PDFArray changed = *first->get("Border").getArray();
    // changed is a copy of the array, so writing 5 into it must leave the border of the second
    // link at 0 0 0.
    changed.setItem(0, PDFObject::createInteger(5));
    QCOMPARE(integers(second->get("Border")), QList<PDFInteger>({ 0, 0, 0 }));
}

void ReaderTest::namesAreShared()
{
    // Names repeat on every page: the common ones and the file's own (resource
    // names, font names) are each kept once, as values and as keys, and still
    // read and compare as their bytes.
    const QByteArray bytes = makePdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                                       "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F12 5 0 R >> >> /Own /ABCDEF+Serif >>",
                                       "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F12 5 0 R /F13 5 0 R >> >> /Own /ABCDEF+Serif >>",
                                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>" });
    PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
    const PDFDocument document = reader.readFromBuffer(bytes);
    QVERIFY2(reader.isSuccessfull(), qPrintable(reader.getErrorMessage()));
    const PDFObjectStorage& storage = document.getStorage();
    const PDFDictionary* first = storage.getDictionaryFromObject(PDFObject::createReference(PDFObjectReference(3, 0)));
    const PDFDictionary* second = storage.getDictionaryFromObject(PDFObject::createReference(PDFObjectReference(4, 0)));
    const PDFDictionary* font = storage.getDictionaryFromObject(PDFObject::createReference(PDFObjectReference(5, 0)));
    QVERIFY(first && second && font);

    QVERIFY(first->get("Type").isSharedWith(second->get("Type")));
    // /Own is no standard key and its value no standard name, so this covers names that only this
    // file uses, while /Type above covers a common one.
    QVERIFY(first->get("Own").isSharedWith(second->get("Own")));
    QCOMPARE(first->get("Own").getString(), QByteArray("ABCDEF+Serif"));
    QVERIFY(!first->get("Own").isSharedWith(first->get("Type")));
    // A name made here by hand was not read from the file and still has to compare equal, so
    // comparison goes by the bytes when the storage differs.
    QCOMPARE(font->get("BaseFont"), PDFObject::createName("Helvetica"));
    QVERIFY(font->get("Type") != PDFObject::createName("Page"));

    // /Resources and /Font are written directly in the pages, so they can be read without
    // resolving references through the storage.
    auto fonts = [](const PDFDictionary* page) { return page->get("Resources").getDictionary()->get("Font").getDictionary(); };
    const PDFDictionary* firstFonts = fonts(first);
    const PDFDictionary* secondFonts = fonts(second);
    QCOMPARE(firstFonts->getKey(0).getString(), QByteArray("F12"));
    QCOMPARE(secondFonts->getKey(1).getString(), QByteArray("F13"));
    // Compares addresses, not text: the key F12 of both pages must be the very same byte array.
    QVERIFY(&firstFonts->getKey(0).getString() == &secondFonts->getKey(0).getString());
    QVERIFY(firstFonts->getKey(0) == PDFInplaceOrMemoryString("F12"));
    QVERIFY(!(secondFonts->getKey(0) == secondFonts->getKey(1)));
    QCOMPARE(secondFonts->get("F13").getReference(), PDFObjectReference(5, 0));
}

// More objects than a reading context keeps parsed, in object streams: what
// MuPDF forgets on the way is parsed again where needed, and one thread
// reads what several do.
void ReaderTest::readsManyObjectsFromObjectStreams()
{
    // Two objects for each page and five others make 5205, which is what the check for more than
    // 5000 below rests on. The picture is only 3 KiB, so the file is large in objects and not in
    // bytes.
    constexpr int PAGES = 2600;
    const QString plain = fixture("many-objects.pdf");
    const QString packed = fixture("many-objects-object-streams.pdf");
    QVERIFY(tarntest::writeFile(plain, largePdf(PAGES, 3 << 10)));
    const tarntest::ProcessResult generated =
        tarntest::runProcess(QStringLiteral("qpdf"), { QStringLiteral("--object-streams=generate"), plain, packed });
    QCOMPARE(generated.exitCode, 0);

    // An empty document stands for a failed reading and also for one with warnings, as this file
    // is sound and must not need a repair. The strategy is put back before the lambda returns.
    auto read = [&packed](PDFExecutionPolicy::Strategy strategy) {
        const PDFExecutionPolicy::Strategy before = PDFExecutionPolicy::getStrategy();
        PDFExecutionPolicy::setStrategy(strategy);
        PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
        PDFDocument document = reader.readFromFile(packed);
        PDFExecutionPolicy::setStrategy(before);
        return reader.isSuccessfull() && reader.getWarnings().isEmpty() ? document : PDFDocument();
    };
    const PDFDocument serial = read(PDFExecutionPolicy::Strategy::SingleThreaded);
    const PDFDocument parallel = read(PDFExecutionPolicy::Strategy::AlwaysMultithreaded);
    QCOMPARE(serial.getCatalog()->getPageCount(), size_t(PAGES));
    QVERIFY(serial.getStorage().getObjectCount() > 5000);
    QCOMPARE(parallel.getStorage().getObjects(), serial.getStorage().getObjects());
    const PDFObjectStorage& storage = serial.getStorage();
    for (size_t pageIndex = 0; pageIndex < size_t(PAGES); ++pageIndex)
    {
        const std::vector<PDFObject> contents = serial.getCatalog()->getPage(pageIndex)->getContentStreams(storage);
        QCOMPARE(contents.size(), size_t(1));
        QVERIFY(storage.getDecodedStream(storage.getObject(contents.front()).getStream()).contains("(Page " + QByteArray::number(qulonglong(pageIndex + 1)) + ")"));
    }
}

// A read document is a value that many threads read at once: all of them see
// every object, decoded stream and page as one thread does.
void ReaderTest::manyThreadsReadOneDocument()
{
    PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
    const PDFDocument document = reader.readFromFile(fixture("large-object-streams.pdf"));
    QVERIFY2(reader.isSuccessfull(), qPrintable(reader.getErrorMessage()));

    // Writes an object as text: a character for its type, its value, then a semicolon. The
    // function calls itself for nested objects, so it is a std::function that captures itself by
    // reference. References are written as numbers and not followed; otherwise the circle of
    // /Parent and /Kids would never end.
    std::function<void(const PDFObject&, QByteArray*)> describe = [&describe](const PDFObject& object, QByteArray* out) {
        out->append(char('0' + int(object.getType())));
        switch (object.getType())
        {
            case PDFObject::Type::Bool:
            case PDFObject::Type::Int:
                out->append(QByteArray::number(object.isBool() ? PDFInteger(object.getBool()) : object.getInteger()));
                break;
            case PDFObject::Type::Real:
                // With 17 digits each double has its own text, so even the smallest difference
                // between two readings changes the digest.
                out->append(QByteArray::number(object.getReal(), 'g', 17));
                break;
            case PDFObject::Type::String:
            case PDFObject::Type::Name:
                // In hexadecimal the bytes of a string cannot be confused with the separators.
                out->append(object.getString().toHex());
                break;
            case PDFObject::Type::Reference:
                out->append(QByteArray::number(object.getReference().objectNumber) + ' ' + QByteArray::number(object.getReference().generation));
                break;
            case PDFObject::Type::Array:
                for (const PDFObject& item : *object.getArray())
                {
                    describe(item, out);
                }
                break;
            case PDFObject::Type::Dictionary:
            case PDFObject::Type::Stream:
            {
                const PDFDictionary* dictionary = object.isStream() ? object.getStream()->getDictionary() : object.getDictionary();
                for (const auto& [key, value] : *dictionary)
                {
                    out->append('/' + key.getString());
                    describe(value, out);
                }
                if (object.isStream())
                {
                    // The hash stands in for the stored bytes of the stream, which keeps the text
                    // short even for the picture of 5 MiB.
                    out->append(QCryptographicHash::hash(*object.getStream()->getContent(), QCryptographicHash::Sha1).toHex());
                }
                break;
            }
            default:
                break;
        }
        out->append(';');
    };
    // Condenses a document into one value: first the objects in the order of the table with their
    // generations, then the decoded content of the pages. Two documents agree only if both parts
    // do, in the same order.
    auto digest = [&describe](const PDFDocument& shared) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        const PDFObjectStorage& storage = shared.getStorage();
        for (const PDFObjectStorage::Entry& entry : storage.getObjects())
        {
            QByteArray text = QByteArray::number(entry.generation);
            describe(entry.object, &text);
            hash.addData(text);
        }
        const PDFCatalog* catalog = shared.getCatalog();
        for (size_t pageIndex = 0; pageIndex < catalog->getPageCount(); ++pageIndex)
        {
            for (const PDFObject& content : catalog->getPage(pageIndex)->getContentStreams(storage))
            {
                hash.addData(storage.getDecodedStream(storage.getObject(content).getStream()));
            }
        }
        return hash.result();
    };

    // Computed by the main thread before the others start, so their results have a value from
    // undisturbed reading to be compared with.
    const QByteArray expected = digest(document);
    constexpr int THREADS = 8;
    // Given its full size in advance, so each thread writes to an element of its own and no lock
    // is needed.
    std::vector<QByteArray> results(THREADS);
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i)
    {
        threads.emplace_back([&, i]() {
            // Half of the threads read a copy, which shares everything.
            const PDFDocument copy = document;
            // The copy is made and destroyed inside the thread, so copying runs at the same time
            // as the reading in the others and is tested with it.
            results[size_t(i)] = digest(i % 2 ? copy : document);
        });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    // The results are read only after the joins, when no thread writes any more.
    for (const QByteArray& result : results)
    {
        QCOMPARE(result, expected);
    }

    // The same file read by one thread gives the same document.
    const PDFExecutionPolicy::Strategy before = PDFExecutionPolicy::getStrategy();
    PDFExecutionPolicy::setStrategy(PDFExecutionPolicy::Strategy::SingleThreaded);
    PDFDocumentReader serialReader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
    const PDFDocument serial = serialReader.readFromFile(fixture("large-object-streams.pdf"));
    // Put back before the checks, because a failing check leaves the test at once and the setting
    // would remain for the whole process.
    PDFExecutionPolicy::setStrategy(before);
    QVERIFY2(serialReader.isSuccessfull(), qPrintable(serialReader.getErrorMessage()));
    QCOMPARE(digest(serial), expected);
}

// The reader needs no window system, so the test runs with a QCoreApplication. The class is
// declared in a source file, which is why the generated moc file has to be included after it.
QTEST_GUILESS_MAIN(ReaderTest)
#include "test_reader.moc"
