// SPDX-License-Identifier: AGPL-3.0-or-later
// Lists the user's PKCS#12 files and the certificates they belong to.
#include "pdfcertificatemanager.h"
#include "pdfcertificatefile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

namespace pdf
{

namespace
{

// Builds the list of the user's own certificates from the PKCS#12 files in one folder, without
// asking for a password. For each file it first looks for a certificate in the unencrypted parts,
// then in a certificate file of the same base name beside it, and leaves the file out if neither
// gives one. The folder is read anew on each call, so nothing is cached.
constexpr qint64 MAX_FILE_SIZE = 16 * 1024 * 1024;

// The first certificate of the unencrypted parts of PKCS#12 data; the
// encrypted parts need the password and are skipped.
PDFCertificateInfo readPlainCertificate(const QByteArray& data)
{
    PDFCertificateInfo result;
    const unsigned char* pointer = reinterpret_cast<const unsigned char*>(data.constData());
    PKCS12* p12 = d2i_PKCS12(nullptr, &pointer, long(data.size()));
    STACK_OF(PKCS7)* safes = p12 ? PKCS12_unpack_authsafes(p12) : nullptr;
    for (int i = 0; safes && !result.isValid() && i < sk_PKCS7_num(safes); ++i)
    {
        PKCS7* safe = sk_PKCS7_value(safes, i);
        // Only parts of the plain data type can be unpacked without a password; encrypted parts
        // have another type.
        if (OBJ_obj2nid(safe->type) != NID_pkcs7_data)
            continue;
        STACK_OF(PKCS12_SAFEBAG)* bags = PKCS12_unpack_p7data(safe);
        for (int j = 0; bags && !result.isValid() && j < sk_PKCS12_SAFEBAG_num(bags); ++j)
        {
            const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, j);
            // The bags of one part may also hold keys or other objects, which are passed over.
            if (PKCS12_SAFEBAG_get_nid(bag) != NID_certBag)
                continue;
            // get1 hands over a reference of our own, so the certificate is freed here as well as
            // the bags below.
            X509* certificate = PKCS12_SAFEBAG_get1_cert(bag);
            unsigned char* der = nullptr;
            const int length = certificate ? i2d_X509(certificate, &der) : 0;
            if (length > 0)
                result = PDFCertificateInfo::fromDER(QByteArray(reinterpret_cast<const char*>(der), length));
            OPENSSL_free(der);
            X509_free(certificate);
        }
        sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    }
    sk_PKCS7_pop_free(safes, PKCS7_free);
    PKCS12_free(p12);
    ERR_clear_error();
    return result;
}

// Only the last suffix is replaced: "sign.2.p12" looks for "sign.2.pem", then .crt, .cer and .der.
// The first file that yields a certificate wins, and of several certificates in it the first is
// taken, so the holder's must come before its issuers'.
PDFCertificateInfo readCompanionCertificate(const QFileInfo& pkcs12File)
{
    for (const char* suffix : { ".pem", ".crt", ".cer", ".der" })
    {
        const QString fileName = pkcs12File.path() + QLatin1Char('/') + pkcs12File.completeBaseName() + QLatin1String(suffix);
        if (!QFileInfo::exists(fileName))
            continue;
        // With an empty callback, a companion that turns out to be a protected PKCS#12 file comes
        // back as cancelled without certificates, and the next suffix is tried.
        const PDFCertificateFile::ReadResult read = PDFCertificateFile::readFile(fileName, PDFCertificateFile::PasswordCallback());
        if (!read.certificates.isEmpty())
            return read.certificates.front();
    }
    return PDFCertificateInfo();
}

}   // namespace

QString PDFCertificateManager::getCertificateDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/certificates");
}

std::vector<PDFCertificateEntry> PDFCertificateManager::getCertificates(PDFCertificateUsageFilter filter)
{
    Q_UNUSED(filter);
    std::vector<PDFCertificateEntry> result;
    const QDir directory(getCertificateDirectory());
    // A missing folder gives an empty list, and so an empty result.
    const QFileInfoList files = directory.entryInfoList({ QStringLiteral("*.p12"), QStringLiteral("*.pfx") }, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& file : files)
    {
        QFile input(file.absoluteFilePath());
        if (file.size() > MAX_FILE_SIZE || !input.open(QIODevice::ReadOnly))
            continue;
        PDFCertificateInfo info = readPlainCertificate(input.readAll());
        if (!info.isValid())
            info = readCompanionCertificate(file);
        if (!info.isValid())
            continue;
        PDFCertificateEntry entry;
        entry.type = PDFCertificateEntry::EntryType::User;
        entry.info = std::move(info);
        // The path is that of the PKCS#12 file even when the certificate came from its companion.
        entry.pkcs12FileName = file.absoluteFilePath();
        result.push_back(std::move(entry));
    }
    return result;
}

}   // namespace pdf
