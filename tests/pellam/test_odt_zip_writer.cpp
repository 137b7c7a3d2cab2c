// SPDX-License-Identifier: AGPL-3.0-or-later
// The ZIP writer of the ODT package: byte layout of local headers, central
// directory and end record, CRC-32, raw deflate, the DOS time stamp and the
// refusal of what the format (without ZIP64) cannot express.
#include "odtzipwriter.h"

#include <QtTest/QtTest>

#include <zlib.h>

using pdfplugin::OdtPackageError;
using pdfplugin::OdtZipWriter;

namespace
{

// Reads a little-endian 16-bit field, so the bytes 7D BF give 0xBF7D. The result is a quint32 so
// that read32() can shift it and QCOMPARE gets the same type on both sides.
quint32 read16(const QByteArray& data, qsizetype offset)
{
    // Going through quint8 stops sign extension. Where char is signed, the byte 0xBF would
    // otherwise turn into 0xFFFFFFBF and spoil the upper bits.
    return quint32(quint8(data.at(offset))) | (quint32(quint8(data.at(offset + 1))) << 8);
}

// Puts two 16-bit halves together, low half first: 50 4B 03 04 gives 0x4B50 and 0x0403, hence
// 0x04034B50.
quint32 read32(const QByteArray& data, qsizetype offset)
{
    return read16(data, offset) | (read16(data, offset + 2) << 16);
}

// Inflates a raw deflate stream with zlib's own decoder.
QByteArray inflateRaw(const QByteArray& data, qsizetype expectedSize)
{
    z_stream stream = {};
    // Negative window bits tell zlib to expect a bare deflate stream with a 32 KiB window, without
    // the zlib header and checksum. ZIP entries hold their data in this form.
    if (inflateInit2(&stream, -15) != Z_OK)
    {
        return QByteArray();
    }
    // The 16 spare bytes let a stream that is slightly too long finish, so the caller sees a size
    // difference instead of output cut to the expected length.
    QByteArray output(expectedSize + 16, '\0');
    // The cast only satisfies zlib's non-const pointer type; inflate() does not write to its
    // input.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = uInt(output.size());
    // With Z_FINISH the whole stream has to be decoded in this one call, so anything but
    // Z_STREAM_END means damaged, truncated or oversized data.
    const int result = inflate(&stream, Z_FINISH);
    output.truncate(qsizetype(stream.total_out));
    inflateEnd(&stream);
    // The marker text makes a failed decode show up by name in the output of the comparison.
    return result == Z_STREAM_END ? output : QByteArray("<inflate failed>");
}

// Bytes that deflate cannot shrink (a simple linear congruential sequence).
QByteArray noise(int size)
{
    QByteArray result(size, '\0');
    // A fixed seed gives the same bytes on every run, so whether the data shrinks does not vary.
    quint32 state = 12345;
    for (int i = 0; i < size; ++i)
    {
        // Unsigned arithmetic wraps modulo 2^32, which the sequence relies on.
        state = state * 1103515245u + 12345u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods, which deflate could exploit.
        result[i] = char(state >> 24);
    }
    return result;
}

// The function itself is handed to setClock(), so archives carry a fixed stamp. Date: (2024 -
// 1980) << 9 | 12 << 5 | 31 = 0x599F. Time: 23 << 11 | 59 << 5 | 59 / 2 = 0xBF7D.
QDateTime newYearsEve()
{
    return QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59));
}

// What layout() reads from one local header, kept so that the central directory record of the same
// entry can be compared with it later.
struct ParsedEntry
{
    // Start of the local header, counted from the start of the archive; the central directory must
    // repeat this number.
    qsizetype offset = 0;
    quint32 method = 0;
    quint32 crc = 0;
    quint32 compressedSize = 0;
    quint32 uncompressedSize = 0;
    QByteArray name;
    QByteArray data;
};

}   // namespace

