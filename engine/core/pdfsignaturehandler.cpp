// SPDX-License-Identifier: AGPL-3.0-or-later
// Signature verification with OpenSSL: byte ranges, CMS signatures, RFC 3161 time stamps and chains.
#include "pdfsignaturehandler.h"

#include "pdfdocument.h"
#include "pdfencoding.h"
#include "pdfform.h"
#include "pdfsecurityhandler.h"
#include "private/pdfopenssl_p.h"

#include <QtCore/QCoreApplication>

#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace pdf
{

// Verifies the signatures of a PDF form with OpenSSL and gathers the findings for each signed
// field in one result object. verifySignatures() walks the fields and hands each to verifyField(),
// which cuts the signed bytes out of the file, checks the CMS structure over them and then the
// signer's certificate chain. Trust anchors and helper certificates are loaded once and shared by
// the fields. Signature and chain earn separate flags, and a later digest check can withdraw the
// signature flag. validate() derives the overall verdict from these flags, so it must run after
// the last step.
void PDFSignatureVerificationResult::addError(uint32_t flag, QString text)
{
    m_flags |= flag;
    m_errors << std::move(text);
}

// validate() does not read m_warnings, so a warning leaves the verdict alone only when its flag
// lies inside WarningMask.
void PDFSignatureVerificationResult::addWarning(uint32_t flag, QString text)
{
    m_flags |= flag;
    m_warnings << std::move(text);
}

// A time stamp reports two algorithms, the signer's digest and the one of its imprint. When both
// are the same, the name is listed once. Empty names, which algorithmName() returns for unknown
// algorithms, are dropped.
void PDFSignatureVerificationResult::addHashAlgorithm(QString name)
{
    if (!name.isEmpty() && !m_hashAlgorithms.contains(name))
    {
        m_hashAlgorithms << std::move(name);
    }
}

void PDFSignatureVerificationResult::validate()
{
    // The verdict bits and the warnings are masked out, so whatever remains counts as an error. An
    // error text alone is enough too, even if its flag were zero.
    constexpr uint32_t verdicts = OK | Certificate_OK | Signature_OK;
    const bool anyError = (m_flags & ~(verdicts | WarningMask)) != 0 || !m_errors.isEmpty();
    if (hasFlag(Certificate_OK | Signature_OK) && !anyError)
    {
        m_flags |= OK;
    }
    else
    {
        // Clears an OK from an earlier call, so validate() can be repeated after more errors were
        // added.
        m_flags &= ~uint32_t(OK);
    }
}

namespace
{

using Result = PDFSignatureVerificationResult;

// Deleter for Owned. The pointer type picks the overload, so each OpenSSL type held in an Owned
// needs its own line here.
struct OpenSSLFree
{
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(CMS_ContentInfo* p) const { CMS_ContentInfo_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(X509_STORE* p) const { X509_STORE_free(p); }
    void operator()(X509_STORE_CTX* p) const { X509_STORE_CTX_free(p); }
    // Frees the certificates along with the stack. Whatever is pushed onto an owned stack must
    // therefore bring a reference that the stack may give up.
    void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
    void operator()(TS_TST_INFO* p) const { TS_TST_INFO_free(p); }
};

template<typename T>
using Owned = std::unique_ptr<T, OpenSSLFree>;

QString tr(const char* text)
{
    return QCoreApplication::translate("pdf::PDFSignatureHandler", text);
}

// The last OpenSSL error of this thread, and a clean queue for the next step.
QString takeOpenSSLError()
{
    // Reads the newest entry without removing it. The whole queue is cleared afterwards, so older
    // entries cannot show up as the detail of a later, unrelated error.
    const unsigned long code = ERR_peek_last_error();
    QString text;
    if (code != 0)
    {
        char buffer[256] = {};
        ERR_error_string_n(code, buffer, sizeof(buffer));
        text = QString::fromLatin1(buffer);
    }
    ERR_clear_error();
    return text;
}

// Both strings go into a single arg() call, so a "%1" that happens to stand inside one of them is
// not replaced.
QString withDetail(QString text, const QString& detail)
{
    return detail.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, detail);
}

// Gives OpenSSL's short name, such as "SHA256", or an empty string when there is no algorithm or
// OpenSSL does not know it.
QString algorithmName(const X509_ALGOR* algorithm)
{
    if (!algorithm)
    {
        return QString();
    }
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    const int nid = OBJ_obj2nid(object);
    return nid != NID_undef ? QString::fromLatin1(OBJ_nid2sn(nid)) : QString();
}

Owned<X509> readCertificate(const QByteArray& data)
{
    // d2i_X509() moves the pointer it is given, so it gets a local one. Unreadable data yields
    // null and leaves an entry in the error queue for the caller to clear.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    return Owned<X509>(d2i_X509(nullptr, &bytes, data.size()));
}

QByteArray certificateData(X509* certificate)
{
    // With a null pointer i2d_X509() allocates the buffer itself. The bytes are copied into the
    // QByteArray before that buffer is released with OPENSSL_free().
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    if (length <= 0)
    {
        return QByteArray();
    }
    QByteArray data(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return data;
}

// What every field of one document shares: the trust anchors and the /DSS certificates.
struct Context
{
    // The three plain pointers are borrowed from the arguments of verifySignatures() and must
    // outlive the context; the two members below are owned.
    const PDFSignatureHandler::Parameters* parameters = nullptr;
    const PDFObjectStorage* storage = nullptr;
    const QByteArray* source = nullptr;
    Owned<X509_STORE> trusted;
    Owned<STACK_OF(X509)> dssCertificates;
};

// Fills the trust store and the helper stack. Certificates that cannot be read are skipped, so one
// bad entry does not stop verification.
void prepareContext(Context& context)
{
    const PDFSignatureHandler::Parameters& parameters = *context.parameters;
    context.trusted.reset(X509_STORE_new());
    for (const PDFCertificateEntry& entry : parameters.store.getCertificates())
    {
        if (Owned<X509> certificate = readCertificate(entry.info.getCertificateData()))
        {
            // The store takes its own reference, so the Owned may release its one at the end of
            // the block.
            X509_STORE_add_cert(context.trusted.get(), certificate.get());
        }
    }
    if (parameters.useSystemCertificateStore)
    {
        X509_STORE_set_default_paths(context.trusted.get());
    }

    // Created even when the document has no /DSS, so later steps can pass and walk the stack
    // without a special case.
    context.dssCertificates.reset(sk_X509_new_null());
    if (const PDFDictionary* dss = context.storage->getDictionaryFromObject(parameters.dss))
    {
        if (const PDFArray* certificates = context.storage->getObject(dss->get("Certs")).getArray())
        {
            // These certificates come from the document itself, so they go into the helper stack
            // and not into the trust store. They can link a signer to an anchor but cannot be one;
            // otherwise a file could vouch for its own signer.
            for (const PDFObject& item : *certificates)
            {
                const PDFObject& object = context.storage->getObject(item);
                if (!object.isStream())
                {
                    continue;
                }
                try
                {
                    if (Owned<X509> certificate = readCertificate(context.storage->getDecodedStream(object.getStream())))
                    {
                        // release() hands the reference to the stack, which frees it together with
                        // its other certificates.
                        sk_X509_push(context.dssCertificates.get(), certificate.release());
                    }
                }
                catch (const PDFException&)
                {
                    // A damaged /DSS entry only means one helper certificate less.
                }
            }
        }
    }
    // Drops the errors left by skipped certificates, so they are not shown as the reason for a
    // signature's failure.
    ERR_clear_error();
}

QString text(const PDFObjectStorage* storage, const PDFDictionary* dictionary, const char* key)
{
    const PDFObject& value = storage->getObject(dictionary->get(key));
    return value.isString() ? PDFEncoding::convertTextString(value.getString()) : QString();
}

// Decodes a hexadecimal PDF string "<...>"; false when the bytes are anything else.
bool decodeHexString(const QByteArray& bytes, QByteArray* decoded)
{
    // Both delimiters are required, so a literal string in parentheses is refused. "<>" passes and
    // decodes to no bytes.
    if (bytes.size() < 2 || bytes.front() != '<' || bytes.back() != '>')
    {
        return false;
    }
    QByteArray digits;
    digits.reserve(bytes.size());
    for (qsizetype i = 1; i + 1 < bytes.size(); ++i)
    {
        const char c = bytes.at(i);
        // The cast matters because isxdigit() and isspace() are undefined for negative values,
        // which a plain char can hold.
        if (std::isxdigit(static_cast<unsigned char>(c)))
        {
            digits.append(c);
        }
        else if (!std::isspace(static_cast<unsigned char>(c)))
        {
            return false;
        }
    }
    if (digits.size() % 2 != 0)
    {
        // PDF treats a missing last digit as zero: "<ABC>" decodes to the bytes AB C0.
        digits.append('0');
    }
    *decoded = QByteArray::fromHex(digits);
    return true;
}

// Checks /ByteRange and returns the signed bytes and the CMS data of the gap;
// false (with the error recorded) when the range cannot be trusted.
bool readByteRange(const Context& context, const PDFDictionary* signature, Result& result, QByteArray* signedData, QByteArray* contents)
{
    const PDFObjectStorage* storage = context.storage;
    const QByteArray& source = *context.source;
    const PDFArray* byteRange = storage->getObject(signature->get("ByteRange")).getArray();
    // Exactly one gap is accepted, so the array must hold two pairs of offset and length.
    if (!byteRange || byteRange->getCount() != 4)
    {
        result.addError(Result::Error_Signature_ByteRange, tr("The signature has no valid byte range."));
        return false;
    }

    PDFInteger values[4] = {};
    for (size_t i = 0; i < 4; ++i)
    {
        const PDFObject& value = storage->getObject(byteRange->getItem(i));
        if (!value.isInt() || value.getInteger() < 0)
        {
            result.addError(Result::Error_Signature_ByteRange, tr("The signature has no valid byte range."));
            return false;
        }
        values[i] = value.getInteger();
    }

    const PDFInteger size = source.size();
    const PDFInteger firstStart = values[0];
    const PDFInteger firstEnd = values[0] + values[1];
    const PDFInteger secondStart = values[2];
    const PDFInteger secondEnd = values[2] + values[3];
    // The first range must start at byte 0, and a real gap must separate it from the second. With
    // [0 1000 3000 500] in a file of 3500 bytes, the ranges end at 1000 and 3500, and the gap is
    // bytes 1000 to 2999, with the delimiters of the hexadecimal string inside it.
    if (firstStart != 0 || firstEnd > size || secondEnd > size || secondStart <= firstEnd || secondEnd < secondStart)
    {
        result.addError(Result::Error_Signature_ByteRange, tr("The signed byte range lies outside the file or is out of order."));
        return false;
    }

    // The gap must hold the signature itself and nothing else.
    if (!decodeHexString(source.mid(firstEnd, secondStart - firstEnd), contents))
    {
        result.addError(Result::Error_Signature_ByteRange, tr("The bytes left out of the signed range are not the signature's contents."));
        return false;
    }
    // The gap must also match the parsed /Contents; otherwise the range could leave out some other
    // hexadecimal string. For an encrypted document the values are not compared, and /Contents
    // just has to be a string.
    const PDFObject& contentsObject = storage->getObject(signature->get("Contents"));
    const PDFSecurityHandler* securityHandler = storage->getSecurityHandler();
    const bool encrypted = securityHandler && securityHandler->isEncrypted();
    if (!contentsObject.isString() || (!encrypted && contentsObject.getString() != *contents))
    {
        result.addError(Result::Error_Signature_ByteRange, tr("The bytes left out of the signed range are not the signature's contents."));
        return false;
    }

    *signedData = source.mid(firstStart, firstEnd - firstStart) + source.mid(secondStart, secondEnd - secondStart);
    // Ends are shown inclusive, hence the minus one. The example above reads: signed 1500 of 3500
    // bytes, bytes 0 to 999, bytes 3000 to 3499.
    result.setSigningRecord(QStringList{ tr("Signed %1 of %2 bytes of the file").arg(signedData->size()).arg(size),
                                         tr("Bytes %1 to %2").arg(firstStart).arg(firstEnd - 1),
                                         tr("Bytes %1 to %2").arg(secondStart).arg(secondEnd - 1) }
                                .join(QLatin1Char('\n')));

    // A warning and not an error, because PDF allows updates to be appended after signing, a
    // second signature among them, and these leave the signed bytes as they were.
    if (secondEnd < size)
    {
        result.addWarning(Result::Warning_Signature_NotCoveredBytes,
                          tr("The signature does not cover the whole file: the document was changed after signing."));
    }
    return true;
}

// Builds and checks the chain from the signer to a trust anchor, taking links from untrusted. It
// adds either Certificate_OK or one error, and does not touch the signature's own flag.
void verifyCertificate(const Context& context, X509* signer, STACK_OF(X509) * untrusted, Result& result)
{
    Owned<X509_STORE_CTX> storeContext(X509_STORE_CTX_new());
    if (!storeContext || X509_STORE_CTX_init(storeContext.get(), context.trusted.get(), signer, untrusted) != 1)
    {
        result.addError(Result::Error_Certificate_Invalid, withDetail(tr("The certificate could not be checked."), takeOpenSSLError()));
        return;
    }
    // A certificate the user trusts is an anchor of its own, even when not a root.
    unsigned long flags = X509_V_FLAG_PARTIAL_CHAIN;
    if (context.parameters->ignoreExpirationDate)
    {
        // Switches off the time checks for the whole chain, so the expiry case below is not
        // reached with this setting.
        flags |= X509_V_FLAG_NO_CHECK_TIME;
    }
    X509_STORE_CTX_set_flags(storeContext.get(), flags);

    // The flags have to be set before this call. The error code belongs to the store context, so
    // clearing the error queue further down does not lose it.
    const bool verified = X509_verify_cert(storeContext.get()) == 1;
    const int error = X509_STORE_CTX_get_error(storeContext.get());

    std::vector<PDFCertificateInfo> chain;
    // The chain is collected before the verdict is looked at, so the user can see how far it got
    // when it is not trusted. The stack belongs to the context and is neither freed nor kept here;
    // its certificates are copied as DER.
    if (STACK_OF(X509)* built = X509_STORE_CTX_get0_chain(storeContext.get()); built && sk_X509_num(built) > 0)
    {
        for (int i = 0; i < sk_X509_num(built); ++i)
        {
            chain.push_back(PDFCertificateInfo::fromDER(certificateData(sk_X509_value(built, i))));
        }
    }
    else
    {
        // Without a built chain the signer is still listed, so the result can show who signed.
        chain.push_back(PDFCertificateInfo::fromDER(certificateData(signer)));
    }
    result.setCertificateInfos(std::move(chain));
    ERR_clear_error();

    if (verified)
    {
        result.addFlag(Result::Certificate_OK);
        return;
    }

    const QString detail = QString::fromLatin1(X509_verify_cert_error_string(error));
    // Groups OpenSSL's codes into the few cases the user can act on; the OpenSSL text is kept as
    // the detail. Codes not listed fall under the general error.
    switch (error)
    {
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
            result.addError(Result::Error_Certificate_Expired, withDetail(tr("The certificate is outside its validity period."), detail));
            break;
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            result.addError(Result::Error_Certificate_SelfSigned, withDetail(tr("The certificate is self-signed and not trusted."), detail));
            break;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            result.addError(Result::Error_Certificate_NotTrusted,
                            withDetail(tr("The certificate is not trusted: no trusted certificate issued it."), detail));
            break;
        case X509_V_ERR_CERT_REVOKED:
            result.addError(Result::Error_Certificate_Revoked, withDetail(tr("The certificate has been revoked."), detail));
            break;
        default:
            result.addError(Result::Error_Certificate_Invalid, withDetail(tr("The certificate is not valid."), detail));
            break;
    }
}

Owned<CMS_ContentInfo> readCMS(const QByteArray& contents)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(contents.constData());
    // The string is padded with zeros after the DER structure; d2i stops at its end.
    Owned<CMS_ContentInfo> cms(d2i_CMS_ContentInfo(nullptr, &bytes, contents.size()));
    // Other CMS types, such as enveloped data, parse well but carry no signature, so they are
    // treated like unreadable data. In that case the caller finds no OpenSSL detail to show.
    if (cms && OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed)
    {
        cms.reset();
    }
    return cms;
}

// Returns an empty array when the digest is unknown or fails. verifyTimestampToken() relies on
// this: an algorithm that OpenSSL cannot find arrives here as a null md.
QByteArray digest(const EVP_MD* md, const QByteArray& data)
{
    unsigned char value[EVP_MAX_MD_SIZE] = {};
    unsigned int length = 0;
    if (!md || EVP_Digest(data.constData(), size_t(data.size()), value, &length, md, nullptr) != 1)
    {
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char*>(value), int(length));
}

// The signing time from the signed attributes. It is optional, so an invalid date means that the
// signer gave none.
QDateTime signedAttributeTime(CMS_SignerInfo* signerInfo)
{
    const int index = CMS_signed_get_attr_by_NID(signerInfo, NID_pkcs9_signingTime, -1);
    if (index < 0)
    {
        return QDateTime();
    }
    const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(signerInfo, index), 0);
    // The value is a union, so its type has to be checked before it is read as a time string.
    if (!value || (value->type != V_ASN1_UTCTIME && value->type != V_ASN1_GENERALIZEDTIME))
    {
        return QDateTime();
    }
    return asn1TimeToDateTime(value->value.asn1_string);
}

// Checks the CMS signature (not yet the chain); the encapsulated content of
// a non-detached signature is returned in content.
void verifyCMS(const Context& context, const QByteArray& contents, const QByteArray* detachedData, QByteArray* content, Result& result)
{
    // Starts with an empty queue, so a detail reported below stems from this signature and not
    // from an earlier one.
    ERR_clear_error();
    Owned<CMS_ContentInfo> cms = readCMS(contents);
    if (!cms)
    {
        result.addError(Result::Error_Signature_NoData, withDetail(tr("The signature holds no readable CMS signed data."), takeOpenSSLError()));
        return;
    }

    STACK_OF(CMS_SignerInfo)* signerInfos = CMS_get0_SignerInfos(cms.get());
    if (!signerInfos || sk_CMS_SignerInfo_num(signerInfos) < 1)
    {
        result.addError(Result::Error_Signature_NoData, tr("The signature has no signer."));
        return;
    }
    // Matches the signers with certificates from the message and from /DSS. Without this step, the
    // signer read below would still be null. A failed match is not reported here, hence the
    // cleared queue; the missing signer is handled after CMS_verify().
    CMS_set1_signers_certs(cms.get(), context.dssCertificates.get(), 0);
    ERR_clear_error();

    // The first signer supplies the hash algorithm, the signing time and the certificate whose
    // chain is checked.
    CMS_SignerInfo* signerInfo = sk_CMS_SignerInfo_value(signerInfos, 0);
    X509* signer = nullptr;
    X509_ALGOR* digestAlgorithm = nullptr;
    CMS_SignerInfo_get0_algs(signerInfo, nullptr, &signer, &digestAlgorithm, nullptr);
    result.addHashAlgorithm(algorithmName(digestAlgorithm));
    const QDateTime signingTime = signedAttributeTime(signerInfo);
    if (signingTime.isValid())
    {
        // Replaces the date that verifyField() took from /M. Without the signed attribute, the /M
        // date stays.
        result.setSignatureDate(signingTime);
    }

    // The buffer BIO does not copy, so detachedData must live until CMS_verify() is done. Without
    // detached data the BIO is null and OpenSSL checks the content inside the message.
    Owned<BIO> data(detachedData ? BIO_new_mem_buf(detachedData->constData(), int(detachedData->size())) : nullptr);
    Owned<BIO> out(BIO_new(BIO_s_mem()));
    // CMS_NO_SIGNER_CERT_VERIFY leaves the chain to verifyCertificate(), so a bad signature and an
    // untrusted certificate are told apart. CMS_BINARY keeps OpenSSL from translating line
    // endings, which would change the digest.
    const bool signatureValid = CMS_verify(cms.get(), context.dssCertificates.get(), nullptr, data.get(), out.get(),
                                           CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) == 1;
    const QString error = takeOpenSSLError();
    if (signatureValid)
    {
        char* bytes = nullptr;
        // The bytes belong to the BIO and vanish with it, so they are copied. On failure content
        // stays as the caller passed it.
        const long length = BIO_get_mem_data(out.get(), &bytes);
        *content = QByteArray(bytes, int(length));
        result.addFlag(Result::Signature_OK);
    }
    else if (!signer)
    {
        result.addError(Result::Error_Certificate_Missing, withDetail(tr("The signer's certificate is missing."), error));
    }
    else
    {
        result.addError(Result::Error_Signature_Invalid, withDetail(tr("The signature does not match the signed bytes."), error));
    }

    // With a known signer the chain is checked even if the signature failed, so the user sees both
    // findings at once.
    if (!signer)
    {
        return;
    }
    // Returns a stack with its own references, or null when the message carries no certificates;
    // an empty stack then takes its place.
    Owned<STACK_OF(X509)> untrusted(CMS_get1_certs(cms.get()));
    if (!untrusted)
    {
        untrusted.reset(sk_X509_new_null());
    }
    for (int i = 0; i < sk_X509_num(context.dssCertificates.get()); ++i)
    {
        X509* certificate = sk_X509_value(context.dssCertificates.get(), i);
        // Both stacks free their certificates, so each one shared between them needs an extra
        // reference. Without it the same certificate would be freed twice.
        X509_up_ref(certificate);
        sk_X509_push(untrusted.get(), certificate);
    }
    verifyCertificate(context, signer, untrusted.get(), result);

    if (result.getType() == Result::Type::Timestamp)
    {
        const uint32_t extendedKeyUsage = X509_get_extended_key_usage(signer);
        // OpenSSL returns UINT32_MAX when the certificate has no extended key usage at all. All
        // bits are set then, so the test for XKU_TIMESTAMP alone would pass.
        if (extendedKeyUsage == UINT32_MAX || !(extendedKeyUsage & XKU_TIMESTAMP))
        {
            result.addWarning(Result::Warning_Certificate_NoTimestampUsage, tr("The certificate is not meant for time stamping."));
        }
    }
}

// Checks that the token was issued for these bytes: it hashes signedData with the algorithm named
// in the token and compares the outcome with the stored imprint. content must come from a
// successful verifyCMS().
void verifyTimestampToken(const QByteArray& content, const QByteArray& signedData, Result& result)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(content.constData());
    Owned<TS_TST_INFO> info(d2i_TS_TST_INFO(nullptr, &bytes, content.size()));
    if (!info)
    {
        ERR_clear_error();
        result.addError(Result::Error_Signature_NoData, tr("The time stamp holds no time-stamp information."));
        return;
    }
    result.setTimestampDate(asn1TimeToDateTime(TS_TST_INFO_get_time(info.get())));

    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
    X509_ALGOR* algorithm = TS_MSG_IMPRINT_get_algo(imprint);
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    const ASN1_OCTET_STRING* message = TS_MSG_IMPRINT_get_msg(imprint);
    result.addHashAlgorithm(algorithmName(algorithm));
    const QByteArray expected = digest(EVP_get_digestbyobj(object), signedData);
    const QByteArray actual(reinterpret_cast<const char*>(ASN1_STRING_get0_data(message)), ASN1_STRING_length(message));
    // An unknown algorithm gives an empty digest. Testing for it separately keeps it from matching
    // an empty imprint.
    if (expected.isEmpty() || expected != actual)
    {
        // The token's own signature was valid, so verifyCMS() has set this flag. It is withdrawn
        // because the token speaks for other bytes.
        result.setFlags(result.getFlags() & ~uint32_t(Result::Signature_OK));
        result.addError(Result::Error_Signature_DigestFailure, tr("The time stamp does not match the signed bytes."));
    }
}

