// SPDX-License-Identifier: AGPL-3.0-or-later
// Signature verification on documents signed at test time with openssl.
#include "pdfdocumentreader.h"
#include "pdfform.h"
#include "pdfsignaturehandler.h"
#include "signaturefixtures.h"
#include "testutils.h"

#include <QtTest/QtTest>

using namespace pdf;
using Fixtures = tarntest::SignatureFixtures;
using Result = PDFSignatureVerificationResult;

// Verifies documents that are signed during the test run and compares the flags, errors and
// details of each result with a table. The fixtures must be created first, as they supply the
// signed documents and the CA certificate. A private helper reads the bytes, finds the form and
// runs the verification with a certificate store that holds at most that one CA. The test cases
// vary the signature, the trust settings and the bytes after signing, while two further tests look
// at certificate details and at documents that give no normal result.
Q_DECLARE_METATYPE(tarntest::SignatureFixtures::Kind)
Q_DECLARE_METATYPE(tarntest::SignatureFixtures::Signer)

class SignaturesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void verify_data();
    void verify();
    void certificateDetails();
    void unsignedAndDisabled();

private:
    // Shares its name with the test slot but is not a slot itself, so QtTest does not run it. The
    // defaults give a verification that is switched on and respects expiry dates.
    PDFSignatureVerificationResults verify(const QByteArray& data, bool trustCA, bool ignoreTime = false, bool enabled = true);

    // Created once in initTestCase() and used by all tests, so every signed document refers to the
    // same CA.
    Fixtures m_fixtures;
};

void SignaturesTest::initTestCase()
{
    if (!tarntest::hasProgram("openssl"))
    {
        QSKIP("openssl is not installed");
    }
    QString error;
    // The fixtures have to be ready before a document is requested; a failure here stops the tests
    // with the reported error.
    QVERIFY2(m_fixtures.create(&error), qPrintable(error));
}

// An unreadable document gives an empty list, just like one with nothing to verify. Callers that
// expect a signature therefore check the size before they touch the first result.
PDFSignatureVerificationResults SignaturesTest::verify(const QByteArray& data, bool trustCA, bool ignoreTime, bool enabled)
{
    PDFDocumentReader reader(nullptr, PasswordCallback(), true, false);
    const PDFDocument document = reader.readFromBuffer(data);
    if (reader.getReadingResult() != PDFDocumentReader::Result::OK)
    {
        return {};
    }
    PDFSignatureHandler::Parameters parameters;
    if (trustCA)
    {
        // Without this entry the store stays empty, and no signer can be traced back to a trusted
        // certificate.
        parameters.store.add(PDFCertificateEntry::EntryType::User, m_fixtures.caCertificate());
    }
    // The parameters only point into the local document, which has to live until
    // verifySignatures() returns.
    parameters.storage = &document.getStorage();
    parameters.ignoreExpirationDate = ignoreTime;
    // Keeps the outcome independent of the certificates installed on the machine that runs the
    // tests.
    parameters.useSystemCertificateStore = false;
    parameters.enableVerification = enabled;
    const PDFForm form = PDFForm::parse(&document, document.getCatalog()->getFormObject());
    // Byte ranges of a signature count positions in the file as it was read, so the source data is
    // passed along with the parsed form.
    return PDFSignatureHandler::verifySignatures(form, document.getSourceData(), parameters);
}