// The class has no data members, so the tests do not depend on each other. QtTest calls each
// function ending in _data to fill the table for the test of the same name.
class TestOdtZipWriter : public QObject
{
    Q_OBJECT

private slots:
    void emptyArchive();
    void crc32_data();
    void crc32();
    void deflateRoundTrip_data();
    void deflateRoundTrip();
    void dosDateTime_data();
    void dosDateTime();
    void layout();
    void defaultLimitsAreTheFormat();
    void checkEntry_data();
    void checkEntry();
    void refusedWhenAdding();
    void refusedArchiveSize();
    void checkArchiveDirectly();
    void refusedDate_data();
    void refusedDate();
    void clampedDateIsWritten_data();
    void clampedDateIsWritten();
    void entryCountAtTheFormatLimit();
};

void TestOdtZipWriter::emptyArchive()
{
    OdtZipWriter writer;
    writer.setClock(newYearsEve);
    // An archive without entries is just the 22-byte end record: four bytes of signature, then
    // counts, directory size, directory offset and comment length, all zero.
    QCOMPARE(writer.finish(), QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
}

void TestOdtZipWriter::crc32_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<quint32>("expected");

    // The inversions at the start and the end of CRC-32 cancel out when there is no data, hence 0.
    QTest::newRow("empty") << QByteArray() << quint32(0);
    // The published check value of CRC-32. The first entry of layout() uses the same nine bytes.
    QTest::newRow("check value") << QByteArray("123456789") << quint32(0xCBF43926);
    QTest::newRow("fox") << QByteArray("The quick brown fox jumps over the lazy dog") << quint32(0x414FA339);
}

void TestOdtZipWriter::crc32()
{
    QFETCH(QByteArray, data);
    QFETCH(quint32, expected);
    QCOMPARE(OdtZipWriter::crc32(data), expected);
}

void TestOdtZipWriter::deflateRoundTrip_data()
{
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte") << QByteArray("x");
    // Longer than the 32 KiB window of deflate, so the match distances cannot span the whole
    // input.
    QTest::newRow("repetitive") << QByteArray(100000, 'a');
    // A stored deflate block holds at most 65535 bytes, so 70000 bytes that do not shrink cannot
    // pass as a single block.
    QTest::newRow("noise") << noise(70000);
}

void TestOdtZipWriter::deflateRoundTrip()
{
    QFETCH(QByteArray, data);
    const QByteArray compressed = OdtZipWriter::deflateRaw(data);
    // Even empty input needs a final block, so the stream has at least one byte. This also has to
    // hold before at(0) is read below.
    QVERIFY(!compressed.isEmpty());
    // A raw stream: no zlib header (0x78 ...) in front.
    QVERIFY(data.size() < 1000 || quint8(compressed.at(0)) != 0x78);
    QCOMPARE(inflateRaw(compressed, data.size()), data);
}

