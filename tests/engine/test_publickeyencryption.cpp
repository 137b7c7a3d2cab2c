// SPDX-License-Identifier: AGPL-3.0-or-later
// Documents encrypted for certificate holders: written for two recipients made
// by openssl, opened with each one's PKCS#12 key, refused with a third, the
// enveloped seeds checked with openssl cms, and a save that keeps the recipients.
#include "pdfcertificatemanager.h"
#include "pdfdocumentreader.h"
#include "pdfdocumentwriter.h"
#include "pdfsecurityhandlerfactory.h"
#include "pdfstandardsecurityhandler.h"
#include "testutils.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtTest/QtTest>

using namespace pdf;
using namespace tarntest;

namespace
{

// Encrypts a small two-page document for two recipients and follows it through opening, decryption
// by openssl, an appended update and a second save. initTestCase makes the keys and the plain
// source once; the tests then write encrypted copies with writeEncrypted, choose which keys the
// user holds with useKeys, and open the copies with read. answers plays the user at the password
// question, and plainText turns an opened document back into text to compare with the source. The
// certificate folder is shared and replaced by each useKeys call, so that call must come before
// any step that looks for keys.
const uint32_t PERMISSIONS = uint32_t(Permission::PrintLowResolution) | uint32_t(Permission::CopyContent);

// Answers the password questions in turn, then gives up; counts the questions.
PasswordCallback answers(QStringList passwords, int* calls)
{
    // The list is captured by value and shrinks with each answer, hence mutable. The counter is a
    // pointer into the test, so it must outlive the callback.
    return [passwords, calls](bool* ok) mutable {
        // Counts the question that is given up as well: with no passwords at all, one question
        // still makes 1.
        ++*calls;
        *ok = !passwords.isEmpty();
        return passwords.isEmpty() ? QString() : passwords.takeFirst();
    };
}

}   // namespace

// The scratch folder and the source document are shared by all tests here, while the encrypted
// copies have names of their own for each test. Helpers are const, as they change files and not
// members.
class TestPublicKeyEncryption : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listedCertificates();
    void openWithKeys_data();
    void openWithKeys();
    void envelopes();
    void appendedUpdate();
    void saveKeepsRecipients_data();
    void saveKeepsRecipients();
    void factory();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    bool openssl(const QStringList& arguments) const;
    // The user's certificate folder holds exactly these files of the scratch folder.
    void useKeys(const QStringList& files) const;
    // Writes the source document encrypted for recipients 1 and 2.
    QString writeEncrypted(const QString& name, bool encryptMetadata) const;
    PDFDocument read(const QString& file, const PasswordCallback& callback, PDFDocumentReader* reader) const;
    // Page text of a document, from an unencrypted copy.
    QString plainText(const PDFDocument& document, const QString& name) const;

    // Holds keys, documents and the certificate folder, and deletes them when the test object
    // goes.
    QTemporaryDir m_dir;
    QString m_source;
    // What pdftotext reads from the unencrypted source; the decrypted copies are measured against
    // it.
    QString m_sourceText;
};

// Success is the exit code alone. The error output is logged on failure, since the callers only
// see a bool.
bool TestPublicKeyEncryption::openssl(const QStringList& arguments) const
{
    const ProcessResult result = runProcess(QStringLiteral("openssl"), arguments);
    if (result.exitCode != 0)
        qWarning() << "openssl" << arguments << result.standardError;
    return result.exitCode == 0;
}

void TestPublicKeyEncryption::useKeys(const QStringList& files) const
{
    QDir folder(PDFCertificateManager::getCertificateDirectory());
    // Keys left from an earlier test would otherwise count as the user's. QFile::copy also refuses
    // to overwrite, so a second copy of r1.p12 would fail.
    folder.removeRecursively();
    // removeRecursively deletes the folder itself too, so it is created again before copying.
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    for (const QString& file : files)
        QVERIFY(QFile::copy(path(file), folder.filePath(file)));
}

