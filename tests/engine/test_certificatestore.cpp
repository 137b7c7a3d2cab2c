// SPDX-License-Identifier: AGPL-3.0-or-later
// The user's trusted certificates: adding, and the engine's own file.
#include "pdfcertificatestore.h"
#include "testutils.h"

#include <QtTest/QtTest>

using namespace pdf;

// Drives a certificate store with two self-signed certificates that openssl makes once in
// initTestCase, and with hand-built damaged files. The tests share the scratch folder and the two
// DER byte arrays, and build their own stores, so no store state passes from one test to the next.
// One test goes through adding and lookup in memory, one saves a store and reads it into a second
// one, and a data-driven one loads broken bytes into a store that already holds a certificate.
class CertificateStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void addAndContains();
    void roundTrip();
    void damagedFile_data();
    void damagedFile();

private:
    QByteArray makeCertificate(const QString& subject);

    QString m_folder;
    QByteArray m_first;
    QByteArray m_second;
};

QByteArray CertificateStoreTest::makeCertificate(const QString& subject)
{
    const QString der = m_folder + QStringLiteral("/cert-%1.der").arg(qHash(subject));
    const tarntest::ProcessResult result = tarntest::runProcess(QStringLiteral("openssl"),
        { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
          QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), m_folder + QStringLiteral("/key.pem"),
          QStringLiteral("-subj"), subject, QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-outform"), QStringLiteral("DER"),
          QStringLiteral("-out"), der });
    return result.exitCode == 0 ? tarntest::readFile(der) : QByteArray();
}

void CertificateStoreTest::initTestCase()
{
    if (!tarntest::hasProgram(QStringLiteral("openssl")))
    {
        // A skip in initTestCase also skips the test functions, which would have no certificates
        // to work with.
        QSKIP("openssl is needed to make certificates");
    }
    m_folder = tarntest::makeScratchDir(QStringLiteral("certificates"));
    m_first = makeCertificate(QStringLiteral("/O=Tarn Tests/CN=First Signer"));
    m_second = makeCertificate(QStringLiteral("/O=Tarn Organisation"));
    QVERIFY(!m_first.isEmpty());
    QVERIFY(!m_second.isEmpty());
}

void CertificateStoreTest::addAndContains()
{
    PDFCertificateStore store;
    QVERIFY(store.add(PDFCertificateEntry::EntryType::User, m_first));
    QVERIFY(store.add(PDFCertificateEntry::EntryType::User, m_first));   // already there: still one
    QCOMPARE(store.getCertificates().size(), 1);
    QCOMPARE(store.getCertificates().front().info.getName(), QStringLiteral("First Signer"));
    QVERIFY(store.contains(PDFCertificateInfo::fromDER(m_first)));
    QVERIFY(!store.contains(PDFCertificateInfo::fromDER(m_second)));
    // Without a common name the organisation names the certificate.
    QCOMPARE(PDFCertificateInfo::fromDER(m_second).getName(), QStringLiteral("Tarn Organisation"));
    // Bytes that are no certificate are refused.
    QVERIFY(!store.add(PDFCertificateEntry::EntryType::User, QByteArray("not a certificate")));
    // Half of a DER certificate still begins like one, but its outer length promises more bytes
    // than follow.
    QVERIFY(!store.add(PDFCertificateEntry::EntryType::User, m_first.left(m_first.size() / 2)));
    QCOMPARE(store.getCertificates().size(), 1);
}

void CertificateStoreTest::roundTrip()
{
    PDFCertificateStore store;
    store.add(PDFCertificateEntry::EntryType::User, m_first);
    // Same call with the other entry type, so that the saved file shows whether entries are
    // filtered by type.
    store.add(PDFCertificateEntry::EntryType::System, m_second);
    // Nothing in this test creates the nested folder, so the save succeeds only if the folder gets
    // made on the way.
    const QString fileName = m_folder + QStringLiteral("/nested/store.bin");
    QVERIFY(store.saveUserCertificates(fileName));

    PDFCertificateStore loaded;
    QVERIFY(loaded.loadUserCertificates(fileName));
    // System certificates are not stored with the user's.
    QCOMPARE(loaded.getCertificates().size(), 1);
    QCOMPARE(loaded.getCertificates().front().info.getCertificateData(), m_first);
    QCOMPARE(loaded.getCertificates().front().type, PDFCertificateEntry::EntryType::User);
}

void CertificateStoreTest::damagedFile_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("garbage") << QByteArray("garbage garbage garbage");
    QByteArray absurdCount;
    {
        QDataStream stream(&absurdCount, QIODevice::WriteOnly);
        // Eight bytes in all: a leading word, then a count of two billion with no entry behind it.
        stream << quint32(0x54435331) << qint32(2000000000);
    }
    QTest::newRow("absurd count") << absurdCount;
    QByteArray truncated;
    {
        QDataStream stream(&truncated, QIODevice::WriteOnly);
        // Here the count is 1 and the entry claims 500000 bytes. The raw append adds just five,
        // without the length prefix that streaming a QByteArray would write.
        stream << quint32(0x54435331) << qint32(1) << qint32(500000);
        truncated.append("short");
    }
    QTest::newRow("truncated entry") << truncated;
}

void CertificateStoreTest::damagedFile()
{
    QFETCH(QByteArray, contents);
    const QString fileName = m_folder + QStringLiteral("/damaged.bin");
    QVERIFY(tarntest::writeFile(fileName, contents));
    PDFCertificateStore store;
    // The store starts with one certificate, so the empty result below also shows that a failed
    // load drops what was there before.
    store.add(PDFCertificateEntry::EntryType::User, m_second);
    QVERIFY(!store.loadUserCertificates(fileName));
    // A damaged file gives no user certificates, never half-read ones.
    QVERIFY(store.getCertificates().isEmpty());
}

// Runs without a GUI application. The moc include after it is needed because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(CertificateStoreTest)
#include "test_certificatestore.moc"