void TestOdtZipWriter::dosDateTime_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<quint32>("dosTime");
    QTest::addColumn<quint32>("dosDate");

    QTest::newRow("new year's eve 2024") << newYearsEve() << true << quint32(0xBF7D) << quint32(0x599F);
    // Year 0, month 1, day 1 give 1 << 5 | 1 = 0x0021. Month and day count from 1, so a valid date
    // is not zero even when the time is.
    QTest::newRow("first DOS day") << QDateTime(QDate(1980, 1, 1), QTime(0, 0, 0)) << true << quint32(0) << quint32(0x0021);
    // DOS time counts in steps of two seconds and rounds down: second 1 becomes 0, leaving 12 <<
    // 11 | 30 << 5 = 0x63C0. The date is 20 << 9 | 2 << 5 | 29 = 0x285D.
    QTest::newRow("odd second halves") << QDateTime(QDate(2000, 2, 29), QTime(12, 30, 1)) << true << quint32(0x63C0) << quint32(0x285D);
    // The year field has seven bits, so 1980 + 127 = 2107 is the last year it can hold.
    QTest::newRow("last DOS year") << QDateTime(QDate(2107, 12, 31), QTime(23, 59, 58)) << true << quint32(0xBF7D) << quint32(0xFF9F);
    // Only the year is replaced. Month, day and time stay, so the result is 31 December 1980 (12
    // << 5 | 31 = 0x019F) and not the first DOS day.
    QTest::newRow("before 1980 counts as 1980") << QDateTime(QDate(1979, 12, 31), QTime(23, 59, 59)) << true << quint32(0xBF7D) << quint32(0x019F);
    // Again only the year changes: 1 January 2108 becomes 1 January 2107, 127 << 9 | 1 << 5 | 1 =
    // 0xFE21.
    QTest::newRow("after 2107 counts as 2107") << QDateTime(QDate(2108, 1, 1), QTime(0, 0, 0)) << true << quint32(0) << quint32(0xFE21);
    QTest::newRow("invalid") << QDateTime() << false << quint32(0) << quint32(0);
}

void TestOdtZipWriter::dosDateTime()
{
    QFETCH(QDateTime, time);
    QFETCH(bool, valid);
    QFETCH(quint32, dosTime);
    QFETCH(quint32, dosDate);

    // Both start at zero because the invalid row expects zeros, whether the conversion leaves them
    // alone or clears them.
    quint16 outTime = 0;
    quint16 outDate = 0;
    QCOMPARE(OdtZipWriter::toDosDateTime(time, &outTime, &outDate), valid);
    QCOMPARE(quint32(outTime), dosTime);
    QCOMPARE(quint32(outDate), dosDate);
}

