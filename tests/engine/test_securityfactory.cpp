// SPDX-License-Identifier: AGPL-3.0-or-later
// Security handlers made from the user's encryption settings: validation, the
// files our writer makes with them (checked by qpdf and read back by our
// reader) and the password strength estimate.
#include "testutils.h"

#include "pdfdocumentbuilder.h"
#include "pdfdocumentreader.h"
#include "pdfdocumentwriter.h"
#include "pdfsecurityhandlerfactory.h"
#include "pdfstandardsecurityhandler.h"

#include <QtTest/QtTest>

using namespace pdf;
using namespace tarntest;

namespace
{

// Encrypts a small PDF under several pairings of algorithm and encrypted contents, then lets qpdf,
// pdftotext and the project's own reader judge the written file. Settings go first to the
// validation, then to the factory, whose handler is given to a document builder; the built
// document is written to disk and read back. The helpers supply the plain input and decode single
// streams, so the raw bytes and the decrypted contents are compared with the same two constants.
// Other cases cover refused settings, the removal of encryption and the ordering of password
// strength estimates.
const QByteArray AttachmentText = "The attached notes of the garden";
const QByteArray MetadataText = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/>Plain meta</x:xmpmeta>";

// One page saying "Secret garden", an XMP packet and one embedded file.
QByteArray documentWithAttachment(bool withId)
{
    // The stream lengths below are taken from size(), so the texts can be edited without
    // correcting a number by hand.
    const QByteArray content = "BT /F1 14 Tf 20 100 Td (Secret garden) Tj ET";
    // Position in the list gives the object number, counted from 1: the first body is object 1,
    // the catalog, and the last is object 9, the information dictionary. Inserting a body shifts
    // every later number, and with it the references inside the bodies, the /Info entry of the
    // trailer and the numbers 6 and 8 that writtenFiles() decodes.
    QList<QByteArray> bodies = {
        "<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R /Names << /EmbeddedFiles << /Names [(notes.txt) 7 0 R] >> >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Metadata /Subtype /XML /Length " + QByteArray::number(MetadataText.size()) + " >>\nstream\n" + MetadataText + "\nendstream",
        "<< /Type /Filespec /F (notes.txt) /UF (notes.txt) /EF << /F 8 0 R >> >>",
        "<< /Type /EmbeddedFile /Length " + QByteArray::number(AttachmentText.size()) + " >>\nstream\n" + AttachmentText + "\nendstream",
        "<< /Title (Our title) >>",
    };
    QByteArray trailer = "/Info 9 0 R ";
    // Both halves of the identifier are the same 32 hexadecimal digits, that is 16 bytes. Leaving
    // it out gives the case in which a document must first receive an identifier before it is
    // encrypted.
    if (withId)
        trailer += "/ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>] ";
    return buildPdf(bodies, trailer);
}

// A failed read only logs a warning and still returns the document, so callers decide with
// isEmpty() whether failing was expected. The default null password serves both plain files and
// files whose user password is empty.
PDFDocument readBytes(const QByteArray& bytes, const QString& password = QString())
{
    PDFDocumentReader reader(nullptr, fixedPassword(password), true, false);
    PDFDocument document = reader.readFromBuffer(bytes);
    if (!reader.isSuccessfull())
        qWarning() << "reading failed:" << reader.getErrorMessage();
    return document;
}

// Gives an empty array when the object holds no stream, so a lost object shows up as a failed
// comparison and not as a null dereference. Generation 0 is assumed, as for the objects listed in
// documentWithAttachment().
QByteArray decodedStream(const PDFDocument& document, int objectNumber)
{
    const PDFStream* stream = document.getObjectByReference(PDFObjectReference(objectNumber, 0)).getStream();
    return stream ? document.getDecodedStream(stream) : QByteArray();
}

}   // namespace

// QtTest runs the private slots in the order of declaration and calls a test once for each row of
// the slot with the same name and the suffix _data. Only the scratch folder is shared between
// them, so the cases do not depend on each other's results.
class TestSecurityFactory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void validation_data();
    void validation();
    void writtenFiles_data();
    void writtenFiles();
    void noneRemovesEncryption();
    void passwordEntropy_data();
    void passwordEntropy();

