// SPDX-License-Identifier: AGPL-3.0-or-later
// Password encryption: key derivation and password checks against files that
// qpdf encrypted, and files encrypted by our handler that qpdf must open.
#include "pdfencoding.h"
#include "pdfsecurityhandler.h"
#include "pdfstandardsecurityhandler.h"
#include "testutils.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtTest/QtTest>

using namespace pdf;
using namespace tarntest;

namespace
{

// qpdf's JSON (version 2) notation of an object as our object.
PDFObject fromQpdfJson(const QJsonValue& value)
{
    // The type checks run from bool to string, and whatever matches none of them reaches the end
    // as a null object. qpdf's JSON has no type of its own for names, binary strings or
    // references, so those arrive as JSON strings and are told apart by prefix or pattern.
    if (value.isBool())
        return PDFObject::createBool(value.toBool());
    if (value.isDouble())
    {
        // JSON has a single number type, so a whole value becomes an integer and the rest a real:
        // 128 gives integer 128, while 0.5 truncates to 0, differs and stays real. A real written
        // as 1.0 therefore comes back as an integer. /V, /R, /Length and /P depend on this to be
        // read as integers.
        const double number = value.toDouble();
        return number == double(qint64(number)) ? PDFObject::createInteger(qint64(number)) : PDFObject::createReal(number);
    }
    if (value.isArray())
    {
        PDFArray array;
        for (const QJsonValue& item : value.toArray())
            array.appendItem(fromQpdfJson(item));
        return PDFObject::createArray(std::move(array));
    }
    if (value.isObject())
    {
        PDFDictionary dictionary;
        const QJsonObject object = value.toObject();
        // JSON keys carry the slash of the PDF name, so mid(1) turns "/StmF" into "StmF", the form
        // in which dictionary entries are looked up.
        for (auto it = object.begin(); it != object.end(); ++it)
            dictionary.setEntry(it.key().mid(1).toLatin1(), fromQpdfJson(it.value()));
        return PDFObject::createDictionary(std::move(dictionary));
    }
    // A JSON null or a missing value gives an empty text here, matches none of the patterns below
    // and returns a null object. readEncryption relies on that to notice a missing dictionary.
    const QString text = value.toString();
    if (text.startsWith(QLatin1Char('/')))
        return PDFObject::createName(text.mid(1).toLatin1());
    if (text.startsWith(QLatin1String("b:")))
        return PDFObject::createString(QByteArray::fromHex(text.mid(2).toLatin1()));
    // qpdf writes a string that reads as text as "u:" and its Unicode; the
    // bytes are that text encoded back as qpdf does it (PDFDocEncoding when it
    // suffices, else UTF-16BE). A binary /ID or /O that happens to read as
    // text is then kept exactly.
    if (text.startsWith(QLatin1String("u:")))
        return PDFObject::createString(PDFEncoding::convertToEncoding(text.mid(2)));
    // Anchored at both ends, so the whole text has to be a reference: "12 0 R" gives object 12,
    // generation 0. A PDF string with the same characters has the "u:" or "b:" prefix and has
    // already returned above.
    static const QRegularExpression reference(QStringLiteral("^(\\d+) (\\d+) R$"));
    const QRegularExpressionMatch match = reference.match(text);
    if (match.hasMatch())
        return PDFObject::createReference(PDFObjectReference(match.captured(1).toLongLong(), match.captured(2).toLongLong()));
    return PDFObject();
}

// The /Encrypt dictionary and first /ID string of a file, as qpdf sees them.
bool readEncryption(const QString& path, const QString& password, PDFObject* encrypt, QByteArray* id)
{
    // qpdf needs a fitting password to open the file at all, so the caller passes one that is
    // known to work, whichever password the test tries later on our handler.
    const ProcessResult result = runProcess(QStringLiteral("qpdf"), { QStringLiteral("--password=") + password, QStringLiteral("--json=2"),
                                                                      QStringLiteral("--json-key=qpdf"), path });
    // Anything but a clean exit counts as failure, including qpdf's code 3 for warnings, and the
    // output parameters are then left untouched.
    if (result.exitCode != 0)
        return false;
    // Under the "qpdf" key is an array of two items: a header, then the map of all objects, hence
    // at(1). Qt returns empty values for missing keys and indexes, so unexpected output ends up as
    // empty objects here.
    const QJsonObject objects = QJsonDocument::fromJson(result.standardOutput).object().value(QStringLiteral("qpdf")).toArray().at(1).toObject();
    const QJsonObject trailer = objects.value(QStringLiteral("trailer")).toObject().value(QStringLiteral("value")).toObject();
    // The encryption dictionary has to be an indirect object: the text "9 0 R" is used to build
    // the key "obj:9 0 R" in the object map. A dictionary written directly in the trailer would
    // give an empty text, find no object and make the function return false.
    const QString encryptReference = trailer.value(QStringLiteral("/Encrypt")).toString();
    *encrypt = fromQpdfJson(objects.value(QStringLiteral("obj:") + encryptReference).toObject().value(QStringLiteral("value")));
    *id = fromQpdfJson(trailer.value(QStringLiteral("/ID")).toArray().at(0)).getString();
    return encrypt->isDictionary();
}

// qpdf's file key for a password (hex), empty when the password does not fit.
QByteArray qpdfFileKey(const QString& path, const QString& password)
{
    // The exit code is not looked at. A rejected password prints no key line, so the missing match
    // alone produces the empty result.
    const ProcessResult result = runProcess(QStringLiteral("qpdf"), { QStringLiteral("--show-encryption-key"), QStringLiteral("--password=") + password,
                                                                      QStringLiteral("--show-encryption"), path });
    // qpdf prints the key as lowercase hex, the same form that QByteArray::toHex gives, so the
    // caller can compare the two directly.
    static const QRegularExpression keyLine(QStringLiteral("Encryption key = ([0-9a-f]+)"));
    const QRegularExpressionMatch match = keyLine.match(QString::fromLatin1(result.standardOutput));
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

// Stands in for a user at the password prompt: each call hands out the next password of the list,
// and once the list is used up it reports a cancel through ok. The counter is held by pointer, so
// it must outlive the callback.
PasswordCallback passwords(QStringList list, int* calls)
{
    return [list, calls](bool* ok) mutable -> QString {
        // Counted before the list is checked, so the cancelling call counts too. Two wrong
        // passwords followed by the cancel make 3.
        ++*calls;
        if (list.isEmpty())
        {
            *ok = false;
            return QString();
        }
        *ok = true;
        return list.takeFirst();
    };
}

// Builds the unencrypted input that the qpdf tests encrypt. The result of mutool is not checked
// here; initTestCase looks for the file afterwards.
QString makePlainPdf(const QString& folder)
{
    const QString path = folder + QStringLiteral("/plain.pdf");
    const QString content = folder + QStringLiteral("/page.txt");
    // The %% lines are directives for mutool create that set the page size and define font F1; the
    // rest is the page's content stream.
    writeFile(content, "%%MediaBox 0 0 300 200\n%%Font F1 Helvetica\nBT /F1 14 Tf 20 100 Td (Secret garden) Tj ET\n");
    runProcess(QStringLiteral("mutool"), { QStringLiteral("create"), QStringLiteral("-o"), path, content });
    return path;
}

// Hex notation needs no escaping, so encrypted bytes that happen to be parentheses, backslashes or
// line ends cannot break the syntax: the bytes "A(" become <4128>.
void appendHexString(QByteArray& out, const QByteArray& bytes)
{
    out += '<' + bytes.toHex() + '>';
}

// Hand-written syntax of a dictionary with names, integers, bools and strings.
QByteArray writeDictionary(const PDFDictionary& dictionary)
{
    QByteArray out = "<<";
    // Nested dictionaries recurse, which covers /CF with its crypt filters. Strings are written as
    // they are, because those of the encryption dictionary must stay unencrypted: a reader needs
    // them before it has a key. A value of another type would need its own branch, or its key
    // would stand without a value.
    for (const auto& [key, value] : dictionary)
    {
        out += '/' + key.getString() + ' ';
        if (value.isName())
            out += '/' + value.getString();
        else if (value.isInt())
            out += QByteArray::number(value.getInteger());
        else if (value.isBool())
            out += value.getBool() ? "true" : "false";
        else if (value.isString())
            appendHexString(out, value.getString());
        else if (value.isDictionary())
            out += writeDictionary(*value.getDictionary());
        out += ' ';
    }
    return out + ">>";
}

// A one-page file encrypted by the handler, with a classic xref table.
QByteArray makeEncryptedPdf(const PDFStandardSecurityHandler& handler, const QByteArray& id)
{
    const QByteArray content = "BT /F1 14 Tf 20 100 Td (Secret garden) Tj ET";
    // The reference has to be the number under which the stream is written below. Up to revision 4
    // the object number goes into the key, so a mismatch would decrypt to garbage.
    const QByteArray encryptedContent = handler.encryptStream(content, PDFObjectReference(4, 0));
    QByteArray title;
    appendHexString(title, handler.encryptString("Our title", PDFObjectReference(6, 0)));

    // The position in this list sets the object number, index plus one: the content is item 3 and
    // object 4, the info dictionary object 6, the encryption dictionary object 7. Inserting or
    // moving an item means changing the references in these texts, in the trailer and in the two
    // encrypt calls above. /Length is the encrypted size: with AES the 44 bytes of content grow to
    // 64, a 16-byte initialisation vector plus 48 padded bytes.
    QList<QByteArray> objects = {
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 200]/Contents 4 0 R/Resources<</Font<</F1 5 0 R>>>>>>",
        "<</Length " + QByteArray::number(encryptedContent.size()) + ">>\nstream\n" + encryptedContent + "\nendstream",
        "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
        "<</Title " + title + ">>",
        writeDictionary(*handler.createEncryptionDictionaryObject().getDictionary()),
    };
    // The comment line with four bytes above 127 tells other programs that the file is binary. The
    // header takes 9 + 6 = 15 bytes, so object 1 starts at offset 15.
    QByteArray file = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    QList<qint64> offsets;
    for (int i = 0; i < objects.size(); ++i)
    {
        // The offset is taken before the object is appended, so it points at the first digit of "1
        // 0 obj", as the xref table requires.
        offsets.append(file.size());
        file += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qint64 xref = file.size();
    // The count includes entry 0, the head of the free list, so 7 objects give "0 8".
    file += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f\r\n";
    // Each entry must be exactly 20 bytes, since readers find one by multiplying its number: 10
    // digits, a space, 5 digits, a space, the letter and a two-byte line end. Offset 15 becomes
    // "0000000015 00000 n".
    for (qint64 offset : offsets)
        file += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n\r\n";
    QByteArray idText;
    appendHexString(idText, id);
    // The id must be the one the handler was created with, because up to revision 4 the first /ID
    // string is part of the key derivation.
    file += "trailer\n<</Size " + QByteArray::number(objects.size() + 1) + "/Root 1 0 R/Info 6 0 R/Encrypt 7 0 R/ID[" + idText + idText + "]>>\nstartxref\n" +
            QByteArray::number(xref) + "\n%%EOF\n";
    return file;
}

}   // namespace

// Qt Test runs initTestCase first, then the other slots in order of declaration, each with its
// _data function beforehand. The tests share only the folder and the plain file; each writes its
// own encrypted file and creates its own handlers.
class TestSecurity : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void qpdfFiles_data();
    void qpdfFiles();
    void permissions();
    void cancelAndRetry();
    void ownerOnly();
    void damagedDictionaries_data();
    void damagedDictionaries();
    void publicKey();
    void createdHandlers_data();
    void createdHandlers();

private:
    QString m_folder;
    // Path of the unencrypted file, input to the qpdf --encrypt runs and never their output.
    QString m_plain;
};

