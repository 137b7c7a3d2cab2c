// SPDX-License-Identifier: AGPL-3.0-or-later
// Helpers shared by the tests: scratch folders, oracle tools, small fixtures.
#include "testutils.h"

#include "pdfcertificatemanager.h"
#include "pdfdocumentreader.h"

#include <QtCore/QBuffer>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QUuid>
#include <QtGui/QImage>

#include <algorithm>
#include <cmath>

namespace tarntest
{

// Builds small PDF fixtures and scratch folders, and checks files through external command-line
// tools whose output is turned into plain values. Calls to those tools go through runProcess,
// which blocks until the child ends and reports trouble through exitCode and started. Callers
// treat exit code 0 as success, except listImages and renderPageWithPdftoppm, which judge by the
// output they find. The functions share no variables, but makeUserCertificateFolder changes the
// environment of the test process itself.
ProcessResult runProcess(const QString& program, const QStringList& arguments, int timeoutMs)
{
    ProcessResult result;
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
    {
        return result;
    }
    result.started = true;
    // Closing the child's standard input gives a tool that reads it end-of-file instead of a wait
    // until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs))
    {
        // The second wait lets the killed child end before the QProcess is destroyed. The caller
        // then sees started true, exitCode still -1 and no output.
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    // After a crash exitCode() means nothing, so -1 is put in its place and cannot pass for a
    // success.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}

QProcessEnvironment programEnvironment(const QString& home)
{
    // This is a copy, so the edits below reach only a child started with it, not the test process.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    for (const char* name : { "PDFTARN_SCRIPT", "PDFTARN_SCREENSHOT", "PDFTARN_SCREENSHOT_TAB", "PDFTARN_SCRIPT_SANDBOX", "PDFTARN_DEBUG_SCRIPT", "QT_AUDIO_BACKEND" })
    {
        environment.remove(QString::fromLatin1(name));
    }
    return environment;
}

bool hasProgram(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

QString makeScratchDir(const QString& name)
{
    QString base = qEnvironmentVariable("TARN_TEST_TMP");
    if (base.isEmpty())
    {
        base = QDir::tempPath() + QStringLiteral("/tarn-tests");
    }
    // Eight characters of a random UUID keep two runs using the same name apart.
    const QString path = base + QLatin1Char('/') + name + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    QDir().mkpath(path);
    return path;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    {
        return false;
    }
    return file.write(data) == data.size();
}

// A file that cannot be opened and an empty file both give an empty array.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        return QByteArray();
    }
    return file.readAll();
}

bool qpdfCheck(const QString& path, QString* output, bool allowWarnings)
{
    const ProcessResult result = runProcess(QStringLiteral("qpdf"), { QStringLiteral("--check"), path });
    if (output)
    {
        *output = QString::fromUtf8(result.standardOutput + result.standardError);
    }
    // A qpdf that never started or timed out has exit code -1, which fails both tests.
    return result.exitCode == 0 || (allowWarnings && result.exitCode == 3);
}

QByteArray streamBody(const QByteArray& dictionaryEntries, const QByteArray& data)
{
    // /Length counts the data alone: "q Q" gives 3, without the line break put before endstream.
    return "<< " + dictionaryEntries + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

QByteArray buildPdf(const QList<QByteArray>& bodies, const QByteArray& trailerExtra, const QByteArray& version)
{
    QByteArray data = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < bodies.size(); ++i)
    {
        // The offset is taken before the object is appended, so it points at its "N 0 obj" line.
        offsets << data.size();
        data += QByteArray::number(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const qsizetype xrefOffset = data.size();
    // The count is one above the number of bodies because entry 0, the head of the free list,
    // belongs to the table.
    data += "xref\n0 " + QByteArray::number(bodies.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
    {
        // Each entry must be exactly 20 bytes, hence the padding and the space before the line
        // break. With version 1.7 the header takes 15 bytes, so the first object gets "0000000015
        // 00000 n ".
        data += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    }
    data += "trailer\n<< /Size " + QByteArray::number(bodies.size() + 1) + " /Root 1 0 R " + trailerExtra + " >>\nstartxref\n" +
            QByteArray::number(xrefOffset) + "\n%%EOF\n";
    return data;
}

QString pdfToText(const QString& path)
{
    const ProcessResult result = runProcess(QStringLiteral("pdftotext"), { path, QStringLiteral("-") });
    return result.exitCode == 0 ? QString::fromUtf8(result.standardOutput) : QString();
}

QByteArray blackPagePdf(int margin)
{
    // A margin of 36 gives "0 g 36 36 540 720 re f", a black rectangle over about 80% of the 612
    // by 792 page.
    const QByteArray content = "0 g " + QByteArray::number(margin) + " " + QByteArray::number(margin) + " " + QByteArray::number(612 - 2 * margin) + " " +
                               QByteArray::number(792 - 2 * margin) + " re f";
    return buildPdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                      "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream" });
}

double darkShare(const QImage& image, const QRect& rect)
{
    // Clipping to the image keeps pixel() in range; a rectangle wholly outside leaves no samples
    // and the share is 0.
    const QRect area = rect.intersected(image.rect());
    qint64 dark = 0;
    qint64 all = 0;
    // QRect's bottom and right are inclusive, hence <=. Stepping by 4 both ways reads about one
    // pixel in 16: an 8 by 8 area gives 4 samples.
    for (int y = area.top(); y <= area.bottom(); y += 4)
    {
        for (int x = area.left(); x <= area.right(); x += 4)
        {
            ++all;
            dark += qGray(image.pixel(x, y)) < 30 ? 1 : 0;
        }
    }
    return all > 0 ? double(dark) / double(all) : 0.0;
}

bool makeKeyFile(const QString& pkcs12Path, const QString& commonName, const QString& password, const QString& workFolder)
{
    const QString key = workFolder + QLatin1Char('/') + commonName + QStringLiteral(".key");
    const QString certificate = workFolder + QLatin1Char('/') + commonName + QStringLiteral(".pem");
    // The key is written without a passphrase (-nodes), so the export below can read it
    // unattended. The common name also forms the file names, so it must be usable in a path.
    if (runProcess(QStringLiteral("openssl"), { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-subj", "/CN=" + commonName, "-days", "2",
                                                "-out", certificate })
            .exitCode != 0)
    {
        return false;
    }
    QStringList arguments = { "pkcs12", "-export", "-in", certificate, "-inkey", key, "-certpbe", "NONE", "-passout", "pass:" + password, "-out", pkcs12Path };
    if (password.isEmpty())
    {
        // Without a password the key is stored unencrypted too, and the integrity code, which
        // would be derived from the password, is left out.
        arguments << "-keypbe" << "NONE" << "-nomac";
    }
    return runProcess(QStringLiteral("openssl"), arguments).exitCode == 0;
}

QString makeUserCertificateFolder(const QString& home)
{
    // Set before the directory is asked for, and it stays set for the rest of the process. The
    // "data" subfolder matches the one programEnvironment gives a child with the same home.
    qputenv("XDG_DATA_HOME", QDir(home).filePath(QStringLiteral("data")).toUtf8());
    const QString folder = pdf::PDFCertificateManager::getCertificateDirectory();
    return QDir().mkpath(folder) ? folder : QString();
}

pdf::PasswordCallback fixedPassword(const QString& password)
{
    // The lambda is mutable because it remembers whether it was asked: the first call sets ok to
    // true, later ones to false, so a wrong password is not offered endlessly.
    return [password, given = false](bool* ok) mutable {
        *ok = !given;
        given = true;
        return password;
    };
}

pdf::PDFDocument readDocumentFile(const QString& path, const QString& password)
{
    // Each read gets a new callback, since a used one would refuse at once.
    pdf::PDFDocumentReader reader(nullptr, fixedPassword(password), true, false);
    pdf::PDFDocument document = reader.readFromFile(path);
    if (!reader.isSuccessfull())
    {
        qWarning() << "reading" << path << "failed:" << reader.getErrorMessage();
    }
    return document;
}

QList<ListedImage> listImages(const QString& path)
{
    QList<ListedImage> images;
    const ProcessResult result = runProcess(QStringLiteral("pdfimages"), { QStringLiteral("-list"), path });
    const QList<QByteArray> lines = result.standardOutput.split('\n');
    // The first two lines are the column titles and a ruler. A failed run has no output, so the
    // loop is skipped and the list is empty.
    for (qsizetype i = 2; i < lines.size(); ++i)
    {
        // The columns are padded with runs of spaces; simplified() reduces these to one, so the
        // indexes below hold.
        const QList<QByteArray> columns = lines[i].simplified().split(' ');
        if (columns.size() < 14)
        {
            continue;
        }
        // The order follows ListedImage's fields, which is why column 8 (encoding) comes before
        // column 7 (bits per component).
        images << ListedImage{ columns[0].toInt(), QString::fromLatin1(columns[2]), columns[3].toInt(), columns[4].toInt(), QString::fromLatin1(columns[5]),
                               QString::fromLatin1(columns[8]), columns[7].toInt(), columns[12].toInt(), columns[13].toInt() };
    }
    return images;
}

QByteArray encodeImage(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Nothing is written for a null image, so the result is then empty.
    image.save(&buffer, format);
    return bytes;
}

QImage renderPageWithPdftoppm(const QString& path, int dpi, int page)
{
    // The page number in the name keeps renderings of different pages of one file from overwriting
    // each other.
    const QString prefix = path + QStringLiteral("-render-") + QString::number(page);
    // With -singlefile the tool adds only ".png" to the prefix and no page number, so the name
    // loaded below is known.
    runProcess(QStringLiteral("pdftoppm"), { QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                             QString::number(page), QStringLiteral("-png"), QStringLiteral("-singlefile"), path, prefix });
    return QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

bool isNear(QColor actual, QColor expected, int tolerance)
{
    // The limit is inclusive and alpha is ignored: with tolerance 40, a channel of 215 matches 255
    // but 214 does not.
    return std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

QColor colorAt(const QImage& image, double relativeX, double relativeY)
{
    // A fraction of 1.0 lands one past the last pixel and is pulled back: at width 100, 0.5 gives
    // 50 and 1.0 gives 99. The image must not be empty, as clamp needs a lower bound no greater
    // than the upper.
    const int x = std::clamp(int(relativeX * image.width()), 0, image.width() - 1);
    const int y = std::clamp(int(relativeY * image.height()), 0, image.height() - 1);
    return image.pixelColor(x, y);
}

}   // namespace tarntest
