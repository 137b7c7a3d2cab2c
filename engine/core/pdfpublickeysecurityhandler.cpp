// SPDX-License-Identifier: AGPL-3.0-or-later
// The security handler for certificate holders: the seed of the file key is
// enveloped with OpenSSL's CMS functions for each recipient.
#include "pdfcertificatemanager.h"
#include "pdfstandardsecurityhandler.h"
#include "private/pdfopenssl_p.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QtEndian>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>

namespace pdf
{

namespace
{

// Creates and opens documents whose file key comes from a random seed rather than a password.
// create() makes the seed, envelopes it with the permissions once per certificate and writes the
// dictionary; parse() rebuilds the same state from an existing dictionary. After parse(),
// authenticate() goes through the user's certificates, lets openEnvelope() recover seed and
// permissions with a private key, and derives the key. Both paths end in computeFileKey(), which
// hashes the seed together with the envelopes, so the recipients, the metadata flag and the key
// length must be set before it runs.
QString tr(const char* text)
{
    // The context is spelled out because a free function has no class of its own for the
    // translation lookup.
    return QCoreApplication::translate("pdf::PDFPublicKeySecurityHandler", text);
}

constexpr int SEED_LENGTH = 20;
// The enveloped plain text is 24 bytes: the seed in bytes 0 to 19, the permissions in bytes 20 to
// 23.
constexpr int ENVELOPE_LENGTH = SEED_LENGTH + 4;
// 16 MiB, checked before a key file is read into memory as a whole.
constexpr qint64 MAX_PKCS12_SIZE = 16 * 1024 * 1024;

using BioPointer = std::unique_ptr<BIO, decltype(&BIO_free)>;
using CmsPointer = std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)>;
using X509Pointer = std::unique_ptr<X509, decltype(&X509_free)>;

CmsPointer parseEnvelope(const QByteArray& der)
{
    // The d2i functions move the pointer they are given past the parsed bytes, so they get a local
    // one and the data stays where it is.
    const unsigned char* pointer = reinterpret_cast<const unsigned char*>(der.constData());
    CmsPointer cms(d2i_CMS_ContentInfo(nullptr, &pointer, long(der.size())), &CMS_ContentInfo_free);
    // A failed parse shows only as a null result; its entries must not stay in OpenSSL's error
    // queue, where a later call on this thread would find them.
    ERR_clear_error();
    return cms;
}

// True when one of the envelope's recipient infos names the certificate.
bool namesCertificate(CMS_ContentInfo* cms, X509* certificate)
{
    // A get0 function lends its result: the stack belongs to the CMS structure and must not be
    // freed here. It is null when the content is not enveloped, and the loop then does not run.
    STACK_OF(CMS_RecipientInfo)* infos = CMS_get0_RecipientInfos(cms);
    for (int i = 0; infos && i < sk_CMS_RecipientInfo_num(infos); ++i)
    {
        CMS_RecipientInfo* info = sk_CMS_RecipientInfo_value(infos, i);
        // The type is tested first because the comparison is defined only for key transport
        // recipients. It returns 0 for a match, as strcmp does.
        if (CMS_RecipientInfo_type(info) == CMS_RECIPINFO_TRANS && CMS_RecipientInfo_ktri_cert_cmp(info, certificate) == 0)
            return true;
    }
    return false;
}

X509Pointer certificateFromDER(const QByteArray& der)
{
    const unsigned char* pointer = reinterpret_cast<const unsigned char*>(der.constData());
    X509Pointer certificate(d2i_X509(nullptr, &pointer, long(der.size())), &X509_free);
    ERR_clear_error();
    return certificate;
}

// Accepts both a single string and an array of strings; array items of other types are skipped.
// The order of the array is kept, because computeFileKey() hashes the envelopes in that order.
QList<QByteArray> stringsOf(const PDFObject& object)
{
    QList<QByteArray> result;
    if (object.isString())
        result.append(object.getString());
    else if (const PDFArray* array = object.getArray())
    {
        for (size_t i = 0; i < array->getCount(); ++i)
        {
            if (array->getItem(i).isString())
                result.append(array->getItem(i).getString());
        }
    }
    return result;
}

}   // namespace

