// SPDX-License-Identifier: AGPL-3.0-or-later
// Files saved by the program as a user drives it hold only what the document still uses.
#include "testutils.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QtTest>

// Drives the built program through scripted edits and saves, then inspects the saved PDFs with
// outside tools. Each test puts a PDF into m_folder and passes its path to runScript(), which has
// the program change the file in place; the test then reads the same path back. Searches for
// leftover bytes go through expanded(), since compressed streams would hide them. The helpers rely
// on the folders that init() sets up before each test. Missing tools or a missing program lead to
// a skip, not a failure.
class SavedFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void orphanLeavesWithTheFirstSave();
    void removedMarksLeaveNoTrace();
    void blackAndWhitePagesDropTheScans();

private:
    // Runs the program on the file with the developer script; true when it
    // ended by the script's "exit".
    bool runScript(const QString& file, const QStringList& steps);
    // The file's bytes with every object decompressed and out of object streams.
    QByteArray expanded(const QString& file);
    // Pages made with mutool create from the content texts; empty on failure.
    QString createPdf(const QString& name, const QList<QByteArray>& pages);

    // Scratch directory of the running test, set by init(). Page texts, scans and qpdf's rewrite
    // go here, apart from the documents.
    QString m_home;
    // Folder below m_home for the documents under test; runScript() names it to the program as the
    // script sandbox.
    QString m_folder;
};

// Qt Test calls this once before the tests, and a skip here skips them all. The first missing tool
// ends the loop, because QSKIP returns.
void SavedFilesTest::initTestCase()
{
    for (const char* tool : { "qpdf", "mutool", "pdftotext", "pdfimages" })
    {
        if (!tarntest::hasProgram(QString::fromLatin1(tool)))
        {
            QSKIP("qpdf, mutool and poppler-utils are needed");
        }
    }
}

void SavedFilesTest::init()
{
    const QString program = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/pdf-tarn"));
    if (!QFileInfo(program).isExecutable())
    {
        QSKIP("The program pdf-tarn has not been built.");
    }
    // canonicalPath() resolves symbolic links and gives an empty string for a path that does not
    // exist, so the directory has to be there already.
    m_home = QDir(tarntest::makeScratchDir(QStringLiteral("saved-files"))).canonicalPath();
    m_folder = m_home + QStringLiteral("/documents");
    QVERIFY(QDir().mkpath(m_folder));
}

// Joins the steps with semicolons between a leading and a closing wait: the single step
// "action:actionSave" becomes "wait:3000;action:actionSave;wait:3000;exit". A step must not
// contain a semicolon itself. Blocks until the program has ended.
bool SavedFilesTest::runScript(const QString& file, const QStringList& steps)
{
    QProcessEnvironment environment = tarntest::programEnvironment(m_home);
    environment.insert(QStringLiteral("PDFTARN_SCRIPT_SANDBOX"), m_folder);
    // The document is read and shown before the first step.
    environment.insert(QStringLiteral("PDFTARN_SCRIPT"), QStringLiteral("wait:3000;") + steps.join(QLatin1Char(';')) + QStringLiteral(";wait:3000;exit"));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/pdf-tarn")), { file });
    // Three minutes leave ample room: the longest script here spends 21 seconds in its waits. The
    // result is also false when the program could not be started.
    const bool finished = process.waitForFinished(180000);
    if (!finished)
    {
        process.kill();
        // Reaps the killed process, so that its output is complete and the QProcess is not
        // destroyed while it still runs.
        process.waitForFinished();
    }
    const QByteArray output = process.readAll();
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    {
        qWarning("pdf-tarn: %s", output.constData());
        return false;
    }
    return true;
}

// Writes the expanded copy beside the file and leaves the file itself alone. A failure gives an
// empty array, in which no leftover can be found, so callers must also check that the result holds
// something.
QByteArray SavedFilesTest::expanded(const QString& file)
{
    const QString output = file + QStringLiteral(".expanded.pdf");
    const tarntest::ProcessResult result = tarntest::runProcess(QStringLiteral("mutool"), { QStringLiteral("clean"), QStringLiteral("-d"), file, output });
    return result.exitCode == 0 ? tarntest::readFile(output) : QByteArray();
}