void TestOdtZipWriter::layout()
{
    // The method asked for and the method expected in the header are separate, since the writer
    // falls back to storing when deflate gains nothing.
    struct Input
    {
        QString name;
        QByteArray data;
        OdtZipWriter::Method method;
        // The method number as the ZIP header holds it: 0 for stored, 8 for deflated.
        quint32 expectedMethod;
    };
    // The set covers both methods, both fallbacks to storing, a path with a folder, and a name
    // whose UTF-8 length (6 bytes) differs from its length in characters (5).
    const std::vector<Input> inputs = {
        { QStringLiteral("a.txt"), QByteArray("123456789"), OdtZipWriter::Stored, 0 },
        { QStringLiteral("dir/b.xml"), QByteArray(1000, 'a'), OdtZipWriter::Deflated, 8 },
        { QStringLiteral("c.bin"), noise(256), OdtZipWriter::Deflated, 0 },   // does not shrink: stored
        { QStringLiteral("empty"), QByteArray(), OdtZipWriter::Deflated, 0 },  // empty: stored
        { QString::fromUtf8("\xC3\xBC.txt"), QByteArray("u"), OdtZipWriter::Stored, 0 },
    };

    OdtZipWriter writer;
    writer.setClock(newYearsEve);
    for (const Input& input : inputs)
    {
        writer.addFile(input.name, input.data, input.method);
    }
    const QByteArray archive = writer.finish();

    // Local headers, one after the other from offset 0.
    std::vector<ParsedEntry> local;
    // Runs through the archive as a reader would. After the loop it stands behind the last entry,
    // where the central directory has to begin.
    qsizetype offset = 0;
    for (const Input& input : inputs)
    {
        ParsedEntry entry;
        entry.offset = offset;
        QCOMPARE(read32(archive, offset), quint32(0x04034B50));
        // Version 2.0, the lowest one that covers deflate.
        QCOMPARE(read16(archive, offset + 4), quint32(20));
        // With bit 3 clear, CRC and sizes stand in the local header itself and not in a descriptor
        // behind the data. The walk needs them here to find the next header.
        QCOMPARE(read16(archive, offset + 6), quint32(0));
        entry.method = read16(archive, offset + 8);
        QCOMPARE(read16(archive, offset + 10), quint32(0xBF7D));
        QCOMPARE(read16(archive, offset + 12), quint32(0x599F));
        entry.crc = read32(archive, offset + 14);
        entry.compressedSize = read32(archive, offset + 18);
        entry.uncompressedSize = read32(archive, offset + 22);
        const quint32 nameLength = read16(archive, offset + 26);
        // Without an extra field the data starts right behind the name, which the offsets below
        // rely on.
        QCOMPARE(read16(archive, offset + 28), quint32(0));
        entry.name = archive.mid(offset + 30, nameLength);
        entry.data = archive.mid(offset + 30 + nameLength, entry.compressedSize);
        // For the first entry this is 30 + 5 + 9, so the second header is expected at offset 44.
        offset += 30 + nameLength + entry.compressedSize;

        QCOMPARE(entry.name, input.name.toUtf8());
        QCOMPARE(entry.method, input.expectedMethod);
        QCOMPARE(entry.uncompressedSize, quint32(input.data.size()));
        // The leading :: picks zlib's function; inside this class the plain name would find the
        // test slot crc32(). zlib thus serves as an independent reference for the writer's
        // checksum.
        QCOMPARE(entry.crc, quint32(::crc32(0, reinterpret_cast<const Bytef*>(input.data.constData()), uInt(input.data.size()))));
        if (entry.method == 0)
        {
            QCOMPARE(entry.compressedSize, entry.uncompressedSize);
            QCOMPARE(entry.data, input.data);
        }
        else
        {
            // Strictly smaller: method 8 is expected only where compression saves space.
            QVERIFY(entry.compressedSize < entry.uncompressedSize);
            QCOMPARE(inflateRaw(entry.data, input.data.size()), input.data);
        }
        local.push_back(entry);
    }
    // A fixed number for "123456789", so this check does not lean on zlib.
    QCOMPARE(local.front().crc, quint32(0xCBF43926));

    // End record, then the central directory it points at.
    const qsizetype end = archive.size() - 22;
    QCOMPARE(read32(archive, end), quint32(0x06054B50));
    QCOMPARE(read16(archive, end + 4), quint32(0));
    QCOMPARE(read16(archive, end + 6), quint32(0));
    // The count appears twice, once for this disk and once for the whole archive. Both agree
    // because the archive has one part.
    QCOMPARE(read16(archive, end + 8), quint32(inputs.size()));
    QCOMPARE(read16(archive, end + 10), quint32(inputs.size()));
    const quint32 centralSize = read32(archive, end + 12);
    const quint32 centralOffset = read32(archive, end + 16);
    QCOMPARE(read16(archive, end + 20), quint32(0));
    QCOMPARE(qsizetype(centralOffset), offset);
    // The directory must run right up to the end record, with no gap or overlap.
    QCOMPARE(qsizetype(centralOffset + centralSize), end);

    qsizetype position = centralOffset;
    // Central records are expected in the order in which the files were added, the same as that of
    // the local headers.
    for (const ParsedEntry& entry : local)
    {
        QCOMPARE(read32(archive, position), quint32(0x02014B50));
        // The version that made the file. Its upper byte, the host system, is 0 for MS-DOS; the
        // version needed to extract follows.
        QCOMPARE(read16(archive, position + 4), quint32(20));
        QCOMPARE(read16(archive, position + 6), quint32(20));
        QCOMPARE(read16(archive, position + 8), quint32(0));
        QCOMPARE(read16(archive, position + 10), entry.method);
        QCOMPARE(read16(archive, position + 12), quint32(0xBF7D));
        QCOMPARE(read16(archive, position + 14), quint32(0x599F));
        QCOMPARE(read32(archive, position + 16), entry.crc);
        QCOMPARE(read32(archive, position + 20), entry.compressedSize);
        QCOMPARE(read32(archive, position + 24), entry.uncompressedSize);
        const quint32 nameLength = read16(archive, position + 28);
        QCOMPARE(read16(archive, position + 30), quint32(0));
        // This and the next three checks cover comment length, start disk, internal attributes and
        // external attributes. With no extra field and no comment, the next record lies 46 +
        // nameLength further on.
        QCOMPARE(read16(archive, position + 32), quint32(0));
        QCOMPARE(read16(archive, position + 34), quint32(0));
        QCOMPARE(read16(archive, position + 36), quint32(0));
        QCOMPARE(read32(archive, position + 38), quint32(0));
        // The link back to the local header; a reader that opens a single file goes by this
        // number.
        QCOMPARE(qsizetype(read32(archive, position + 42)), entry.offset);
        QCOMPARE(archive.mid(position + 46, nameLength), entry.name);
        position += 46 + nameLength;
    }
    // Reaching the end record exactly proves that the directory holds no surplus records or bytes.
    QCOMPARE(position, end);
}