// Reads the settings only; no key is derived until authenticate() runs. Throws PDFException when
// the object is not a dictionary or the key length is out of range.
PDFSecurityHandlerPointer PDFPublicKeySecurityHandler::parse(const PDFObject& encryptionDictionaryObject, const QByteArray& filterName)
{
    const PDFDictionary* dictionary = encryptionDictionaryObject.getDictionary();
    if (!dictionary)
        throw PDFException(QStringLiteral("The encryption dictionary is damaged (it is not a dictionary)."));

    QSharedPointer<PDFPublicKeySecurityHandler> handler(new PDFPublicKeySecurityHandler());
    handler->m_encryptionDictionary = encryptionDictionaryObject;
    handler->m_filterName = filterName;
    const PDFObject& versionObject = dictionary->get("V");
    // A missing or non-integer V counts as 0, which leads to the branch without crypt filters and
    // to the 40-bit default length.
    const PDFInteger V = versionObject.isInt() ? versionObject.getInteger() : 0;
    const PDFDictionary* cryptFilter = nullptr;
    if (V >= 4)
    {
        handler->m_stringFilter = cryptFilterMethod(dictionary, "StrF");
        handler->m_streamFilter = cryptFilterMethod(dictionary, "StmF");
        // Without an EFF entry embedded files are treated like other streams, so the stream filter
        // must have been read before this line.
        handler->m_embeddedFileFilter = dictionary->get("EFF").isNull() ? handler->m_streamFilter : cryptFilterMethod(dictionary, "EFF");
        // The recipients are in the crypt filter that the document uses.
        if (const PDFDictionary* filters = dictionary->get("CF").getDictionary())
        {
            // The first name that leads to a dictionary in CF wins. For a document made by
            // create() with embeddedFilesOnly, StmF and StrF say Identity, which CF does not list,
            // so EFF finally finds DefaultCryptFilter.
            for (const char* key : { "StmF", "StrF", "EFF" })
            {
                const PDFObject& name = dictionary->get(key);
                if (!cryptFilter && name.isName())
                    cryptFilter = filters->get(name.getString()).getDictionary();
            }
        }
    }
    // Without a crypt filter that has Recipients, the list and EncryptMetadata are both taken from
    // the encryption dictionary itself.
    const PDFDictionary* recipientsDictionary = cryptFilter && !cryptFilter->get("Recipients").isNull() ? cryptFilter : dictionary;
    handler->m_recipients = stringsOf(recipientsDictionary->get("Recipients"));
    const PDFObject& encryptMetadata = recipientsDictionary->get("EncryptMetadata");
    // A missing or non-boolean entry means true; only an explicit false changes the file key.
    handler->m_encryptMetadata = !encryptMetadata.isBool() || encryptMetadata.getBool();

    auto uses = [&handler](CryptFilterMethod method) {
        return handler->m_stringFilter == method || handler->m_streamFilter == method || handler->m_embeddedFileFilter == method;
    };
    // The AES methods fix the key length themselves, so Length is not consulted for them. AESV3
    // goes first: if any of the three filters uses it, the key has 32 bytes.
    if (uses(CryptFilterMethod::AESV3))
        handler->m_keyLength = 32;
    else if (uses(CryptFilterMethod::AESV2))
        handler->m_keyLength = 16;
    else
    {
        // An integer Length in the crypt filter takes precedence over the one in the encryption
        // dictionary.
        const PDFObject& length = (cryptFilter && cryptFilter->get("Length").isInt() ? cryptFilter : dictionary)->get("Length");
        const PDFInteger bits = length.isInt() ? length.getInteger() : (V >= 4 ? 128 : 40);
        // Whole bytes from 5 to 16 are accepted: 128 bits give 16 bytes, while 100 is refused
        // because it leaves a remainder of 4.
        if (bits < 40 || bits > 128 || bits % 8 != 0)
            throw PDFException(QStringLiteral("The encryption dictionary is damaged (key length %1 bits).").arg(bits));
        handler->m_keyLength = int(bits / 8);
    }
    return handler;
}

