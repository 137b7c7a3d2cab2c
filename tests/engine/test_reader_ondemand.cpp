// SPDX-License-Identifier: AGPL-3.0-or-later
// Documents read on demand: the same objects, writes and updates as a whole
// read, from any number of threads, and safe to drop while still being read.
#include "pdfdocumentreader.h"
#include "pdfdocumentwriter.h"

#include "testutils.h"

#include <QtCore/QBuffer>
#include <QtCore/QThreadPool>
#include <QtTest/QtTest>

#include <atomic>
#include <thread>

using namespace pdf;

namespace
{

// Both halves of the trailer ID are the same fixed 16 bytes, so the fixtures carry no identifier
// that varies from run to run.
const QByteArray FILE_ID = "<00112233445566778899AABBCCDDEEFF><00112233445566778899AABBCCDDEEFF>";

// /Length counts the content alone. The newline put before endstream is not part of it, as PDF
// allows.
QByteArray stream(const QByteArray& dictionaryEntries, const QByteArray& content)
{
    return "<< " + dictionaryEntries + " /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

// Pages with a content stream and a link each, an outline and metadata.
QByteArray pagesPdf(int pageCount)
{
    // The position in the list gives the object number: bodies[0] is object 1, bodies[4] the font,
    // object 5. Objects 2 and 3 stay empty here and are filled after the loop, because the page
    // tree needs the numbers of all pages first.
    QList<QByteArray> bodies{ "<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R /Metadata 4 0 R >>", QByteArray(), QByteArray(),
                              stream("/Type /Metadata /Subtype /XML", "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>"),
                              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>" };
    QByteArray kids;
    for (int i = 0; i < pageCount; ++i)
    {
        // The next free object number. Each page takes three in a row: page, content stream, link.
        // The first page is 6 with content 7 and link 8, and page i (from 0) is 6 + 3 * i, so 40
        // pages end at object 125.
        const int page = int(bodies.size()) + 1;
        kids += QByteArray::number(page) + " 0 R ";
        bodies << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + QByteArray::number(page + 1) + " 0 R /Annots [" +
                      QByteArray::number(page + 2) + " 0 R] /Resources << /Font << /F1 5 0 R >> >> >>";
        bodies << stream("", "BT /F1 12 Tf 72 720 Td (Page " + QByteArray::number(i + 1) + ") Tj ET");
        bodies << "<< /Type /Annot /Subtype /Link /Rect [72 700 200 720] /Border [0 0 0] /C [1 0 0] /Dest [" + QByteArray::number(page) +
                      " 0 R /Fit] >>";
    }
    bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageCount) + " >>";
    bodies[2] = "<< /Type /Outlines /Count 0 >>";
    return tarntest::buildPdf(bodies, "/ID [" + FILE_ID + "]");
}

// Answers a password request without a prompt. An empty password sets ok to false, which declines
// the request instead of offering an empty string. The password is captured by value, so the
// callback can outlive the argument.
PasswordCallback answer(const QString& password)
{
    return [password](bool* ok) {
        *ok = !password.isEmpty();
        return password;
    };
}

// The reference reading the other tests compare with. A failure gives an empty document and no
// message, so callers check a page count or a size before they trust an equality.
PDFDocument readWhole(const QString& path, const QString& password = QString())
{
    PDFDocumentReader reader(nullptr, answer(password), true, false);
    PDFDocument document = reader.readFromFile(path);
    return reader.isSuccessfull() ? document : PDFDocument();
}

// Differs from readWhole() only in setReadingOnDemand(), which has to come before readFromFile().
// The reader is destroyed on return while objects may still be unread, so the document has to keep
// alive whatever it needs to go on loading.
PDFDocument readOnDemand(const QString& path, bool inBackground, const QString& password = QString())
{
    PDFDocumentReader reader(nullptr, answer(password), true, false);
    reader.setReadingOnDemand(true, inBackground);
    PDFDocument document = reader.readFromFile(path);
    return reader.isSuccessfull() ? document : PDFDocument();
}

// Gives empty bytes when writing fails. Two failed writes would compare equal, so a caller has to
// check that one side is not empty.
QByteArray written(const PDFDocument& document)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    PDFDocumentWriter writer;
    return writer.write(&buffer, &document) ? buffer.data() : QByteArray();
}

}   // namespace