void TestOdtZipWriter::defaultLimitsAreTheFormat()
{
    const OdtZipWriter::Limits limits;
    // Sizes and offsets are 32-bit fields in the format, while entry count and name length are
    // 16-bit fields.
    QCOMPARE(limits.maxFileSize, quint64(0xFFFFFFFFull));
    QCOMPARE(limits.maxArchiveSize, quint64(0xFFFFFFFFull));
    QCOMPARE(limits.maxEntries, quint64(65535));
    QCOMPARE(limits.maxNameLength, quint64(65535));
    QCOMPARE(OdtZipWriter().limits().maxFileSize, limits.maxFileSize);
}

void TestOdtZipWriter::checkEntry_data()
{
    // The length is passed apart from the name, so a row can claim 65536 bytes without building
    // such a name.
    QTest::addColumn<qsizetype>("nameLength");
    QTest::addColumn<quint64>("size");
    QTest::addColumn<quint64>("existing");
    QTest::addColumn<bool>("accepted");

    // Checked against the format's own limits; nothing this large is allocated.
    QTest::newRow("small") << qsizetype(8) << quint64(39) << quint64(0) << true;
    QTest::newRow("just below 4 GiB") << qsizetype(8) << quint64(0xFFFFFFFFull) << quint64(0) << true;
    QTest::newRow("4 GiB") << qsizetype(8) << quint64(0x100000000ull) << quint64(0) << false;
    QTest::newRow("far beyond") << qsizetype(8) << quint64(0xFFFFFFFFFFFFull) << quint64(0) << false;
    // The existing column counts the entries already present: 65534 plus this one makes 65535, the
    // largest number the count field holds.
    QTest::newRow("entry 65535 fits") << qsizetype(8) << quint64(1) << quint64(65534) << true;
    QTest::newRow("entry 65536 does not") << qsizetype(8) << quint64(1) << quint64(65535) << false;
    QTest::newRow("name of 65535 bytes") << qsizetype(65535) << quint64(1) << quint64(0) << true;
    QTest::newRow("name of 65536 bytes") << qsizetype(65536) << quint64(1) << quint64(0) << false;
}

void TestOdtZipWriter::checkEntry()
{
    QFETCH(qsizetype, nameLength);
    QFETCH(quint64, size);
    QFETCH(quint64, existing);
    QFETCH(bool, accepted);

    // The check returns its error text, and an empty string means the entry is accepted.
    const QString error = OdtZipWriter::checkEntry(QStringLiteral("Pictures/image1.png"), nameLength, size, existing, OdtZipWriter::Limits());
    QCOMPARE(error.isEmpty(), accepted);
}

