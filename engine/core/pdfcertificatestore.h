// SPDX-License-Identifier: AGPL-3.0-or-later
// The user's trusted certificates, kept by the engine in a file of its own.
#pragma once

#include "pdfglobal.h"

#include <QtCore/QList>

namespace pdf
{

// A certificate as DER bytes with the name shown for it.
class VANTORCORE_EXPORT PDFCertificateInfo
{
public:
    PDFCertificateInfo() = default;

    // Reads the subject's common name (or the whole subject) from DER bytes;
    // an empty info when the bytes are no X.509 certificate.
    static PDFCertificateInfo fromDER(const QByteArray& certificateData);

    bool isValid() const { return !m_certificateData.isEmpty(); }
    const QByteArray& getCertificateData() const { return m_certificateData; }
    const QString& getName() const { return m_name; }

    bool operator==(const PDFCertificateInfo& other) const { return m_certificateData == other.m_certificateData; }

private:
    QByteArray m_certificateData;
    QString m_name;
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
