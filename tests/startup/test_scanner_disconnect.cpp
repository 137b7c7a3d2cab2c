// SPDX-License-Identifier: AGPL-3.0-or-later
// A network scanner that goes away while it scans: saned on the loopback serves SANE's test device to the program's net back-end and is stopped during the scan.
#include "testutils.h"

#include "../tovish/sanetestconfiguration.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QStandardPaths>
#include <QtTest/QtTest>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// The net back-end reaches saned only on the SANE port (6566) of each host
// it names; a test cannot choose another one.
constexpr quint16 SANE_PORT = 6566;

bool isLoopbackPortFree(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
    {
        return false;
    }
    // Connections of an earlier run waiting out their close do not count,
    // as saned does not count them either; a listener does.
    const int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return free;
}

// Sends the signal to saned and to the process it forked for the connection, by their ids.
void signalServer(QProcess* server, int signal)
{
    const QString childrenFile = QStringLiteral("/proc/%1/task/%1/children").arg(server->processId());
    const QByteArray children = tarntest::readFile(childrenFile);
    for (const QByteArray& child : children.split(' '))
    {
        if (!child.trimmed().isEmpty())
        {
            ::kill(pid_t(child.trimmed().toLongLong()), signal);
        }
    }
    ::kill(pid_t(server->processId()), signal);
}

void stopServer(QProcess* server)
{
    if (server->state() != QProcess::NotRunning)
    {
        signalServer(server, SIGKILL);
        server->waitForFinished(10000);
    }
}

QStringList linesWith(const QString& text, const QString& prefix)
{
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n')))
    {
        const qsizetype at = line.indexOf(prefix);
        if (at >= 0)
        {
            lines << line.mid(at + prefix.size());
        }
    }
    return lines;
}

}   // namespace

class ScannerDisconnectTest : public QObject
{
    Q_OBJECT

private slots:
    void serverGoneDuringScan_data();
    void serverGoneDuringScan();
};

void ScannerDisconnectTest::serverGoneDuringScan_data()
{
    // The server's last request before it froze: the start of the scan
    // (request 7, the image size not yet told), or the image size (request
    // 6, the page being read).
    QTest::addColumn<QByteArray>("lastRequest");

    QTest::newRow("before the image size") << QByteArray("got request 7");
    QTest::newRow("while the page is read") << QByteArray("got request 6");
}