// Returns a handler that is ready to encrypt, with its dictionary complete. Any certificate that
// cannot be used ends the whole call with an exception, so no recipient is silently left out.
QSharedPointer<PDFPublicKeySecurityHandler> PDFPublicKeySecurityHandler::create(const QList<QByteArray>& recipientCertificates, uint32_t permissions,
                                                                                bool encryptMetadata, bool embeddedFilesOnly)
{
    if (recipientCertificates.isEmpty())
        throw PDFException(tr("Choose the certificate to encrypt the document for."));

    QSharedPointer<PDFPublicKeySecurityHandler> handler(new PDFPublicKeySecurityHandler());
    // Bits 7, 8 and 13-32 must be set; bits 1 and 2 must be clear.
    permissions = (permissions | 0xFFFFF0C0u) & ~0x3u;
    const QByteArray seed = randomBytes(SEED_LENGTH);
    // The envelope gets its own buffer when it is resized, so wiping it later leaves the seed
    // intact for computeFileKey().
    QByteArray envelope = seed;
    envelope.resize(ENVELOPE_LENGTH);
    // The byte order must match the read in authenticate(). Requested permissions of 0 become
    // 0xFFFFF0C0 and are stored as C0 F0 FF FF.
    qToLittleEndian<quint32>(permissions, envelope.data() + SEED_LENGTH);

    PDFArray recipients;
    for (const QByteArray& certificateData : recipientCertificates)
    {
        X509Pointer certificate = certificateFromDER(certificateData);
        // sk_X509_free releases only the stack; the certificate in it stays owned by the
        // X509Pointer above and is freed once.
        std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> stack(sk_X509_new_null(), [](STACK_OF(X509)* s) { sk_X509_free(s); });
        // Encrypting reads the BIO to its end, so each recipient needs a new one. It refers to the
        // envelope's memory without copying it, hence the envelope may be wiped only after the
        // loop.
        BioPointer input(BIO_new_mem_buf(envelope.constData(), int(envelope.size())), &BIO_free);
        if (!certificate || !stack || !input || !sk_X509_push(stack.get(), certificate.get()))
            throw PDFException(tr("The certificate '%1' cannot be used for encryption.").arg(PDFCertificateInfo::fromDER(certificateData).getName()));
        // CMS_BINARY keeps OpenSSL from converting line endings, which would alter random bytes
        // that happen to look like them.
        CmsPointer cms(CMS_encrypt(stack.get(), input.get(), EVP_aes_256_cbc(), CMS_BINARY), &CMS_ContentInfo_free);
        unsigned char* der = nullptr;
        // With a null output pointer OpenSSL allocates the buffer itself, and it has to be
        // released with OPENSSL_free on both paths below.
        const int length = cms ? i2d_CMS_ContentInfo(cms.get(), &der) : 0;
        ERR_clear_error();
        if (length <= 0)
        {
            OPENSSL_free(der);
            throw PDFException(tr("The document cannot be encrypted for the certificate '%1' (is it an RSA certificate?).")
                                   .arg(PDFCertificateInfo::fromDER(certificateData).getName()));
        }
        handler->m_recipients.append(QByteArray(reinterpret_cast<const char*>(der), length));
        OPENSSL_free(der);
        // The dictionary must hold exactly the bytes kept in m_recipients: a reader hashes what it
        // finds there, and one different byte gives another file key.
        recipients.appendItem(PDFObject::createString(handler->m_recipients.back()));
    }
    envelope.fill('\0');

    handler->m_filterName = "Adobe.PubSec";
    handler->m_permissions = permissions;
    handler->m_encryptMetadata = encryptMetadata;
    handler->m_keyLength = 32;
    handler->m_embeddedFileFilter = CryptFilterMethod::AESV3;
    handler->m_stringFilter = embeddedFilesOnly ? CryptFilterMethod::Identity : CryptFilterMethod::AESV3;
    handler->m_streamFilter = handler->m_stringFilter;
    // Needs m_recipients, m_encryptMetadata and m_keyLength, so it must stay below their
    // assignments.
    handler->m_fileKey = handler->computeFileKey(seed);

    PDFDictionary filter;
    filter.setEntry("Type", PDFObject::createName("CryptFilter"));
    filter.setEntry("CFM", PDFObject::createName("AESV3"));
    filter.setEntry("AuthEvent", PDFObject::createName("DocOpen"));
    filter.setEntry("Length", PDFObject::createInteger(256));
    filter.setEntry("Recipients", PDFObject::createArray(std::move(recipients)));
    // Written only when false, since parse() takes a missing entry as true.
    if (!encryptMetadata)
        filter.setEntry("EncryptMetadata", PDFObject::createBool(false));
    PDFDictionary filters;
    filters.setEntry("DefaultCryptFilter", PDFObject::createDictionary(std::move(filter)));

    PDFDictionary dictionary;
    dictionary.setEntry("Filter", PDFObject::createName("Adobe.PubSec"));
    dictionary.setEntry("SubFilter", PDFObject::createName("adbe.pkcs7.s5"));
    dictionary.setEntry("V", PDFObject::createInteger(5));
    dictionary.setEntry("Length", PDFObject::createInteger(256));
    dictionary.setEntry("CF", PDFObject::createDictionary(std::move(filters)));
    // With embeddedFilesOnly strings and streams stay plain, and EFF alone points to the filter
    // that holds the recipients.
    const char* streamFilter = embeddedFilesOnly ? "Identity" : "DefaultCryptFilter";
    dictionary.setEntry("StmF", PDFObject::createName(streamFilter));
    dictionary.setEntry("StrF", PDFObject::createName(streamFilter));
    if (embeddedFilesOnly)
        dictionary.setEntry("EFF", PDFObject::createName("DefaultCryptFilter"));
    handler->m_encryptionDictionary = PDFObject::createDictionary(std::move(dictionary));
    // The creator already has the file key, so the handler counts as authorized without a call of
    // authenticate().
    handler->m_authorizationResult = AuthorizationResult::OwnerAuthorized;
    return handler;
}