void TestSecurity::initTestCase()
{
    // A skip inside initTestCase skips the whole test class, so a machine without these tools
    // reports skipped tests instead of failures.
    if (!hasProgram(QStringLiteral("qpdf")) || !hasProgram(QStringLiteral("mutool")))
        QSKIP("qpdf and mutool are needed");
    m_folder = makeScratchDir(QStringLiteral("security"));
    m_plain = makePlainPdf(m_folder);
    QVERIFY(QFile::exists(m_plain));
}

void TestSecurity::qpdfFiles_data()
{
    QTest::addColumn<QStringList>("encryptArguments");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<int>("expectedResult");
    QTest::addColumn<QString>("keyPassword");   // the password whose key qpdf reports
    QTest::addColumn<int>("revision");

    // The enum values travel as int, a type that QFETCH and QCOMPARE handle without a metatype for
    // the enum; the test casts its result the same way.
    const int user = int(PDFSecurityHandler::AuthorizationResult::UserAuthorized);
    const int owner = int(PDFSecurityHandler::AuthorizationResult::OwnerAuthorized);
    const int cancelled = int(PDFSecurityHandler::AuthorizationResult::Cancelled);
    // Arguments in the order qpdf expects after --encrypt: user password, owner password, key
    // length, then options. The length and options decide the revision in the last column: 40
    // gives 2, 128 gives 3 with RC4 or 4 with AES, 256 gives 6, or 5 when forced.
    const QStringList rc440 = { "user", "owner", "40" };
    const QStringList rc4128 = { "user", "owner", "128", "--use-aes=n" };
    const QStringList aes128 = { "user", "owner", "128", "--use-aes=y" };
    const QStringList aes256 = { "user", "owner", "256" };
    const QStringList aes256r5 = { "user", "owner", "256", "--force-R5" };

    QTest::newRow("rc4-40 user") << rc440 << QStringList{ "user" } << user << "user" << 2;
    QTest::newRow("rc4-40 owner") << rc440 << QStringList{ "owner" } << owner << "owner" << 2;
    QTest::newRow("rc4-128 user") << rc4128 << QStringList{ "user" } << user << "user" << 3;
    QTest::newRow("rc4-128 owner") << rc4128 << QStringList{ "owner" } << owner << "owner" << 3;
    QTest::newRow("rc4-128 wrong then user") << rc4128 << QStringList{ "nope", "user" } << user << "user" << 3;
    // "Owner" differs from the real password only in case and has to be refused. The key password
    // stays empty because a cancelled row returns before the key is compared.
    QTest::newRow("rc4-128 wrong only") << rc4128 << QStringList{ "nope", "Owner" } << cancelled << "" << 3;
    QTest::newRow("aes-128 user") << aes128 << QStringList{ "user" } << user << "user" << 4;
    QTest::newRow("aes-128 owner") << aes128 << QStringList{ "owner" } << owner << "owner" << 4;
    QTest::newRow("aes-128 clear metadata") << (aes128 + QStringList{ "--cleartext-metadata" }) << QStringList{ "user" } << user << "user" << 4;
    QTest::newRow("aes-256 user") << aes256 << QStringList{ "user" } << user << "user" << 6;
    QTest::newRow("aes-256 owner") << aes256 << QStringList{ "owner" } << owner << "owner" << 6;
    QTest::newRow("aes-256 wrong") << aes256 << QStringList{ "usr" } << cancelled << "" << 6;
    QTest::newRow("aes-256 R5 user") << aes256r5 << QStringList{ "user" } << user << "user" << 5;
    QTest::newRow("aes-256 R5 owner") << aes256r5 << QStringList{ "owner" } << owner << "owner" << 5;
    // Nothing is typed, so the callback could only cancel. UserAuthorized can therefore come about
    // only if the handler tries the empty password on its own.
    QTest::newRow("aes-256 empty user") << QStringList{ "", "owner", "256" } << QStringList{} << user << "" << 6;
    QTest::newRow("rc4-128 empty user") << QStringList{ "", "owner", "128", "--use-aes=n" } << QStringList{} << user << "" << 3;
    QTest::newRow("aes-256 unicode") << QStringList{ QString::fromUtf8("pässwörd€"), "owner", "256" } << QStringList{ QString::fromUtf8("pässwörd€") }
                                     << user << QString::fromUtf8("pässwörd€") << 6;
    // The euro sign has a code in PDFDocEncoding but none in Latin-1, so this row fails if the
    // older revisions encode the password as Latin-1. The umlauts of the next row have the same
    // codes in both.
    QTest::newRow("rc4-128 euro") << QStringList{ QString::fromUtf8("price€"), "owner", "128", "--use-aes=n" }
                                  << QStringList{ QString::fromUtf8("price€") } << user << QString::fromUtf8("price€") << 3;
    QTest::newRow("rc4-128 latin1") << QStringList{ QString::fromUtf8("pässwörd"), "owner", "128", "--use-aes=n" }
                                    << QStringList{ QString::fromUtf8("pässwörd") } << user << QString::fromUtf8("pässwörd") << 3;
}

