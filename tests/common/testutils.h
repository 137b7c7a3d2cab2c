// SPDX-License-Identifier: AGPL-3.0-or-later
// Helpers shared by the tests: scratch folders and running the oracle tools.
#pragma once

class QImage;

#include "pdfdocument.h"
#include "pdfsecurityhandler.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>

namespace tarntest
{

struct ProcessResult
{
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    bool started = false;
};

// Runs a program (qpdf, pdftotext, mutool...) and waits for it (at most timeoutMs).
ProcessResult runProcess(const QString& program, const QStringList& arguments, int timeoutMs = 120000);

// The environment for running pdf-tarn as a child: off screen, with home,
// settings, data and cache inside the scratch folder, and no developer
// script or screenshot variables of the caller's environment.
QProcessEnvironment programEnvironment(const QString& home);

// True when the program can be found on PATH.
bool hasProgram(const QString& program);

// A fresh folder for one test case, removed by the caller's QTemporaryDir or left for inspection.
QString makeScratchDir(const QString& name);

bool writeFile(const QString& path, const QByteArray& data);
QByteArray readFile(const QString& path);

// "qpdf --check" passes (exit code 0, or 3 for warnings only when allowWarnings).
bool qpdfCheck(const QString& path, QString* output = nullptr, bool allowWarnings = false);

// A PDF file from object bodies (object i + 1 is bodies[i], the catalog is 1)
// with a correct classic cross-reference table. Fixtures made this way never
// depend on our own writer.
QByteArray buildPdf(const QList<QByteArray>& bodies, const QByteArray& trailerExtra = QByteArray(), const QByteArray& version = "1.7");

// The body of a stream object: the dictionary's entries (without << >>) and
// the data, with its /Length.
QByteArray streamBody(const QByteArray& dictionaryEntries, const QByteArray& data);

// Text of the file as pdftotext sees it ("-layout" off), empty on failure.
QString pdfToText(const QString& path);

// A letter-size page painted black but for a margin of the given points:
// a screenshot that shows it is mostly dark.
QByteArray blackPagePdf(int margin);

// Share (0 to 1) of the pixels inside the rectangle, sampled every few
// pixels, that are nearly black.
double darkShare(const QImage& image, const QRect& rect);

// A self-signed RSA certificate for the common name with its key in a PKCS#12
// file (the certificate stored in clear, the key under the password, none
// when empty); the PEM files of both are left in workFolder.
bool makeKeyFile(const QString& pkcs12Path, const QString& commonName, const QString& password, const QString& workFolder);

// Points the user's data folder into `home` and makes the certificate folder
// the program lists the user's PKCS#12 files from; its path, empty on failure.
QString makeUserCertificateFolder(const QString& home);

// A password callback that offers the password once, then gives up.
pdf::PasswordCallback fixedPassword(const QString& password);

// The document of the file, read with the password if it needs one; a failed
// read is logged and gives an empty document.
pdf::PDFDocument readDocumentFile(const QString& path, const QString& password = QString());

// An image as pdfimages -list reports it.
struct ListedImage
{
    int page = 0;
    QString type;
    int width = 0;
    int height = 0;
    QString color;
    QString encoding;
    int bitsPerComponent = 0;
    int xPpi = 0;
    int yPpi = 0;
};

// The images pdfimages -list finds in the file.
QList<ListedImage> listImages(const QString& path);

// A page rendered by pdftoppm at that resolution.
QImage renderPageWithPdftoppm(const QString& path, int dpi, int page = 1);

// The image written in a file format Qt knows ("JPEG", "PNG").
QByteArray encodeImage(const QImage& image, const char* format);

// Each colour channel within the tolerance.
bool isNear(QColor actual, QColor expected, int tolerance = 40);

// The pixel at a place given as fractions of the width and height.
QColor colorAt(const QImage& image, double relativeX, double relativeY);

}   // namespace tarntest
