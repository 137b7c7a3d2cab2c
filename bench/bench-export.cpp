// SPDX-License-Identifier: AGPL-3.0-or-later
// Speed of writing every page as a PNG file through the render-to-images
// dialog (its rasterizer pool and image writer) against pdftoppm -png and
// mutool draw of the same pages at the same resolution, in the same run; and
// the bytes of the files written, ours against each peer's.
//
//   bench-export [--dpi N] [--out DIR] FILE...
//
// The dialog renders with one rasterizer per processor it may use; run it
// under taskset to choose their number (taskset -c 0-7 for eight).
#include "transform/pdfrendertoimagesdialog.h"

#include "pdfdocumentreader.h"

#include "benchcommon.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

#include <cstdio>

using namespace pdf;

namespace
{

// Renders all pages into the folder; the error lines of the dialog, or a reading error.
QString exportPages(const QString& file, const QString& folder, int dpi, int* pageCount)
{
    PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
    const PDFDocument document = reader.readFromFile(file);
    if (!reader.isSuccessfull())
    {
        return reader.getErrorMessage();
    }
    *pageCount = int(document.getCatalog()->getPageCount());

    pdfviewer::PDFRenderToImagesDialog dialog(&document, nullptr, nullptr, nullptr);
    dialog.findChild<QLineEdit*>("directoryEdit")->setText(folder);
    dialog.findChild<QLineEdit*>("fileTemplateEdit")->setText("ours-%");
    dialog.findChild<QSpinBox*>("resolutionDPIEdit")->setValue(dpi);
    dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Apply)->click();
    // An event loop that sleeps between events, as the application's does: processEvents
    // with a time limit would spin and, on one core, take the time from the rasterizer.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&]() {
        if (!dialog.isRendering())
        {
            loop.quit();
        }
    });
    poll.start(20);
    loop.exec();
    return dialog.findChild<QPlainTextEdit*>("progressMessagesEdit")->toPlainText().trimmed();
}

// The bytes of the files in the folder whose names match the pattern.
qint64 folderBytes(const QString& folder, const QString& pattern)
{
    qint64 bytes = 0;
    for (const QFileInfo& info : QDir(folder).entryInfoList({ pattern }, QDir::Files))
    {
        bytes += info.size();
    }
    return bytes;
}

}   // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    int dpi = 150;
    QString outDir;
    QStringList files;
    const QStringList arguments = application.arguments().mid(1);
    for (int i = 0; i < arguments.size(); ++i)
    {
        if (arguments[i] == "--dpi" && i + 1 < arguments.size())
        {
            dpi = qBound(PDFPageImageExportSettings::MIN_DPI_RESOLUTION, arguments[++i].toInt(), 1200);
        }
        else if (arguments[i] == "--out" && i + 1 < arguments.size())
        {
            outDir = arguments[++i];
        }
        else
        {
            files << arguments[i];
        }
    }
    if (files.isEmpty())
    {
        const QString big = bench::makeBigDocument("bench-export", 200);
        if (big.isEmpty())
        {
            std::fprintf(stderr, "usage: bench-export [--dpi N] [--out DIR] FILE...\n");
            return 2;
        }
        files << big;
    }
    QTemporaryDir temporary;
    const QString root = outDir.isEmpty() ? temporary.path() : outDir;

    std::printf("(every page to PNG at %d dpi with %d rasterizers; ratio = ours / peer, lower is faster)\n", dpi, QThread::idealThreadCount());
    std::printf("%-28s %5s %-9s %9s %9s %7s %10s %10s %7s\n", "file", "pages", "peer", "ours s", "peer s", "ratio", "ours KB", "peer KB",
                "size");
    for (const QString& file : files)
    {
        const QString base = QFileInfo(file).completeBaseName();
        const QString folder = root + "/" + base;
        QDir().mkpath(folder);

        QElapsedTimer timer;
        timer.start();
        int pages = 0;
        const QString errors = exportPages(file, folder, dpi, &pages);
        const double oursSeconds = timer.nsecsElapsed() / 1e9;
        if (!errors.isEmpty())
        {
            std::fprintf(stderr, "%s: %s\n", qPrintable(file), qPrintable(errors.left(400)));
        }

        struct Peer
        {
            const char* name;
            const char* files;
            QString program;
            QStringList arguments;
        };
        const Peer peers[] = {
            { "pdftoppm", "pdftoppm-*.png", "pdftoppm", { "-r", QString::number(dpi), "-png", file, folder + "/pdftoppm" } },
            { "mutool", "mutool-*.png", "mutool", { "draw", "-q", "-r", QString::number(dpi), "-o", folder + "/mutool-%d.png", file } },
        };
        for (const Peer& peer : peers)
        {
            QProcess process;
            const double ms = bench::timePeer(process, peer.program, peer.arguments);
            if (ms < 0)
            {
                std::printf("%-28s %5d %-9s %9.2f %9s %7s\n", qPrintable(base.left(28)), pages, peer.name, oursSeconds, "failed", "-");
                continue;
            }
            const double peerSeconds = ms / 1000.0;
            const qint64 oursBytes = folderBytes(folder, "ours-*.png");
            const qint64 peerBytes = folderBytes(folder, peer.files);
            std::printf("%-28s %5d %-9s %9.2f %9.2f %6.2fx %10lld %10lld %6.2fx\n", qPrintable(base.left(28)), pages, peer.name, oursSeconds,
                        peerSeconds, oursSeconds / peerSeconds, oursBytes / 1024, peerBytes / 1024,
                        peerBytes > 0 ? double(oursBytes) / double(peerBytes) : 0.0);
        }
        std::fflush(stdout);
    }
    return 0;
}