void TestOdtZipWriter::refusedWhenAdding()
{
    OdtZipWriter::Limits limits;
    limits.maxFileSize = 10;
    limits.maxEntries = 3;
    limits.maxNameLength = 4;

    OdtZipWriter writer;
    writer.setClock(newYearsEve);
    writer.setLimits(limits);
    // Exactly 10 bytes pass, so the size limit is inclusive. The size before compression counts,
    // as the refusal of 11 bytes below shows for a stored entry.
    writer.addFile(QStringLiteral("a"), QByteArray(10, 'x'), OdtZipWriter::Deflated);

    // Written out by hand because the exception's text is examined, which the macro used below
    // does not allow.
    try
    {
        writer.addFile(QStringLiteral("big"), QByteArray(11, 'x'), OdtZipWriter::Stored);
        QFAIL("an entry above the size limit was accepted");
    }
    catch (const OdtPackageError& error)
    {
        QVERIFY(error.message().contains(QStringLiteral("big")));
        QCOMPARE(QString::fromUtf8(error.what()), error.message());
    }

    QVERIFY_THROWS_EXCEPTION(OdtPackageError, writer.addFile(QStringLiteral("abcde"), QByteArray(), OdtZipWriter::Stored));
    // Three characters but five bytes, so the limit applies to the UTF-8 form. The literal is
    // split because the letter a is a hex digit and would otherwise join the escape before it.
    QVERIFY_THROWS_EXCEPTION(OdtPackageError, writer.addFile(QString::fromUtf8("\xC3\xBC\xC3\xBC" "a"), QByteArray(), OdtZipWriter::Stored));
    writer.addFile(QString::fromUtf8("\xC3\xBC\xC3\xBC"), QByteArray(), OdtZipWriter::Stored);   // four UTF-8 bytes
    writer.addFile(QStringLiteral("abcd"), QByteArray(), OdtZipWriter::Stored);
    // The name is short enough; what refuses this file is the limit of three entries, now reached.
    QVERIFY_THROWS_EXCEPTION(OdtPackageError, writer.addFile(QStringLiteral("e"), QByteArray(), OdtZipWriter::Stored));

    // The refused files left no trace.
    QCOMPARE(writer.entries().size(), size_t(3));
    // Size - 14 is offset 8 of the end record, the entry count. Calling finish() twice works
    // because it leaves the entries in place.
    QCOMPARE(read16(writer.finish(), writer.finish().size() - 14), quint32(3));
}

void TestOdtZipWriter::refusedArchiveSize()
{
    OdtZipWriter writer;
    writer.setClock(newYearsEve);
    writer.addFile(QStringLiteral("one"), QByteArray(100, 'x'), OdtZipWriter::Stored);
    writer.addFile(QStringLiteral("two"), QByteArray(50, 'y'), OdtZipWriter::Stored);
    const qsizetype size = writer.finish().size();
    // Each entry costs 30 bytes of local header, 46 of central record and its 3-byte name twice: 2
    // * 82 + 150 + 22 = 336.
    QCOMPARE(size, qsizetype(2 * (30 + 46 + 2 * 3) + 150 + 22));   // names appear twice

    OdtZipWriter::Limits limits;
    // A limit equal to the actual size is accepted; one byte less, further down, is refused.
    limits.maxArchiveSize = quint64(size);
    writer.setLimits(limits);
    QCOMPARE(writer.finish().size(), size);

    limits.maxArchiveSize = quint64(size - 1);
    writer.setLimits(limits);
    // The files were added before the limit was lowered, so it is finish() that enforces the
    // archive size.
    QVERIFY_THROWS_EXCEPTION(OdtPackageError, writer.finish());
}