// Hashes the seed, then every envelope in order, then four 0xFF bytes if the metadata is not
// encrypted. Changing the order or the set of recipients therefore changes the key.
QByteArray PDFPublicKeySecurityHandler::computeFileKey(const QByteArray& seed) const
{
    QByteArray input = seed;
    for (const QByteArray& recipient : m_recipients)
        input += recipient;
    if (!m_encryptMetadata)
        input += QByteArray(4, char(0xFF));
    const bool aes256 = m_keyLength == 32;
    // A 32-byte key is the whole SHA-256 digest; shorter keys are the start of the 20-byte SHA-1
    // digest, for example its first 16 bytes for AESV2.
    return opensslDigest(aes256 ? EVP_sha256() : EVP_sha1(), input).left(m_keyLength);
}

// Returns the 24 bytes of seed and permissions, or an empty array. Success shows in the returned
// bytes alone: the result stays Failed then too, and changes only when the user cancels the
// password prompt.
QByteArray PDFPublicKeySecurityHandler::openEnvelope(const PDFCertificateEntry& entry, const PasswordCallback& getPasswordCallback,
                                                     AuthorizationResult* result)
{
    *result = AuthorizationResult::Failed;
    X509Pointer userCertificate = certificateFromDER(entry.info.getCertificateData());
    if (!userCertificate)
        return QByteArray();
    // The envelopes are matched before the key file is touched, so the user is not asked for the
    // password of a certificate the document does not name. No failure reason is set in that case.
    std::vector<CmsPointer> envelopes;
    for (const QByteArray& recipient : m_recipients)
    {
        CmsPointer cms = parseEnvelope(recipient);
        if (cms && namesCertificate(cms.get(), userCertificate.get()))
            envelopes.push_back(std::move(cms));
    }
    if (envelopes.empty())
        return QByteArray();

    QFile file(entry.pkcs12FileName);
    if (file.size() > MAX_PKCS12_SIZE || !file.open(QIODevice::ReadOnly))
    {
        m_failureReason = tr("The key file '%1' cannot be read.").arg(entry.pkcs12FileName);
        return QByteArray();
    }
    const QByteArray data = file.readAll();
    const unsigned char* pointer = reinterpret_cast<const unsigned char*>(data.constData());
    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(d2i_PKCS12(nullptr, &pointer, long(data.size())), &PKCS12_free);
    if (!p12)
    {
        ERR_clear_error();
        m_failureReason = tr("The key file '%1' is damaged.").arg(entry.pkcs12FileName);
        return QByteArray();
    }
    QByteArray password;
    switch (unlockPKCS12(p12.get(), getPasswordCallback, &password))
    {
        case PKCS12Unlock::Unlocked:
            break;
        case PKCS12Unlock::Cancelled:
            *result = AuthorizationResult::Cancelled;
            return QByteArray();
        case PKCS12Unlock::WrongPassword:
            m_failureReason = tr("The password of the key file '%1' is wrong.").arg(entry.pkcs12FileName);
            return QByteArray();
    }
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* authorities = nullptr;
    const int parsed = PKCS12_parse(p12.get(), password.constData(), &key, &certificate, &authorities);
    // The password is needed only for the parse and is wiped at once, whether it succeeded or not.
    wipePassword(password);
    sk_X509_pop_free(authorities, X509_free);
    // PKCS12_parse hands over ownership of the key and the certificate; the guards free them on
    // every way out.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> keyGuard(key, &EVP_PKEY_free);
    X509Pointer certificateGuard(certificate, &X509_free);
    QByteArray opened;
    if (parsed == 1 && key)
    {
        for (const CmsPointer& cms : envelopes)
        {
            BioPointer output(BIO_new(BIO_s_mem()), &BIO_free);
            // The key file may lack a certificate, in which case the one of the entry selects the
            // recipient. A failed envelope is no error yet: the next one is tried.
            if (output && CMS_decrypt(cms.get(), key, certificate ? certificate : userCertificate.get(), nullptr, output.get(), CMS_BINARY) == 1)
            {
                char* bytes = nullptr;
                const long length = BIO_get_mem_data(output.get(), &bytes);
                if (length >= ENVELOPE_LENGTH)
                {
                    // The bytes are copied before the cleanse because they lie in the BIO's own
                    // buffer. Content beyond 24 bytes is ignored; shorter content is wiped and the
                    // next envelope is tried.
                    opened = QByteArray(bytes, ENVELOPE_LENGTH);
                    OPENSSL_cleanse(bytes, size_t(length));
                    break;
                }
                OPENSSL_cleanse(bytes, size_t(length));
            }
        }
    }
    ERR_clear_error();
    if (opened.isEmpty())
        m_failureReason = tr("The key of '%1' does not open the document.").arg(entry.info.getName());
    return opened;
}