void TestPublicKeyEncryption::initTestCase()
{
    // Skipping in initTestCase skips the whole class, as no test here can run without the keys
    // made below.
    if (!hasProgram(QStringLiteral("openssl")) || !hasProgram(QStringLiteral("pdftotext")))
        QSKIP("openssl and pdftotext are needed");
    QVERIFY(m_dir.isValid());
    // The user's certificate folder lives in the scratch folder.
    qputenv("XDG_DATA_HOME", path(QStringLiteral("data")).toUtf8());
    // useKeys deletes this folder with all its contents. The check makes sure it lies in the
    // scratch folder and is not the real one of whoever runs the tests.
    QVERIFY(PDFCertificateManager::getCertificateDirectory().startsWith(m_dir.path()));

    for (const QString& name : { QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("r3") })
    {
        // Self-signed certificates, with the private key left unencrypted (-nodes) so that later
        // openssl calls need no password for it.
        QVERIFY(openssl({ "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path(name + ".key"), "-subj", "/CN=Recipient " + name + "/O=Tests",
                          "-days", "30", "-out", path(name + ".pem") }));
        // The DER form is what writeEncrypted passes on as recipient, and what the listed
        // certificates are compared with.
        QVERIFY(openssl({ "x509", "-in", path(name + ".pem"), "-outform", "DER", "-out", path(name + ".der") }));
    }
    // Recipient 1: a protected key, its certificate readable without the password.
    QVERIFY(openssl({ "pkcs12", "-export", "-in", path("r1.pem"), "-inkey", path("r1.key"), "-certpbe", "NONE", "-passout", "pass:one", "-out",
                      path("r1.p12") }));
    // Recipient 2: all protected; its certificate comes from the file beside it.
    QVERIFY(openssl({ "pkcs12", "-export", "-in", path("r2.pem"), "-inkey", path("r2.key"), "-passout", "pass:two", "-out", path("r2.p12") }));
    // Recipient 3: no password at all.
    QVERIFY(openssl({ "pkcs12", "-export", "-in", path("r3.pem"), "-inkey", path("r3.key"), "-certpbe", "NONE", "-keypbe", "NONE", "-nomac", "-passout",
                      "pass:", "-out", path("r3.p12") }));

    // The position in this list is the object number: 1 catalog, 2 page tree, 3 and 5 pages, 4 and
    // 6 their contents, 7 font, 8 metadata, 9 document information. An entry inserted in between
    // would shift the references.
    QList<QByteArray> bodies = { "<< /Type /Catalog /Pages 2 0 R /Metadata 8 0 R >>", "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>" };
    bodies << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Font << /F1 7 0 R >> >> >>";
    const QByteArray first = "BT /F1 14 Tf 20 100 Td (Secret garden) Tj ET";
    bodies << "<< /Length " + QByteArray::number(first.size()) + " >>\nstream\n" + first + "\nendstream";
    bodies << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 6 0 R /Resources << /Font << /F1 7 0 R >> >> >>";
    const QByteArray second = "BT /F1 14 Tf 20 100 Td (Hidden pond) Tj ET";
    bodies << "<< /Length " + QByteArray::number(second.size()) + " >>\nstream\n" + second + "\nendstream";
    bodies << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    // Its "xmpmeta" is searched for in the raw file later, to see whether the metadata was
    // encrypted.
    const QByteArray xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/></x:xmpmeta>";
    bodies << "<< /Type /Metadata /Subtype /XML /Length " + QByteArray::number(xmp.size()) + " >>\nstream\n" + xmp + "\nendstream";
    // Covers an encrypted string, as the title is no stream.
    bodies << "<< /Title (Our secret title) >>";
    m_source = path(QStringLiteral("source.pdf"));
    QVERIFY(writeFile(m_source, buildPdf(bodies, "/Info 9 0 R")));
    m_sourceText = pdfToText(m_source);
    // Proves that pdftotext reads the second page. An empty reference text would make the later
    // comparisons pass for nothing.
    QVERIFY(m_sourceText.contains(QStringLiteral("Hidden pond")));
}

// The handler is set on a copy of the storage, and a new document is built from that copy; the
// writer encrypts with the handler it finds there. The path is returned even if writing fails,
// with the reason logged.
QString TestPublicKeyEncryption::writeEncrypted(const QString& name, bool encryptMetadata) const
{
    const PDFDocument plain = readDocumentFile(m_source);
    PDFObjectStorage storage = plain.getStorage();
    // r1 comes first and r2 second. The envelopes test relies on this order when it pairs entry 0
    // with the key of r1.
    storage.setSecurityHandler(PDFPublicKeySecurityHandler::create({ readFile(path("r1.der")), readFile(path("r2.der")) }, PERMISSIONS, encryptMetadata,
                                                                   false));
    const PDFDocument encrypted(storage, plain.getPdfVersion());
    const QString output = path(name);
    const PDFOperationResult result = PDFDocumentWriter().write(output, &encrypted, true);
    if (!result)
        qWarning() << result.getErrorMessage();
    return output;
}

