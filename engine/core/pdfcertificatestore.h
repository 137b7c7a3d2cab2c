// SPDX-License-Identifier: AGPL-3.0-or-later
// The user's trusted certificates, kept by the engine in a file of its own.
#pragma once

#include "pdfglobal.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>

#include <array>

namespace pdf
{

// A certificate as DER bytes with the name shown for it.
class VANTORCORE_EXPORT PDFCertificateInfo
{
public:
    PDFCertificateInfo() = default;

    // Subject attributes, in this order; CommonName is the name a certificate is shown by.
    enum NameEntry
    {
        CountryName,
        OrganizationName,
        OrganizationalUnitName,
        DistinguishedName,
        StateOrProvinceName,
        CommonName,
        SerialNumber,
        LocalityName,
        Title,
        Surname,
        GivenName,
        Initials,
        Pseudonym,
        GenerationalQualifier,
        Email,
        NameEnd
    };

    enum PublicKey
    {
        KeyRSA = 0,
        KeyDSA = 1,
        KeyEC = 2,
        KeyDH = 3,
        KeyUnknown = 4
    };

    // X.509 key usage bits as OpenSSL numbers them, with time stamping from
    // the extended key usage folded in.
    enum KeyUsageFlag : uint32_t
    {
        KeyUsageNone = 0x00000000,
        KeyUsageEncipherOnly = 0x00000001,
        KeyUsageCrlSign = 0x00000002,
        KeyUsageCertSign = 0x00000004,
        KeyUsageKeyAgreement = 0x00000008,
        KeyUsageDataEncipherment = 0x00000010,
        KeyUsageKeyEncipherment = 0x00000020,
        KeyUsageNonRepudiation = 0x00000040,
        KeyUsageDigitalSignature = 0x00000080,
        KeyUsageDecipherOnly = 0x00008000,
        KeyUsageExtended_TimeStamp = 0x00400000,
    };

    // Reads the subject's common name (or the whole subject) from DER bytes;
    // an empty info when the bytes are no X.509 certificate.
    static PDFCertificateInfo fromDER(const QByteArray& certificateData);

    bool isValid() const { return !m_certificateData.isEmpty(); }
    const QByteArray& getCertificateData() const { return m_certificateData; }
    const QString& getName() const { return m_name; }

    const QString& getNameEntry(NameEntry entry) const { return m_nameEntries.at(entry); }
    void setNameEntry(NameEntry entry, QString value) { m_nameEntries.at(entry) = std::move(value); }
    PublicKey getPublicKey() const { return m_publicKey; }
    int getKeySize() const { return m_keySize; }
    QDateTime getNotValidBefore() const { return m_notValidBefore; }
    QDateTime getNotValidAfter() const { return m_notValidAfter; }
    uint32_t getKeyUsage() const { return m_keyUsage; }

    bool operator==(const PDFCertificateInfo& other) const { return m_certificateData == other.m_certificateData; }

private:
    QByteArray m_certificateData;
    QString m_name;
    std::array<QString, NameEnd> m_nameEntries;
    PublicKey m_publicKey = KeyUnknown;
    int m_keySize = 0;
    QDateTime m_notValidBefore;
    QDateTime m_notValidAfter;
    uint32_t m_keyUsage = KeyUsageNone;
};

struct PDFCertificateEntry
{
    enum class EntryType : int
    {
        User = 0,    // added by the user; stored with the user's certificates
        System = 1,  // from the system's trust store; never stored
    };

    EntryType type = EntryType::User;
    PDFCertificateInfo info;
    // The PKCS#12 file with the private key, for the user's own certificates
    // (PDFCertificateManager); empty for trusted ones.
    QString pkcs12FileName;

    bool operator==(const PDFCertificateEntry&) const = default;
};

class VANTORCORE_EXPORT PDFCertificateStore
{
public:
    using CertificateEntries = QList<PDFCertificateEntry>;

    // Adds a certificate unless it is there already; false for invalid data.
    bool add(PDFCertificateEntry::EntryType type, const PDFCertificateInfo& info);
    bool add(PDFCertificateEntry::EntryType type, const QByteArray& certificateData);
    bool contains(const PDFCertificateInfo& info) const;

    const CertificateEntries& getCertificates() const { return m_certificates; }
    void setCertificates(CertificateEntries certificates) { m_certificates = std::move(certificates); }

    // The user's certificates in the engine's own file; a missing or damaged
    // file gives an empty list, a failed save leaves the old file intact.
    void loadDefaultUserCertificates();
    bool saveDefaultUserCertificates() const;

    bool loadUserCertificates(const QString& fileName);
    bool saveUserCertificates(const QString& fileName) const;
    static QString getDefaultCertificateStoreFileName();

    bool operator==(const PDFCertificateStore&) const = default;

private:
    CertificateEntries m_certificates;
};

}   // namespace pdf