private:
    // Set once in initTestCase() and only read afterwards; the written PDFs go here under names
    // that must differ from one another.
    QString m_folder;
};

void TestSecurityFactory::initTestCase()
{
    m_folder = makeScratchDir(QStringLiteral("securityfactory"));
    // A skip in initTestCase() skips all tests of the class, including validation and password
    // strength, which do not run qpdf themselves.
    if (!hasProgram(QStringLiteral("qpdf")))
        QSKIP("qpdf is needed to check the encrypted files");
}

void TestSecurityFactory::validation_data()
{
    QTest::addColumn<int>("algorithm");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("messagePart");
    // Enumerators are cast to int because a value's type has to match its column's type exactly;
    // string literals need no cast, as QtTest stores them as QString.
    QTest::newRow("none") << int(PDFSecurityHandlerFactory::None) << "" << "" << true << "";
    QTest::newRow("aes-256 both") << int(PDFSecurityHandlerFactory::AES_256) << "u" << "o" << true << "";
    // An empty user password is a valid choice and means that the document opens for everybody,
    // while an empty owner password is refused for the three password algorithms in the rows
    // below.
    QTest::newRow("aes-256 owner only") << int(PDFSecurityHandlerFactory::AES_256) << "" << "o" << true << "";
    QTest::newRow("aes-256 no owner") << int(PDFSecurityHandlerFactory::AES_256) << "u" << "" << false << "owner password";
    QTest::newRow("aes-128 no owner") << int(PDFSecurityHandlerFactory::AES_128) << "" << "" << false << "owner password";
    QTest::newRow("rc4 no owner") << int(PDFSecurityHandlerFactory::RC4) << "u" << "" << false << "owner password";
    // Cyrillic letters have no Latin-1 code, so AES-128 must refuse this owner password. The next
    // row gives the same password to AES-256, which accepts it, so the restriction belongs to the
    // algorithm and not to passwords in general.
    QTest::newRow("aes-128 non latin-1") << int(PDFSecurityHandlerFactory::AES_128) << "u" << QString::fromUtf8("пароль") << false << "Latin-1";
    QTest::newRow("aes-256 non latin-1") << int(PDFSecurityHandlerFactory::AES_256) << "u" << QString::fromUtf8("пароль") << true << "";
    QTest::newRow("certificate") << int(PDFSecurityHandlerFactory::Certificate) << "" << "" << false << "certificate";
}

void TestSecurityFactory::validation()
{
    QFETCH(int, algorithm);
    QFETCH(QString, user);
    QFETCH(QString, owner);
    QFETCH(bool, valid);
    QFETCH(QString, messagePart);

    PDFSecurityHandlerFactory::SecuritySettings settings;
    settings.algorithm = PDFSecurityHandlerFactory::Algorithm(algorithm);
    settings.userPassword = user;
    settings.ownerPassword = owner;
    // Sixteen arbitrary bytes are enough here, since no document is written. RC4 and AES-128 mix
    // the identifier into their key, so the settings need one before a handler is made.
    settings.id = QByteArray(16, 'x');
    QString message;
    QCOMPARE(PDFSecurityHandlerFactory::validate(settings, &message), valid);
    if (valid)
    {
        // Holds for None too: the factory answers with a handler object and not with a null
        // pointer, and noneRemovesEncryption() passes such a handler to a builder.
        QVERIFY(PDFSecurityHandlerFactory::createSecurityHandler(settings));
        return;
    }
    QVERIFY2(message.contains(messagePart, Qt::CaseInsensitive), qPrintable(message));
    // The factory refuses what validation refuses, with the same message.
    try
    {
        PDFSecurityHandlerFactory::createSecurityHandler(settings);
        // Reached only if the factory accepted settings that validate() had just refused.
        QFAIL("no exception");
    }
    catch (const PDFException& exception)
    {
        QCOMPARE(exception.getMessage(), message);
    }
}

