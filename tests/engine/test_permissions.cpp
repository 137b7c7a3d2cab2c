// SPDX-License-Identifier: AGPL-3.0-or-later
// Permissions of encrypted documents as the application asks them, and the protection summary.
#include "pdfdocument.h"
#include "pdfdocumentbuilder.h"
#include "pdfdocumentreader.h"
#include "pdftarnpermissions.h"
#include "testutils.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace pdf;

namespace
{

// A one-page document; qpdf rewrites it (fixing the offsets) before encrypting.
const char* PLAIN_PDF = "%PDF-1.7\n"
                        "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                        "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                        "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >> endobj\n"
                        "4 0 obj << /Length 8 >> stream\n0 0 m S\nendstream endobj\n"
                        "xref\n0 5\n0000000000 65535 f \n"
                        "trailer << /Size 5 /Root 1 0 R >>\nstartxref\n0\n%%EOF\n";

// Answers of the permission queries, in this order.
enum Answer
{
    // Each query gets its own bit, so a whole set of answers fits in one int and a table row can
    // spell it out with | and ~.
    Print = 1 << 0,
    PrintHigh = 1 << 1,
    Modify = 1 << 2,
    Copy = 1 << 3,
    Annotate = 1 << 4,
    FillForms = 1 << 5,
    Assemble = 1 << 6,
    ChangeSecurity = 1 << 7,
    DesignForms = 1 << 8,
    // 0x1FF is the nine bits 0 to 8 set, 511 in decimal. A tenth query needs a new bit and a wider
    // mask, or the rows that expect All will no longer cover it.
    All = 0x1FF
};

// Folds the nine queries into one number, so that a single comparison checks the granted and the
// refused answers together. A mismatch is reported in decimal: 129, for example, is 128 + 1, which
// is ChangeSecurity and Print.
int askAll(const PDFDocument* document)
{
    int answers = 0;
    answers |= PDFTarnPermissions::canPrint(document) ? Print : 0;
    answers |= PDFTarnPermissions::canPrintHighResolution(document) ? PrintHigh : 0;
    answers |= PDFTarnPermissions::canModifyContent(document) ? Modify : 0;
    answers |= PDFTarnPermissions::canCopyContent(document) ? Copy : 0;
    answers |= PDFTarnPermissions::canAnnotate(document) ? Annotate : 0;
    answers |= PDFTarnPermissions::canFillForms(document) ? FillForms : 0;
    answers |= PDFTarnPermissions::canAssemblePages(document) ? Assemble : 0;
    answers |= PDFTarnPermissions::canChangeSecurity(document) ? ChangeSecurity : 0;
    answers |= PDFTarnPermissions::canDesignForms(document) ? DesignForms : 0;
    return answers;
}

// A handler of any mode with fixed permissions, for cases qpdf cannot make.
class FakeSecurityHandler : public PDFSecurityHandler
{
public:
    // The authorization result is a member of the base class, so it is assigned in the body; an
    // initializer list can only name this class's own members and its bases.
    FakeSecurityHandler(EncryptionMode mode, AuthorizationResult result, uint32_t permissions) : m_mode(mode), m_permissions(permissions)
    {
        m_authorizationResult = result;
    }

    EncryptionMode getMode() const override { return m_mode; }
    // The copy keeps the mode, the permissions and the authorization result. It is a bare new
    // object, so the caller has to take ownership of it.
    PDFSecurityHandler* clone() const override { return new FakeSecurityHandler(*this); }
    // Never calls the password callback: the outcome was fixed at construction.
    AuthorizationResult authenticate(const PasswordCallback&, bool) override { return m_authorizationResult; }
    // Returns the bits even when the authorization failed, which lets a row check that the result
    // is weighed before the bits.
    uint32_t getPermissions() const override { return m_permissions; }

private:
    EncryptionMode m_mode;
    uint32_t m_permissions;
};

// Builds the document in memory, so no file is written and no password is asked. The handler is
// taken by value and moved into the builder, and must not be used here after that.
PDFDocument documentWithHandler(PDFSecurityHandlerPointer handler)
{
    PDFDocumentBuilder builder;
    builder.appendPage(QRectF(0, 0, 100, 100));
    builder.setSecurityHandler(std::move(handler));
    return builder.build();
}

}   // namespace

