// SPDX-License-Identifier: AGPL-3.0-or-later
// A small in-memory ZIP writer, limited to what an OpenDocument package needs.
#include "odtzipwriter.h"

#include <algorithm>
#include <zlib.h>

#include <limits>

namespace pdfplugin
{

namespace
{

// Builds a ZIP archive in memory. Each addFile call checks one file against the limits, computes
// its checksum, compresses it if asked and stores the result in the entry list; finish checks the
// list as a whole and writes it out in the order of the calls. OpenDocument expects the mimetype
// file first and uncompressed, so callers must add it first as Stored. Failures that make the
// package impossible are thrown as OdtPackageError, while a failed compression only leaves the
// file stored.
constexpr quint32 LocalHeaderSignature = 0x04034B50;
constexpr quint32 CentralHeaderSignature = 0x02014B50;
constexpr quint32 EndRecordSignature = 0x06054B50;
constexpr quint16 VersionNeeded = 20;
constexpr quint16 VersionMadeBy = 20;
// The fixed part of each record, without names or data. These must match the fields finish
// appends, since both size sums rely on them: the local header is 4 + 5 * 2 + 3 * 4 + 2 * 2 = 30
// bytes.
constexpr qsizetype LocalHeaderSize = 30;
constexpr qsizetype CentralHeaderSize = 46;
constexpr qsizetype EndRecordSize = 22;
constexpr qsizetype CrcPieceSize = 1073741824;   // keeps each zlib call within 32-bit counts

// ZIP numbers are little-endian on every platform, so bytes are split off by shifting: 0x04034B50
// passed through append32 becomes 50 4B 03 04. Bits above the lowest 16 are dropped here.
void append16(QByteArray& out, quint32 value)
{
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

void append32(QByteArray& out, quint32 value)
{
    append16(out, value & 0xFFFF);
    append16(out, (value >> 16) & 0xFFFF);
}

quint16 zipMethod(OdtZipWriter::Method method)
{
    return method == OdtZipWriter::Deflated ? 8 : 0;
}

}   // namespace

// The text is held twice: as UTF-8 for what() and as the original QString, which needs no decoding
// for display.
OdtPackageError::OdtPackageError(const QString& message) :
    std::runtime_error(message.toUtf8().toStdString()),
    m_message(message)
{
}

// Feeds the running checksum back into zlib piece by piece, so 2.5 GiB takes three calls of 1, 1
// and 0.5 GiB with the same result as one pass. Empty data skips the loop and gives 0.
quint32 OdtZipWriter::crc32(const QByteArray& data)
{
    uLong crc = ::crc32(0L, Z_NULL, 0);
    const Bytef* bytes = reinterpret_cast<const Bytef*>(data.constData());
    qsizetype remaining = data.size();
    while (remaining > 0)
    {
        const qsizetype piece = qMin(remaining, CrcPieceSize);
        crc = ::crc32(crc, bytes, uInt(piece));
        bytes += piece;
        remaining -= piece;
    }
    return quint32(crc);
}

// An empty result means failure, never an empty file: even empty input deflates to a few bytes.
QByteArray OdtZipWriter::deflateRaw(const QByteArray& data)
{
    // zlib counts in 32 bits; a larger input would be cut silently.
    if (quint64(data.size()) > std::numeric_limits<uInt>::max())
    {
        return QByteArray();
    }

    // Negative window bits select raw deflate data without the zlib header and trailer, as ZIP
    // requires; the checksum is kept in the ZIP headers instead.
    z_stream stream = {};
    if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    {
        return QByteArray();
    }

    // With an output buffer of this size, a single deflate call with Z_FINISH can complete, so no
    // loop is needed.
    const uLong bound = deflateBound(&stream, uLong(data.size()));
    if (bound > std::numeric_limits<uInt>::max())
    {
        deflateEnd(&stream);
        return QByteArray();
    }

    QByteArray output(qsizetype(bound), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = uInt(output.size());

    const int result = deflate(&stream, Z_FINISH);
    const uLong produced = stream.total_out;
    deflateEnd(&stream);

    if (result != Z_STREAM_END)
    {
        return QByteArray();
    }
    output.truncate(qsizetype(produced));
    return output;
}

// Packs the time with two-second steps: 13:45:31 gives 13 * 2048 + 45 * 32 + 15 = 28079. For 5
// March 2024 the date is 44 * 512 + 3 * 32 + 5 = 22629. An invalid time leaves both outputs
// untouched.
bool OdtZipWriter::toDosDateTime(const QDateTime& localTime, quint16* dosTime, quint16* dosDate)
{
    if (!localTime.isValid())
    {
        return false;
    }

    const QDate date = localTime.date();
    const QTime time = localTime.time();
    // Seven bits of year count from 1980: earlier years count as 1980 and later
    // ones as 2107, so a badly set clock still gives a readable package.
    const int year = std::clamp(date.year(), 1980, 2107);

    *dosTime = quint16(time.hour() * 2048 + time.minute() * 32 + time.second() / 2);
    *dosDate = quint16((year - 1980) * 512 + date.month() * 32 + date.day());
    return true;
}

// Returns an empty string when the entry fits. nameLength is the UTF-8 byte count, which can
// exceed the character count of name.
QString OdtZipWriter::checkEntry(const QString& name, qsizetype nameLength, quint64 size,
                                 quint64 existingEntries, const Limits& limits)
{
    // Counts the entries before the new one, hence >= here but > in checkArchive.
    if (existingEntries >= limits.maxEntries)
    {
        return tr("The ODT package cannot hold more than %1 files.").arg(limits.maxEntries);
    }
    if (quint64(nameLength) > limits.maxNameLength)
    {
        return tr("The file name '%1' is too long for the ODT package.").arg(name);
    }
    if (size > limits.maxFileSize)
    {
        return tr("The file '%1' is too large for the ODT package (4 GiB or more).").arg(name);
    }
    return QString();
}

QString OdtZipWriter::checkArchive(const std::vector<Entry>& entries, const Limits& limits)
{
    if (quint64(entries.size()) > limits.maxEntries)
    {
        return tr("The ODT package cannot hold more than %1 files.").arg(limits.maxEntries);
    }

    // The name counts twice, in the local and the central header: one file with an 8-byte name and
    // 39 data bytes gives 22 + 76 + 16 + 39 = 153.
    quint64 total = EndRecordSize;
    for (const Entry& entry : entries)
    {
        if (quint64(entry.name.size()) > limits.maxNameLength)
        {
            return tr("The file name '%1' is too long for the ODT package.").arg(QString::fromUtf8(entry.name));
        }
        if (quint64(entry.data.size()) > limits.maxFileSize)
        {
            return tr("The file '%1' is too large for the ODT package (4 GiB or more).").arg(QString::fromUtf8(entry.name));
        }
        total += quint64(LocalHeaderSize + CentralHeaderSize) + 2 * quint64(entry.name.size()) + quint64(entry.data.size());
    }

    // Every offset and the central directory's size lie below the total.
    if (total > limits.maxArchiveSize)
    {
        return tr("The ODT package would be too large (4 GiB or more).");
    }
    return QString();
}

void OdtZipWriter::addFile(const QString& name, const QByteArray& data, Method method)
{
    Entry entry;
    entry.name = name.toUtf8();

    const QString error = checkEntry(name, entry.name.size(), quint64(data.size()), quint64(m_entries.size()), m_limits);
    if (!error.isEmpty())
    {
        throw OdtPackageError(error);
    }

    // Checksum and uncompressed size describe the original bytes, even when the deflated ones are
    // stored below.
    entry.crc32 = crc32(data);
    entry.uncompressedSize = quint32(quint64(data.size()) & 0xFFFFFFFFull);
    entry.method = Stored;
    entry.data = data;

    if (method == Deflated)
    {
        QByteArray compressed = deflateRaw(data);
        // Keeps the deflated form only if it is really smaller, which also covers failure and
        // empty input.
        if (!compressed.isEmpty() && compressed.size() < data.size())
        {
            entry.data = std::move(compressed);
            entry.method = Deflated;
        }
    }

    m_entries.push_back(std::move(entry));
}

QByteArray OdtZipWriter::finish() const
{
    // Must come before any writing: the casts to 16 and 32 bits below lose nothing only while the
    // limits fit those widths.
    const QString error = checkArchive(m_entries, m_limits);
    if (!error.isEmpty())
    {
        throw OdtPackageError(error);
    }

    // Read once, so all entries carry the same time stamp.
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
    quint16 dosTime = 0;
    quint16 dosDate = 0;
    if (!toDosDateTime(now, &dosTime, &dosDate))
    {
        throw OdtPackageError(tr("The ODT package cannot be dated: the system clock gives no valid time."));
    }

    QByteArray archive;
    QByteArray central;
    qsizetype archiveSize = EndRecordSize;
    qsizetype centralSize = 0;
    for (const Entry& entry : m_entries)
    {
        archiveSize += LocalHeaderSize + CentralHeaderSize + 2 * entry.name.size() + entry.data.size();
        centralSize += CentralHeaderSize + entry.name.size();
    }
    archive.reserve(archiveSize);
    central.reserve(centralSize);

    for (const Entry& entry : m_entries)
    {
        // Taken before the local header is appended, because the central record must point at that
        // header's first byte.
        const quint32 offset = quint32(archive.size());
        const quint32 storedSize = quint32(entry.data.size());
        const quint16 nameLength = quint16(entry.name.size());

        append32(archive, LocalHeaderSignature);
        append16(archive, VersionNeeded);
        append16(archive, 0);
        append16(archive, zipMethod(entry.method));
        append16(archive, dosTime);
        append16(archive, dosDate);
        append32(archive, entry.crc32);
        append32(archive, storedSize);
        append32(archive, entry.uncompressedSize);
        append16(archive, nameLength);
        append16(archive, 0);
        archive.append(entry.name);
        archive.append(entry.data);

        append32(central, CentralHeaderSignature);
        append16(central, VersionMadeBy);
        append16(central, VersionNeeded);
        append16(central, 0);
        append16(central, zipMethod(entry.method));
        append16(central, dosTime);
        append16(central, dosDate);
        append32(central, entry.crc32);
        append32(central, storedSize);
        append32(central, entry.uncompressedSize);
        append16(central, nameLength);
        append16(central, 0);   // extra field length
        append16(central, 0);   // comment length
        append16(central, 0);   // disk number start
        append16(central, 0);   // internal attributes
        append32(central, 0);   // external attributes
        append32(central, offset);
        central.append(entry.name);
    }

    const quint32 centralOffset = quint32(archive.size());
    archive.append(central);

    append32(archive, EndRecordSignature);
    append16(archive, 0);
    append16(archive, 0);
    append16(archive, quint16(m_entries.size()));
    // The count appears twice, for this disk and for the whole archive, which are the same in a
    // single-disk archive.
    append16(archive, quint16(m_entries.size()));
    append32(archive, quint32(central.size()));
    append32(archive, centralOffset);
    append16(archive, 0);
    return archive;
}

}   // namespace pdfplugin