void TestSecurityFactory::writtenFiles_data()
{
    QTest::addColumn<int>("algorithm");
    QTest::addColumn<int>("contents");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<bool>("withId");
    QTest::addColumn<QStringList>("expected");   // lines of qpdf --show-encryption
    // The last two columns say whether the known text can be found in the raw bytes of the written
    // file, that is, whether it was left unencrypted.
    QTest::addColumn<bool>("metadataPlainInFile");
    QTest::addColumn<bool>("attachmentPlainInFile");

    const int all = PDFSecurityHandlerFactory::All;
    QTest::newRow("aes-256 all") << int(PDFSecurityHandlerFactory::AES_256) << all << "u" << "o" << true
                                 << QStringList{ "R = 6", "stream encryption method: AESv3", "string encryption method: AESv3" } << false << false;
    QTest::newRow("aes-128 owner only") << int(PDFSecurityHandlerFactory::AES_128) << all << "" << "o" << true
                                        << QStringList{ "R = 4", "stream encryption method: AESv2" } << false << false;
    // The only row without an identifier in the source document. RC4 needs one for its key, so
    // writtenFiles() has to create it.
    QTest::newRow("rc4 owner only, no id") << int(PDFSecurityHandlerFactory::RC4) << all << "" << "o" << false
                                           << QStringList{ "R = 4", "stream encryption method: RC4" } << false << false;
    // Metadata stays readable for programs that index files without a password, while the
    // attachment is still hidden: true, then false.
    QTest::newRow("aes-256 all but metadata") << int(PDFSecurityHandlerFactory::AES_256) << int(PDFSecurityHandlerFactory::AllExceptMetadata) << "u" << "o"
                                              << true << QStringList{ "R = 6", "stream encryption method: AESv3" } << true << false;
    QTest::newRow("rc4 all but metadata") << int(PDFSecurityHandlerFactory::RC4) << int(PDFSecurityHandlerFactory::AllExceptMetadata) << "u" << "o"
                                          << true << QStringList{ "R = 4", "stream encryption method: RC4" } << true << false;
    // Only the embedded file is encrypted here. qpdf must therefore report no method for ordinary
    // streams and strings and AESv3 for files, and the metadata is again found in the raw bytes.
    QTest::newRow("aes-256 attachments only") << int(PDFSecurityHandlerFactory::AES_256) << int(PDFSecurityHandlerFactory::EmbeddedFiles) << "u" << "o"
                                              << true
                                              << QStringList{ "R = 6", "stream encryption method: none", "string encryption method: none",
                                                              "file encryption method: AESv3" }
                                              << true << false;
    QTest::newRow("aes-128 attachments only") << int(PDFSecurityHandlerFactory::AES_128) << int(PDFSecurityHandlerFactory::EmbeddedFiles) << "" << "o"
                                              << true << QStringList{ "R = 4", "stream encryption method: none", "file encryption method: AESv2" }
                                              << true << false;
}