// The caller owns the reader, so it can ask for the result and messages afterwards. It is replaced
// by a fresh one first, so nothing from an earlier document stays in it and one reader can serve
// two files.
PDFDocument TestPublicKeyEncryption::read(const QString& file, const PasswordCallback& callback, PDFDocumentReader* reader) const
{
    *reader = PDFDocumentReader(nullptr, callback, true, false);
    return reader->readFromFile(file);
}

// With the original handler the copy would be encrypted again, and pdftotext has no key for it. A
// failed write gives an empty string, which cannot equal the source text.
QString TestPublicKeyEncryption::plainText(const PDFDocument& document, const QString& name) const
{
    PDFObjectStorage storage = document.getStorage();
    storage.setSecurityHandler(PDFSecurityHandler::createNoneSecurityHandler());
    const PDFDocument plain(storage, document.getPdfVersion());
    const QString output = path(name);
    if (!PDFDocumentWriter().write(output, &plain, true))
        return QString();
    return pdfToText(output);
}

void TestPublicKeyEncryption::listedCertificates()
{
    // r2.p12 alone has no readable certificate and is left out; with its
    // certificate beside it, it is listed. Other files are ignored.
    QVERIFY(writeFile(path("notes.txt"), "not a key"));
    useKeys({ "r1.p12", "r2.p12", "r3.p12", "notes.txt" });
    // The entries are expected in the order of the file names, and the indexes below rely on it.
    std::vector<PDFCertificateEntry> entries = PDFCertificateManager::getCertificates(0);
    QCOMPARE(entries.size(), size_t(2));
    QCOMPARE(entries[0].info.getNameEntry(PDFCertificateInfo::CommonName), QStringLiteral("Recipient r1"));
    // The whole certificate is compared byte for byte, beyond the name a user sees.
    QCOMPARE(entries[0].info.getCertificateData(), readFile(path("r1.der")));
    QVERIFY(entries[0].pkcs12FileName.endsWith(QStringLiteral("/r1.p12")));
    QCOMPARE(entries[1].info.getNameEntry(PDFCertificateInfo::CommonName), QStringLiteral("Recipient r3"));

    useKeys({ "r1.p12", "r2.p12", "r2.pem" });
    entries = PDFCertificateManager::getCertificates(0);
    QCOMPARE(entries.size(), size_t(2));
    QCOMPARE(entries[1].info.getCertificateData(), readFile(path("r2.der")));
    // The entry points to the PKCS#12 file although the certificate was read from r2.pem, because
    // the private key is in the former.
    QVERIFY(entries[1].pkcs12FileName.endsWith(QStringLiteral("/r2.p12")));
}

void TestPublicKeyEncryption::openWithKeys_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("passwords");
    QTest::addColumn<int>("result");
    // How often the password callback is called, including a call that gives up.
    QTest::addColumn<int>("questions");

    const int ok = int(PDFDocumentReader::Result::OK);
    const int failed = int(PDFDocumentReader::Result::Failed);
    const int cancelled = int(PDFDocumentReader::Result::Cancelled);
    QTest::newRow("recipient 1") << QStringList{ "r1.p12" } << QStringList{ "one" } << ok << 1;
    QTest::newRow("recipient 2, certificate beside") << QStringList{ "r2.p12", "r2.pem" } << QStringList{ "two" } << ok << 1;
    // A wrong password leads to another question instead of a failure, so both answers are used.
    QTest::newRow("wrong password, then the right one") << QStringList{ "r1.p12" } << QStringList{ "nope", "one" } << ok << 2;
    // Keys of others are not asked for.
    QTest::newRow("a third and recipient 1") << QStringList{ "r1.p12", "r3.p12" } << QStringList{ "one" } << ok << 1;
    // This key needs no password, but it matches no recipient: opening fails without a question.
    QTest::newRow("recipient 3 only") << QStringList{ "r3.p12" } << QStringList() << failed << 0;
    QTest::newRow("no keys") << QStringList() << QStringList() << failed << 0;
    // Giving up has a result of its own, distinct from having no fitting key.
    QTest::newRow("password question given up") << QStringList{ "r1.p12" } << QStringList() << cancelled << 1;
}