QString SavedFilesTest::createPdf(const QString& name, const QList<QByteArray>& pages)
{
    const QString path = m_folder + QLatin1Char('/') + name + QStringLiteral(".pdf");
    QStringList arguments = { QStringLiteral("create"), QStringLiteral("-o"), path };
    for (qsizetype i = 0; i < pages.size(); ++i)
    {
        // One text file per page, such as manual0.txt to manual5.txt; their order on the command
        // line is the page order.
        const QString contentPath = m_home + QLatin1Char('/') + name + QString::number(i) + QStringLiteral(".txt");
        if (!tarntest::writeFile(contentPath, pages[i]))
        {
            return QString();
        }
        arguments << contentPath;
    }
    return tarntest::runProcess(QStringLiteral("mutool"), arguments).exitCode == 0 ? path : QString();
}

void SavedFilesTest::orphanLeavesWithTheFirstSave()
{
    // One page and an object that nothing refers to.
    const QString path = m_folder + QStringLiteral("/orphan.pdf");
    QVERIFY(tarntest::writeFile(path, tarntest::buildPdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /F1 5 0 R >> >> "
                                                           "/Contents 4 0 R >>",
                                                           tarntest::streamBody("", "BT /F1 20 Tf 30 150 Td (Turned page) Tj ET"),
                                                           "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                                           "<< /Note (ORPHANSECRET) >>" })));
    // The marker has to be readable beforehand, or its absence after the save would prove nothing.
    QVERIFY(tarntest::readFile(path).contains("ORPHANSECRET"));

    QVERIFY(runScript(path, { QStringLiteral("action:actionRotatePagesRight"), QStringLiteral("wait:800"), QStringLiteral("action:actionSave") }));
    QString check;
    QVERIFY2(tarntest::qpdfCheck(path, &check), qPrintable(check));
    const QByteArray bytes = expanded(path);
    // Shows that the rotation reached the file and that expanded() succeeded, which gives the next
    // check its meaning.
    QVERIFY(bytes.contains("/Rotate 90"));
    QVERIFY(!bytes.contains("ORPHANSECRET"));
    QCOMPARE(tarntest::pdfToText(path).trimmed(), QStringLiteral("Turned page"));
}

void SavedFilesTest::removedMarksLeaveNoTrace()
{
    QList<QByteArray> pages;
    for (int page = 1; page <= 6; ++page)
    {
        QByteArray content = "%%MediaBox 0 0 612 792\n%%Font F1 Times-Roman\nBT /F1 11 Tf 72 720 Td 14 TL\n";
        for (int line = 0; line < 40; ++line)
        {
            // The ' operator moves down by the leading of 14 before it shows the text, so the 40
            // lines run from y = 706 to y = 160, inside the page.
            content += "(Page " + QByteArray::number(page) + ", line " + QByteArray::number(line) + " of the manual that is marked and unmarked again.) '\n";
        }
        pages << content + "ET\n";
    }
    const QString path = createPdf(QStringLiteral("manual"), pages);
    QVERIFY(!path.isEmpty());
    const qint64 originalSize = QFileInfo(path).size();
    const QString originalText = tarntest::pdfToText(path);

    // The marks are saved in one run and removed in another, so the removal has to recognise them
    // from the file alone.
    QVERIFY(runScript(path, { QStringLiteral("action:strova_AddWatermark"), QStringLiteral("wait:1500"), QStringLiteral("text:watermarkTextEdit=DRAFTMARK"),
                              QStringLiteral("wait:500"), QStringLiteral("button:OK"), QStringLiteral("wait:2500"), QStringLiteral("action:strova_BatesNumbering"),
                              QStringLiteral("wait:1500"), QStringLiteral("text:batesPrefixEdit=ACME-"), QStringLiteral("wait:500"), QStringLiteral("button:OK"),
                              QStringLiteral("wait:2500"), QStringLiteral("action:actionSave") }));
    // With six pages the numbering has to get as far as 6.
    QVERIFY(tarntest::pdfToText(path).contains(QStringLiteral("ACME-000006")));
    QVERIFY(expanded(path).contains("DRAFTMARK") || expanded(path).contains("ACME-"));

    QVERIFY(runScript(path, { QStringLiteral("action:strova_RemoveMarks"), QStringLiteral("wait:2000"), QStringLiteral("button:Remove"), QStringLiteral("wait:2500"),
                              QStringLiteral("action:actionSave") }));
    QString check;
    QVERIFY2(tarntest::qpdfCheck(path, &check), qPrintable(check));
    QCOMPARE(tarntest::pdfToText(path), originalText);
    const QByteArray bytes = expanded(path);
    QVERIFY(!bytes.isEmpty());
    for (const char* mark : { "DRAFTMARK", "ACME-" })
    {
        QVERIFY2(!bytes.contains(mark), mark);
    }
    const qint64 size = QFileInfo(path).size();
    // Multiplying first keeps the integer division exact enough: 10000 bytes allow 10200, whereas
    // 102 / 100 alone would be 1.
    QVERIFY2(size <= originalSize * 102 / 100, qPrintable(QStringLiteral("%1 bytes after the marks went, %2 before").arg(size).arg(originalSize)));
}

void SavedFilesTest::blackAndWhitePagesDropTheScans()
{
    // Two pages scanned in 8-bit grey: lines of "text" on a slightly uneven paper.
    QList<QByteArray> pages;
    for (int page = 0; page < 2; ++page)
    {
        QImage scan(850, 1100, QImage::Format_Grayscale8);
        for (int y = 0; y < scan.height(); ++y)
        {
            uchar* line = scan.scanLine(y);
            for (int x = 0; x < scan.width(); ++x)
            {
                // Values stay within 235 to 251: x = 1, y = 1 on page 0 gives 20 % 17 = 3, thus
                // 238. The page number shifts the pattern, so the two scans differ.
                line[x] = uchar(235 + (x * 7 + y * 13 + page) % 17);
            }
        }
        QPainter painter(&scan);
        for (int row = 0; row < 40; ++row)
        {
            for (int word = 0; word < 9; ++word)
            {
                // Bars are 40 to 69 pixels wide at a pitch of 78, so neighbours never touch; row
                // 1, word 2 gives 40 + 29 = 69.
                painter.fillRect(QRect(80 + word * 78, 90 + row * 23, 40 + (row * 7 + word * 11) % 30, 11), QColor(30, 30, 30));
            }
        }
        painter.end();
        const QString imagePath = m_home + QStringLiteral("/scan") + QString::number(page) + QStringLiteral(".png");
        QVERIFY(scan.save(imagePath));
        pages << "%%MediaBox 0 0 612 792\n%%Image Im1 " + imagePath.toUtf8() + "\nq 612 0 0 792 0 0 cm /Im1 Do Q\n";
    }
    const QString path = createPdf(QStringLiteral("scanned"), pages);
    QVERIFY(!path.isEmpty());
    // value(0) returns a default entry for an empty list, where an index would be out of range.
    QVERIFY(tarntest::listImages(path).value(0).bitsPerComponent == 8);

    QVERIFY(runScript(path, { QStringLiteral("action:actionCreateBitonalDocument"), QStringLiteral("wait:2500"), QStringLiteral("combo:Whole pages"),
                              QStringLiteral("wait:2500"), QStringLiteral("button:Perform"), QStringLiteral("wait:10000"), QStringLiteral("action:actionSave") }));
    QString check;
    QVERIFY2(tarntest::qpdfCheck(path, &check), qPrintable(check));
    const QList<tarntest::ListedImage> images = tarntest::listImages(path);
    QCOMPARE(images.size(), 2);
    for (const tarntest::ListedImage& image : images)
    {
        QCOMPARE(image.bitsPerComponent, 1);
    }
    // qpdf writes only what the pages use: the file is no larger than that.
    const QString rewritten = m_home + QStringLiteral("/scanned-qpdf.pdf");
    // qpdf exits with 3 on mere warnings, so this also demands a file it reads without complaint.
    QCOMPARE(tarntest::runProcess(QStringLiteral("qpdf"), { QStringLiteral("--object-streams=generate"), path, rewritten }).exitCode, 0);
    const qint64 size = QFileInfo(path).size();
    const qint64 peer = QFileInfo(rewritten).size();
    QVERIFY2(size <= peer * 110 / 100, qPrintable(QStringLiteral("%1 bytes, qpdf's rewrite %2").arg(size).arg(peer)));
}

QTEST_MAIN(SavedFilesTest)
#include "test_savedfiles.moc"