class TestPermissions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void encryptedFiles_data();
    void encryptedFiles();
    void handlers_data();
    void handlers();
    void nullDocument();

private:
    // Deletes the directory with all fixtures when the test object is destroyed, so the files
    // outlive the single rows that make them.
    QTemporaryDir m_dir;
    // Set by initTestCase() and read by encryptedFiles(), both as the source for qpdf and as the
    // document of the unencrypted row.
    QString m_plainPath;
};

// Qt Test runs this before the other slots. A skip or failure here also stops handlers() and
// nullDocument(), although those two do not use qpdf.
void TestPermissions::initTestCase()
{
    if (!tarntest::hasProgram("qpdf"))
    {
        QSKIP("qpdf is needed to make the fixtures");
    }
    QVERIFY(m_dir.isValid());
    const QString rough = m_dir.filePath("rough.pdf");
    QVERIFY(tarntest::writeFile(rough, PLAIN_PDF));
    m_plainPath = m_dir.filePath("plain.pdf");
    const tarntest::ProcessResult result = tarntest::runProcess("qpdf", { rough, m_plainPath });
    // Exit code 3: written with warnings (the offsets were repaired).
    QVERIFY2(result.exitCode == 0 || result.exitCode == 3, result.standardError.constData());
    // Checks the repaired file before anything is encrypted, so that a broken fixture shows up
    // here and not as a wrong permission in some row.
    QVERIFY(tarntest::qpdfCheck(m_plainPath));
}

// The values streamed into a row must follow the column order and match the column types exactly,
// hence the int(...) around the enum values.
void TestPermissions::encryptedFiles_data()
{
    QTest::addColumn<QStringList>("encryptArguments");   // empty: not encrypted
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("answers");
    QTest::addColumn<bool>("isEncrypted");
    QTest::addColumn<bool>("isProtected");
    QTest::addColumn<bool>("canBeUnlocked");
    QTest::addColumn<bool>("passwordToOpen");
    QTest::addColumn<QStringList>("allowed");

    // The first three entries are positional for qpdf: user password, owner password and key
    // length. Two rows share this list and differ only in the password given, so they show what
    // the password alone changes.
    const QStringList locked = { "user", "owner", "256", "--print=none", "--modify=none", "--extract=n" };
    QTest::newRow("unencrypted") << QStringList() << QString() << int(All) << false << false << false << false
                                 << QStringList{ "printing", "copying text", "filling forms" };
    // ChangeSecurity remains although every permission is refused, because the owner password can
    // still be supplied; canBeUnlocked is true for the same reason.
    QTest::newRow("aes256 all refused, user") << locked << "user" << int(ChangeSecurity) << true << true << true << true << QStringList{};
    QTest::newRow("aes256 all refused, owner") << locked << "owner" << int(All) << true << false << false << true
                                               << QStringList{ "printing", "copying text" };
    // An empty user password opens the file without a prompt, yet the restrictions hold:
    // passwordToOpen is false while isProtected is true. Low-quality printing sets Print but not
    // PrintHigh, so the answers are 1 + 32 + 128 = 161.
    QTest::newRow("aes256 empty user password, print low and forms")
        << QStringList{ "", "owner", "256", "--print=low", "--modify-other=n", "--annotate=n", "--form=y", "--assemble=n", "--extract=n" } << QString()
        << int(Print | FillForms | ChangeSecurity) << true << true << true << false << QStringList{ "printing", "filling forms" };
    QTest::newRow("aes256 only assembling refused")
        << QStringList{ "user", "owner", "256", "--assemble=n" } << "user" << int(All & ~Assemble) << true << true << true << true
        << QStringList{ "printing", "high-quality printing", "copying text", "changing the content", "adding comments", "filling forms" };
    // Form filling is refused by its own option but granted through annotating. Modify and
    // DesignForms are the only answers left out: 511 - 4 - 256 = 251.
    QTest::newRow("aes256 annotate allows filling forms")
        << QStringList{ "user", "owner", "256", "--annotate=y", "--form=n", "--modify-other=n" } << "user"
        << int(Print | PrintHigh | Copy | Annotate | FillForms | Assemble | ChangeSecurity) << true << true << true << true
        << QStringList{ "printing", "adding comments", "filling forms" };
    QTest::newRow("rc4-128 print low only")
        << QStringList{ "user", "owner", "128", "--use-aes=n", "--print=low", "--modify=none", "--extract=n", "--annotate=n" } << "user"
        << int(Print | ChangeSecurity) << true << true << true << true << QStringList{ "printing" };
    // The oldest revision has no assemble bit: "modify" governs assembling.
    QTest::newRow("rc4-40 modify refused")
        << QStringList{ "user", "owner", "40", "--print=y", "--modify=n", "--extract=y", "--annotate=y" } << "user"
        << int(Print | PrintHigh | Copy | Annotate | FillForms | ChangeSecurity) << true << true << true << true << QStringList{ "printing" };
    // Assemble follows Modify here, giving 4 + 64 + 128 = 196. DesignForms stays out because
    // annotating is refused; it is expected only where both modifying and annotating are granted.
    QTest::newRow("rc4-40 modify allowed")
        << QStringList{ "user", "owner", "40", "--print=n", "--modify=y", "--extract=n", "--annotate=n" } << "user"
        << int(Modify | Assemble | ChangeSecurity) << true << true << true << true << QStringList{ "changing the content" };
}