void TestSecurityFactory::writtenFiles()
{
    QFETCH(int, algorithm);
    QFETCH(int, contents);
    QFETCH(QString, user);
    QFETCH(QString, owner);
    QFETCH(bool, withId);
    QFETCH(QStringList, expected);
    QFETCH(bool, metadataPlainInFile);
    QFETCH(bool, attachmentPlainInFile);

    const PDFDocument plain = readBytes(documentWithAttachment(withId));
    QVERIFY(!plain.isEmpty());

    PDFSecurityHandlerFactory::SecuritySettings settings;
    settings.algorithm = PDFSecurityHandlerFactory::Algorithm(algorithm);
    settings.encryptContents = PDFSecurityHandlerFactory::EncryptContents(contents);
    settings.userPassword = user;
    settings.ownerPassword = owner;
    // Just two permissions are granted. The qpdf output is checked for both of them and for one
    // that was not granted, so a handler that allowed everything would fail.
    settings.permissions = uint32_t(Permission::PrintLowResolution) | uint32_t(Permission::CopyContent);
    // The identifier in the settings must be the one that ends up in the file, because a reader
    // derives the RC4 and AES-128 keys from the file's value. A document that has one keeps it;
    // otherwise a new one is made and also handed to the builder below. With two different values
    // neither password would open such a file.
    settings.id = withId ? plain.getIdPart(0) : PDFDocumentBuilder::createDocumentId();
    QVERIFY(PDFSecurityHandlerFactory::validate(settings, nullptr));
    PDFSecurityHandlerPointer handler = PDFSecurityHandlerFactory::createSecurityHandler(settings);
    QVERIFY(handler);
    // Whoever creates the handler counts as the owner at once, without a separate authentication
    // step.
    QCOMPARE(handler->getAuthorizationResult(), PDFSecurityHandler::AuthorizationResult::OwnerAuthorized);

    PDFDocumentBuilder builder(&plain);
    if (!withId)
        builder.setDocumentId(settings.id);
    builder.setSecurityHandler(handler);
    const PDFDocument encrypted = builder.build();
    // Each run of characters other than lower-case letters and digits becomes one underscore: "rc4
    // owner only, no id" gives rc4_owner_only_no_id.pdf. Tags that differ only in such characters
    // would write to the same file.
    const QString path = m_folder + QLatin1Char('/') + QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[^a-z0-9]+"), "_") + ".pdf";
    const PDFOperationResult written = PDFDocumentWriter().write(path, &encrypted, true);
    QVERIFY2(written, qPrintable(written.getErrorMessage()));

    const QByteArray bytes = readFile(path);
    // These checks work on the raw file, before any decryption, and so would notice a handler that
    // reports encryption but leaves the text in the clear.
    QCOMPARE(bytes.contains(MetadataText), metadataPlainInFile);
    QCOMPARE(bytes.contains(AttachmentText), attachmentPlainInFile);
    // Page text must be hidden unless only attachments are encrypted. In that case nothing is
    // demanded, because the writer may store the page content in another form.
    QVERIFY(!bytes.contains("Secret garden") || contents == PDFSecurityHandlerFactory::EmbeddedFiles);

    // In the rows without a user password the first round passes an empty password to qpdf and to
    // the reader.
    for (const QString& password : { user, owner })
    {
        const ProcessResult check = runProcess(QStringLiteral("qpdf"), { QStringLiteral("--password=") + password, QStringLiteral("--check"), path });
        // qpdf exits with 3 when it has only warnings, so a warning fails this check as well as an
        // error.
        QVERIFY2(check.exitCode == 0, (check.standardOutput + check.standardError).constData());
        const ProcessResult show = runProcess(QStringLiteral("qpdf"), { QStringLiteral("--password=") + password, QStringLiteral("--show-encryption"), path });
        for (const QString& line : expected)
            QVERIFY2(show.standardOutput.contains(line.toLatin1()), show.standardOutput.constData());
        QVERIFY2(show.standardOutput.contains("print low resolution: allowed"), show.standardOutput.constData());
        QVERIFY(show.standardOutput.contains("extract for any purpose: allowed"));
        QVERIFY(show.standardOutput.contains("modify other: not allowed"));

        // Our reader opens it with either password and sees the same contents.
        const PDFDocument reread = readBytes(bytes, password);
        QVERIFY(!reread.isEmpty());
        QCOMPARE(reread.getStorage().getSecurityHandler()->getMode(), EncryptionMode::Standard);
        // The identifier is compared with the settings, so this covers both a kept and a newly
        // created one.
        QCOMPARE(reread.getIdPart(0), settings.id);
        // Objects 8 and 6 are the attachment and the metadata of documentWithAttachment(), which
        // means that building and writing must keep the object numbers.
        QCOMPARE(decodedStream(reread, 8), AttachmentText);
        QCOMPARE(decodedStream(reread, 6), MetadataText);
        // The title is a string and not a stream, so it covers the decryption of strings in the
        // rows that encrypt everything.
        QCOMPARE(reread.getInfo()->title, QStringLiteral("Our title"));
    }
    const ProcessResult text = runProcess(QStringLiteral("pdftotext"), { QStringLiteral("-opw"), owner, path, QStringLiteral("-") });
    QVERIFY2(text.standardOutput.contains("Secret garden"), text.standardError.constData());

    // Without a user password the document opens without asking.
    if (user.isEmpty())
        QVERIFY(!readBytes(bytes).isEmpty());
    else
        QVERIFY(readBytes(bytes, QStringLiteral("wrong")).isEmpty());
}