// initTestCase() makes all fixtures once and the tests only read them. Each test opens its own
// documents, since asking for the whole table ends the loading on demand and would leave nothing
// to test for the next one.
class ReaderOnDemandTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsWhatAWholeReadReads_data();
    void readsWhatAWholeReadReads();
    void manyThreadsReadOnDemand();
    void changingOneCopyLeavesTheOthers();
    void writesWhatAWholeReadWrites();
    void documentDroppedWhileReadInBackground();

private:
    QString fixture(const QString& name) const { return m_folder + QLatin1Char('/') + name; }

    QString m_folder;
};

void ReaderOnDemandTest::initTestCase()
{
    // A skip in initTestCase() skips every test of the class, so none of them runs without its
    // fixtures.
    if (!tarntest::hasProgram(QStringLiteral("qpdf")))
    {
        QSKIP("qpdf is needed to make the fixtures");
    }
    m_folder = tarntest::makeScratchDir(QStringLiteral("reader-on-demand"));
    QVERIFY(tarntest::writeFile(fixture("pages.pdf"), pagesPdf(40)));
    QVERIFY(tarntest::qpdfCheck(fixture("pages.pdf")));
    QVERIFY(tarntest::writeFile(fixture("many-pages.pdf"), pagesPdf(1500)));
    // Only exit code 0 passes. qpdf ends with 3 when it merely warns, so a fixture made with
    // warnings fails here too.
    auto qpdf = [this](const QStringList& arguments) {
        const tarntest::ProcessResult result = tarntest::runProcess(QStringLiteral("qpdf"), arguments);
        return result.exitCode == 0;
    };
    // qpdf numbers the objects anew when it writes, so the tests take page references from a
    // document that was read and not from the numbering in pagesPdf().
    QVERIFY(qpdf({ "--object-streams=generate", fixture("pages.pdf"), fixture("object-streams.pdf") }));
    QVERIFY(qpdf({ "--object-streams=generate", fixture("many-pages.pdf"), fixture("many-object-streams.pdf") }));
    // A table so large that fewer threads read it whole, each forgetting what it parsed after every run.
    QVERIFY(tarntest::writeFile(fixture("large-table.pdf"), pagesPdf(24000)));
    // 24000 pages make 5 + 3 * 24000 = 72005 objects before qpdf adds the object streams.
    QVERIFY(qpdf({ "--object-streams=generate", fixture("large-table.pdf"), fixture("large-table-object-streams.pdf") }));
    QVERIFY(qpdf({ "--encrypt", "user", "owner", "256", "--", fixture("object-streams.pdf"), fixture("aes-256.pdf") }));
    // Free entries with generations and an object given a second life by an update.
    QVERIFY(qpdf({ "--static-id", "--linearize", fixture("pages.pdf"), fixture("linearized.pdf") }));
    QByteArray damaged = tarntest::readFile(fixture("pages.pdf"));
    // Object 7 is the content of the first page. The inserted line is 31 bytes long, so objects 1
    // to 6 keep their offsets while every later object, and the table itself, lies 31 bytes
    // further than the file says.
    damaged.insert(damaged.indexOf("7 0 obj"), "% offsets from here on are off\n");
    QVERIFY(tarntest::writeFile(fixture("damaged.pdf"), damaged));
    // One entry of the table points a few bytes into its object: the file
    // opens as it is, and MuPDF repairs it only when that object is read.
    QByteArray wrongOffset = tarntest::readFile(fixture("pages.pdf"));
    // The newline in front keeps the search from stopping at "startxref", which ends in the same
    // letters.
    const qsizetype table = wrongOffset.lastIndexOf("\nxref\n");
    QVERIFY(table > 0);
    // From the subsection header the inner search finds the end of that line, the outer one the
    // end of entry 0, so + 1 is the start of entry 1. Entries are 20 bytes long, and 30 more lead
    // to entry 31: the content stream of the ninth page (7 + 3 * 8).
    const qsizetype entry = wrongOffset.indexOf('\n', wrongOffset.indexOf('\n', table + 6) + 1) + 1 + 30 * 20;
    // Four bytes on, the offset has passed "31 0" and points at " obj", where no object header can
    // be read.
    const qlonglong offset = wrongOffset.mid(entry, 10).toLongLong() + 4;
    // The number is padded to ten digits again, so the entry keeps its width and nothing behind it
    // moves.
    wrongOffset.replace(entry, 10, QByteArray::number(offset).rightJustified(10, '0'));
    QVERIFY(tarntest::writeFile(fixture("wrong-offset.pdf"), wrongOffset));
}

