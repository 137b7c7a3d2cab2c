// SPDX-License-Identifier: AGPL-3.0-or-later
// Select Table on a part of a page of a real document: the cells it copies
// against the cells "pdftotext -layout" shows for the same part (runs of two
// or more spaces part its cells), and both times, measured in the same run.
//
//   bench-select-table FILE PAGE X Y W H   (1-based page; the part in points
//                                           from the page's top left corner,
//                                           as pdftotext's -x -y -W -H at 72 dpi)
#include "benchcommon.h"
#include "pdfdocumentreader.h"
#include "pdftextlayout.h"
#include "pdfwidgettool.h"

#include <QtCore/QRegularExpression>
#include <QtWidgets/QApplication>

#include <cstdio>

using namespace pdf;

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc != 7)
    {
        std::fprintf(stderr, "usage: bench-select-table FILE PAGE X Y W H\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    const int pageNumber = QString::fromLatin1(argv[2]).toInt();
    const QRectF part(QString::fromLatin1(argv[3]).toDouble(), QString::fromLatin1(argv[4]).toDouble(), QString::fromLatin1(argv[5]).toDouble(),
                      QString::fromLatin1(argv[6]).toDouble());

    PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
    const PDFDocument document = reader.readFromFile(file);
    const PDFPage* page = reader.isSuccessfull() ? document.getCatalog()->getPage(size_t(pageNumber - 1)) : nullptr;
    if (!page || page->getPageRotation() != PageRotation::None)
    {
        std::fprintf(stderr, "cannot read page %d of %s, or the page is turned\n", pageNumber, qPrintable(file));
        return 1;
    }

    QElapsedTimer timer;
    timer.start();
    const PDFTextLayout layout = PDFTextLayoutGenerator::createTextLayout(&document, pageNumber - 1, nullptr, nullptr);
    // The part in page space (y up); pdftotext measures from the crop box's top left corner.
    const QRectF crop = page->getCropBox();
    const QRectF rectangle(crop.left() + part.left(), crop.bottom() - part.bottom(), part.width(), part.height());
    const std::vector<QStringList> table = PDFSelectTableTool::createTable(layout, rectangle);
    const double oursMs = timer.nsecsElapsed() / 1e6;

    QProcess peer;
    const double peerMs = bench::timePeer(peer, QStringLiteral("pdftotext"),
                                          { "-layout", "-f", QString::number(pageNumber), "-l", QString::number(pageNumber), "-x", QString::number(part.x()),
                                            "-y", QString::number(part.y()), "-W", QString::number(part.width()), "-H", QString::number(part.height()), file,
                                            "-" });
    std::vector<QStringList> expected;
    static const QRegularExpression gap(QStringLiteral("\\s{2,}"));
    for (const QString& line : QString::fromUtf8(peer.readAllStandardOutput()).split(QLatin1Char('\n')))
    {
        if (!line.trimmed().isEmpty() && line.trimmed() != QLatin1String("\f"))
        {
            expected.push_back(line.trimmed().split(gap));
        }
    }

    int matching = 0;
    const size_t rows = std::max(table.size(), expected.size());
    for (size_t i = 0; i < rows; ++i)
    {
        QStringList ours = i < table.size() ? table[i] : QStringList();
        const QStringList shownCells = ours;
        ours.removeAll(QString());
        const QStringList theirs = i < expected.size() ? expected[i] : QStringList();
        const bool same = ours == theirs;
        matching += same ? 1 : 0;
        std::printf("%s %s\n", same ? "  " : "!=", qPrintable(shownCells.join(QStringLiteral(" | "))));
        if (!same)
        {
            std::printf("   pdftotext: %s\n", qPrintable(theirs.join(QStringLiteral(" | "))));
        }
    }
    std::printf("rows %zu (pdftotext %zu), same cells in %d; columns %lld\n", table.size(), expected.size(), matching,
                table.empty() ? 0LL : qlonglong(table.front().size()));
    std::printf("ours %.1f ms, pdftotext %.1f ms (ours/peer %.2f)\n", oursMs, peerMs, peerMs > 0 ? oursMs / peerMs : 0.0);
    return matching == int(rows) ? 0 : 3;
}
