// SPDX-License-Identifier: AGPL-3.0-or-later
// Gathering the fonts of every page as the document properties dialog does
// (from its construction until its Fonts tree is filled) against pdffonts
// listing the same file, in the same run; one line per file with the ratio.
//
//   bench-fonts [--rounds N] [FILE...]
//
// Without FILE a 1,500-page document is made with make-big-pdf.sh into /tmp.
// The best of N interleaved rounds (default 3) counts. Runs offscreen.
#include "benchcommon.h"

#include "dialogs/pdfdocumentpropertiesdialog.h"

#include "pdfdocumentreader.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <limits>

using namespace pdf;

namespace
{

// True when some page names a font in its resources (else the tree never fills).
bool hasPageFonts(const PDFDocument& document)
{
    const PDFObjectStorage& storage = document.getStorage();
    for (const PDFPage& page : document.getCatalog()->getPages())
    {
        const PDFDictionary* resources = storage.getDictionaryFromObject(page.getResources());
        const PDFDictionary* fonts = resources ? storage.getDictionaryFromObject(resources->get("Font")) : nullptr;
        if (fonts && !fonts->isEmpty())
        {
            return true;
        }
    }
    return false;
}

// Milliseconds from the dialog's construction until its fonts are listed, and their number.
double gatherFonts(const PDFDocument& document, const pdfviewer::PDFFileInfo& fileInfo, int* fontCount)
{
    QElapsedTimer timer;
    timer.start();
    auto* dialog = new pdfviewer::PDFDocumentPropertiesDialog(&document, &fileInfo, nullptr);
    QTreeWidget* fonts = dialog->findChild<QTreeWidget*>("fontsTreeWidget");
    if (hasPageFonts(document))
    {
        QEventLoop loop;
        QObject::connect(fonts->model(), &QAbstractItemModel::rowsInserted, &loop, &QEventLoop::quit);
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        if (fonts->topLevelItemCount() == 0)
        {
            loop.exec();
        }
    }
    *fontCount = fonts->topLevelItemCount();
    const double ms = timer.nsecsElapsed() / 1e6;
    // The destructor waits for the task (it has ended when the tree is filled).
    delete dialog;
    return ms;
}

}   // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    int rounds = 3;
    if (arguments.size() >= 2 && arguments.front() == "--rounds")
    {
        rounds = std::max(1, arguments.at(1).toInt());
        arguments = arguments.mid(2);
    }
    if (arguments.isEmpty())
    {
        const QString file = bench::makeBigDocument("bench-fonts", 1500);
        if (file.isEmpty())
        {
            return 1;
        }
        arguments << file;
    }

    int failures = 0;
    for (const QString& file : arguments)
    {
        PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
        const PDFDocument document = reader.readFromFile(file);
        if (reader.getReadingResult() != PDFDocumentReader::Result::OK)
        {
            std::printf("%s: cannot be read\n", qPrintable(file));
            ++failures;
            continue;
        }
        pdfviewer::PDFFileInfo fileInfo;
        const QFileInfo info(file);
        fileInfo.fileName = info.fileName();
        fileInfo.path = info.absolutePath();
        fileInfo.fileSize = info.size();

        double best = std::numeric_limits<double>::max();
        double bestPeer = std::numeric_limits<double>::max();
        int fontCount = 0;
        int peerLines = 0;
        for (int round = 0; round < rounds; ++round)
        {
            best = std::min(best, gatherFonts(document, fileInfo, &fontCount));
            QProcess peer;
            const double peerMs = bench::timePeer(peer, "pdffonts", { file });
            if (peerMs < 0)
            {
                bestPeer = -1;
                break;
            }
            bestPeer = std::min(bestPeer, peerMs);
            peerLines = std::max(0, int(peer.readAllStandardOutput().count('\n')) - 2);
        }
        const size_t pages = document.getCatalog()->getPageCount();
        if (bestPeer < 0)
        {
            std::printf("%s: %zu pages, %d fonts in %.1f ms; pdffonts failed\n", qPrintable(file), pages, fontCount, best);
            ++failures;
            continue;
        }
        std::printf("%s: %zu pages, ours %d fonts in %.1f ms, pdffonts %d fonts in %.1f ms, ratio %.2fx\n", qPrintable(file), pages, fontCount, best,
                    peerLines, bestPeer, best / bestPeer);
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
