// SPDX-License-Identifier: AGPL-3.0-or-later
// The password-based security handler: key derivation, password checks and
// the RC4/AES ciphers of strings and streams.
#include "pdfstandardsecurityhandler.h"
#include "pdfencoding.h"
#include "private/pdfopenssl_p.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>

namespace pdf
{

namespace
{

// Turns a password into the file key of an encrypted PDF and uses that key on the document's
// strings, streams and embedded files. A handler comes from parse(), which checks an existing
// encryption dictionary and needs authenticate() before data can pass, or from create(), which
// builds a new dictionary and is authorized as owner at once. Revisions 2 to 4 derive the file key
// from the password with MD5 and RC4, while 5 and 6 use the password only to unwrap a stored key.
// Both paths end in m_fileKey, which encrypt() and decrypt() apply with the cipher chosen for the
// kind of data.
const unsigned char PASSWORD_PADDING[32] = { 0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
                                             0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A };

QByteArray paddedPassword(const QByteArray& password)
{
    // The result is 32 bytes for any input: "abc" keeps its 3 bytes and gains the first 29 of the
    // padding, and an empty password becomes the whole padding. Input of 32 bytes or more gets no
    // padding, which tryLegacyOwner() relies on.
    QByteArray result = password.left(32);
    result.append(reinterpret_cast<const char*>(PASSWORD_PADDING), 32 - result.size());
    return result;
}

// RC4 is only in OpenSSL's legacy provider, which may be missing; it is small
// enough to carry ourselves.
QByteArray rc4(const QByteArray& key, const QByteArray& data)
{
    std::array<unsigned char, 256> s;
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    // An empty key returns the data unchanged; without this exit the key schedule below would
    // compute i % 0.
    if (key.isEmpty())
        return data;
    const unsigned char* k = reinterpret_cast<const unsigned char*>(key.constData());
    const int keyLength = key.size();
    unsigned j = 0;
    for (int i = 0; i < 256; ++i)
    {
        // Key schedule: the key bytes are repeated over the 256 steps, so a 5-byte key is used
        // from its start again at i = 5.
        j = (j + s[i] + k[i % keyLength]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    QByteArray result(data.size(), Qt::Uninitialized);
    unsigned i = 0;
    j = 0;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(data.constData());
    unsigned char* out = reinterpret_cast<unsigned char*>(result.data());
    // The keystream is XORed onto the data, so the same call both encrypts and decrypts and the
    // length never changes.
    for (qsizetype n = 0; n < data.size(); ++n)
    {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        out[n] = in[n] ^ s[(s[i] + s[j]) & 0xFF];
    }
    return result;
}

QByteArray digest(const EVP_MD* md, const QByteArray& data) { return opensslDigest(md, data); }

QByteArray md5(const QByteArray& data) { return digest(EVP_md5(), data); }

// One AES operation; padding selects PKCS#7 padding. Returns false on damaged input.
bool aes(bool encrypt, const QByteArray& key, const QByteArray& iv, const QByteArray& data, bool cbc, bool padding, QByteArray* result)
{
    // The key length picks the AES variant: 16 bytes give AES-128, 32 bytes AES-256, and any other
    // length fails before OpenSSL is called.
    const EVP_CIPHER* cipher = nullptr;
    if (key.size() == 16)
        cipher = cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    else if (key.size() == 32)
        cipher = cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    else
        return false;

    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (!context)
        return false;
    // PKCS#7 padding adds up to one block of 16 bytes, so 32 bytes of data become 48. The 32 spare
    // bytes cover that, and the real size is set after the final call.
    QByteArray output(data.size() + 32, Qt::Uninitialized);
    int length = 0;
    int finalLength = 0;
    // ECB takes no IV, so callers pass an empty array for it and OpenSSL gets a null pointer.
    bool ok = EVP_CipherInit_ex(context, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                                iv.isEmpty() ? nullptr : reinterpret_cast<const unsigned char*>(iv.constData()), encrypt ? 1 : 0) == 1;
    ok = ok && EVP_CIPHER_CTX_set_padding(context, padding ? 1 : 0) == 1;
    ok = ok && EVP_CipherUpdate(context, reinterpret_cast<unsigned char*>(output.data()), &length,
                                reinterpret_cast<const unsigned char*>(data.constData()), int(data.size())) == 1;
    // The final call is where bad padding shows up when decrypting, and where data that is not a
    // whole number of blocks fails if padding is off.
    ok = ok && EVP_CipherFinal_ex(context, reinterpret_cast<unsigned char*>(output.data()) + length, &finalLength) == 1;
    // The context is freed before the result is looked at, so a failed step does not leak it. On
    // failure *result keeps its old value, which lets decrypt() try again with the same variable.
    EVP_CIPHER_CTX_free(context);
    if (!ok)
        return false;
    output.resize(length + finalLength);
    *result = std::move(output);
    return true;
}

// Lowest byte first whatever the machine's byte order: 0xFFFFFFD4 becomes D4 FF FF FF. The
// permissions enter the key hash and the /Perms block in this form.
QByteArray littleEndian32(uint32_t value)
{
    QByteArray result(4, Qt::Uninitialized);
    for (int i = 0; i < 4; ++i)
        result[i] = char((value >> (8 * i)) & 0xFF);
    return result;
}

// Old-style passwords are PDFDocEncoding bytes; characters outside it fall
// back to Latin-1 (as other programs do).
QByteArray legacyPassword(const QString& password)
{
    if (PDFEncoding::canConvertToPDFDocEncoding(password))
    {
        const QByteArray encoded = PDFEncoding::convertToEncoding(password);
        // The encoded form is used only if it has one byte for each UTF-16 unit of the password;
        // otherwise the Latin-1 fallback below applies.
        if (encoded.size() == password.size())
            return encoded.left(32);
    }
    return password.toLatin1().left(32);
}

QByteArray modernPassword(const QString& password)
{
    // The limit of 127 counts UTF-8 bytes, not characters, so a multi-byte character may be cut in
    // two. create() and checkPassword() both cut here, so they hash the same bytes.
    return password.toUtf8().left(127);
}

// Accepts a real number where an integer is expected and drops its fraction, so 128.0 reads as
// 128. A missing entry or one of another type gives the default.
PDFInteger integerOr(const PDFDictionary* dictionary, const char* key, PDFInteger defaultValue)
{
    const PDFObject& object = dictionary->get(key);
    if (object.isInt())
        return object.getInteger();
    if (object.isReal())
        return PDFInteger(object.getReal());
    return defaultValue;
}

// A missing entry or one of another type gives an empty array, which the length checks in parse()
// then reject for the password entries.
QByteArray stringOf(const PDFDictionary* dictionary, const char* key)
{
    const PDFObject& object = dictionary->get(key);
    return object.isString() ? object.getString() : QByteArray();
}

}   // namespace

// Throws instead of returning an empty hash, so the key derivations can use the result without
// checking it.
QByteArray opensslDigest(const EVP_MD* md, const QByteArray& data)
{
    unsigned char buffer[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(data.constData(), size_t(data.size()), buffer, &length, md, nullptr))
        throw PDFException(QStringLiteral("The cryptographic hash function failed."));
    return QByteArray(reinterpret_cast<const char*>(buffer), int(length));
}

// Maps the filter name stored under key to a cipher by looking it up in /CF and reading its /CFM.
// A missing entry means Identity, that is, data passes unchanged, but a name without a matching
// filter throws, since the cipher would be unknown.
PDFCryptFilterSecurityHandler::CryptFilterMethod PDFCryptFilterSecurityHandler::cryptFilterMethod(const PDFDictionary* dictionary, const char* key)
{
    // Every name refers to an entry of /CF, or to /Identity.
    const PDFDictionary* cryptFilters = dictionary->get("CF").getDictionary();
    const PDFObject& nameObject = dictionary->get(key);
    if (nameObject.isNull())
        return CryptFilterMethod::Identity;
    if (!nameObject.isName())
        throw PDFException(QStringLiteral("The encryption dictionary is damaged (/%1 is not a name).").arg(QString::fromLatin1(key)));
    const QByteArray name = nameObject.getString();
    if (name == "Identity")
        return CryptFilterMethod::Identity;
    const PDFDictionary* filter = cryptFilters ? cryptFilters->get(name).getDictionary() : nullptr;
    if (!filter)
        throw PDFException(QStringLiteral("The encryption dictionary is damaged (crypt filter '%1' is missing).").arg(QString::fromLatin1(name)));
    const PDFObject& cfm = filter->get("CFM");
    // A filter without a /CFM name counts as "None" and is handled like Identity.
    const QByteArray method = cfm.isName() ? cfm.getString() : QByteArray("None");
    if (method == "None")
        return CryptFilterMethod::Identity;
    if (method == "V2")
        return CryptFilterMethod::RC4;
    if (method == "AESV2")
        return CryptFilterMethod::AESV2;
    if (method == "AESV3")
        return CryptFilterMethod::AESV3;
    throw PDFException(QStringLiteral("The document uses an unknown crypt filter method '%1'.").arg(QString::fromLatin1(method)));
}

// Source of the file keys, salts and IVs. It throws on failure, because the array is uninitialized
// and must not be used as if it were random.
QByteArray PDFCryptFilterSecurityHandler::randomBytes(int count)
{
    QByteArray result(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(result.data()), count) != 1)
        throw PDFException(QStringLiteral("No random numbers are available for encryption."));
    return result;
}

// Reads and checks the dictionary without testing a password. The returned handler has no file
// key, so authenticate() must succeed before it can encrypt or decrypt.
PDFSecurityHandlerPointer PDFStandardSecurityHandler::parse(const PDFObject& encryptionDictionaryObject, const QByteArray& id)
{
    const PDFDictionary* dictionary = encryptionDictionaryObject.getDictionary();
    if (!dictionary)
        throw PDFException(QStringLiteral("The encryption dictionary is damaged (it is not a dictionary)."));

    QSharedPointer<PDFStandardSecurityHandler> handler(new PDFStandardSecurityHandler());
    handler->m_encryptionDictionary = encryptionDictionaryObject;
    handler->m_id = id;
    handler->m_V = int(integerOr(dictionary, "V", 0));
    handler->m_R = int(integerOr(dictionary, "R", 0));
    handler->m_O = stringOf(dictionary, "O");
    handler->m_U = stringOf(dictionary, "U");
    handler->m_OE = stringOf(dictionary, "OE");
    handler->m_UE = stringOf(dictionary, "UE");
    handler->m_perms = stringOf(dictionary, "Perms");
    // The cast keeps the low 32 bits, so /P written as -44 or as 4294967252 gives the same value.
    // The exact bits matter, as they are hashed into the file key of revisions 2 to 4.
    handler->m_permissions = uint32_t(integerOr(dictionary, "P", 0xFFFFFFFF));
    const PDFObject& encryptMetadata = dictionary->get("EncryptMetadata");
    // Metadata counts as encrypted unless the entry is a boolean false; create() relies on this
    // when it leaves the entry out.
    handler->m_encryptMetadata = !encryptMetadata.isBool() || encryptMetadata.getBool();

    const int V = handler->m_V;
    const int R = handler->m_R;
    if (V < 1 || V > 5 || V == 3)
        throw PDFException(QStringLiteral("The document uses an unknown encryption algorithm (version %1).").arg(V));
    if (R < 2 || R > 6)
        throw PDFException(QStringLiteral("The document uses an unknown revision of password encryption (%1).").arg(R));

    if (R <= 4)
    {
        // Some files may carry longer strings, so extra bytes are cut off rather than refused. The
        // cut is needed because computeLegacyFileKey() hashes the whole of m_O, and a trailing
        // byte would give another key.
        if (handler->m_O.size() < 32 || handler->m_U.size() < 32)
            throw PDFException(QStringLiteral("The encryption dictionary is damaged (the password entries are too short)."));
        handler->m_O.truncate(32);
        handler->m_U.truncate(32);
        PDFInteger lengthBits = integerOr(dictionary, "Length", V == 1 ? 40 : 128);
        // Version 1 and revision 2 work with a 40-bit key, so whatever /Length says is overridden
        // there.
        if (V == 1 || R == 2)
            lengthBits = 40;
        if (lengthBits < 40 || lengthBits > 128 || lengthBits % 8 != 0)
            throw PDFException(QStringLiteral("The encryption dictionary is damaged (key length %1 bits).").arg(lengthBits));
        // /Length is in bits: 40 gives 5 bytes and 128 gives 16. The upper limit matches MD5,
        // whose 16 bytes are all the derivation can supply.
        handler->m_keyLength = int(lengthBits / 8);
    }
    else
    {
        // /O and /U hold a 32-byte hash, an 8-byte salt for checking the password and an 8-byte
        // salt for unwrapping the key, 48 bytes together. /OE and /UE hold the wrapped 32-byte
        // file key.
        if (handler->m_O.size() < 48 || handler->m_U.size() < 48 || handler->m_OE.size() < 32 || handler->m_UE.size() < 32)
            throw PDFException(QStringLiteral("The encryption dictionary is damaged (the AES-256 password entries are too short)."));
        handler->m_O.truncate(48);
        handler->m_U.truncate(48);
        handler->m_OE.truncate(32);
        handler->m_UE.truncate(32);
        handler->m_keyLength = 32;
    }

    if (V >= 4)
    {
        handler->m_stringFilter = cryptFilterMethod(dictionary, "StrF");
        handler->m_streamFilter = cryptFilterMethod(dictionary, "StmF");
        // Without /EFF, embedded files use the stream filter. create() leaves /EFF out when it
        // encrypts the whole document.
        handler->m_embeddedFileFilter = dictionary->get("EFF").isNull() ? handler->m_streamFilter : cryptFilterMethod(dictionary, "EFF");

        // The cipher must fit the file key: AESV3 uses it directly and needs the 32 bytes that
        // only revisions 5 and 6 give, while the other two mix it with the object number in
        // objectKey().
        for (CryptFilterMethod method : { handler->m_stringFilter, handler->m_streamFilter, handler->m_embeddedFileFilter })
        {
            if (method == CryptFilterMethod::AESV3 && R < 5)
                throw PDFException(QStringLiteral("The encryption dictionary is damaged (AES-256 with revision %1).").arg(R));
            if ((method == CryptFilterMethod::AESV2 || method == CryptFilterMethod::RC4) && R >= 5)
                throw PDFException(QStringLiteral("The encryption dictionary is damaged (128-bit filter with revision %1).").arg(R));
        }
        // AES-128 needs a 16-byte key whatever /Length says. With a 5-byte file key objectKey()
        // would return 10 bytes, and aes() would refuse them.
        if (R <= 4 && (handler->m_stringFilter == CryptFilterMethod::AESV2 || handler->m_streamFilter == CryptFilterMethod::AESV2 ||
                       handler->m_embeddedFileFilter == CryptFilterMethod::AESV2))
            handler->m_keyLength = 16;
    }
    else
    {
        // Versions below 4 have no crypt filters, so RC4 is used throughout.
        handler->m_stringFilter = CryptFilterMethod::RC4;
        handler->m_streamFilter = CryptFilterMethod::RC4;
        handler->m_embeddedFileFilter = CryptFilterMethod::RC4;
    }
    return handler;
}

// Tests go from the newest scheme to the oldest, so the first match is the lowest PDF version that
// covers it. Within version 4, one AES-128 filter is enough to raise the result from 1.5 to 1.6.
PDFVersion PDFStandardSecurityHandler::getMinimalVersion() const
{
    if (m_R >= 6)
        return PDFVersion(2, 0);
    if (m_R == 5)
        return PDFVersion(1, 7);
    if (m_V >= 4)
        return (m_stringFilter == CryptFilterMethod::AESV2 || m_streamFilter == CryptFilterMethod::AESV2 || m_embeddedFileFilter == CryptFilterMethod::AESV2)
                   ? PDFVersion(1, 6)
                   : PDFVersion(1, 5);
    if (m_V >= 2)
        return PDFVersion(1, 4);
    return PDFVersion(1, 1);
}

QByteArray PDFStandardSecurityHandler::passwordBytes(const QString& password) const
{
    return m_R >= 5 ? modernPassword(password) : legacyPassword(password);
}

// Hashes the padded password, /O, the permissions and the document ID in this fixed order; any
// change to one of them gives another key. m_O, m_permissions, m_id, m_encryptMetadata, m_R and
// m_keyLength must therefore be set before the call.
QByteArray PDFStandardSecurityHandler::computeLegacyFileKey(const QByteArray& paddedUserPassword) const
{
    QByteArray input = paddedUserPassword;
    input += m_O;
    input += littleEndian32(m_permissions);
    input += m_id;
    // Plain metadata changes the key itself, so the flag in the dictionary has to agree with the
    // one used when the file was encrypted.
    if (m_R >= 4 && !m_encryptMetadata)
        input += QByteArray(4, char(0xFF));
    QByteArray key = md5(input);
    if (m_R >= 3)
    {
        // Each extra round hashes only the first m_keyLength bytes, unlike
        // computeLegacyOwnerKey(), which feeds back the full 16 bytes. The two loops cannot be
        // merged without changing keys.
        for (int i = 0; i < 50; ++i)
            key = md5(key.left(m_keyLength));
    }
    return key.left(m_keyLength);
}

// Computes the /U value that a file key should produce. tryLegacyUser() compares it with the
// stored one, and create() stores it.
QByteArray PDFStandardSecurityHandler::computeLegacyU(const QByteArray& fileKey) const
{
    if (m_R == 2)
        return rc4(fileKey, QByteArray(reinterpret_cast<const char*>(PASSWORD_PADDING), 32));

    QByteArray value = rc4(fileKey, md5(QByteArray(reinterpret_cast<const char*>(PASSWORD_PADDING), 32) + m_id));
    // Nineteen more RC4 passes follow the first, each with the file key XORed byte by byte with
    // the pass number, 1 to 19.
    for (int i = 1; i <= 19; ++i)
    {
        QByteArray key = fileKey;
        for (char& c : key)
            c = char(c ^ i);
        value = rc4(key, value);
    }
    // The last 16 bytes are arbitrary padding.
    return value + QByteArray(16, '\0');
}

// The key comes from the owner password alone, without the document ID. It encrypts the padded
// user password into /O in create() and recovers it in tryLegacyOwner().
QByteArray PDFStandardSecurityHandler::computeLegacyOwnerKey(const QByteArray& ownerPassword) const
{
    QByteArray key = md5(paddedPassword(ownerPassword));
    if (m_R >= 3)
    {
        for (int i = 0; i < 50; ++i)
            key = md5(key);
    }
    return key.left(m_keyLength);
}

bool PDFStandardSecurityHandler::tryLegacyUser(const QByteArray& password, QByteArray* fileKey) const
{
    const QByteArray key = computeLegacyFileKey(paddedPassword(password));
    const QByteArray u = computeLegacyU(key);
    // Revision 2 fills all 32 bytes of /U with meaningful data. From revision 3 on only the first
    // 16 are, and comparing the rest would reject correct passwords.
    const int compared = m_R == 2 ? 32 : 16;
    if (u.left(compared) != m_U.left(compared))
        return false;
    *fileKey = key;
    return true;
}

// The owner password is not checked directly: it decrypts /O to a user password, which then has to
// pass tryLegacyUser(). A wrong owner password gives noise that fails there.
bool PDFStandardSecurityHandler::tryLegacyOwner(const QByteArray& password, QByteArray* fileKey) const
{
    const QByteArray ownerKey = computeLegacyOwnerKey(password);
    QByteArray userPassword = m_O;
    if (m_R == 2)
    {
        userPassword = rc4(ownerKey, userPassword);
    }
    else
    {
        // Undoes the twenty passes of create(). Pass 0 leaves the key as it is and matches the
        // first RC4 call there.
        for (int i = 19; i >= 0; --i)
        {
            QByteArray key = ownerKey;
            for (char& c : key)
                c = char(c ^ i);
            userPassword = rc4(key, userPassword);
        }
    }
    // The decrypted value is the padded user password; the padding is harmless
    // because padding a full 32 bytes leaves it unchanged.
    return tryLegacyUser(userPassword, fileKey);
}

// Hash for revisions 5 and 6, always 32 bytes long. userKey is empty for the user password and the
// 48 bytes of /U for the owner password, which ties /O to /U. Revision 5 stops after the first
// SHA-256.
QByteArray PDFStandardSecurityHandler::modernHash(const QByteArray& password, const QByteArray& salt, const QByteArray& userKey) const
{
    QByteArray k = digest(EVP_sha256(), password + salt + userKey);
    if (m_R < 6)
        return k;

    for (int round = 0;; ++round)
    {
        const QByteArray block = password + k + userKey;
        QByteArray k1;
        k1.reserve(block.size() * 64);
        // Repeating the block 64 times makes the length a multiple of 16 for any password, so AES
        // can run without padding.
        for (int i = 0; i < 64; ++i)
            k1 += block;
        QByteArray e;
        // k is 32, 48 or 64 bytes long depending on the last hash, so the 16 bytes of key and 16
        // bytes of IV are there in each round.
        if (!aes(true, k.left(16), k.mid(16, 16), k1, true, false, &e))
            throw PDFException(QStringLiteral("The AES cipher failed while checking a password."));
        int sum = 0;
        // The first 16 bytes, read as one big number modulo 3, choose the next hash. Since 256
        // leaves remainder 1 when divided by 3, the sum of the bytes has the same remainder.
        for (int i = 0; i < 16; ++i)
            sum += static_cast<unsigned char>(e[i]);
        switch (sum % 3)
        {
            case 0:
                k = digest(EVP_sha256(), e);
                break;
            case 1:
                k = digest(EVP_sha384(), e);
                break;
            default:
                k = digest(EVP_sha512(), e);
                break;
        }
        // At least 64 rounds run. After round 63 the loop ends if the last byte of e is at most
        // 32, after round 64 if it is at most 33, and so on. At round 286 the limit reaches 255,
        // so the loop is sure to end.
        if (round >= 63 && static_cast<unsigned char>(e.back()) <= round + 1 - 32)
            break;
    }
    return k.left(32);
}

bool PDFStandardSecurityHandler::tryModernUser(const QByteArray& password, QByteArray* fileKey) const
{
    // Bytes 32 to 39 of /U are the salt for this check; the hash must equal the first 32 bytes.
    if (modernHash(password, m_U.mid(32, 8), QByteArray()) != m_U.left(32))
        return false;
    // The second salt, bytes 40 to 47, gives a different hash, which serves as the AES key for
    // /UE. Padding is off because the wrapped key is exactly two blocks.
    const QByteArray intermediate = modernHash(password, m_U.mid(40, 8), QByteArray());
    return aes(false, intermediate, QByteArray(16, '\0'), m_UE, true, false, fileKey);
}

bool PDFStandardSecurityHandler::tryModernOwner(const QByteArray& password, QByteArray* fileKey) const
{
    // The owner hashes include the whole /U, so replacing /U also invalidates the owner password.
    const QByteArray userKey = m_U.left(48);
    if (modernHash(password, m_O.mid(32, 8), userKey) != m_O.left(32))
        return false;
    const QByteArray intermediate = modernHash(password, m_O.mid(40, 8), userKey);
    return aes(false, intermediate, QByteArray(16, '\0'), m_OE, true, false, fileKey);
}

// Tries the password as owner first, so one that fits both roles gets owner rights. A failure
// leaves the stored key, password and authorization result as they were.
PDFSecurityHandler::AuthorizationResult PDFStandardSecurityHandler::checkPassword(const QString& password, bool authorizeOwnerOnly)
{
    const QByteArray bytes = passwordBytes(password);
    QByteArray key;
    const bool modern = m_R >= 5;
    if (modern ? tryModernOwner(bytes, &key) : tryLegacyOwner(bytes, &key))
    {
        m_fileKey = key;
        m_password = password;
        return m_authorizationResult = AuthorizationResult::OwnerAuthorized;
    }
    // With authorizeOwnerOnly set, a correct user password counts as a failure.
    if (!authorizeOwnerOnly && (modern ? tryModernUser(bytes, &key) : tryLegacyUser(bytes, &key)))
    {
        m_fileKey = key;
        m_password = password;
        return m_authorizationResult = AuthorizationResult::UserAuthorized;
    }
    return AuthorizationResult::Failed;
}

PDFSecurityHandler::AuthorizationResult PDFStandardSecurityHandler::authenticate(const PasswordCallback& getPasswordCallback, bool authorizeOwnerOnly)
{
    // Earlier results are cleared first, so a failed or cancelled attempt does not leave the
    // handler with an old key.
    m_authorizationResult = AuthorizationResult::Failed;
    m_fileKey.clear();
    m_password.clear();

    // The empty password is tried before asking, so a document without a user password opens with
    // no prompt, unless only the owner is accepted.
    if (checkPassword(QString(), authorizeOwnerOnly) != AuthorizationResult::Failed)
        return m_authorizationResult;

    if (!getPasswordCallback)
        return m_authorizationResult = AuthorizationResult::Failed;

    // There is no limit on attempts: the loop ends when a password fits or when the callback sets
    // ok to false.
    while (true)
    {
        bool ok = true;
        const QString password = getPasswordCallback(&ok);
        if (!ok)
            return m_authorizationResult = AuthorizationResult::Cancelled;
        if (checkPassword(password, authorizeOwnerOnly) != AuthorizationResult::Failed)
            return m_authorizationResult;
    }
}

// Gives each object its own key by hashing the file key with the low three bytes of the object
// number and the low two of the generation. Object 258, generation 0 adds 02 01 00 00 00.
QByteArray PDFCryptFilterSecurityHandler::objectKey(PDFObjectReference reference, bool aesKey) const
{
    QByteArray input = m_fileKey;
    const uint64_t number = uint64_t(reference.objectNumber);
    const uint64_t generation = uint64_t(reference.generation);
    input += char(number & 0xFF);
    input += char((number >> 8) & 0xFF);
    input += char((number >> 16) & 0xFF);
    input += char(generation & 0xFF);
    input += char((generation >> 8) & 0xFF);
    // The extra bytes make the AES key differ from the RC4 key of the same object.
    if (aesKey)
        input += QByteArrayLiteral("sAlT");
    // A 5-byte file key gives a 10-byte object key, and from 11 bytes on the result stays at the
    // full 16 bytes of MD5.
    return md5(input).left(qMin(m_fileKey.size() + 5, 16));
}

QByteArray PDFCryptFilterSecurityHandler::encrypt(const QByteArray& data, PDFObjectReference reference, CryptFilterMethod method) const
{
    if (!isAuthorized())
        throw PDFException(QStringLiteral("The document cannot be encrypted without its password."));
    switch (method)
    {
        case CryptFilterMethod::Identity:
            return data;
        case CryptFilterMethod::RC4:
            return rc4(objectKey(reference, false), data);
        case CryptFilterMethod::AESV2:
        case CryptFilterMethod::AESV3:
        {
            // AESV3 uses the file key for each object as it is, so the object reference has no
            // effect there.
            const QByteArray key = method == CryptFilterMethod::AESV2 ? objectKey(reference, true) : m_fileKey;
            // A fresh IV on each call makes equal data encrypt differently. It is stored in front
            // of the cipher text, where decrypt() takes it from.
            const QByteArray iv = randomBytes(16);
            QByteArray result;
            if (!aes(true, key, iv, data, true, true, &result))
                throw PDFException(QStringLiteral("The AES cipher failed."));
            // Even empty data becomes 32 bytes, the IV and one block of padding; this is the
            // shortest input decrypt() works on.
            return iv + result;
        }
    }
    return data;
}

QByteArray PDFCryptFilterSecurityHandler::decrypt(const QByteArray& data, PDFObjectReference reference, CryptFilterMethod method) const
{
    if (!isAuthorized())
        throw PDFException(QStringLiteral("The document cannot be decrypted without its password."));
    switch (method)
    {
        case CryptFilterMethod::Identity:
            return data;
        case CryptFilterMethod::RC4:
            return rc4(objectKey(reference, false), data);
        case CryptFilterMethod::AESV2:
        case CryptFilterMethod::AESV3:
        {
            // Data shorter than the IV holds nothing; a length that is not a
            // whole number of blocks is cut down (some writers pad badly).
            if (data.size() < 32)
                return QByteArray();
            const QByteArray key = method == CryptFilterMethod::AESV2 ? objectKey(reference, true) : m_fileKey;
            // 50 bytes give (50 - 16) / 16 = 2 blocks, so 32 bytes are decrypted after the IV and
            // the last 2 are dropped.
            const qsizetype blocks = (data.size() - 16) / 16;
            const QByteArray cipherText = data.mid(16, blocks * 16);
            QByteArray result;
            if (aes(false, key, data.left(16), cipherText, true, true, &result))
                return result;
            // Damaged padding: keep the bytes without removing it.
            if (aes(false, key, data.left(16), cipherText, true, false, &result))
                return result;
            throw PDFException(QStringLiteral("The encrypted data of object %1 is damaged.").arg(reference.objectNumber));
        }
    }
    return data;
}

// Strings, streams and embedded files differ only in the filter they pass on. A caller must use
// the same kind for encrypting and decrypting, as the filters can differ within one document.
QByteArray PDFCryptFilterSecurityHandler::encryptString(const QByteArray& data, PDFObjectReference reference) const
{
    return encrypt(data, reference, m_stringFilter);
}

QByteArray PDFCryptFilterSecurityHandler::encryptStream(const QByteArray& data, PDFObjectReference reference) const
{
    return encrypt(data, reference, m_streamFilter);
}

QByteArray PDFCryptFilterSecurityHandler::decryptString(const QByteArray& data, PDFObjectReference reference) const
{
    return decrypt(data, reference, m_stringFilter);
}

QByteArray PDFCryptFilterSecurityHandler::decryptStream(const QByteArray& data, PDFObjectReference reference) const
{
    return decrypt(data, reference, m_streamFilter);
}

// Embedded files have their own filter, so they can be encrypted while the other streams stay
// plain.
QByteArray PDFCryptFilterSecurityHandler::encryptEmbeddedFile(const QByteArray& data, PDFObjectReference reference) const
{
    return encrypt(data, reference, m_embeddedFileFilter);
}

QByteArray PDFCryptFilterSecurityHandler::decryptEmbeddedFile(const QByteArray& data, PDFObjectReference reference) const
{
    return decrypt(data, reference, m_embeddedFileFilter);
}

// Builds a handler together with the matching encryption dictionary. Each value written there must
// equal the member used for the key, or parse() and authenticate() could not open the result.
QSharedPointer<PDFStandardSecurityHandler> PDFStandardSecurityHandler::create(const QString& userPassword, const QString& ownerPassword,
                                                                              uint32_t permissions, Algorithm algorithm, bool encryptMetadata,
                                                                              const QByteArray& documentId, bool embeddedFilesOnly, const QByteArray& fileKey)
{
    QSharedPointer<PDFStandardSecurityHandler> handler(new PDFStandardSecurityHandler());
    // Without an owner password the user password takes both roles, and whoever enters it gets
    // owner rights.
    const QString owner = ownerPassword.isEmpty() ? userPassword : ownerPassword;
    // Bits 7, 8 and 13-32 must be set; bits 1 and 2 must be clear.
    permissions = (permissions | 0xFFFFF0C0u) & ~0x3u;
    // These members are set before any key is computed, because the revision 4 derivation reads
    // them. Permissions of 0 have become 0xFFFFF0C0 by now, which is written to /P as -3904.
    handler->m_permissions = permissions;
    handler->m_encryptMetadata = encryptMetadata;
    handler->m_id = documentId;

    PDFDictionary dictionary;
    dictionary.setEntry("Filter", PDFObject::createName("Standard"));

    // Builds /CF with the single filter StdCF. Its /Length is in bytes, 32 or 16, while the
    // /Length of the encryption dictionary itself is in bits, 256 or 128.
    auto cryptFilters = [](const char* method, int lengthBytes) {
        PDFDictionary standardFilter;
        standardFilter.setEntry("Type", PDFObject::createName("CryptFilter"));
        standardFilter.setEntry("CFM", PDFObject::createName(method));
        standardFilter.setEntry("AuthEvent", PDFObject::createName("DocOpen"));
        standardFilter.setEntry("Length", PDFObject::createInteger(lengthBytes));
        PDFDictionary filters;
        filters.setEntry("StdCF", PDFObject::createDictionary(std::move(standardFilter)));
        return PDFObject::createDictionary(std::move(filters));
    };

    if (algorithm == Algorithm::AES_256)
    {
        handler->m_V = 5;
        // modernHash() reads m_R, so the revision has to be set before the first hash below.
        handler->m_R = 6;
        handler->m_keyLength = 32;
        handler->m_stringFilter = CryptFilterMethod::AESV3;
        handler->m_streamFilter = CryptFilterMethod::AESV3;
        handler->m_embeddedFileFilter = CryptFilterMethod::AESV3;
        // A key passed in is used only if it has exactly 32 bytes; otherwise a random one replaces
        // it without an error. The 128-bit branch ignores the argument, since its key follows from
        // the password.
        handler->m_fileKey = fileKey.size() == 32 ? fileKey : randomBytes(32);

        const QByteArray userBytes = modernPassword(userPassword);
        const QByteArray ownerBytes = modernPassword(owner);
        // The first 8 bytes are the salt for checking the password, the last 8 the one for
        // wrapping the key. Appended to the hash, they land at offsets 32 and 40, where
        // tryModernUser() reads them.
        const QByteArray userSalts = randomBytes(16);
        handler->m_U = handler->modernHash(userBytes, userSalts.left(8), QByteArray()) + userSalts;
        QByteArray ue;
        // Wraps the file key under the user password. The same key is wrapped again for the owner,
        // so either password leads to the same m_fileKey.
        if (!aes(true, handler->modernHash(userBytes, userSalts.mid(8, 8), QByteArray()), QByteArray(16, '\0'), handler->m_fileKey, true, false, &ue))
            throw PDFException(QStringLiteral("The AES cipher failed."));
        handler->m_UE = ue;

        const QByteArray ownerSalts = randomBytes(16);
        // The owner hashes take in the finished m_U, so this must stay after the user part.
        handler->m_O = handler->modernHash(ownerBytes, ownerSalts.left(8), handler->m_U) + ownerSalts;
        QByteArray oe;
        if (!aes(true, handler->modernHash(ownerBytes, ownerSalts.mid(8, 8), handler->m_U), QByteArray(16, '\0'), handler->m_fileKey, true, false, &oe))
            throw PDFException(QStringLiteral("The AES cipher failed."));
        handler->m_OE = oe;

        // The parts add up to one AES block: 4 bytes of permissions, 4 of 0xFF, 1 for the metadata
        // flag, 3 fixed letters and 4 random bytes make 16. That is why ECB without padding is
        // enough below.
        QByteArray perms = littleEndian32(permissions) + QByteArray(4, char(0xFF));
        perms += encryptMetadata ? 'T' : 'F';
        perms += "adb";
        perms += randomBytes(4);
        QByteArray encryptedPerms;
        if (!aes(true, handler->m_fileKey, QByteArray(), perms, false, false, &encryptedPerms))
            throw PDFException(QStringLiteral("The AES cipher failed."));
        handler->m_perms = encryptedPerms;

        dictionary.setEntry("V", PDFObject::createInteger(5));
        dictionary.setEntry("R", PDFObject::createInteger(6));
        dictionary.setEntry("Length", PDFObject::createInteger(256));
        dictionary.setEntry("CF", cryptFilters("AESV3", 32));
        dictionary.setEntry("O", PDFObject::createString(handler->m_O));
        dictionary.setEntry("U", PDFObject::createString(handler->m_U));
        dictionary.setEntry("OE", PDFObject::createString(handler->m_OE));
        dictionary.setEntry("UE", PDFObject::createString(handler->m_UE));
        dictionary.setEntry("Perms", PDFObject::createString(handler->m_perms));
    }
    else
    {
        // Both 128-bit algorithms use revision 4 with a crypt filter, which
        // allows plain metadata and encrypting embedded files only.
        const bool aesFilter = algorithm == Algorithm::AES_128;
        // Revision and key length come first, as the legacy key functions read both.
        handler->m_V = 4;
        handler->m_R = 4;
        handler->m_keyLength = 16;
        handler->m_stringFilter = aesFilter ? CryptFilterMethod::AESV2 : CryptFilterMethod::RC4;
        handler->m_streamFilter = handler->m_stringFilter;
        handler->m_embeddedFileFilter = handler->m_stringFilter;

        const QByteArray userBytes = legacyPassword(userPassword);
        const QByteArray ownerKey = handler->computeLegacyOwnerKey(legacyPassword(owner));
        // /O is the padded user password encrypted with the owner key, so the owner password can
        // recover the user password.
        QByteArray o = rc4(ownerKey, paddedPassword(userBytes));
        // The keys must be the same as in tryLegacyOwner(), the owner key XORed with 1 to 19.
        for (int i = 1; i <= 19; ++i)
        {
            QByteArray key = ownerKey;
            for (char& c : key)
                c = char(c ^ i);
            o = rc4(key, o);
        }
        // The order of these three steps is fixed: the file key hashes m_O, and /U is computed
        // from the file key.
        handler->m_O = o;
        handler->m_fileKey = handler->computeLegacyFileKey(paddedPassword(userBytes));
        handler->m_U = handler->computeLegacyU(handler->m_fileKey);

        dictionary.setEntry("V", PDFObject::createInteger(handler->m_V));
        dictionary.setEntry("R", PDFObject::createInteger(handler->m_R));
        dictionary.setEntry("Length", PDFObject::createInteger(128));
        dictionary.setEntry("CF", cryptFilters(aesFilter ? "AESV2" : "V2", 16));
        dictionary.setEntry("O", PDFObject::createString(handler->m_O));
        dictionary.setEntry("U", PDFObject::createString(handler->m_U));
    }
    // Strings and other streams pass unchanged and only embedded files keep the cipher chosen
    // above. This has to follow the branches, which set the three filters alike.
    if (embeddedFilesOnly)
    {
        handler->m_stringFilter = CryptFilterMethod::Identity;
        handler->m_streamFilter = CryptFilterMethod::Identity;
        dictionary.setEntry("StmF", PDFObject::createName("Identity"));
        dictionary.setEntry("StrF", PDFObject::createName("Identity"));
        dictionary.setEntry("EFF", PDFObject::createName("StdCF"));
    }
    else
    {
        dictionary.setEntry("StmF", PDFObject::createName("StdCF"));
        dictionary.setEntry("StrF", PDFObject::createName("StdCF"));
    }
    // /P is written as a signed 32-bit number, so it is negative here because bit 32 is set;
    // parse() casts it back to the same bits.
    dictionary.setEntry("P", PDFObject::createInteger(PDFInteger(int32_t(permissions))));
    // Written only when false, since parse() takes a missing entry as true. Leaving it out here
    // would make revision 4 derive a different file key on opening.
    if (!handler->m_encryptMetadata)
        dictionary.setEntry("EncryptMetadata", PDFObject::createBool(false));

    handler->m_encryptionDictionary = PDFObject::createDictionary(std::move(dictionary));
    // The file key is already known, so the handler counts as opened by the owner and can encrypt
    // without a call to authenticate().
    handler->m_password = owner;
    handler->m_authorizationResult = AuthorizationResult::OwnerAuthorized;
    return handler;
}

}   // namespace pdf