void SignaturesTest::verify_data()
{
    QTest::addColumn<Fixtures::Kind>("kind");
    QTest::addColumn<Fixtures::Signer>("signer");
    QTest::addColumn<bool>("trustCA");
    QTest::addColumn<bool>("ignoreTime");
    QTest::addColumn<int>("change");  // 0 none, 1 a byte inside the range, 2 bytes appended
    // Compared with the numeric value of getType(): 2 in the time stamp rows and 1 in the others.
    QTest::addColumn<int>("type");
    // All bits of setFlags must be present and all bits of clearFlags absent; a bit named in
    // neither is not checked. For example, the "SHA-1 trusted" row clears nothing and so says
    // nothing about warnings.
    QTest::addColumn<uint>("setFlags");
    QTest::addColumn<uint>("clearFlags");
    QTest::addColumn<int>("permission");
    QTest::addColumn<QString>("errorPart");

    using K = Fixtures::Kind;
    using S = Fixtures::Signer;
    // The overall OK is listed together with its two parts, the certificate and the signature,
    // because the failing rows below lose the overall flag when just one part fails.
    const uint verified = Result::OK | Result::Certificate_OK | Result::Signature_OK;
    const uint warning = Result::Warning_Signature_NotCoveredBytes;
    QTest::newRow("trusted") << K::Detached << S::Valid << true << false << 0 << 1 << verified << warning << 0 << QString();
    QTest::newRow("CAdES trusted") << K::CAdES << S::Valid << true << false << 0 << 1 << verified << warning << 0 << QString();
    QTest::newRow("SHA-1 trusted") << K::Sha1 << S::Valid << true << false << 0 << 1 << verified << 0u << 0 << QString();
    // The signature itself is still correct. Only the certificate part fails, and that is enough
    // to lose the overall OK.
    QTest::newRow("CA not in the store") << K::Detached << S::Valid << false << false << 0 << 1 << uint(Result::Signature_OK)
                                         << uint(Result::OK | Result::Certificate_OK) << 0 << QString("not trusted");
    // The opposite case: the certificate remains good, but the digest no longer fits the bytes.
    QTest::newRow("byte changed") << K::Detached << S::Valid << true << false << 1 << 1 << uint(Result::Certificate_OK)
                                  << uint(Result::OK | Result::Signature_OK) << 0 << QString("does not match");
    QTest::newRow("SHA-1 byte changed") << K::Sha1 << S::Valid << true << false << 1 << 1 << 0u << uint(Result::OK | Result::Signature_OK) << 0
                                        << QString("does not match");
    // Bytes added after the signed range leave the signature valid and only raise the warning. The
    // empty error text means that no error may be reported.
    QTest::newRow("appended") << K::Detached << S::Valid << true << false << 2 << 1 << (verified | warning) << 0u << 0 << QString();
    QTest::newRow("expired") << K::Detached << S::Expired << true << false << 0 << 1 << uint(Result::Signature_OK)
                             << uint(Result::OK | Result::Certificate_OK) << 0 << QString("validity period");
    // Same expired signer as in the row above; with the time ignored it has to pass completely.
    QTest::newRow("expired, time ignored") << K::Detached << S::Expired << true << true << 0 << 1 << verified << 0u << 0 << QString();
    // The one row with a permission other than 0, since only a certification signature states
    // which later changes it allows.
    QTest::newRow("certification") << K::Certification << S::Valid << true << false << 0 << 1 << verified << 0u << 2 << QString();
    QTest::newRow("time stamp") << K::Timestamp << S::Valid << true << false << 0 << 2 << verified << warning << 0 << QString();
    QTest::newRow("time stamp changed") << K::Timestamp << S::Valid << true << false << 1 << 2 << 0u << uint(Result::OK) << 0
                                        << QString("does not match");
    // The contents cannot be parsed at all, so none of the three verified flags may appear.
    QTest::newRow("garbage contents") << K::Garbage << S::Valid << true << false << 0 << 1 << 0u << verified << 0 << QString("no readable CMS");
    // The range points beyond the data. The verification must report this as an error and not read
    // outside the buffer.
    QTest::newRow("range past the end") << K::RangePastEnd << S::Valid << true << false << 0 << 1 << 0u << verified << 0
                                        << QString("outside the file");
}