void TestPermissions::encryptedFiles()
{
    QFETCH(QStringList, encryptArguments);
    QFETCH(QString, password);
    QFETCH(int, answers);
    QFETCH(bool, isEncrypted);
    QFETCH(bool, isProtected);
    QFETCH(bool, canBeUnlocked);
    QFETCH(bool, passwordToOpen);
    QFETCH(QStringList, allowed);

    QString path = m_plainPath;
    if (!encryptArguments.isEmpty())
    {
        // The row name becomes part of the file name, with blanks and commas replaced, so "aes256
        // all refused, user" gives encrypted-aes256_all_refused__user.pdf. Distinct row names keep
        // the rows from overwriting each other's files.
        path = m_dir.filePath(QString("encrypted-%1.pdf").arg(QTest::currentDataTag()).replace(' ', '_').replace(',', '_'));
        // qpdf refuses to write RC4 files without the first option. It is passed for the AES rows
        // too, which keeps one command line for all.
        QStringList arguments = { "--allow-weak-crypto", "--encrypt" };
        // The "--" closes the encryption options; the two paths after it are input and output.
        arguments << encryptArguments << "--" << m_plainPath << path;
        const tarntest::ProcessResult result = tarntest::runProcess("qpdf", arguments);
        QVERIFY2(result.exitCode == 0 || result.exitCode == 3, result.standardError.constData());
    }

    int calls = 0;
    // The callback confirms the password on the first request only. A second request is answered
    // as cancelled, so a rejected password ends the reading instead of being offered again and
    // again.
    PDFDocumentReader reader(nullptr, [&](bool* ok) -> QString {
        ++calls;
        *ok = calls == 1;
        return password;
    }, true, false);
    const PDFDocument document = reader.readFromFile(path);
    QVERIFY2(reader.isSuccessfull(), qPrintable(reader.getErrorMessage()));

    QCOMPARE(askAll(&document), answers);

    const PDFTarnPermissions::ProtectionSummary summary = PDFTarnPermissions::getProtectionSummary(&document);
    QCOMPARE(summary.isEncrypted, isEncrypted);
    QCOMPARE(summary.isProtected, isProtected);
    QCOMPARE(summary.canBeUnlocked, canBeUnlocked);
    QCOMPARE(summary.isPasswordRequiredToOpen, passwordToOpen);
    QVERIFY(!summary.description.isEmpty());
    // The column lists phrases that must be among the allowed ones, not the complete list, so
    // further allowed phrases do not fail the row.
    for (const QString& operation : allowed)
    {
        QVERIFY2(summary.allowedOperations.contains(operation), qPrintable(summary.allowedOperations.join(", ")));
        QVERIFY(!summary.refusedOperations.contains(operation));
    }
    // Allowed and refused operations partition the same list of phrases.
    QCOMPARE(summary.allowedOperations.size() + summary.refusedOperations.size(), 8);
    // Protected means that at least one operation is refused, not that the file is encrypted: the
    // owner row is encrypted, refuses nothing and is therefore not protected.
    QCOMPARE(summary.refusedOperations.isEmpty(), !isProtected);
    if (isProtected)
    {
        QCOMPARE(summary.description, QString("This document is protected: some actions are restricted."));
        QVERIFY(!PDFTarnPermissions::getRestrictionReason(&document).isEmpty());
    }
    else
    {
        QVERIFY(PDFTarnPermissions::getRestrictionReason(&document).isEmpty());
    }
    // Any capital letter in a phrase fails here, so a new phrase has to be written wholly in lower
    // case.
    for (const QString& operation : summary.allowedOperations + summary.refusedOperations)
    {
        QCOMPARE(operation, operation.toLower());
    }
}