void TestPublicKeyEncryption::openWithKeys()
{
    QFETCH(QStringList, keys);
    QFETCH(QStringList, passwords);
    QFETCH(int, result);
    QFETCH(int, questions);

    const QString file = writeEncrypted(QStringLiteral("two-recipients.pdf"), true);
    // Nothing of the content is in clear.
    const QByteArray bytes = readFile(file);
    // Also shows that a real encrypted file was written; the searches for absent text below would
    // succeed on an empty one.
    QVERIFY(bytes.contains("/Adobe.PubSec"));
    // One sample each of a content stream, a string and the metadata, which is encrypted here as
    // well.
    QVERIFY(!bytes.contains("Secret garden") && !bytes.contains("Our secret title") && !bytes.contains("xmpmeta"));

    useKeys(keys);
    int calls = 0;
    // Only a placeholder: read replaces it with a reader that has the callback.
    PDFDocumentReader reader(nullptr, nullptr, true, false);
    const PDFDocument document = read(file, answers(passwords, &calls), &reader);
    QCOMPARE(int(reader.getReadingResult()), result);
    QCOMPARE(calls, questions);
    // The message has to tell the user that a certificate is what was lacking.
    if (result == int(PDFDocumentReader::Result::Failed))
        QVERIFY2(reader.getErrorMessage().contains(QStringLiteral("certificate")), qPrintable(reader.getErrorMessage()));
    // The remaining checks need an opened document.
    if (result != int(PDFDocumentReader::Result::OK))
        return;

    const PDFSecurityHandler* handler = document.getStorage().getSecurityHandler();
    QCOMPARE(handler->getMode(), EncryptionMode::PublicKey);
    // A recipient counts as user and not as owner, so the permissions apply: copying is among
    // PERMISSIONS, modifying is not.
    QCOMPARE(handler->getAuthorizationResult(), PDFSecurityHandler::AuthorizationResult::UserAuthorized);
    QVERIFY(handler->isAllowed(Permission::CopyContent));
    QVERIFY(!handler->isAllowed(Permission::Modify));
    QCOMPARE(document.getInfo()->title, QStringLiteral("Our secret title"));
    QCOMPARE(document.getCatalog()->getPageCount(), size_t(2));
    QCOMPARE(plainText(document, QStringLiteral("opened.pdf")), m_sourceText);
}

void TestPublicKeyEncryption::envelopes()
{
    // Each recipient's own key opens its entry, with openssl's CMS code; both
    // hold the same seed and the permissions, and the file key is made from them.
    const QString file = writeEncrypted(QStringLiteral("envelopes.pdf"), true);
    useKeys({ "r1.p12" });
    PDFDocumentReader reader(nullptr, nullptr, true, false);
    int calls = 0;
    const PDFDocument document = read(file, answers({ "one" }, &calls), &reader);
    QVERIFY2(reader.isSuccessfull(), qPrintable(reader.getErrorMessage()));
    // Recipients and file key are read from the derived class. The cast gives null for any other
    // handler, which the next line catches.
    const auto* handler = dynamic_cast<const PDFPublicKeySecurityHandler*>(document.getStorage().getSecurityHandler());
    QVERIFY(handler);
    QCOMPARE(handler->getRecipients().size(), 2);

    QList<QByteArray> opened;
    for (int i = 0; i < 2; ++i)
    {
        const QString name = QStringLiteral("r%1").arg(i + 1);
        const QString envelope = path(name + "-envelope.der");
        // Each recipient entry is a complete CMS message, so it can be given to openssl as a file
        // of its own.
        QVERIFY(writeFile(envelope, handler->getRecipients()[i]));
        QVERIFY(openssl({ "cms", "-decrypt", "-inform", "DER", "-in", envelope, "-recip", path(name + ".pem"), "-inkey", path(name + ".key"), "-binary",
                          "-out", path(name + "-seed.bin") }));
        opened << readFile(path(name + "-seed.bin"));
        // The other recipient's key does not open it.
        const QString other = QStringLiteral("r%1").arg(2 - i);
        // Calls runProcess directly, because a failure is wanted here and the openssl helper would
        // log it as a warning.
        QVERIFY(runProcess(QStringLiteral("openssl"), { "cms", "-decrypt", "-inform", "DER", "-in", envelope, "-recip", path(other + ".pem"), "-inkey",
                                                        path(other + ".key"), "-out", path("other.bin") })
                    .exitCode != 0);
    }
    // 20 bytes of seed followed by 4 bytes of permissions.
    QCOMPARE(opened[0].size(), 24);
    QCOMPARE(opened[0], opened[1]);
    // Skips the seed and reads bytes 20 to 23, lowest byte first.
    const uint32_t permissions = qFromLittleEndian<quint32>(opened[0].constData() + 20);
    // The mask keeps bits 2 to 5 and 8 to 11, counted from 0. The other bits may be set without
    // being permissions that were asked for, so they are left out here; the next line compares the
    // full value.
    QCOMPARE(permissions & 0x0F3C, PERMISSIONS);
    QCOMPARE(permissions, handler->getPermissions());
    // The hash covers the 20 seed bytes without the permissions, then the envelopes in their
    // stored order. Swapping the recipients would give another key. All 32 bytes of the SHA-256
    // result serve as the AES-256 key.
    const QByteArray key = QCryptographicHash::hash(opened[0].left(20) + handler->getRecipients()[0] + handler->getRecipients()[1], QCryptographicHash::Sha256);
    QCOMPARE(handler->getFileKey(), key);

    // The encryption dictionary names the public-key handler and AES-256.
    const PDFDictionary* dictionary = handler->createEncryptionDictionaryObject().getDictionary();
    QCOMPARE(dictionary->get("SubFilter").getString(), QByteArray("adbe.pkcs7.s5"));
    QCOMPARE(dictionary->get("V").getInteger(), PDFInteger(5));
    // The cipher and key length stand in the named crypt filter, not in the top level of the
    // dictionary.
    const PDFDictionary* filter = dictionary->get("CF").getDictionary()->get("DefaultCryptFilter").getDictionary();
    QCOMPARE(filter->get("CFM").getString(), QByteArray("AESV3"));
    QCOMPARE(filter->get("Length").getInteger(), PDFInteger(256));
}