void ScannerDisconnectTest::serverGoneDuringScan()
{
    QFETCH(QByteArray, lastRequest);

    const QString program = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/pdf-tarn"));
    const QString plugin = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/vantor/libTovish.so"));
    if (!QFileInfo(program).isExecutable() || !QFileInfo::exists(plugin))
    {
        QSKIP("The program pdf-tarn or its scanner plug-in has not been built.");
    }
    const QString saned = QStandardPaths::findExecutable(QStringLiteral("saned"), { QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin") });
    if (saned.isEmpty())
    {
        QSKIP("saned (sane-utils) is not installed.");
    }
    if (!isLoopbackPortFree(SANE_PORT))
    {
        QSKIP("The SANE port 6566 of the loopback is in use.");
    }

    const QString home = QDir(tarntest::makeScratchDir(QStringLiteral("startup-scanner-disconnect"))).canonicalPath();
    const QString serverFolder = home + QStringLiteral("/saned");
    const QString clientFolder = home + QStringLiteral("/client");
    const QString box = home + QStringLiteral("/box");
    for (const QString& folder : { serverFolder, clientFolder, box })
    {
        QVERIFY(QDir().mkpath(folder));
    }

    // The server offers one test device, which hands a page over slowly, and
    // accepts clients of the loopback only.
    QVERIFY(sanetest::writeConfiguration(serverFolder, { { "number_of_devices", "1" },
                                                         { "read-delay", "true" },
                                                         { "read-delay-duration", "200000" },
                                                         { "read-limit", "true" },
                                                         { "read-limit-size", "4096" },
                                                         { "geometry_max", "300.0" } }));
    QVERIFY(tarntest::writeFile(serverFolder + QStringLiteral("/saned.conf"), "127.0.0.1\n"));
    // The program knows only the net back-end, pointed at that server.
    QVERIFY(tarntest::writeFile(clientFolder + QStringLiteral("/dll.conf"), "net\n"));
    QVERIFY(tarntest::writeFile(clientFolder + QStringLiteral("/net.conf"), "connect_timeout = 10\n127.0.0.1\n"));

    QProcess server;
    QProcessEnvironment serverEnvironment = QProcessEnvironment::systemEnvironment();
    serverEnvironment.insert(QStringLiteral("SANE_CONFIG_DIR"), serverFolder);
    server.setProcessEnvironment(serverEnvironment);
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(saned, { QStringLiteral("-l"), QStringLiteral("-e"), QStringLiteral("-d"), QStringLiteral("3"), QStringLiteral("-b"), QStringLiteral("127.0.0.1") });
    QVERIFY(server.waitForStarted(10000));
    auto serverGuard = qScopeGuard([&server]() { stopServer(&server); });
    QByteArray serverLog;
    QTRY_VERIFY_WITH_TIMEOUT((serverLog += server.readAll()).contains("waiting for control connection"), 20000);

    const QByteArray firstPdf = tarntest::buildPdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>" });
    const QByteArray secondPdf = tarntest::blackPagePdf(20);
    const QString first = box + QStringLiteral("/first.pdf");
    const QString second = box + QStringLiteral("/second.pdf");
    QVERIFY(tarntest::writeFile(first, firstPdf));
    QVERIFY(tarntest::writeFile(second, secondPdf));

    // Two documents open, then a scan into the second; what the message box,
    // the scan dialog and the window say is listed on the way out.
    const QString script = QStringLiteral("size:1200x800;wait:1500;dndfiles:600,400,%1;dnddrop:600,400;wait:1500;"
                                          "action:tovish_ScanPages;wait:8000;button:Scan Page;wait:25000;"
                                          "texts;accept;wait:1000;reject;wait:1500;texts;exit")
                               .arg(second);
    QProcessEnvironment environment = tarntest::programEnvironment(home);
    environment.insert(QStringLiteral("SANE_CONFIG_DIR"), clientFolder);
    environment.insert(QStringLiteral("PDFTARN_SCRIPT"), script);
    environment.insert(QStringLiteral("PDFTARN_SCRIPT_SANDBOX"), box);
    QProcess pdfTarn;
    pdfTarn.setProcessEnvironment(environment);
    pdfTarn.start(program, { first });
    QVERIFY(pdfTarn.waitForStarted(30000));
    auto programGuard = qScopeGuard([&pdfTarn]() {
        pdfTarn.kill();
        pdfTarn.waitForFinished(10000);
    });

    // The server goes away four seconds into the scan. The test device hands
    // a page over within seconds: the server is frozen from the request on,
    // so that the page cannot be complete before.
    QTRY_VERIFY_WITH_TIMEOUT((serverLog += server.readAll()).contains("got request 7"), 60000);
    const qsizetype start = serverLog.indexOf("got request 7");
    QTRY_VERIFY_WITH_TIMEOUT((serverLog += server.readAll()).indexOf(lastRequest, start) >= 0, 20000);
    signalServer(&server, SIGSTOP);
    QTest::qWait(4000);
    QVERIFY2(pdfTarn.state() == QProcess::Running, "the program ended while the server still ran");
    stopServer(&server);

    // The program outlives the server and ends through its script.
    QVERIFY(pdfTarn.waitForFinished(90000));
    const QString errors = QString::fromLocal8Bit(pdfTarn.readAllStandardError());
    QVERIFY2(pdfTarn.exitStatus() == QProcess::NormalExit && pdfTarn.exitCode() == 0,
             qPrintable(QStringLiteral("status %1 %2\n%3").arg(int(pdfTarn.exitStatus())).arg(pdfTarn.exitCode()).arg(errors)));

    // The message box said that the connection failed.
    const QStringList texts = linesWith(errors, QStringLiteral("PDFTARN-TEXT "));
    QVERIFY2(texts.filter(QStringLiteral("label The connection to the scanner failed")).size() == 1, qPrintable(errors));

    // Both documents are still open, neither is marked as changed, and their
    // files are as they were.
    QCOMPARE(texts.filter(QStringLiteral("tab documentTabBar ")), (QStringList{ QStringLiteral("tab documentTabBar first.pdf"), QStringLiteral("tab documentTabBar second.pdf") }));
    QCOMPARE(tarntest::readFile(first), firstPdf);
    QCOMPARE(tarntest::readFile(second), secondPdf);
}

QTEST_GUILESS_MAIN(ScannerDisconnectTest)
#include "test_scanner_disconnect.moc"
