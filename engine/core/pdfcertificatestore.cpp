// SPDX-License-Identifier: AGPL-3.0-or-later
// The user's trusted certificates, kept by the engine in a file of its own.
#include "pdfcertificatestore.h"

#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>

#include <openssl/x509.h>

#include <algorithm>
#include <memory>

namespace pdf
{

namespace
{

constexpr quint32 STORE_MAGIC = 0x54435331;  // "TCS1"
constexpr qint32 MAX_STORED_CERTIFICATES = 10000;
constexpr qint32 MAX_CERTIFICATE_SIZE = 1024 * 1024;

QString nameEntry(X509_NAME* name, int nid)
{
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0)
    {
        return QString();
    }
    ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, data);
    if (length < 0)
    {
        return QString();
    }
    const QString result = QString::fromUtf8(reinterpret_cast<const char*>(utf8), length);
    OPENSSL_free(utf8);
    return result;
}

}   // namespace

PDFCertificateInfo PDFCertificateInfo::fromDER(const QByteArray& certificateData)
{
    PDFCertificateInfo info;
    const unsigned char* data = reinterpret_cast<const unsigned char*>(certificateData.constData());
    std::unique_ptr<X509, decltype(&X509_free)> certificate(d2i_X509(nullptr, &data, certificateData.size()), &X509_free);
    if (!certificate)
    {
        return info;
    }
    info.m_certificateData = certificateData;
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    info.m_name = nameEntry(subject, NID_commonName);
    if (info.m_name.isEmpty())
    {
        info.m_name = nameEntry(subject, NID_organizationName);
    }
    return info;
}

bool PDFCertificateStore::add(PDFCertificateEntry::EntryType type, const PDFCertificateInfo& info)
{
    if (!info.isValid())
    {
        return false;
    }
    if (!contains(info))
    {
        m_certificates.append(PDFCertificateEntry{ type, info });
    }
    return true;
}

bool PDFCertificateStore::add(PDFCertificateEntry::EntryType type, const QByteArray& certificateData)
{
    return add(type, PDFCertificateInfo::fromDER(certificateData));
}

bool PDFCertificateStore::contains(const PDFCertificateInfo& info) const
{
    return std::any_of(m_certificates.cbegin(), m_certificates.cend(), [&info](const PDFCertificateEntry& entry) { return entry.info == info; });
}

QString PDFCertificateStore::getDefaultCertificateStoreFileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/TrustedCertificates.bin");
}

void PDFCertificateStore::loadDefaultUserCertificates()
{
    loadUserCertificates(getDefaultCertificateStoreFileName());
}

bool PDFCertificateStore::saveDefaultUserCertificates() const
{
    return saveUserCertificates(getDefaultCertificateStoreFileName());
}

bool PDFCertificateStore::loadUserCertificates(const QString& fileName)
{
    // System certificates come from the system each time; only user ones are replaced.
    m_certificates.removeIf([](const PDFCertificateEntry& entry) { return entry.type == PDFCertificateEntry::EntryType::User; });

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
    {
        return false;
    }
    QDataStream stream(&file);
    stream.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    qint32 count = 0;
    stream >> magic >> count;
    if (stream.status() != QDataStream::Ok || magic != STORE_MAGIC || count < 0 || count > MAX_STORED_CERTIFICATES)
    {
        return false;
    }
    CertificateEntries loaded;
    for (qint32 i = 0; i < count; ++i)
    {
        qint32 size = 0;
        stream >> size;
        if (stream.status() != QDataStream::Ok || size <= 0 || size > MAX_CERTIFICATE_SIZE)
        {
            return false;
        }
        QByteArray data(size, Qt::Uninitialized);
        if (stream.readRawData(data.data(), size) != size)
        {
            return false;
        }
        const PDFCertificateInfo info = PDFCertificateInfo::fromDER(data);
        if (info.isValid())
        {
            loaded.append(PDFCertificateEntry{ PDFCertificateEntry::EntryType::User, info });
        }
    }
    for (const PDFCertificateEntry& entry : loaded)
    {
        add(entry.type, entry.info);
    }
    return true;
}

bool PDFCertificateStore::saveUserCertificates(const QString& fileName) const
{
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
    {
        return false;
    }
    QDataStream stream(&file);
    stream.setVersion(QDataStream::Qt_6_0);
    qint32 count = 0;
    for (const PDFCertificateEntry& entry : m_certificates)
    {
        count += entry.type == PDFCertificateEntry::EntryType::User ? 1 : 0;
    }
    stream << STORE_MAGIC << count;
    for (const PDFCertificateEntry& entry : m_certificates)
    {
        if (entry.type == PDFCertificateEntry::EntryType::User)
        {
            const QByteArray& data = entry.info.getCertificateData();
            stream << qint32(data.size());
            stream.writeRawData(data.constData(), data.size());
        }
    }
    return stream.status() == QDataStream::Ok && file.commit();
}

}   // namespace pdf