void TestSecurity::qpdfFiles()
{
    QFETCH(QStringList, encryptArguments);
    QFETCH(QStringList, typed);
    QFETCH(int, expectedResult);
    QFETCH(QString, keyPassword);
    QFETCH(int, revision);

    // The row name makes the file name, "rc4-40 user" becoming rc4-40_user.pdf, so row names must
    // stay unique and usable as file names.
    const QString path = m_folder + QStringLiteral("/") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')) + ".pdf";
    // Without --allow-weak-crypto qpdf may refuse to write the RC4 files. Exit code 3 means that
    // the file was written with warnings, so it is accepted below.
    const ProcessResult made = runProcess(QStringLiteral("qpdf"), QStringList{ QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt") } +
                                                                      encryptArguments + QStringList{ QStringLiteral("--"), m_plain, path });
    QVERIFY2(made.exitCode == 0 || made.exitCode == 3, made.standardError.constData());

    PDFObject encrypt;
    QByteArray id;
    // Always read with the owner password, so that the rows with wrong passwords get a dictionary
    // too.
    QVERIFY(readEncryption(path, QStringLiteral("owner"), &encrypt, &id));
    PDFSecurityHandlerPointer handler = PDFSecurityHandler::createSecurityHandler(encrypt, id);
    QCOMPARE(handler->getMode(), EncryptionMode::Standard);
    auto* standard = dynamic_cast<PDFStandardSecurityHandler*>(handler.data());
    QVERIFY(standard);
    QCOMPARE(standard->getRevision(), revision);

    int calls = 0;
    const auto result = handler->authenticate(passwords(typed, &calls), false);
    QCOMPARE(int(result), expectedResult);
    // Without authorisation there must be no file key. The handler must have asked once for each
    // typed password and once more to receive the cancel: "nope" and "Owner" make 3 calls.
    if (!handler->isAuthorized())
    {
        QVERIFY(standard->getFileKey().isEmpty());
        QCOMPARE(calls, typed.size() + 1);
        return;
    }
    // The comparison with qpdf's own key is the real proof of the key derivation; a result code
    // alone could be right with a wrong key.
    QCOMPARE(standard->getFileKey().toHex(), qpdfFileKey(path, keyPassword));
    QCOMPARE(handler->getPassword(), keyPassword);
    QCOMPARE(handler->isMetadataEncrypted(), !encryptArguments.contains(QStringLiteral("--cleartext-metadata")));

    // The clone keeps the key and the authorisation.
    std::unique_ptr<PDFSecurityHandler> copy(handler->clone());
    QCOMPARE(int(copy->getAuthorizationResult()), expectedResult);
    QCOMPARE(dynamic_cast<PDFStandardSecurityHandler*>(copy.get())->getFileKey(), standard->getFileKey());
    // The dictionary built from the parsed fields has to equal the one qpdf wrote, so parsing may
    // neither lose nor alter an entry.
    QCOMPARE(copy->createEncryptionDictionaryObject(), encrypt);
    // Revisions 5 and 6 do not use the document id for the key, and the handler is expected to
    // hold an empty one there.
    QCOMPARE(copy->getDocumentId(), revision >= 5 ? QByteArray() : id);

    const QByteArray text = "Strings (with) \\ bytes \x01\xff of any kind";
    // The original encrypts and the clone decrypts, so the round trip works only if the clone's
    // key is usable as well as equal. Object 12 is used for both; the check below decrypts the
    // same bytes as object 13, which must fail to give the text where the key depends on the
    // object.
    const QByteArray encrypted = handler->encryptString(text, PDFObjectReference(12, 0));
    QVERIFY(encrypted != text);
    QCOMPARE(copy->decryptString(encrypted, PDFObjectReference(12, 0)), text);
    // Only the older algorithms key every object differently.
    if (revision <= 4)
        QVERIFY(copy->decryptString(encrypted, PDFObjectReference(13, 0)) != text);
}

void TestSecurity::permissions()
{
    const QString path = m_folder + QStringLiteral("/restricted.pdf");
    const ProcessResult made = runProcess(QStringLiteral("qpdf"), { "--encrypt", "user", "owner", "256", "--print=none", "--modify=none", "--", m_plain, path });
    QVERIFY(made.exitCode == 0 || made.exitCode == 3);
    PDFObject encrypt;
    QByteArray id;
    QVERIFY(readEncryption(path, QStringLiteral("owner"), &encrypt, &id));
    // /P is a signed 32-bit number in the file, and the cast keeps its bits: -4 becomes
    // 0xFFFFFFFC.
    const uint32_t p = uint32_t(encrypt.getDictionary()->get("P").getInteger());

    for (const QString& password : { QStringLiteral("user"), QStringLiteral("owner") })
    {
        PDFSecurityHandlerPointer handler = PDFSecurityHandler::createSecurityHandler(encrypt, id);
        int calls = 0;
        handler->authenticate(passwords({ password }, &calls), false);
        QVERIFY(handler->isAuthorized());
        // The stored permissions are the same for both passwords; only isAllowed takes into
        // account who has opened the file. The user is held to the restrictions, the owner is not.
        QCOMPARE(handler->getPermissions(), p);
        const bool owner = password == QStringLiteral("owner");
        QCOMPARE(handler->isAllowed(Permission::PrintLowResolution), owner);
        QCOMPARE(handler->isAllowed(Permission::PrintHighResolution), owner);
        QCOMPARE(handler->isAllowed(Permission::Modify), owner);
        QCOMPARE(handler->isAllowed(Permission::Assemble), owner);
        // Copying and accessibility were not restricted in the qpdf call, so they are open to the
        // user as well.
        QVERIFY(handler->isAllowed(Permission::CopyContent));
        QVERIFY(handler->isAllowed(Permission::Accessibility));
    }

    // A null object stands for a file without encryption. Its handler allows everything tested
    // here and returns strings unchanged, so callers need no special case.
    PDFSecurityHandlerPointer none = PDFSecurityHandler::createSecurityHandler(PDFObject(), QByteArray());
    QCOMPARE(none->getMode(), EncryptionMode::None);
    QVERIFY(none->isAllowed(Permission::Modify));
    QCOMPARE(none->encryptString("abc", PDFObjectReference(1, 0)), QByteArray("abc"));
}

void TestSecurity::cancelAndRetry()
{
    const QString path = m_folder + QStringLiteral("/retry.pdf");
    QCOMPARE(runProcess(QStringLiteral("qpdf"), { "--encrypt", "user", "owner", "128", "--use-aes=y", "--", m_plain, path }).exitCode, 0);
    PDFObject encrypt;
    QByteArray id;
    QVERIFY(readEncryption(path, QStringLiteral("owner"), &encrypt, &id));

    PDFSecurityHandlerPointer handler = PDFSecurityHandler::createSecurityHandler(encrypt, id);
    int calls = 0;
    QCOMPARE(handler->authenticate(passwords({}, &calls), false), PDFSecurityHandler::AuthorizationResult::Cancelled);
    // The empty password is not the right one for this file, so the handler has to ask, and the
    // first cancel must end it without another prompt.
    QCOMPARE(calls, 1);
    QVERIFY(!handler->isAuthorized());
    // Before authorisation the handler must throw; returning the text unencrypted would let it be
    // written out in the clear.
    QVERIFY_THROWS_EXCEPTION(PDFException, handler->encryptString("x", PDFObjectReference(1, 0)));

    // No callback at all fails instead of asking.
    QCOMPARE(handler->authenticate(PasswordCallback(), false), PDFSecurityHandler::AuthorizationResult::Failed);

    calls = 0;
    // The same handler is used after a cancel and a failure, so neither may leave a state that
    // blocks a later attempt. Three wrong answers and the right one make 4 calls.
    QCOMPARE(handler->authenticate(passwords({ "a", "b", "c", "owner" }, &calls), false), PDFSecurityHandler::AuthorizationResult::OwnerAuthorized);
    QCOMPARE(calls, 4);
}

void TestSecurity::ownerOnly()
{
    const QString path = m_folder + QStringLiteral("/owneronly.pdf");
    QCOMPARE(runProcess(QStringLiteral("qpdf"), { "--encrypt", "", "owner", "256", "--", m_plain, path }).exitCode, 0);
    PDFObject encrypt;
    QByteArray id;
    QVERIFY(readEncryption(path, QStringLiteral("owner"), &encrypt, &id));

    PDFSecurityHandlerPointer handler = PDFSecurityHandler::createSecurityHandler(encrypt, id);
    int calls = 0;
    // The empty user password does not count when the owner is required.
    QCOMPARE(handler->authenticate(passwords({ "", "owner" }, &calls), true), PDFSecurityHandler::AuthorizationResult::OwnerAuthorized);
    // Two calls show that the typed empty password was turned down as well, although it is the
    // valid user password.
    QCOMPARE(calls, 2);

    // A new handler, because the previous one is already authorised as owner.
    handler = PDFSecurityHandler::createSecurityHandler(encrypt, id);
    calls = 0;
    QCOMPARE(handler->authenticate(passwords({}, &calls), true), PDFSecurityHandler::AuthorizationResult::Cancelled);
}

void TestSecurity::damagedDictionaries_data()
{
    // The variant is a keyword that damagedDictionaries checks while building its dictionary; a
    // new row needs a matching condition there, or it tests the undamaged base.
    QTest::addColumn<QByteArray>("variant");
    QTest::newRow("not a dictionary") << QByteArray("notdict");
    QTest::newRow("no filter") << QByteArray("nofilter");
    QTest::newRow("unknown version") << QByteArray("V=7");
    QTest::newRow("unknown revision") << QByteArray("R=9");
    QTest::newRow("short O") << QByteArray("shortO");
    QTest::newRow("missing crypt filter") << QByteArray("nocf");
    QTest::newRow("unknown method") << QByteArray("badcfm");
    QTest::newRow("bad key length") << QByteArray("length");
}

void TestSecurity::damagedDictionaries()
{
    QFETCH(QByteArray, variant);
    PDFDictionary dictionary;
    // The base is a version 4, revision 4 dictionary with AESV2, and a variant changes one thing
    // in it, so a refusal can be traced to that entry.
    dictionary.setEntry("Filter", PDFObject::createName("Standard"));
    dictionary.setEntry("V", PDFObject::createInteger(variant == "V=7" ? 7 : 4));
    dictionary.setEntry("R", PDFObject::createInteger(variant == "R=9" ? 9 : 4));
    // Key lengths are given in bits and must be multiples of 8, which 129 is not.
    dictionary.setEntry("Length", PDFObject::createInteger(variant == "length" ? 129 : 128));
    dictionary.setEntry("O", PDFObject::createString(QByteArray(variant == "shortO" ? 5 : 32, 'o')));
    dictionary.setEntry("U", PDFObject::createString(QByteArray(32, 'u')));
    dictionary.setEntry("P", PDFObject::createInteger(-4));
    PDFDictionary filter;
    filter.setEntry("CFM", PDFObject::createName(variant == "badcfm" ? "Rot13" : "AESV2"));
    PDFDictionary filters;
    filters.setEntry("StdCF", PDFObject::createDictionary(filter));
    // Without /CF, the names in /StmF and /StrF below point to a filter that does not exist.
    if (variant != "nocf")
        dictionary.setEntry("CF", PDFObject::createDictionary(filters));
    dictionary.setEntry("StmF", PDFObject::createName("StdCF"));
    dictionary.setEntry("StrF", PDFObject::createName("StdCF"));
    if (variant == "nofilter")
        dictionary.removeEntry("Filter");

    const PDFObject object = variant == "notdict" ? PDFObject::createInteger(5) : PDFObject::createDictionary(dictionary);
    try
    {
        // QFAIL reports and returns from the function, so an accepted dictionary does not end up
        // in the catch block. Only PDFException is caught: any other exception type counts as a
        // failure of the test.
        PDFSecurityHandler::createSecurityHandler(object, QByteArray(16, 'i'));
        QFAIL("a damaged dictionary was accepted");
    }
    catch (const PDFException& exception)
    {
        QVERIFY(!exception.getMessage().isEmpty());
    }
}

void TestSecurity::publicKey()
{
    PDFDictionary dictionary;
    dictionary.setEntry("Filter", PDFObject::createName("Adobe.PubSec"));
    dictionary.setEntry("V", PDFObject::createInteger(4));
    PDFSecurityHandlerPointer handler = PDFSecurityHandler::createSecurityHandler(PDFObject::createDictionary(dictionary), QByteArray());
    // An unsupported kind of handler is still created and recognised by its mode; the refusal
    // comes from authenticate, with a reason to show. It is Failed rather than Cancelled, since no
    // password could help.
    QCOMPARE(handler->getMode(), EncryptionMode::PublicKey);
    int calls = 0;
    QCOMPARE(handler->authenticate(passwords({ "x" }, &calls), false), PDFSecurityHandler::AuthorizationResult::Failed);
    QVERIFY(!handler->isAuthorized());
    QVERIFY(dynamic_cast<PDFPublicKeySecurityHandler*>(handler.data())->getFailureReason().contains(QStringLiteral("certificate")));
}

void TestSecurity::createdHandlers_data()
{
    // An empty qpdfMethod, as in the RC4 row, skips the comparison with the method that qpdf
    // reports. User and owner passwords must differ within a row, because the test picks the
    // option for the Poppler tools by comparing them.
    QTest::addColumn<int>("algorithm");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("qpdfMethod");
    QTest::addColumn<bool>("encryptMetadata");
    QTest::newRow("rc4-128") << int(PDFStandardSecurityHandler::Algorithm::RC4_128) << "u1" << "o1" << "" << true;
    QTest::newRow("aes-128") << int(PDFStandardSecurityHandler::Algorithm::AES_128) << "u2" << "o2" << "AESv2" << true;
    QTest::newRow("aes-128 clear metadata") << int(PDFStandardSecurityHandler::Algorithm::AES_128) << "u5" << "o5" << "AESv2" << false;
    QTest::newRow("aes-256") << int(PDFStandardSecurityHandler::Algorithm::AES_256) << "u3" << "o3" << "AESv3" << true;
    QTest::newRow("aes-256 clear metadata") << int(PDFStandardSecurityHandler::Algorithm::AES_256) << "u6" << "o6" << "AESv3" << false;
    QTest::newRow("aes-256 empty user") << int(PDFStandardSecurityHandler::Algorithm::AES_256) << "" << "o4" << "AESv3" << true;
}

void TestSecurity::createdHandlers()
{
    QFETCH(int, algorithm);
    QFETCH(QString, user);
    QFETCH(QString, owner);
    QFETCH(QString, qpdfMethod);
    QFETCH(bool, encryptMetadata);

    const QByteArray id = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    // Every bit is set except Modify, so exactly this denial has to show up in qpdf's report
    // below.
    const uint32_t permissions = ~uint32_t(Permission::Modify);
    auto handler = PDFStandardSecurityHandler::create(user, owner, permissions, PDFStandardSecurityHandler::Algorithm(algorithm), encryptMetadata, id);
    QCOMPARE(handler->isMetadataEncrypted(), encryptMetadata);
    // A created handler counts as authorised by the owner at once, which is why makeEncryptedPdf
    // can encrypt with it without calling authenticate.
    QCOMPARE(handler->getAuthorizationResult(), PDFSecurityHandler::AuthorizationResult::OwnerAuthorized);

    // Our own parser accepts what we made, with both passwords.
    for (const QString& password : { user, owner })
    {
        PDFSecurityHandlerPointer parsed = PDFSecurityHandler::createSecurityHandler(handler->createEncryptionDictionaryObject(), id);
        int calls = 0;
        parsed->authenticate(passwords({ password }, &calls), false);
        QVERIFY(parsed->isAuthorized());
        // Both passwords have to unlock the same file key, since the contents are encrypted only
        // once.
        QCOMPARE(dynamic_cast<PDFStandardSecurityHandler*>(parsed.data())->getFileKey(), handler->getFileKey());
        // The lowest two bits are reserved and must be zero in /P, so the handler has to clear
        // them although the caller set them. For 0xFFFFFFF7 the right side is 0xFF4. Bits above
        // the twelfth are not compared.
        QCOMPARE(parsed->getPermissions() & 0xFFF, permissions & 0xFFC);
        QCOMPARE(parsed->isMetadataEncrypted(), encryptMetadata);
    }

    // qpdf opens a file that we encrypted, with both passwords, and sees the text.
    const QString path = m_folder + QStringLiteral("/created-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')) + ".pdf";
    QVERIFY(writeFile(path, makeEncryptedPdf(*handler, id)));
    for (const QString& password : { user, owner })
    {
        QString output;
        const ProcessResult check = runProcess(QStringLiteral("qpdf"), { QStringLiteral("--password=") + password, QStringLiteral("--check"), path });
        // Exit code 0 also rules out warnings, so the hand-written offsets and lengths have to be
        // right as well as the encryption.
        QVERIFY2(check.exitCode == 0, (check.standardOutput + check.standardError).constData());
        const ProcessResult show = runProcess(QStringLiteral("qpdf"), { QStringLiteral("--password=") + password, QStringLiteral("--show-encryption"), path });
        if (!qpdfMethod.isEmpty())
            QVERIFY2(show.standardOutput.contains(("stream encryption method: " + qpdfMethod).toLatin1()), show.standardOutput.constData());
        QVERIFY(show.standardOutput.contains("modify other: not allowed"));
        // Poppler's tools take the owner and the user password through separate options.
        const QString passwordOption = password == owner ? QStringLiteral("-opw") : QStringLiteral("-upw");
        // The page text proves that streams decrypt, and the title from pdfinfo below does the
        // same for strings, which are encrypted by a separate call.
        const ProcessResult text = runProcess(QStringLiteral("pdftotext"), { passwordOption, password, path, QStringLiteral("-") });
        QVERIFY2(text.standardOutput.contains("Secret garden"), text.standardError.constData());
        const ProcessResult info = runProcess(QStringLiteral("pdfinfo"), { passwordOption, password, path });
        QVERIFY(info.standardOutput.contains("Our title"));
    }
    const ProcessResult wrong = runProcess(QStringLiteral("qpdf"), { QStringLiteral("--password=wrong"), QStringLiteral("--check"), path });
    if (!user.isEmpty())
        QVERIFY(wrong.exitCode != 0);
}

// The test needs an event loop application but no display, so the main function without GUI is
// enough. The moc file is included because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestSecurity)
#include "test_security.moc"
