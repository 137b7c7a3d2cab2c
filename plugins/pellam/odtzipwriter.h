// SPDX-License-Identifier: AGPL-3.0-or-later
// A small in-memory ZIP writer, limited to what an OpenDocument package needs:
// one disk, no ZIP64, no encryption, no data descriptors, extra fields or comments.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <functional>
#include <stdexcept>
#include <vector>

namespace pdfplugin
{

// Thrown when the package cannot be expressed in the ZIP format (sizes, counts,
// name lengths or the date are out of range). what() holds the translated message
// in UTF-8; message() gives it as a QString.
class OdtPackageError : public std::runtime_error
{
public:
    explicit OdtPackageError(const QString& message);

    QString message() const { return m_message; }

private:
    QString m_message;
};

class OdtZipWriter
{
    Q_DECLARE_TR_FUNCTIONS(pdfplugin::OdtZipWriter)

public:
    enum Method
    {
        Stored = 0,     ///< ZIP compression method 0
        Deflated = 1    ///< ZIP compression method 8
    };

    struct Entry
    {
        QByteArray name;                ///< UTF-8
        QByteArray data;                ///< as stored in the archive
        quint32 crc32 = 0;              ///< of the uncompressed data
        quint32 uncompressedSize = 0;   ///< low 32 bits of the uncompressed length
        Method method = Stored;
    };

    // Largest values the archive may hold. The defaults are the limits of the
    // format without ZIP64; tests lower them to exercise the refusals cheaply.
    struct Limits
    {
        quint64 maxFileSize = 0xFFFFFFFFull;      ///< bytes of one entry (stored or uncompressed)
        quint64 maxArchiveSize = 0xFFFFFFFFull;   ///< bytes of the whole archive (bounds every offset)
        quint64 maxEntries = 0xFFFF;              ///< entries in the archive
        quint64 maxNameLength = 0xFFFF;           ///< UTF-8 bytes of one entry name
    };

    // Returns the local date and time used for every entry's time stamp.
    using Clock = std::function<QDateTime()>;

    OdtZipWriter() = default;

    // An empty clock means QDateTime::currentDateTime().
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setLimits(const Limits& limits) { m_limits = limits; }
    const Limits& limits() const { return m_limits; }

    // Appends one entry. A Deflated entry that does not shrink is stored.
    // Throws OdtPackageError when the entry cannot be expressed.
    void addFile(const QString& name, const QByteArray& data, Method method);

    // The whole archive. Throws OdtPackageError when it cannot be expressed.
    QByteArray finish() const;

    const std::vector<Entry>& entries() const { return m_entries; }

    static quint32 crc32(const QByteArray& data);

    // Raw deflate stream (no zlib or gzip wrapper), empty when compression fails.
    static QByteArray deflateRaw(const QByteArray& data);

    // MS-DOS time and date of a local date and time. False (and the outputs
    // untouched) when the year is outside 1980..2107 or the value is invalid.
    static bool toDosDateTime(const QDateTime& localTime, quint16* dosTime, quint16* dosDate);

    // Error text when one entry of that name length and size would break the
    // limits, given how many entries exist already; empty when it fits.
    static QString checkEntry(const QString& name, qsizetype nameLength, quint64 size,
                              quint64 existingEntries, const Limits& limits);

    // Error text when the finished archive would break the limits; empty when it fits.
    static QString checkArchive(const std::vector<Entry>& entries, const Limits& limits);

private:
    std::vector<Entry> m_entries;
    Limits m_limits;
    Clock m_clock;
};

}   // namespace pdfplugin
