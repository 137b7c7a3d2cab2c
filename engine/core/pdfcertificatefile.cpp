// SPDX-License-Identifier: AGPL-3.0-or-later
// Reading certificates from PEM, DER and PKCS#12 files, and writing them as PEM or DER.
#include "pdfcertificatefile.h"
#include "private/pdfopenssl_p.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QSaveFile>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>

namespace pdf
{

namespace
{

// Turns file bytes into a list of certificates, and one certificate back into a file. Reading
// tries the formats in turn: text with a PEM marker, then a single DER certificate, then a PKCS#12
// container, which may need a password from the caller's callback. Certificates from PEM and
// PKCS#12 pass through one helper that re-encodes them as DER and drops repeats. Errors come back
// as translated text in the result, while a cancelled password question sets a flag and leaves the
// text empty. No state is kept between calls.
QString tr(const char* text)
{
    // The context is spelled out because a free function has no class to take it from.
    return QCoreApplication::translate("pdf::PDFCertificateFile", text);
}

// Certificate files are small; anything larger is not one.
constexpr qint64 MAX_FILE_SIZE = 16 * 1024 * 1024;
// Wrong PKCS#12 passwords accepted before giving up.
constexpr int MAX_PASSWORD_ATTEMPTS = 10;

using BioPointer = std::unique_ptr<BIO, decltype(&BIO_free)>;
using X509Pointer = std::unique_ptr<X509, decltype(&X509_free)>;

// Given a null buffer, i2d_X509 allocates the memory itself, so the bytes are copied and the
// buffer is released with OPENSSL_free. A failed encoding gives an empty array, which append then
// drops as an invalid certificate.
QByteArray toDER(X509* certificate)
{
    unsigned char* buffer = nullptr;
    const int length = i2d_X509(certificate, &buffer);
    if (length <= 0)
    {
        return QByteArray();
    }
    QByteArray result(reinterpret_cast<const char*>(buffer), length);
    OPENSSL_free(buffer);
    return result;
}

// Keeps the order of first appearance. A PKCS#12 file that stores its own certificate again among
// the authorities therefore yields it once, at the front.
void append(QList<PDFCertificateInfo>& list, X509* certificate)
{
    const PDFCertificateInfo info = PDFCertificateInfo::fromDER(toDER(certificate));
    if (info.isValid() && !list.contains(info))
    {
        list.append(info);
    }
}

QString notACertificate()
{
    return tr("The file holds no certificate. Certificates are read from PEM, DER and PKCS#12 files.");
}

void readPEM(const QByteArray& data, PDFCertificateFile::ReadResult& result)
{
    // The BIO reads straight from the array without copying it, so the data must stay alive and
    // unchanged until the loop ends.
    BioPointer bio(BIO_new_mem_buf(data.constData(), int(data.size())), &BIO_free);
    while (bio)
    {
        X509Pointer certificate(PEM_read_bio_X509_AUX(bio.get(), nullptr, nullptr, nullptr), &X509_free);
        // The end of the data and a damaged block both end the loop here; certificates read before
        // that point are kept. Reaching the end also leaves an error in OpenSSL's queue, which is
        // why it is cleared below.
        if (!certificate)
        {
            break;
        }
        append(result.certificates, certificate.get());
    }
    ERR_clear_error();
}

void readPKCS12(PKCS12* p12, const PDFCertificateFile::PasswordCallback& passwordCallback, PDFCertificateFile::ReadResult& result)
{
    QByteArray password;
    switch (unlockPKCS12(p12, passwordCallback, &password))
    {
        case PKCS12Unlock::Unlocked:
            break;
        case PKCS12Unlock::Cancelled:
            result.cancelled = true;
            return;
        case PKCS12Unlock::WrongPassword:
            result.errorMessage = tr("The password of the PKCS#12 file is wrong.");
            return;
    }

    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* authorities = nullptr;
    // An empty password is passed as "", for which PKCS12_parse itself tries both the absent and
    // the empty form, matching the two checks in unlockPKCS12.
    const int parsed = PKCS12_parse(p12, password.isEmpty() ? "" : password.constData(), &key, &certificate, &authorities);
    wipePassword(password);
    // Only certificates are trusted; the private key is never kept.
    EVP_PKEY_free(key);
    if (parsed == 1)
    {
        if (certificate)
        {
            append(result.certificates, certificate);
        }
        for (int i = 0; authorities && i < sk_X509_num(authorities); ++i)
        {
            append(result.certificates, sk_X509_value(authorities, i));
        }
    }
    X509_free(certificate);
    // Frees the stack together with its certificates. That is possible because append has stored
    // DER copies, not the X509 objects; after a failed parse the pointers are null and both calls
    // do nothing.
    sk_X509_pop_free(authorities, X509_free);
    ERR_clear_error();
    if (result.certificates.isEmpty())
    {
        result.errorMessage = parsed == 1 ? tr("The PKCS#12 file holds no certificate.") : tr("The PKCS#12 file is damaged.");
    }
}

}   // namespace

// Finds the password by checking it against the file's MAC, without decrypting anything. An absent
// and an empty password are tried first, since PKCS#12 derives different keys from them, and only
// then is the callback asked, up to ten times. On Unlocked the password is left in *password,
// empty if none was needed, and the caller has to wipe it.
PKCS12Unlock unlockPKCS12(PKCS12* p12, const std::function<QString(bool*)>& passwordCallback, QByteArray* password)
{
    password->clear();
    // Without a MAC nothing tells a password; the file is taken as unprotected.
    bool passwordFound = !PKCS12_mac_present(p12) || PKCS12_verify_mac(p12, nullptr, 0) == 1 || PKCS12_verify_mac(p12, "", 0) == 1;
    for (int attempt = 0; !passwordFound && attempt < MAX_PASSWORD_ATTEMPTS; ++attempt)
    {
        bool ok = false;
        // A missing callback leaves ok false, so a protected file ends as Cancelled instead of
        // failing with a wrong password.
        QString text = passwordCallback ? passwordCallback(&ok) : QString();
        if (!ok)
        {
            ERR_clear_error();
            return PKCS12Unlock::Cancelled;
        }
        *password = text.toUtf8();
        text.fill(QChar(0));
        passwordFound = PKCS12_verify_mac(p12, password->constData(), int(password->size())) == 1;
        if (!passwordFound)
        {
            wipePassword(*password);
        }
    }
    ERR_clear_error();
    return passwordFound ? PKCS12Unlock::Unlocked : PKCS12Unlock::WrongPassword;
}

PDFCertificateFile::ReadResult PDFCertificateFile::read(const QByteArray& data, const PasswordCallback& passwordCallback)
{
    ReadResult result;
    // The upper limit also keeps the later casts of the size to int and long in range.
    if (data.isEmpty() || data.size() > MAX_FILE_SIZE)
    {
        result.errorMessage = notACertificate();
        return result;
    }

    if (data.contains("-----BEGIN"))
    {
        readPEM(data, result);
    }
    else if (const PDFCertificateInfo info = PDFCertificateInfo::fromDER(data); info.isValid())
    {
        result.certificates.append(info);
    }
    else
    {
        // d2i_PKCS12 moves the pointer it is given, so it gets a separate variable.
        const unsigned char* pointer = reinterpret_cast<const unsigned char*>(data.constData());
        std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(d2i_PKCS12(nullptr, &pointer, long(data.size())), &PKCS12_free);
        ERR_clear_error();
        if (p12)
        {
            readPKCS12(p12.get(), passwordCallback, result);
            // Returns at once because readPKCS12 has set its own outcome; going on would put the
            // general message over a cancelled or damaged result.
            return result;
        }
    }

    if (result.certificates.isEmpty())
    {
        result.errorMessage = notACertificate();
    }
    return result;
}

PDFCertificateFile::ReadResult PDFCertificateFile::readFile(const QString& fileName, const PasswordCallback& passwordCallback)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
    {
        ReadResult result;
        result.errorMessage = tr("The file '%1' cannot be read: %2").arg(fileName, file.errorString());
        return result;
    }
    // Checked before readAll so that a huge file is not loaded into memory just to be refused by
    // read.
    if (file.size() > MAX_FILE_SIZE)
    {
        ReadResult result;
        result.errorMessage = notACertificate();
        return result;
    }
    return read(file.readAll(), passwordCallback);
}