void TestSecurityFactory::noneRemovesEncryption()
{
    const PDFDocument plain = readBytes(documentWithAttachment(true));
    PDFSecurityHandlerFactory::SecuritySettings settings;
    settings.algorithm = PDFSecurityHandlerFactory::AES_256;
    // No identifier is set here, which AES-256 can do without, since its key does not depend on
    // one.
    settings.ownerPassword = QStringLiteral("o");
    PDFDocumentBuilder encrypting(&plain);
    encrypting.setSecurityHandler(PDFSecurityHandlerFactory::createSecurityHandler(settings));
    // The encrypted document stays in memory and becomes the source of the second builder.
    const PDFDocument encrypted = encrypting.build();

    PDFDocumentBuilder decrypting(&encrypted);
    // Settings left as constructed have to stand for no encryption. The resulting handler must
    // replace the one that the source document carries; otherwise the output would still be
    // encrypted.
    decrypting.setSecurityHandler(PDFSecurityHandlerFactory::createSecurityHandler(PDFSecurityHandlerFactory::SecuritySettings()));
    const PDFDocument decrypted = decrypting.build();
    const QString path = m_folder + QStringLiteral("/none.pdf");
    QVERIFY(PDFDocumentWriter().write(path, &decrypted, true));
    const ProcessResult show = runProcess(QStringLiteral("qpdf"), { QStringLiteral("--show-encryption"), path });
    QVERIFY2(show.standardOutput.contains("File is not encrypted"), show.standardOutput.constData());
    QVERIFY(qpdfCheck(path));
}

void TestSecurityFactory::passwordEntropy_data()
{
    QTest::addColumn<QString>("weaker");
    QTest::addColumn<QString>("stronger");
    QTest::newRow("longer") << "abcx" << "abcxqz";
    // Both passwords have six characters, so only the added upper-case letter, digit and symbol
    // can make the difference.
    QTest::newRow("more classes") << "qwzrtp" << "qW3$tp";
    QTest::newRow("repeats are weak") << "aaaaaaaa" << "awzqmtpr";
    // Both are eight different digits. An estimate based on length and character classes alone
    // would rate them equal and fail the strict comparison.
    QTest::newRow("sequences are weak") << "12345678" << "19374826";
    QTest::newRow("empty is weakest") << "" << "a";
}

void TestSecurityFactory::passwordEntropy()
{
    QFETCH(QString, weaker);
    QFETCH(QString, stronger);
    // The comparison is strict, so two equal estimates fail too. It is made for a 128-bit and a
    // 256-bit algorithm, because the order must not depend on the key length.
    for (auto algorithm : { PDFSecurityHandlerFactory::RC4, PDFSecurityHandlerFactory::AES_256 })
        QVERIFY(PDFSecurityHandlerFactory::getPasswordEntropy(weaker, algorithm) < PDFSecurityHandlerFactory::getPasswordEntropy(stronger, algorithm));

    QVERIFY(PDFSecurityHandlerFactory::getPasswordOptimalEntropy() > 0);
    QCOMPARE(PDFSecurityHandlerFactory::getPasswordEntropy(QString(), PDFSecurityHandlerFactory::AES_256), 0);
    // A long random password reaches the optimum; a 128-bit key caps it.
    const QString longPassword = QStringLiteral("kT8#pW2!zQ9@mR4$vX7%nB3^cL6&jH1*gF5(dS0)aE8-yU2+iO4=");
    // The password has 52 characters. At roughly 6.5 bits for a random printable character that is
    // about 340 bits, well above the 128 to which the RC4 estimate must be cut exactly.
    QVERIFY(PDFSecurityHandlerFactory::getPasswordEntropy(longPassword, PDFSecurityHandlerFactory::AES_256) >=
            PDFSecurityHandlerFactory::getPasswordOptimalEntropy());
    QCOMPARE(PDFSecurityHandlerFactory::getPasswordEntropy(longPassword, PDFSecurityHandlerFactory::RC4), 128);
}

// The generated moc file is included below because the Q_OBJECT class is declared in a source file
// and not in a header; without it the class would lack its meta-object.
QTEST_GUILESS_MAIN(TestSecurityFactory)
#include "test_securityfactory.moc"