void TestOdtZipWriter::checkArchiveDirectly()
{
    OdtZipWriter::Entry entry;
    entry.name = "Pictures/image1.png";
    entry.data = QByteArray(64, 'x');
    // All three entries share one name, and the check accepts that.
    std::vector<OdtZipWriter::Entry> entries(3, entry);

    OdtZipWriter::Limits limits;
    QVERIFY(OdtZipWriter::checkArchive(entries, limits).isEmpty());

    limits.maxEntries = 2;
    QVERIFY(!OdtZipWriter::checkArchive(entries, limits).isEmpty());

    // Starting again from the defaults leaves just one limit that can cause the refusal.
    limits = OdtZipWriter::Limits();
    limits.maxFileSize = 63;
    QVERIFY(OdtZipWriter::checkArchive(entries, limits).contains(QStringLiteral("Pictures/image1.png")));

    limits = OdtZipWriter::Limits();
    // Each entry takes 30 + 46 + 2 * 19 + 64 = 178 bytes, so the archive needs 3 * 178 + 22 = 556.
    // The limit of 555 must fail, and 556 must pass.
    limits.maxArchiveSize = 3 * (30 + 46 + 2 * 19 + 64) + 22 - 1;
    QVERIFY(!OdtZipWriter::checkArchive(entries, limits).isEmpty());
    limits.maxArchiveSize += 1;
    QVERIFY(OdtZipWriter::checkArchive(entries, limits).isEmpty());
}

void TestOdtZipWriter::refusedDate_data()
{
    QTest::addColumn<QDateTime>("time");
    // Only an invalid time is refused. Years outside the DOS range are clamped instead, see
    // clampedDateIsWritten().
    QTest::newRow("no time") << QDateTime();
}

void TestOdtZipWriter::clampedDateIsWritten_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<quint32>("dosDate");
    QTest::newRow("clock at 1970") << QDateTime(QDate(1970, 1, 1), QTime(0, 0, 0)) << quint32(0x0021);
    // The year drops to 2107 while month and day stay: 127 << 9 | 6 << 5 | 1 = 0xFEC1.
    QTest::newRow("year 2108") << QDateTime(QDate(2108, 6, 1), QTime(12, 0, 0)) << quint32(0xFEC1);
}

void TestOdtZipWriter::clampedDateIsWritten()
{
    QFETCH(QDateTime, time);
    QFETCH(quint32, dosDate);
    OdtZipWriter writer;
    writer.setClock([time]() { return time; });
    writer.addFile(QStringLiteral("mimetype"), QByteArray("x"), OdtZipWriter::Stored);
    const QByteArray archive = writer.finish();
    // The date field of the first local header (offset 12, little endian).
    QVERIFY(archive.size() > 14);
    QCOMPARE(quint32(quint8(archive.at(12))) | (quint32(quint8(archive.at(13))) << 8), dosDate);
}

void TestOdtZipWriter::refusedDate()
{
    QFETCH(QDateTime, time);
    OdtZipWriter writer;
    writer.setClock([time]() { return time; });
    writer.addFile(QStringLiteral("mimetype"), QByteArray("x"), OdtZipWriter::Stored);
    // Adding the file succeeds without a usable clock; the refusal comes from finish().
    QVERIFY_THROWS_EXCEPTION(OdtPackageError, writer.finish());
}

void TestOdtZipWriter::entryCountAtTheFormatLimit()
{
    OdtZipWriter writer;
    writer.setClock(newYearsEve);
    // Fills the archive to the largest count that a 16-bit field can express, with empty files to
    // keep it small.
    for (int i = 0; i < 65535; ++i)
    {
        writer.addFile(QString::number(i), QByteArray(), OdtZipWriter::Stored);
    }
    QVERIFY_THROWS_EXCEPTION(OdtPackageError, writer.addFile(QStringLiteral("one too many"), QByteArray(), OdtZipWriter::Stored));

    const QByteArray archive = writer.finish();
    // Both counts of the end record, at its offsets 8 and 10, must hold the full number without
    // wrapping.
    QCOMPARE(read16(archive, archive.size() - 14), quint32(65535));
    QCOMPARE(read16(archive, archive.size() - 12), quint32(65535));
}

// The tests need no event loop, so no application object is created.
QTEST_APPLESS_MAIN(TestOdtZipWriter)
#include "test_odt_zip_writer.moc"
