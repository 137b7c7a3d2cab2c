// SPDX-License-Identifier: AGPL-3.0-or-later
// The user's trusted certificates, kept by the engine in a file of its own.
#include "pdfcertificatestore.h"

#include "private/pdfopenssl_p.h"

#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <memory>

namespace pdf
{

namespace
{

// Parses DER certificates into displayable details and keeps a list of them that can be saved to
// and loaded from a file. Entries join the list through add, which refuses invalid certificates
// and ignores ones already present. The file holds a magic number and a count, then the size and
// raw DER bytes of each certificate; details are parsed again on loading. Only entries of the User
// type are written or replaced, so other entries in the list survive a load.
constexpr quint32 STORE_MAGIC = 0x54435331;  // "TCS1"
constexpr qint32 MAX_STORED_CERTIFICATES = 10000;
// Checked on loading before the buffer is allocated, so a damaged size field cannot request a huge
// block.
constexpr qint32 MAX_CERTIFICATE_SIZE = 1024 * 1024;

// Searching from -1 starts at the beginning of the name, so the first of several entries of the
// same kind is used. A missing entry and one that cannot be converted to UTF-8 both give an empty
// string.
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

// The Edwards curve keys count as EC. A null key, as from a certificate whose key cannot be
// decoded, falls through to KeyUnknown.
PDFCertificateInfo::PublicKey publicKeyType(EVP_PKEY* key)
{
    switch (key ? EVP_PKEY_get_base_id(key) : EVP_PKEY_NONE)
    {
        case EVP_PKEY_RSA:
        case EVP_PKEY_RSA_PSS:
            return PDFCertificateInfo::KeyRSA;
        case EVP_PKEY_DSA:
            return PDFCertificateInfo::KeyDSA;
        case EVP_PKEY_EC:
        case EVP_PKEY_ED25519:
        case EVP_PKEY_ED448:
            return PDFCertificateInfo::KeyEC;
        case EVP_PKEY_DH:
        case EVP_PKEY_DHX:
            return PDFCertificateInfo::KeyDH;
        default:
            break;
    }
    return PDFCertificateInfo::KeyUnknown;
}

}   // namespace

// Data that does not parse returns the default-constructed info, with no certificate data set;
// callers test isValid instead of getting an error.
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
        // Certificates without a common name, as some authorities have, are shown by their
        // organization.
        info.m_name = nameEntry(subject, NID_organizationName);
    }

    // The position in this array is the index into m_nameEntries, so its order must follow the
    // enumeration that ends in NameEnd. A value added there needs its NID at the same place here;
    // a missing one would silently become 0.
    static constexpr std::array<int, NameEnd> nids = { NID_countryName, NID_organizationName, NID_organizationalUnitName, NID_name,
                                                       NID_stateOrProvinceName, NID_commonName, NID_serialNumber, NID_localityName,
                                                       NID_title, NID_surname, NID_givenName, NID_initials, NID_pseudonym,
                                                       NID_generationQualifier, NID_pkcs9_emailAddress };
    for (int entry = 0; entry < NameEnd; ++entry)
    {
        info.m_nameEntries[entry] = nameEntry(subject, nids[entry]);
    }

    // The get0 call lends the key, which still belongs to the certificate and must not be freed.
    EVP_PKEY* key = X509_get0_pubkey(certificate.get());
    info.m_publicKey = publicKeyType(key);
    info.m_keySize = key ? EVP_PKEY_get_bits(key) : 0;
    info.m_notValidBefore = asn1TimeToDateTime(X509_get0_notBefore(certificate.get()));
    info.m_notValidAfter = asn1TimeToDateTime(X509_get0_notAfter(certificate.get()));

    // Without the extension every usage is allowed; show none rather than all.
    const uint32_t keyUsage = X509_get_key_usage(certificate.get());
    // OpenSSL reports a missing extension as UINT32_MAX. Otherwise the low 16 bits are taken over
    // as they are: digital signature (0x80) with key encipherment (0x20) gives 0xA0.
    info.m_keyUsage = keyUsage == UINT32_MAX ? KeyUsageNone : (keyUsage & 0xFFFF);
    const uint32_t extendedKeyUsage = X509_get_extended_key_usage(certificate.get());
    // The first test is needed because UINT32_MAX, the value for a missing extension, has the time
    // stamp bit set too.
    if (extendedKeyUsage != UINT32_MAX && (extendedKeyUsage & XKU_TIMESTAMP))
    {
        info.m_keyUsage |= KeyUsageExtended_TimeStamp;
    }
    return info;
}

// True means that the certificate is in the store afterwards, not that it was added now. One
// already present keeps its entry and type, even if another type is asked for.
bool PDFCertificateStore::add(PDFCertificateEntry::EntryType type, const PDFCertificateInfo& info)
{
    if (!info.isValid())
    {
        return false;
    }
    if (!contains(info))
    {
        m_certificates.append(PDFCertificateEntry{ type, info, QString() });
    }
    return true;
}

bool PDFCertificateStore::add(PDFCertificateEntry::EntryType type, const QByteArray& certificateData)
{
    return add(type, PDFCertificateInfo::fromDER(certificateData));
}

// Compares the certificate only, so an entry of any type counts as a match.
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

// User entries are removed before the file is opened, so after a false return the store holds
// none. New entries are gathered in a separate list and added only once the whole file has been
// read, so a truncated file adds nothing.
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
    // The stream version is fixed, and must equal the one in saveUserCertificates, so that the
    // format does not change with the Qt release.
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
        // A certificate that no longer parses is skipped, while a bad size or missing bytes reject
        // the whole file, since the start of the next record would be unknown.
        if (info.isValid())
        {
            loaded.append(PDFCertificateEntry{ PDFCertificateEntry::EntryType::User, info, QString() });
        }
    }
    for (const PDFCertificateEntry& entry : loaded)
    {
        // Going through add drops repeats within the file and certificates already present under
        // another type.
        add(entry.type, entry.info);
    }
    return true;
}

bool PDFCertificateStore::saveUserCertificates(const QString& fileName) const
{
    // QSaveFile does not create folders, and on the first save the application's data folder may
    // not exist yet.
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
    {
        return false;
    }
    QDataStream stream(&file);
    stream.setVersion(QDataStream::Qt_6_0);
    // The count precedes the records, so it is worked out in a pass of its own and must use the
    // same type test as the writing loop. With three entries, two of them User, it is 2.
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
            // Raw writing adds no length of its own, which is why the size goes first. One
            // certificate of 1000 bytes makes a file of 4 + 4 + 4 + 1000 = 1012 bytes.
            stream.writeRawData(data.constData(), data.size());
        }
    }
    // After a stream error commit is not reached, and QSaveFile discards the temporary file,
    // leaving the previous store in place.
    return stream.status() == QDataStream::Ok && file.commit();
}

}   // namespace pdf
