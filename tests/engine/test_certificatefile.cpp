// SPDX-License-Identifier: AGPL-3.0-or-later
// Certificate files: PEM, DER and PKCS#12 read with their passwords, damaged files refused, PEM and DER written back.
#include "pdfcertificatefile.h"
#include "testutils.h"

#include <QtCore/QDir>
#include <QtTest/QtTest>

using namespace pdf;

class CertificateFileTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readFormats_data();
    void readFormats();
    void pkcs12Passwords_data();
    void pkcs12Passwords();
    void refused_data();
    void refused();
    void writeRoundTrip_data();
    void writeRoundTrip();

private:
    QString path(const QString& name) const { return QDir(m_folder).filePath(name); }
    bool openssl(const QStringList& arguments) const;

    QString m_folder;
    QByteArray m_der;
};

bool CertificateFileTest::openssl(const QStringList& arguments) const
{
    const tarntest::ProcessResult result = tarntest::runProcess(QStringLiteral("openssl"), arguments);
    if (result.exitCode != 0)
    {
        qWarning() << "openssl" << arguments << result.standardError;
    }
    return result.exitCode == 0;
}

void CertificateFileTest::initTestCase()
{
    if (!tarntest::hasProgram(QStringLiteral("openssl")))
    {
        QSKIP("openssl is needed");
    }
    m_folder = tarntest::makeScratchDir(QStringLiteral("certificatefile"));
    // A signer, and a second certificate for a file holding two.
    for (const QString& name : { QStringLiteral("signer"), QStringLiteral("other") })
    {
        QVERIFY(openssl({ "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path(name + ".key"), "-subj", "/CN=Tarn " + name + "/O=Tests",
                          "-days", "30", "-out", path(name + ".pem") }));
    }
    QVERIFY(openssl({ "x509", "-in", path("signer.pem"), "-outform", "DER", "-out", path("signer.der") }));
    QVERIFY(openssl({ "pkcs12", "-export", "-in", path("signer.pem"), "-inkey", path("signer.key"), "-certfile", path("other.pem"), "-passout",
                      "pass:geheim", "-out", path("signer.p12") }));
    QVERIFY(openssl({ "pkcs12", "-export", "-in", path("signer.pem"), "-inkey", path("signer.key"), "-passout", "pass:", "-out", path("open.p12") }));
    QVERIFY(tarntest::writeFile(path("both.pem"), tarntest::readFile(path("signer.pem")) + tarntest::readFile(path("other.pem"))));
    m_der = tarntest::readFile(path("signer.der"));
    QVERIFY(!m_der.isEmpty());
}

void CertificateFileTest::readFormats_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("PEM") << "signer.pem" << QStringList{ "Tarn signer" };
    QTest::newRow("DER") << "signer.der" << QStringList{ "Tarn signer" };
    QTest::newRow("two in one PEM") << "both.pem" << QStringList{ "Tarn signer", "Tarn other" };
    QTest::newRow("PKCS#12 without a password") << "open.p12" << QStringList{ "Tarn signer" };
}

void CertificateFileTest::readFormats()
{
    QFETCH(QString, file);
    QFETCH(QStringList, names);

    int asked = 0;
    const PDFCertificateFile::ReadResult result = PDFCertificateFile::readFile(path(file), [&asked](bool* ok) {
        ++asked;
        *ok = false;
        return QString();
    });
    QVERIFY2(result.errorMessage.isEmpty(), qPrintable(result.errorMessage));
    QVERIFY(!result.cancelled);
    QCOMPARE(asked, 0);
    QStringList read;
    for (const PDFCertificateInfo& info : result.certificates)
    {
        read << info.getName();
    }
    QCOMPARE(read, names);
    QCOMPARE(result.certificates.front().getCertificateData(), m_der);
}

void CertificateFileTest::pkcs12Passwords_data()
{
    QTest::addColumn<QStringList>("answers");   // "" gives up
    QTest::addColumn<int>("certificates");
    QTest::addColumn<bool>("cancelled");

    QTest::newRow("right at once") << QStringList{ "geheim" } << 2 << false;
    QTest::newRow("wrong, then right") << QStringList{ "falsch", "geheim" } << 2 << false;
    QTest::newRow("wrong, then given up") << QStringList{ "falsch", "" } << 0 << true;
}

void CertificateFileTest::pkcs12Passwords()
{
    QFETCH(QStringList, answers);
    QFETCH(int, certificates);
    QFETCH(bool, cancelled);

    int asked = 0;
    const PDFCertificateFile::ReadResult result = PDFCertificateFile::readFile(path("signer.p12"), [&](bool* ok) {
        const QString answer = answers.value(asked++);
        *ok = !answer.isEmpty();
        return answer;
    });
    QCOMPARE(asked, answers.size());
    QCOMPARE(result.certificates.size(), certificates);
    QCOMPARE(result.cancelled, cancelled);
    QVERIFY(result.errorMessage.isEmpty());
    if (certificates > 0)
    {
        QCOMPARE(result.certificates.front().getCertificateData(), m_der);
        QCOMPARE(result.certificates.back().getName(), QStringLiteral("Tarn other"));
    }
}

void CertificateFileTest::refused_data()
{
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("hello, this is no certificate\n");
    QTest::newRow("PEM frame around garbage") << QByteArray("-----BEGIN CERTIFICATE-----\nAAAAzzzz\n-----END CERTIFICATE-----\n");
    QTest::newRow("a private key only") << QByteArray("-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIA==\n-----END PRIVATE KEY-----\n");
    QTest::newRow("DER header of a sequence, cut") << QByteArray::fromHex("3082055a3082");
}

void CertificateFileTest::refused()
{
    QFETCH(QByteArray, data);

    const QString file = path("refused.bin");
    QVERIFY(tarntest::writeFile(file, data));
    const PDFCertificateFile::ReadResult result = PDFCertificateFile::readFile(file, [](bool* ok) {
        *ok = false;
        return QString();
    });
    QVERIFY(result.certificates.isEmpty());
    QVERIFY(!result.cancelled);
    QVERIFY(result.errorMessage.contains(QStringLiteral("no certificate")));
}

void CertificateFileTest::writeRoundTrip_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("inform");

    QTest::newRow("PEM") << "exported.pem" << "PEM";
    QTest::newRow("DER by its suffix") << "exported.cer" << "DER";
}

void CertificateFileTest::writeRoundTrip()
{
    QFETCH(QString, file);
    QFETCH(QString, inform);

    const PDFCertificateInfo info = PDFCertificateInfo::fromDER(m_der);
    QVERIFY(PDFCertificateFile::writeFile(path(file), info));
    // openssl reads what was written as the same certificate.
    const QString der = path(file + ".der");
    QVERIFY(openssl({ "x509", "-inform", inform, "-in", path(file), "-outform", "DER", "-out", der }));
    QCOMPARE(tarntest::readFile(der), m_der);
    const PDFCertificateFile::ReadResult back = PDFCertificateFile::readFile(path(file), {});
    QCOMPARE(back.certificates.size(), 1);
    QCOMPARE(back.certificates.front(), info);

    QVERIFY(!PDFCertificateFile::writeFile(path("missing-folder/x.pem"), info));
    QVERIFY(!PDFCertificateFile::writeFile(path("empty.pem"), PDFCertificateInfo()));
}

QTEST_GUILESS_MAIN(CertificateFileTest)
#include "test_certificatefile.moc"