void TestPublicKeyEncryption::appendedUpdate()
{
    // Another program appended an update: two trailers name the encryption.
    const QString file = writeEncrypted(QStringLiteral("updated.pdf"), true);
    QByteArray bytes = readFile(file);
    // Returns the last match in the file, which is the newest value if there are several, or an
    // empty array if there is none. Latin-1 maps each byte to one character, so the binary parts
    // survive the conversion.
    auto last = [&bytes](const char* pattern) {
        QString found;
        for (const QRegularExpressionMatch& match : QRegularExpression(QString::fromLatin1(pattern)).globalMatch(QString::fromLatin1(bytes)))
            found = match.captured(0);
        return found.toLatin1();
    };
    // The match holds the keyword and the number; the number is what remains after the last line
    // break.
    const QByteArray startXRef = last("startxref\\s+\\d+").split('\n').last().trimmed();
    // Repeats the size, root, encryption and ID entries of the existing file, and /Prev leads back
    // to its cross-reference data, where the objects are still found.
    const QByteArray trailer = "<< " + last("/Size \\d+") + ' ' + last("/Root \\d+ \\d+ R") + ' ' + last("/Encrypt \\d+ \\d+ R") + ' ' +
                               last("/ID\\s*\\[[^\\]]*\\]") + " /Prev " + startXRef + " >>";
    // A pattern that found nothing would leave a broken trailer, and the test would then fail for
    // the wrong reason.
    QVERIFY(!startXRef.isEmpty() && trailer.contains("/Encrypt") && trailer.contains("/Root"));
    // The new table starts where the old file ended: after 5000 old bytes its offset is 5000.
    const qint64 xref = bytes.size();
    // The table holds just the free entry of object 0, in the fixed 20-byte form, so the update
    // changes no object. The number after startxref must be the offset of the word xref.
    bytes += "xref\n0 1\n0000000000 65535 f \ntrailer\n" + trailer + "\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    QVERIFY(writeFile(file, bytes));

    useKeys({ "r1.p12" });
    PDFDocumentReader reader(nullptr, nullptr, true, false);
    int calls = 0;
    const PDFDocument document = read(file, answers({ "one" }, &calls), &reader);
    QVERIFY2(reader.isSuccessfull(), qPrintable(reader.getErrorMessage()));
    // The repeated /Encrypt entry has to be accepted without complaint, not merely tolerated.
    QVERIFY(reader.getWarnings().isEmpty());
    QCOMPARE(plainText(document, QStringLiteral("updated-plain.pdf")), m_sourceText);
}

void TestPublicKeyEncryption::saveKeepsRecipients_data()
{
    QTest::addColumn<bool>("encryptMetadata");
    QTest::newRow("all contents") << true;
    QTest::newRow("all but metadata") << false;
}