Result verifyField(const Context& context, const PDFFormField* field, const PDFDictionary* signature)
{
    const PDFObjectStorage* storage = context.storage;
    Result result;
    result.setSignatureFieldReference(field->getSelfReference());
    result.setSignatureFieldQualifiedName(field->getFullName());

    const PDFObject& typeObject = storage->getObject(signature->get("Type"));
    const PDFObject& filterObject = storage->getObject(signature->get("Filter"));
    const PDFObject& subFilterObject = storage->getObject(signature->get("SubFilter"));
    const QByteArray subFilter = subFilterObject.isName() ? subFilterObject.getString() : QByteArray();
    // Either mark makes the result a time stamp, but the checks at the end go by the sub-filter
    // alone.
    const bool isTimestamp = subFilter == "ETSI.RFC3161" || (typeObject.isName() && typeObject.getString() == "DocTimeStamp");
    result.setType(isTimestamp ? Result::Type::Timestamp : Result::Type::Signature);

    // The descriptive entries are read before any check can return, so a signature that cannot be
    // verified still shows its reason, place and date.
    result.setReason(text(storage, signature, "Reason"));
    result.setLocation(text(storage, signature, "Location"));
    result.setContactInfo(text(storage, signature, "ContactInfo"));
    const PDFObject& signingTime = storage->getObject(signature->get("M"));
    if (signingTime.isString())
    {
        result.setSignatureDate(PDFEncoding::convertToDateTime(signingTime.getString()));
    }

    // A certification signature names its /DocMDP level in its references.
    if (const PDFArray* references = storage->getObject(signature->get("Reference")).getArray())
    {
        for (const PDFObject& item : *references)
        {
            const PDFDictionary* reference = storage->getDictionaryFromObject(item);
            const PDFObject& method = reference ? storage->getObject(reference->get("TransformMethod")) : PDFObject();
            if (method.isName() && method.getString() == "DocMDP")
            {
                const PDFDictionary* transformParameters = storage->getDictionaryFromObject(reference->get("TransformParams"));
                const PDFObject& permission = transformParameters ? storage->getObject(transformParameters->get("P")) : PDFObject();
                // A missing level counts as 2, and so does one outside 1 to 3, such as 7.
                const PDFInteger level = permission.isInt() ? permission.getInteger() : 2;
                result.setCertificationPermission(level >= 1 && level <= 3 ? int(level) : 2);
            }
        }
    }

    if (!filterObject.isName())
    {
        result.addError(Result::Error_NoHandler, tr("The signature names no signature handler."));
        return result;
    }
    // The sub-filter decides what can be verified. /Filter merely has to be a name; its value is
    // not compared.
    static const QByteArray supported[] = { "adbe.pkcs7.detached", "ETSI.CAdES.detached", "adbe.pkcs7.sha1", "ETSI.RFC3161" };
    if (std::find(std::begin(supported), std::end(supported), subFilter) == std::end(supported))
    {
        result.addError(Result::Error_NoHandler, tr("The signature format '%1' is not supported.").arg(QString::fromLatin1(subFilter)));
        return result;
    }

    QByteArray signedData;
    QByteArray contents;
    // readByteRange() has already recorded the error. Nothing further is checked, since there are
    // no reliable signed bytes to check against.
    if (!readByteRange(context, signature, result, &signedData, &contents))
    {
        return result;
    }

    QByteArray content;
    if (subFilter == "adbe.pkcs7.sha1")
    {
        // The signed content is the SHA-1 digest of the signed bytes.
        verifyCMS(context, contents, nullptr, &content, result);
        // A valid CMS signature proves just the digest inside the message. This comparison ties
        // that digest to the bytes of the file; without it, a signature copied from another
        // document would pass.
        if (result.hasFlag(Result::Signature_OK) && content != digest(EVP_sha1(), signedData))
        {
            result.setFlags(result.getFlags() & ~uint32_t(Result::Signature_OK));
            result.addError(Result::Error_Signature_DigestFailure, tr("The signed digest does not match the signed bytes."));
        }
    }
    else if (subFilter == "ETSI.RFC3161")
    {
        verifyCMS(context, contents, nullptr, &content, result);
        // content is filled only when the CMS check succeeded, so there is no token to read
        // otherwise.
        if (result.hasFlag(Result::Signature_OK))
        {
            verifyTimestampToken(content, signedData, result);
        }
    }
    else
    {
        // In the detached formats the signed bytes themselves are the content, so CMS_verify()
        // covers the digest comparison as well.
        verifyCMS(context, contents, &signedData, &content, result);
    }
    return result;
}

}   // namespace