QByteArray PDFCertificateFile::toPEM(const PDFCertificateInfo& certificate)
{
    const QByteArray base64 = certificate.getCertificateData().toBase64();
    QByteArray pem = "-----BEGIN CERTIFICATE-----\n";
    // PEM lines hold 64 characters, and mid shortens the last one. For example, 1000 bytes of DER
    // become 1336 base64 characters: 20 full lines and one of 56.
    for (qsizetype i = 0; i < base64.size(); i += 64)
    {
        pem += base64.mid(i, 64) + '\n';
    }
    pem += "-----END CERTIFICATE-----\n";
    return pem;
}

PDFOperationResult PDFCertificateFile::writeFile(const QString& fileName, const PDFCertificateInfo& certificate)
{
    if (!certificate.isValid())
    {
        return PDFOperationResult::failure(tr("There is no certificate to write."));
    }
    const bool der = fileName.endsWith(QLatin1String(".der"), Qt::CaseInsensitive) || fileName.endsWith(QLatin1String(".cer"), Qt::CaseInsensitive);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
    {
        return PDFOperationResult::failure(tr("The file '%1' cannot be written: %2").arg(fileName, file.errorString()));
    }
    const QByteArray data = der ? certificate.getCertificateData() : toPEM(certificate);
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a short
    // write or a failed commit leaves an existing file as it was.
    if (file.write(data) != data.size() || !file.commit())
    {
        return PDFOperationResult::failure(tr("The file '%1' cannot be written: %2").arg(fileName, file.errorString()));
    }
    return PDFOperationResult::success();
}

}   // namespace pdf