void TestPublicKeyEncryption::saveKeepsRecipients()
{
    // Opened by recipient 1, saved, the copy opens for recipient 2.
    QFETCH(bool, encryptMetadata);
    const QString file = writeEncrypted(QStringLiteral("before-save.pdf"), encryptMetadata);
    // The metadata is readable in the file exactly when it was left out of the encryption.
    QCOMPARE(readFile(file).contains("xmpmeta"), !encryptMetadata);
    useKeys({ "r1.p12" });
    PDFDocumentReader reader(nullptr, nullptr, true, false);
    int calls = 0;
    const PDFDocument opened = read(file, answers({ "one" }, &calls), &reader);
    QVERIFY2(reader.isSuccessfull(), qPrintable(reader.getErrorMessage()));
    // The choice has to be recovered from the file, since the save below depends on the handler
    // that was read.
    QCOMPARE(opened.getStorage().getSecurityHandler()->isMetadataEncrypted(), encryptMetadata);

    const QString saved = path(QStringLiteral("saved.pdf"));
    // No handler is set here: the document is written with the one it was opened with.
    const PDFOperationResult result = PDFDocumentWriter().write(saved, &opened, true);
    QVERIFY2(result, qPrintable(result.getErrorMessage()));
    const QByteArray bytes = readFile(saved);
    QVERIFY(!bytes.contains("Secret garden"));
    QCOMPARE(bytes.contains("xmpmeta"), !encryptMetadata);

    // Takes the key of recipient 1 away, so the saved copy can only be opened through the entry of
    // recipient 2.
    useKeys({ "r2.p12", "r2.pem" });
    calls = 0;
    const PDFDocument reopened = read(saved, answers({ "two" }, &calls), &reader);
    QVERIFY2(reader.isSuccessfull(), qPrintable(reader.getErrorMessage()));
    const auto* before = dynamic_cast<const PDFPublicKeySecurityHandler*>(opened.getStorage().getSecurityHandler());
    const auto* after = dynamic_cast<const PDFPublicKeySecurityHandler*>(reopened.getStorage().getSecurityHandler());
    QVERIFY(before && after);
    // Recipient 1 holds no private key of the others and the envelopes are kept as they were. As
    // the file key is derived from them, it must stay the same too.
    QCOMPARE(after->getRecipients(), before->getRecipients());
    QCOMPARE(after->getFileKey(), before->getFileKey());
    QCOMPARE(plainText(reopened, QStringLiteral("reopened.pdf")), m_sourceText);
}

void TestPublicKeyEncryption::factory()
{
    PDFSecurityHandlerFactory::SecuritySettings settings;
    settings.algorithm = PDFSecurityHandlerFactory::Certificate;
    // A password alone must not make certificate settings valid.
    settings.userPassword = QStringLiteral("ignored");
    QString message;
    // No certificate has been chosen yet, so validation fails with a message, and creating the
    // handler regardless throws.
    QVERIFY(!PDFSecurityHandlerFactory::validate(settings, &message));
    QVERIFY2(message.contains(QStringLiteral("certificate")), qPrintable(message));
    QVERIFY_THROWS_EXCEPTION(PDFException, PDFSecurityHandlerFactory::createSecurityHandler(settings));

    useKeys({ "r3.p12" });
    // The only key in the folder, so index 0 is recipient 3.
    settings.certificate = PDFCertificateManager::getCertificates(0).at(0);
    settings.permissions = PERMISSIONS;
    settings.encryptContents = PDFSecurityHandlerFactory::AllExceptMetadata;
    QVERIFY(PDFSecurityHandlerFactory::validate(settings, &message));
    const PDFSecurityHandlerPointer handler = PDFSecurityHandlerFactory::createSecurityHandler(settings);
    QCOMPARE(handler->getMode(), EncryptionMode::PublicKey);
    QVERIFY(!handler->isMetadataEncrypted());
    // Compared under the same mask as in the envelopes test, as the stored value may have further
    // bits set.
    QCOMPARE(handler->getPermissions() & 0x0F3C, PERMISSIONS);
    // The holder of the unprotected key is authorised again without a question.
    int calls = 0;
    // An empty answer list would give up at the first question, so success with a count of 0 shows
    // that none was asked.
    QCOMPARE(handler->authenticate(answers({}, &calls), false), PDFSecurityHandler::AuthorizationResult::UserAuthorized);
    QCOMPARE(calls, 0);
    // The same key still fits, but with true as second argument the request has to fail: holding a
    // certificate gives user access only.
    QCOMPARE(handler->authenticate(answers({}, &calls), true), PDFSecurityHandler::AuthorizationResult::Failed);
}

QTEST_GUILESS_MAIN(TestPublicKeyEncryption)
#include "test_publickeyencryption.moc"