void TestPermissions::handlers_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("authorization");
    QTest::addColumn<uint>("permissions");
    QTest::addColumn<int>("answers");
    QTest::addColumn<bool>("isProtected");
    QTest::addColumn<bool>("canBeUnlocked");

    using AR = PDFSecurityHandler::AuthorizationResult;
    // The permissions are 0 but everything is allowed: without encryption the bits do not count.
    QTest::newRow("none handler") << int(EncryptionMode::None) << int(AR::NoAuthorizationRequired) << 0u << int(All) << false << false;
    // Certificates: no owner password to give, so the restrictions stay.
    QTest::newRow("public key, user, print only") << int(EncryptionMode::PublicKey) << int(AR::UserAuthorized) << 0x4u << int(Print) << true << false;
    // The owner is allowed everything whatever the bits say, here with none of them set.
    QTest::newRow("public key, owner") << int(EncryptionMode::PublicKey) << int(AR::OwnerAuthorized) << 0u << int(All) << false << false;
    // A user with every bit set is not restricted, so there is nothing to unlock, though the
    // document still counts as encrypted.
    QTest::newRow("standard, user, all bits") << int(EncryptionMode::Standard) << int(AR::UserAuthorized) << 0xFFFFFFFFu << int(All) << false << false;
    // Not authorised at all: nothing is allowed and there is nothing to unlock.
    QTest::newRow("standard, failed") << int(EncryptionMode::Standard) << int(AR::Failed) << 0xFFFFFFFFu << 0 << true << false;
    QTest::newRow("standard, cancelled") << int(EncryptionMode::Standard) << int(AR::Cancelled) << 0xFFFFFFFFu << 0 << true << false;
    // The single bit 0x8 grants Modify without Assemble, unlike the 40-bit row above where
    // modifying brings assembling along.
    QTest::newRow("standard, user, modify without annotate") << int(EncryptionMode::Standard) << int(AR::UserAuthorized) << 0x8u
                                                              << int(Modify | ChangeSecurity) << true << true;
}

void TestPermissions::handlers()
{
    QFETCH(int, mode);
    QFETCH(int, authorization);
    QFETCH(uint, permissions);
    QFETCH(int, answers);
    QFETCH(bool, isProtected);
    QFETCH(bool, canBeUnlocked);

    // The enums travel through the table as ints and are cast back here. The smart pointer owns
    // the new handler from the start.
    const PDFDocument document = documentWithHandler(PDFSecurityHandlerPointer(
        new FakeSecurityHandler(EncryptionMode(mode), PDFSecurityHandler::AuthorizationResult(authorization), permissions)));
    QCOMPARE(askAll(&document), answers);
    const PDFTarnPermissions::ProtectionSummary summary = PDFTarnPermissions::getProtectionSummary(&document);
    QCOMPARE(summary.isProtected, isProtected);
    QCOMPARE(summary.canBeUnlocked, canBeUnlocked);
    // Derived from the mode, not from a column: a failed or cancelled authorization still reports
    // an encrypted document.
    QCOMPARE(summary.isEncrypted, mode != int(EncryptionMode::None));
    QVERIFY(!summary.description.isEmpty());
}

// No document is not the same as an unencrypted one: every answer is no instead of yes. The
// summary reports no protection, yet a restriction reason is given, a pairing that
// encryptedFiles() rules out for real documents.
void TestPermissions::nullDocument()
{
    QCOMPARE(askAll(nullptr), 0);
    const PDFTarnPermissions::ProtectionSummary summary = PDFTarnPermissions::getProtectionSummary(nullptr);
    QVERIFY(!summary.isProtected);
    QVERIFY(!summary.canBeUnlocked);
    QVERIFY(!summary.isEncrypted);
    QVERIFY(summary.allowedOperations.isEmpty());
    QVERIFY(!PDFTarnPermissions::getRestrictionReason(nullptr).isEmpty());
}

// Runs without a GUI application object. The moc output is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(TestPermissions)
#include "test_permissions.moc"