void ReaderOnDemandTest::readsWhatAWholeReadReads_data()
{
    // The onDemand column is what isLoadingOnDemand() must say right after opening, before any
    // object is asked for.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("onDemand");

    QTest::newRow("cross reference table") << "pages.pdf" << "" << true;
    QTest::newRow("object streams") << "object-streams.pdf" << "" << true;
    QTest::newRow("many pages in object streams") << "many-object-streams.pdf" << "" << true;
    QTest::newRow("linearized") << "linearized.pdf" << "" << true;
    QTest::newRow("large table in object streams") << "large-table-object-streams.pdf" << "" << true;
    // These are read whole, and must come out the same.
    QTest::newRow("encrypted") << "aes-256.pdf" << "user" << false;
    QTest::newRow("damaged") << "damaged.pdf" << "" << false;
    // Unlike the two rows above, this file still opens on demand: the wrong entry is noticed only
    // once the loop in the test asks for object 31.
    QTest::newRow("damage met while reading") << "wrong-offset.pdf" << "" << true;
}

// Object for object, in any order of asking, and as a whole table.
void ReaderOnDemandTest::readsWhatAWholeReadReads()
{
    QFETCH(QString, file);
    QFETCH(QString, password);
    QFETCH(bool, onDemand);

    // The background is off for the lazy document, so nothing is loaded but what the test asks for
    // and the loading state cannot change by itself.
    const PDFDocument whole = readWhole(fixture(file), password);
    const PDFDocument lazy = readOnDemand(fixture(file), false, password);
    // Guards the comparisons below: had both readings failed, two empty documents would agree on
    // everything.
    QVERIFY(whole.getCatalog()->getPageCount() > 0);
    QCOMPARE(lazy.getStorage().isLoadingOnDemand(), onDemand);
    QCOMPARE(lazy.getCatalog()->getPageCount(), whole.getCatalog()->getPageCount());
    QCOMPARE(*lazy.getCatalog(), *whole.getCatalog());
    QCOMPARE(lazy.getPdfVersion(), whole.getPdfVersion());
    QCOMPARE(lazy.getSourceDataHash(), whole.getSourceDataHash());

    // From the last object to the first, past the end of the table and with
    // wrong generations.
    const PDFObjectStorage::PDFObjects& expected = whole.getStorage().getObjects();
    // Starts three numbers past the table. With 126 entries it asks for 128, 127 and 126, which do
    // not exist, then 125 down to 0. The signed PDFInteger lets the loop end below zero.
    for (PDFInteger number = expected.size() + 2; number >= 0; --number)
    {
        const PDFInteger generation = number < expected.size() ? expected[number].generation : 0;
        QVERIFY2(lazy.getStorage().getObject(PDFObjectReference(number, generation)) ==
                     whole.getStorage().getObject(PDFObjectReference(number, generation)),
                 qPrintable(QString::number(number)));
        QVERIFY(lazy.getStorage().getObject(PDFObjectReference(number, generation + 1)).isNull() ||
                generation + 1 == whole.getStorage().getObjects().value(number).generation);
    }
    // Asking for the whole table loads what is left and ends the loading on demand, as the next
    // check expects. It has to follow the loop, which would otherwise only look into a finished
    // table.
    QCOMPARE(lazy.getStorage().getObjects(), expected);
    QVERIFY(!lazy.getStorage().isLoadingOnDemand());
    QCOMPARE(lazy.getStorage().getObjectCount(), whole.getStorage().getObjectCount());
    QVERIFY(lazy == whole);
}