PDFSecurityHandler::AuthorizationResult PDFPublicKeySecurityHandler::authenticate(const PasswordCallback& getPasswordCallback, bool authorizeOwnerOnly)
{
    // The state of an earlier attempt is dropped first, so a failed attempt leaves no file key
    // behind.
    m_authorizationResult = AuthorizationResult::Failed;
    m_fileKey.clear();
    m_failureReason.clear();
    if (authorizeOwnerOnly)
    {
        m_failureReason = tr("A document encrypted for certificate holders has no owner password.");
        return m_authorizationResult;
    }
    if (m_recipients.isEmpty())
    {
        m_failureReason = tr("The document is encrypted for certificate holders ('%1') but names none.").arg(QString::fromLatin1(m_filterName));
        return m_authorizationResult;
    }

    for (const PDFCertificateEntry& entry : PDFCertificateManager::getCertificates(0))
    {
        AuthorizationResult result = AuthorizationResult::Failed;
        QByteArray envelope = openEnvelope(entry, getPasswordCallback, &result);
        // Cancelling one prompt ends the search; otherwise the user would be asked again for the
        // next matching certificate.
        if (result == AuthorizationResult::Cancelled)
            return m_authorizationResult = AuthorizationResult::Cancelled;
        // The reason set for this entry is kept while the others are tried, and a later failure
        // may replace it.
        if (envelope.isEmpty())
            continue;
        m_permissions = qFromLittleEndian<quint32>(envelope.constData() + SEED_LENGTH);
        // Only the first 20 bytes are the seed; hashing the permissions as well would give a wrong
        // key.
        m_fileKey = computeFileKey(envelope.left(SEED_LENGTH));
        envelope.fill('\0');
        // An earlier entry may have failed, for example on a wrong password, and its message no
        // longer applies.
        m_failureReason.clear();
        return m_authorizationResult = AuthorizationResult::UserAuthorized;
    }
    if (m_failureReason.isEmpty())
        m_failureReason = tr("The document is encrypted for the holders of certain certificates, and none of your certificates is one of them.");
    return m_authorizationResult;
}

PDFVersion PDFPublicKeySecurityHandler::getMinimalVersion() const
{
    // Only the key length decides: 32 bytes need 2.0, 16 bytes give 1.6 and any other length 1.5.
    if (m_keyLength == 32)
        return PDFVersion(2, 0);
    return m_keyLength == 16 ? PDFVersion(1, 6) : PDFVersion(1, 5);
}

QString PDFPublicKeySecurityHandler::getFailureReason() const
{
    // The general text serves while no attempt has left a reason, such as before authenticate() is
    // called.
    if (!m_failureReason.isEmpty())
        return m_failureReason;
    return tr("The document is encrypted for the holders of certain certificates ('%1'); it opens only with the private key of one of them.")
        .arg(QString::fromLatin1(m_filterName));
}

}   // namespace pdf