void SignaturesTest::verify()
{
    QFETCH(Fixtures::Kind, kind);
    QFETCH(Fixtures::Signer, signer);
    QFETCH(bool, trustCA);
    QFETCH(bool, ignoreTime);
    QFETCH(int, change);
    QFETCH(int, type);
    QFETCH(uint, setFlags);
    QFETCH(uint, clearFlags);
    QFETCH(int, permission);
    QFETCH(QString, errorPart);

    QString error;
    QByteArray data = m_fixtures.document(kind, signer, &error);
    QVERIFY2(!data.isEmpty(), qPrintable(error));
    if (change == 1)
    {
        // Inside the first range, in the page's media box: the file still reads.
        const qsizetype index = data.indexOf("[0 0 200 200]");
        QVERIFY(index > 0);
        // Offset 7 is the last digit of the first 200, so the box becomes "[0 0 203 200]". The
        // length is unchanged, hence all offsets in the file and the signed range still fit, and
        // only the digest can fail.
        data[index + 7] = '3';
    }
    else if (change == 2)
    {
        // Written as a PDF comment line, so the addition does not alter the document's objects.
        data.append("\n% appended after signing\n");
    }

    const PDFSignatureVerificationResults results = verify(data, trustCA, ignoreTime);
    // Must come before front(), which is undefined on an empty list; a failed QCOMPARE leaves the
    // function.
    QCOMPARE(results.size(), size_t(1));
    const Result& result = results.front();
    QCOMPARE(int(result.getType()), type);
    // With flags set to Signature_OK alone, the "CA not in the store" row passes here and also
    // passes the next check, as neither OK nor Certificate_OK is present. The message prints the
    // flags in hexadecimal.
    QVERIFY2((result.getFlags() & setFlags) == setFlags, qPrintable(QString::number(result.getFlags(), 16) + " " + result.getErrors().join("; ")));
    QVERIFY2((result.getFlags() & clearFlags) == 0, qPrintable(QString::number(result.getFlags(), 16) + " " + result.getErrors().join("; ")));
    QCOMPARE(result.getCertificationPermission(), permission);
    // An empty part does not mean that errors are ignored: the list must then be empty.
    if (errorPart.isEmpty())
    {
        QVERIFY2(result.getErrors().isEmpty(), qPrintable(result.getErrors().join("; ")));
    }
    else
    {
        QVERIFY2(result.getErrors().join("\n").contains(errorPart), qPrintable(result.getErrors().join("; ")));
    }
    QCOMPARE(result.getSignatureFieldQualifiedName(), QStringLiteral("Signature1"));

    if (kind == Fixtures::Kind::Timestamp && change == 0)
    {
        QVERIFY(result.getTimestampDate().isValid());
        // The stamp is made during this run, so it has to lie within ten minutes of now. Taking
        // the absolute value allows for a small difference in either direction.
        QVERIFY(qAbs(result.getTimestampDate().secsTo(QDateTime::currentDateTimeUtc())) < 600);
        QCOMPARE(result.getHashAlgorithms(), QStringList{ "SHA256" });
        QCOMPARE(result.getCertificateInfos().front().getNameEntry(PDFCertificateInfo::CommonName), QStringLiteral("Tarn Time Stamps"));
    }
    // Depends only on the kind and on unchanged bytes, so it also covers the expired and the
    // untrusted signer: the signing details must be filled in even when the certificate is
    // rejected.
    if ((kind == Fixtures::Kind::Detached || kind == Fixtures::Kind::Certification) && change == 0)
    {
        // The signed attribute wins over /M.
        QVERIFY(result.getSignatureDate().isValid());
        QVERIFY(qAbs(result.getSignatureDate().secsTo(QDateTime::currentDateTimeUtc())) < 600);
        QCOMPARE(result.getReason(), QStringLiteral("Approval"));
        QCOMPARE(result.getLocation(), QStringLiteral("Prague"));
        QCOMPARE(result.getContactInfo(), QStringLiteral("signer@example.org"));
        QStringList record = result.getSigningRecord().split('\n');
        // Checked before the second line is accessed by index.
        QCOMPARE(record.size(), 3);
        QVERIFY(record[1].startsWith("Bytes 0 to "));
    }
}