// Eight threads, on the document and on copies of it, each from another
// place of the table, see what a single thread reading it whole sees.
void ReaderOnDemandTest::manyThreadsReadOnDemand()
{
    const PDFDocument whole = readWhole(fixture("many-object-streams.pdf"));
    const PDFObjectStorage::PDFObjects& expected = whole.getStorage().getObjects();
    // 1500 pages give 5 + 3 * 1500 = 4505 objects, enough for the threads to overlap in their
    // reading.
    QVERIFY(expected.size() > 4000);
    for (bool inBackground : { false, true })
    {
        const PDFDocument lazy = readOnDemand(fixture("many-object-streams.pdf"), inBackground);
        QVERIFY(lazy.getCatalog()->getPageCount() == 1500);
        constexpr int THREADS = 8;
        // The threads only count, and the checks come after the join: a failing QCOMPARE merely
        // returns from the function it stands in, which here would be the lambda.
        std::atomic<int> mismatches = 0;
        std::atomic<int> streamsRead = 0;
        std::vector<std::thread> threads;
        for (int i = 0; i < THREADS; ++i)
        {
            // Everything is captured by reference except i, which the loop changes while the
            // threads already run.
            threads.emplace_back([&, i]() {
                // Every thread takes a copy while others may be loading. Odd threads then read
                // through their copy and even ones through the shared document, so both ways meet
                // at the same unread objects.
                const PDFDocument copy = lazy;
                const PDFDocument& document = i % 2 ? copy : lazy;
                const qsizetype count = expected.size();
                for (qsizetype step = 0; step < count; ++step)
                {
                    // Each thread visits every number once from its own start. With 4000 entries
                    // thread 3 starts at 3 * 4000 / 8 = 1500, runs to 3999 and goes on at 0.
                    const qsizetype number = (step + i * count / THREADS) % count;
                    const PDFObjectReference reference(number, expected[number].generation);
                    // The reference is used further down while other threads keep loading, so an
                    // object must stay in place once it has been handed out.
                    const PDFObject& object = document.getObjectByReference(reference);
                    if (!(object == expected[number].object))
                    {
                        ++mismatches;
                    }
                    if (const PDFStream* content = object.getStream())
                    {
                        // A stream that decodes differently is not counted as a mismatch. It is
                        // missing from streamsRead, and the minimum checked after the join catches
                        // it.
                        if (document.getDecodedStream(content) == whole.getDecodedStream(expected[number].object.getStream()))
                        {
                            ++streamsRead;
                        }
                    }
                }
                // Thread 7 is odd, so it asks its copy for the whole table while others may still
                // fetch single objects.
                if (i == THREADS - 1 && !(document.getStorage().getObjects() == expected))
                {
                    ++mismatches;
                }
            });
        }
        for (std::thread& thread : threads)
        {
            thread.join();
        }
        QCOMPARE(mismatches.load(), 0);
        // Eight threads times 1500 page contents are 12000 streams. The metadata stream counts as
        // well, hence a minimum and not an exact number.
        QVERIFY(streamsRead.load() >= THREADS * 1500);
        // The whole table was asked of a copy, yet the original must have finished loading too.
        QVERIFY(!lazy.getStorage().isLoadingOnDemand());
    }
}

void ReaderOnDemandTest::changingOneCopyLeavesTheOthers()
{
    const PDFDocument whole = readWhole(fixture("object-streams.pdf"));
    const PDFDocument lazy = readOnDemand(fixture("object-streams.pdf"), false);
    QVERIFY(lazy.getStorage().isLoadingOnDemand());

    // The copy is taken while the file is still being read on demand, so the changes below fall on
    // a table that is not yet complete.
    PDFObjectStorage changed = lazy.getStorage();
    const PDFObjectReference page = whole.getCatalog()->getPage(0)->getPageReference();
    changed.setObject(page, PDFObject::createInteger(7));
    const PDFObjectReference added = changed.addObject(PDFObject::createInteger(8));
    QCOMPARE(changed.getObject(page), PDFObject::createInteger(7));
    QCOMPARE(changed.getObject(added), PDFObject::createInteger(8));
    // A new object goes to the end of the table: with entries 0 to n - 1 it gets number n, the old
    // count.
    QCOMPARE(added.objectNumber, whole.getStorage().getObjectCount());

    // The document it came from is as read, and so are its other copies.
    const PDFObjectStorage other = lazy.getStorage();
    QCOMPARE(lazy.getStorage().getObject(page), whole.getStorage().getObject(page));
    QVERIFY(lazy.getStorage().getObject(added).isNull());
    QCOMPARE(other.getObjects(), whole.getStorage().getObjects());
    for (qsizetype number = 0; number < whole.getStorage().getObjectCount(); ++number)
    {
        // Only the replaced page may differ. The added object lies past the loop's bound.
        if (number != page.objectNumber)
        {
            QCOMPARE(changed.getObjects().at(number), whole.getStorage().getObjects().at(number));
        }
    }

    // A copy whose table is replaced no longer reads the file.
    PDFObjectStorage replaced = readOnDemand(fixture("object-streams.pdf"), false).getStorage();
    // Entry 0 with generation 65535 is the head of the free list, as in a file's own table. It
    // counts as an entry, so the table has two.
    replaced.setObjects({ PDFObjectStorage::Entry{ 65535, PDFObject() }, PDFObjectStorage::Entry{ 0, PDFObject::createInteger(1) } });
    QVERIFY(!replaced.isLoadingOnDemand());
    QCOMPARE(replaced.getObjectCount(), PDFInteger(2));
}