// Gives one result for each signature field whose value is a dictionary, in the order in which the
// form visits them. The list is empty when verification is switched off or there is no storage.
PDFSignatureVerificationResults PDFSignatureHandler::verifySignatures(const PDFForm& form, const QByteArray& sourceData, const Parameters& parameters)
{
    PDFSignatureVerificationResults results;
    if (!parameters.enableVerification || !parameters.storage)
    {
        return results;
    }

    Context context;
    context.parameters = &parameters;
    context.storage = parameters.storage;
    context.source = &sourceData;
    bool prepared = false;

    form.apply([&](const PDFFormField* field) {
        // A field without a value is a place to sign that nobody has used yet, so it gets no
        // result.
        if (field->getFieldType() != PDFFormField::FieldType::Signature || field->getValue().isNull())
        {
            return;
        }
        const PDFDictionary* signature = context.storage->getDictionaryFromObject(field->getValue());
        if (!signature)
        {
            return;
        }
        // The certificates are loaded at the first signed field, so a form without signatures does
        // not pay for reading the stores.
        if (!prepared)
        {
            prepareContext(context);
            prepared = true;
        }

        Result result;
        // An exception ends the check of this one field and the walk goes on. What verifyField()
        // had collected is lost, because the assignment never happens; the result then holds the
        // generic error alone.
        try
        {
            result = verifyField(context, field, signature);
        }
        catch (const PDFException& exception)
        {
            result.addError(Result::Error_Generic, exception.getMessage());
        }
        catch (const std::exception& exception)
        {
            result.addError(Result::Error_Generic, QString::fromLocal8Bit(exception.what()));
        }
        if (result.getType() == Result::Type::Invalid)
        {
            result.setType(Result::Type::Signature);
        }
        // Must stay after the catch blocks, so that errors added there count in the verdict.
        result.validate();
        results.push_back(std::move(result));
    });
    // OpenSSL keeps an error queue per thread. Verification runs on the
    // reading task's pool thread, which can outlive the library's own
    // clean-up at exit, so the thread's state is released here.
    ERR_clear_error();
    OPENSSL_thread_stop();
    return results;
}

}   // namespace pdf