void SignaturesTest::certificateDetails()
{
    const PDFSignatureVerificationResults results = verify(m_fixtures.document(Fixtures::Kind::Detached), true);
    QCOMPARE(results.size(), size_t(1));
    // A reference into the results, which are kept in a local variable for that reason.
    const std::vector<PDFCertificateInfo>& chain = results.front().getCertificateInfos();
    // The signer comes first and its issuer after it. The CA certificate is expected in the chain
    // along with the signer's own.
    QCOMPARE(chain.size(), size_t(2));

    const PDFCertificateInfo& signer = chain[0];
    QCOMPARE(signer.getNameEntry(PDFCertificateInfo::CommonName), QStringLiteral("Tarn Signer"));
    QCOMPARE(signer.getNameEntry(PDFCertificateInfo::CountryName), QStringLiteral("CZ"));
    QCOMPARE(signer.getNameEntry(PDFCertificateInfo::OrganizationName), QStringLiteral("Tarn Test"));
    QCOMPARE(signer.getNameEntry(PDFCertificateInfo::Email), QStringLiteral("signer@example.org"));
    // A name entry that the certificate does not contain is returned as an empty string.
    QVERIFY(signer.getNameEntry(PDFCertificateInfo::StateOrProvinceName).isEmpty());
    QCOMPARE(signer.getPublicKey(), PDFCertificateInfo::KeyRSA);
    QCOMPARE(signer.getKeySize(), 2048);
    // Compared as a whole and not bit by bit, so an additional usage flag would fail the test too.
    QCOMPARE(signer.getKeyUsage(), uint32_t(PDFCertificateInfo::KeyUsageDigitalSignature | PDFCertificateInfo::KeyUsageNonRepudiation));
    QVERIFY(signer.getNotValidBefore().isValid());
    QCOMPARE(signer.getNotValidBefore().daysTo(signer.getNotValidAfter()), 365);

    const PDFCertificateInfo& ca = chain[1];
    QCOMPARE(ca.getNameEntry(PDFCertificateInfo::CommonName), QStringLiteral("Tarn Test CA"));
    QCOMPARE(ca.getKeyUsage(), uint32_t(PDFCertificateInfo::KeyUsageCertSign | PDFCertificateInfo::KeyUsageCrlSign));
    // The last certificate of the chain must be byte for byte the one that was put into the store.
    QCOMPARE(ca.getCertificateData(), m_fixtures.caCertificate());

    // The time-stamping usage comes from the extended key usage.
    const PDFSignatureVerificationResults timestamp = verify(m_fixtures.document(Fixtures::Kind::Timestamp), true);
    QCOMPARE(timestamp.size(), size_t(1));
    // Here a single bit is tested, so other usages may be set beside it.
    QVERIFY(timestamp.front().getCertificateInfos().front().getKeyUsage() & PDFCertificateInfo::KeyUsageExtended_TimeStamp);
}

void SignaturesTest::unsignedAndDisabled()
{
    // A signature field without a value is no signature.
    const QByteArray unsignedField = tarntest::buildPdf({ "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [3 0 R] >> >>",
                                                          "<< /Type /Pages /Kids [] /Count 0 >>",
                                                          "<< /FT /Sig /T (Empty) >>" });
    // The CA is trusted and verification is on, so neither of them can be the reason for the empty
    // result.
    QVERIFY(verify(unsignedField, true).empty());
    // Switched off, nothing is verified.
    QVERIFY(verify(m_fixtures.document(Fixtures::Kind::Detached), true, false, false).empty());
    // An unknown format and a missing handler are results with an error.
    QByteArray unknown = m_fixtures.document(Fixtures::Kind::Detached);
    // Both strings have 31 characters, counting the trailing space of the new one. Only the format
    // name changes, and the document can still be read.
    unknown.replace("/SubFilter /adbe.pkcs7.detached", "/SubFilter /adbe.x509.rsa_sha1 ");  // same length: offsets stay
    PDFSignatureVerificationResults results = verify(unknown, true);
    QCOMPARE(results.size(), size_t(1));
    QVERIFY(results.front().hasFlag(Result::Error_NoHandler));
    QVERIFY(!results.front().hasFlag(Result::OK));
    // The error has to name the format that was found, so that a user can tell why the signature
    // was not checked.
    QVERIFY(results.front().getErrors().join(' ').contains("adbe.x509.rsa_sha1"));
}

QTEST_GUILESS_MAIN(SignaturesTest)
#include "test_signatures.moc"