// A full write and an appended update give the same bytes from a document
// read on demand as from one read whole.
void ReaderOnDemandTest::writesWhatAWholeReadWrites()
{
    for (const char* file : { "pages.pdf", "many-object-streams.pdf" })
    {
        const QByteArray bytes = tarntest::readFile(fixture(file));
        const PDFDocument whole = readWhole(fixture(file));
        const PDFDocument lazy = readOnDemand(fixture(file), false);
        // Without this the test could compare two whole readings and prove nothing.
        QVERIFY(lazy.getStorage().isLoadingOnDemand());
        const QByteArray expected = written(whole);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(written(lazy), expected);

        // Turns the first page by 90 degrees in a copy of the storage and builds a new document
        // from it. The document passed in is left as it was, so it can serve as the base of the
        // update.
        auto changed = [](const PDFDocument& document) {
            PDFObjectStorage storage = document.getStorage();
            const PDFObjectReference page = document.getCatalog()->getPage(0)->getPageReference();
            PDFDictionary dictionary = *storage.getDictionaryFromObject(storage.getObject(page));
            dictionary.setEntry(PDFInplaceOrMemoryString("Rotate"), PDFObject::createInteger(90));
            storage.setObject(page, PDFObject::createDictionary(std::move(dictionary)));
            return PDFDocument(std::move(storage), document.getPdfVersion());
        };
        // Writing has already gone through the first lazy document, so the update starts from a
        // fresh reading with objects still unread.
        const PDFDocument lazyOriginal = readOnDemand(fixture(file), false);
        const PDFDocument lazyChanged = changed(lazyOriginal);
        const PDFDocument wholeChanged = changed(whole);
        QByteArray expectedUpdate;
        QVERIFY(PDFDocumentWriter::createIncrementalUpdate(&whole, &wholeChanged, &expectedUpdate));
        // The result holds the original file followed by the update, so it has to be longer than
        // the file.
        QVERIFY(expectedUpdate.size() > bytes.size());
        QByteArray update;
        QVERIFY(PDFDocumentWriter::createIncrementalUpdate(&lazyOriginal, &lazyChanged, &update));
        QCOMPARE(update, expectedUpdate);
        // The same update from the file's bytes in place of the original document. The buffer
        // still holds the previous result, which has to be replaced and not appended to.
        QVERIFY(PDFDocumentWriter::createIncrementalUpdate(bytes, &lazyChanged, &update));
        QCOMPARE(update, expectedUpdate);
    }
}

// The last copy of a document goes while the background still reads it: the
// reading stops, and nothing it used is left behind or used after it is gone.
void ReaderOnDemandTest::documentDroppedWhileReadInBackground()
{
    for (int round = 0; round < 5; ++round)
    {
        PDFDocument lazy = readOnDemand(fixture("many-object-streams.pdf"), true);
        QVERIFY(lazy.getCatalog()->getPageCount() == 1500);
        // Even rounds drop the document at once, odd ones after 1 or 3 milliseconds, so the drop
        // meets the background reading at different stages.
        if (round % 2)
        {
            QTest::qWait(round);
        }
        lazy = PDFDocument();
    }
    // The background reading runs in the global pool. A task that did not stop would keep the pool
    // busy and fail here after 30 seconds.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
    // Read to the end in the background, the document holds what it should.
    const PDFDocument lazy = readOnDemand(fixture("many-object-streams.pdf"), true);
    QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
    // Nobody has asked for the table here, so only the background can have completed it.
    QVERIFY(!lazy.getStorage().isLoadingOnDemand());
    QCOMPARE(lazy.getStorage().getObjects(), readWhole(fixture("many-object-streams.pdf")).getStorage().getObjects());
}

QTEST_GUILESS_MAIN(ReaderOnDemandTest)
#include "test_reader_ondemand.moc"
