// SPDX-License-Identifier: AGPL-3.0-or-later
// Signed PDF fixtures made at test time with the openssl tool: a test CA, a
// signer, an expired signer and a time-stamping authority, all in a
// temporary folder, and hand-written documents whose /Contents is signed over
// their /ByteRange.
#pragma once

#include "testutils.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

namespace tarntest
{

class SignatureFixtures
{
public:
    // Decides the /SubFilter, the extra dictionary entries and what ends up in /Contents.
    enum class Kind
    {
        Detached,       // adbe.pkcs7.detached
        CAdES,          // ETSI.CAdES.detached
        Sha1,           // adbe.pkcs7.sha1: the signed content is the SHA-1 digest
        Certification,  // detached, with a /DocMDP reference of level 2
        Timestamp,      // a document time stamp (ETSI.RFC3161)
        Garbage,        // /Contents is no CMS at all
        RangePastEnd,   // /ByteRange reaches beyond the end of the file
    };

    // Picks the certificate and key for sign(). It makes no difference for Timestamp, which uses
    // the time-stamping key, or for Garbage, which is not signed.
    enum class Signer
    {
        Valid,
        Expired
    };

    // Makes the keys and certificates; false (with the tool's output in error) on failure.
    bool create(QString* error)
    {
        if (!m_dir.isValid())
        {
            return false;
        }
        const QString d = m_dir.path();
        // openssl ca keeps its database in this file and needs it to exist before the first
        // certificate is issued.
        writeFile(d + "/index.txt", QByteArray());
        writeFile(d + "/serial", "1000\n");
        writeFile(d + "/tsaserial", "01\n");
        // The x509 -req calls below pick signer_ext or tsa_ext with -extensions. openssl ts
        // accepts only a signer certificate with the critical timeStamping usage, which tsa_ext
        // adds. The test_ca section serves the expired signer, tsa_config the time stamps.
        writeFile(d + "/openssl.cnf",
                  "[ ca ]\ndefault_ca = test_ca\n"
                  "[ test_ca ]\ndatabase = " + d.toUtf8() + "/index.txt\nnew_certs_dir = " + d.toUtf8() +
                  "\nserial = " + d.toUtf8() + "/serial\ndefault_md = sha256\npolicy = any_policy\nunique_subject = no\n"
                  "x509_extensions = signer_ext\n"
                  "[ any_policy ]\ncommonName = supplied\norganizationName = optional\ncountryName = optional\n"
                  "[ signer_ext ]\nbasicConstraints = CA:FALSE\nkeyUsage = critical, digitalSignature, nonRepudiation\n"
                  "[ tsa_ext ]\nbasicConstraints = CA:FALSE\nkeyUsage = critical, digitalSignature\n"
                  "extendedKeyUsage = critical, timeStamping\n"
                  "[ tsa ]\ndefault_tsa = tsa_config\n"
                  "[ tsa_config ]\nserial = " + d.toUtf8() + "/tsaserial\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
                  "digests = sha256\naccuracy = secs:1\ness_cert_id_alg = sha256\n");

        // The chain stops at the first command that fails, and its order matters: the CA must
        // exist before it issues anything, and each request before its certificate. The expired
        // signer goes through openssl ca because that command takes explicit start and end dates.
        // The last step turns the CA certificate into DER for caCertificate().
        return run({ "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/ca.key", "-out", d + "/ca.pem", "-days", "3650",
                     "-subj", "/C=CZ/O=Tarn Test/CN=Tarn Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                     "keyUsage=critical,keyCertSign,cRLSign" }, error) &&
               makeRequest("signer", "/C=CZ/O=Tarn Test/CN=Tarn Signer/emailAddress=signer@example.org", error) &&
               run({ "x509", "-req", "-in", d + "/signer.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key", "-CAcreateserial", "-out",
                     d + "/signer.pem", "-days", "365", "-extfile", d + "/openssl.cnf", "-extensions", "signer_ext" }, error) &&
               makeRequest("expired", "/C=CZ/CN=Tarn Expired Signer", error) &&
               run({ "ca", "-batch", "-config", d + "/openssl.cnf", "-startdate", "20200101000000Z", "-enddate", "20210101000000Z", "-in",
                     d + "/expired.csr", "-out", d + "/expired.pem", "-notext", "-keyfile", d + "/ca.key", "-cert", d + "/ca.pem" }, error) &&
               makeRequest("tsa", "/C=CZ/O=Tarn Test/CN=Tarn Time Stamps", error) &&
               run({ "x509", "-req", "-in", d + "/tsa.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key", "-CAcreateserial", "-out",
                     d + "/tsa.pem", "-days", "365", "-extfile", d + "/openssl.cnf", "-extensions", "tsa_ext" }, error) &&
               run({ "x509", "-in", d + "/ca.pem", "-outform", "DER", "-out", d + "/ca.der" }, error);
    }

    QString path() const { return m_dir.path(); }
    QByteArray caCertificate() const { return readFile(m_dir.path() + "/ca.der"); }

    // A one-page document with one signed field; empty on failure.
    QByteArray document(Kind kind, Signer signer = Signer::Valid, QString* error = nullptr)
    {
        const bool timestamp = kind == Kind::Timestamp;
        // Stays in force for Detached, Certification, Garbage and RangePastEnd, which have no case
        // of their own.
        QByteArray subFilter = "adbe.pkcs7.detached";
        switch (kind)
        {
            case Kind::CAdES:
                subFilter = "ETSI.CAdES.detached";
                break;
            case Kind::Sha1:
                subFilter = "adbe.pkcs7.sha1";
                break;
            case Kind::Timestamp:
                subFilter = "ETSI.RFC3161";
                break;
            default:
                break;
        }
        // A certification takes two entries: this reference in the signature dictionary and /Perms
        // in the catalog, which points at that same dictionary, object 5.
        const QByteArray reference = kind == Kind::Certification
                                         ? "/Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type /TransformParams /P 2 /V /1.2 >> >>] "
                                         : "";
        const QByteArray perms = kind == Kind::Certification ? " /Perms << /DocMDP 5 0 R >>" : "";
        // Two hex digits for each byte: 8192 bytes reserve 16384 zeros.
        const QByteArray placeholder(ContentsLength * 2, '0');
        // The references rely on the bodies being objects 1 to 5 in this order. The page has no
        // /Contents of its own, so the search below finds the one of the signature.
        const QByteArray data = buildPdf(
            { "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >>" + perms + " >>",
              "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
              "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /Rect [0 0 0 0] /F 132 /P 3 0 R /V 5 0 R >>",
              "<< /Type /" + QByteArray(timestamp ? "DocTimeStamp" : "Sig") + " /Filter /Adobe.PPKLite /SubFilter /" + subFilter +
                  (timestamp ? QByteArray() : QByteArray(" /M (D:20260101120000Z) /Reason (Approval) /Location (Prague) /ContactInfo (signer@example.org) ")) +
                  reference + " /ByteRange [0 " + QByteArray(10, '#') + " " + QByteArray(10, '#') + " " + QByteArray(10, '#') + "] /Contents <" +
                  placeholder + "> >>" });

        QByteArray file = data;
        // The 10 is the length of "/Contents " with its space, so this is the offset of the <
        // itself.
        const qsizetype contentsStart = file.indexOf("/Contents <") + 10;
        // One past the closing >, as the 2 counts both brackets. With contentsStart at 900 this is
        // 900 + 16384 + 2 = 17286.
        const qsizetype contentsEnd = contentsStart + placeholder.size() + 2;
        const qsizetype rangeStart = file.indexOf(QByteArray(10, '#'));
        qint64 secondLength = file.size() - contentsEnd;
        if (kind == Kind::RangePastEnd)
        {
            // Only the stated length grows; the bytes signed below still stop at the real end of
            // the file.
            secondLength += 1000;
        }
        // Each number is padded to the ten characters of its # run, 900 to 0000000900, so that
        // three numbers and two spaces fill exactly 32 characters. Another length would shift
        // /Contents and the cross-reference offsets.
        const QByteArray ranges = QByteArray::number(contentsStart).rightJustified(10, '0') + " " +
                                  QByteArray::number(contentsEnd).rightJustified(10, '0') + " " +
                                  QByteArray::number(secondLength).rightJustified(10, '0');
        file.replace(rangeStart, ranges.size(), ranges);

        // Taken after the ranges are written, because /ByteRange itself lies in the signed bytes.
        // Only the brackets and the hex between them are left out.
        const QByteArray signedData = file.left(contentsStart) + file.mid(contentsEnd);
        QByteArray contents;
        if (kind == Kind::Garbage)
        {
            contents = "this is no signature";
        }
        else if (!sign(kind, signer, signedData, &contents, error))
        {
            return QByteArray();
        }
        // Longer contents would overwrite the closing > and the bytes after it.
        if (contents.size() > ContentsLength)
        {
            return QByteArray();
        }
        const QByteArray hex = contents.toHex();
        // Writes from just behind the <. Shorter contents leave zeros at the end: the 20 bytes of
        // Garbage take 40 digits, and 16344 zeros remain.
        file.replace(contentsStart + 1, hex.size(), hex);
        return file;
    }

private:
    static constexpr int ContentsLength = 8192;

    // error may be null, as it is by default in document(); it is set only when the command fails.
    bool run(const QStringList& arguments, QString* error)
    {
        const ProcessResult result = runProcess(QStringLiteral("openssl"), arguments);
        if (result.exitCode != 0 && error)
        {
            *error = arguments.join(' ') + ": " + QString::fromLocal8Bit(result.standardError);
        }
        return result.exitCode == 0;
    }

    bool makeRequest(const QString& name, const QString& subject, QString* error)
    {
        const QString d = m_dir.path();
        // Leaves name.key and name.csr in the folder. -nodes keeps the key unencrypted, so no
        // later command stops to ask for a passphrase.
        return run({ "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/" + name + ".key", "-out", d + "/" + name + ".csr", "-subj",
                     subject }, error);
    }

    bool sign(Kind kind, Signer signer, const QByteArray& signedData, QByteArray* contents, QString* error)
    {
        const QString d = m_dir.path();
        writeFile(d + "/signed.bin", signedData);
        const QString name = signer == Signer::Expired ? QStringLiteral("expired") : QStringLiteral("signer");
        bool ok = false;
        if (kind == Kind::Timestamp)
        {
            // The query carries the SHA-256 of the data, and -cert asks for the certificate in the
            // answer. -token_out writes the bare token instead of the whole response, since the
            // token is what /Contents holds.
            ok = run({ "ts", "-query", "-data", d + "/signed.bin", "-sha256", "-cert", "-out", d + "/request.tsq" }, error) &&
                 run({ "ts", "-reply", "-config", d + "/openssl.cnf", "-section", "tsa_config", "-queryfile", d + "/request.tsq", "-signer",
                       d + "/tsa.pem", "-inkey", d + "/tsa.key", "-chain", d + "/ca.pem", "-token_out", "-out", d + "/contents.der" }, error);
        }
        else if (kind == Kind::Sha1)
        {
            // The digest file is what gets signed, and -nodetach embeds it in the CMS, so the
            // document's hash travels inside the signature.
            ok = run({ "dgst", "-sha1", "-binary", "-out", d + "/digest.bin", d + "/signed.bin" }, error) &&
                 run({ "cms", "-sign", "-binary", "-nodetach", "-outform", "DER", "-in", d + "/digest.bin", "-signer", d + "/" + name + ".pem", "-inkey",
                       d + "/" + name + ".key", "-out", d + "/contents.der" }, error);
        }
        else
        {
            // Without -nodetach the CMS leaves the content out. -binary keeps openssl from
            // changing line endings, which would alter the digest.
            QStringList arguments = { "cms", "-sign", "-binary", "-outform", "DER", "-in", d + "/signed.bin", "-signer", d + "/" + name + ".pem", "-inkey",
                                      d + "/" + name + ".key", "-certfile", d + "/ca.pem", "-out", d + "/contents.der" };
            if (kind == Kind::CAdES)
            {
                arguments << "-cades";
            }
            ok = run(arguments, error);
        }
        *contents = readFile(d + "/contents.der");
        // The file may be left from an earlier call, so its content counts only when the commands
        // succeeded.
        return ok && !contents->isEmpty();
    }

    // Removes the folder and its keys on destruction, so path() is of use only while this object
    // lives.
    QTemporaryDir m_dir;
};

}   // namespace tarntest
