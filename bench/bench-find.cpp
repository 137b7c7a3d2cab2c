// SPDX-License-Identifier: AGPL-3.0-or-later
// Search speed: for a phrase, a simple regular expression and each kind of
// personal information, our time (the document's text layout built as the
// Advanced Find panel has it built, then searched) against
// "pdftotext FILE - | grep -o -E ..." measured in the same run.
//
//   bench-find [--large-first] FILE...
//
// Without FILE: a 1,500-page generated document. --large-first reads that
// document before the files, to show what a large document leaves behind for
// the small ones after it. The last lines sum up: the ratio of each file (our
// time over the peer's, both summed over the cases), the worst and the median
// of them, and the files whose e-mail hits differ from the peer's.
#include "benchcommon.h"
#include "pdfdocumentreader.h"
#include "pdftarnpiipatterns.h"
#include "pdftextlayout.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>

#include <algorithm>
#include <cstdio>

using namespace pdf;

namespace
{

struct Case
{
    QString name;
    // Ours: a phrase (pattern < 0 and no expression), an expression or a kind.
    QString phrase;
    QString expression;
    int pattern = -1;
    // The peer's pattern and grep options (-E for an extended expression).
    QString grepPattern;
    QStringList grepOptions;
};

QList<Case> cases()
{
    QList<Case> list;
    list.append({ "phrase", "brown fox", QString(), -1, "brown fox", { "-i", "-F" } });
    list.append({ "regex", QString(), "[0-9]+ on page", -1, "[0-9]+ on page", { "-E", "-i" } });
    const QStringList peerPatterns = {
        "[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+",
        "\\+[0-9]{1,3}([ .-]?[0-9]{1,5}){2,6}|(\\([0-9]{3}\\) ?|[0-9]{3}[ .-])[0-9]{3}[ .-][0-9]{4}",
        "[A-Z]{2}[0-9]{2}( ?[A-Z0-9]{4}){2,7}( ?[A-Z0-9]{1,3})?",
        "[0-9]{13,19}|[0-9]{4}[ -][0-9]{4}[ -][0-9]{4}[ -][0-9]{4}|[0-9]{4}[ -][0-9]{6}[ -][0-9]{4,5}",
        "[0-9]{3}-[0-9]{2}-[0-9]{4}",
        "([0-9]{1,3}\\.){3}[0-9]{1,3}|[0-9A-Fa-f]{0,4}(:[0-9A-Fa-f]{0,4}){2,7}",
        "[0-9]{4}[-/.][0-9]{1,2}[-/.][0-9]{1,2}|[0-9]{1,2}[-/.][0-9]{1,2}[-/.]([0-9]{4}|[0-9]{2})|"
        "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)[a-z]*\\.? [0-9]{1,2},? [0-9]{4}|"
        "[0-9]{1,2} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)[a-z]*\\.? [0-9]{4}",
    };
    const std::vector<PDFTarnPiiPatterns::Pattern> patterns = PDFTarnPiiPatterns::getPatterns();
    for (size_t i = 0; i < patterns.size(); ++i)
    {
        list.append({ PDFTarnPiiPatterns::getName(patterns[i]).toLower(), QString(), QString(), int(patterns[i]),
                      peerPatterns.value(int(i)), { "-E" } });
    }
    return list;
}

// The layouts of all pages, built by the compiler the view uses; its wall time in ms.
std::shared_ptr<PDFTextLayoutStorage> buildLayouts(const PDFDocument& document, double* ms)
{
    QElapsedTimer timer;
    timer.start();
    PDFAsynchronousTextLayoutCompiler compiler;
    compiler.setDocument(PDFModifiedDocument(PDFDocumentPointer(new PDFDocument(document)), nullptr, PDFModifiedDocument::Reset));
    QEventLoop loop;
    QObject::connect(&compiler, &PDFAsynchronousTextLayoutCompiler::textLayoutChanged, &loop, [&]() {
        if (compiler.isTextLayoutReady())
        {
            loop.quit();
        }
    });
    compiler.makeTextLayout();
    if (!compiler.isTextLayoutReady())
    {
        loop.exec();
    }
    *ms = double(timer.nsecsElapsed()) / 1e6;
    return std::make_shared<PDFTextLayoutStorage>(*compiler.getTextLayoutStorage());
}

// The search as the panel makes it; its wall time in ms.
size_t search(const PDFTextLayoutStorage& storage, const Case& c, double* ms)
{
    QElapsedTimer timer;
    timer.start();
    PDFFindResults results;
    if (c.pattern >= 0)
    {
        const auto pattern = PDFTarnPiiPatterns::Pattern(c.pattern);
        results = storage.find([pattern](const QString& text) { return PDFTarnPiiPatterns::find(pattern, text); },
                               PDFTextFlow::SeparateBlocks | PDFTextFlow::AddLineBreaks);
    }
    else if (!c.expression.isEmpty())
    {
        const QRegularExpression expression(c.expression, QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::CaseInsensitiveOption |
                                                              QRegularExpression::DotMatchesEverythingOption);
        results = storage.find(expression, PDFTextFlow::SeparateBlocks | PDFTextFlow::AddLineBreaks);
    }
    else
    {
        results = storage.find(c.phrase, Qt::CaseInsensitive, PDFTextFlow::SeparateBlocks);
    }
    *ms = double(timer.nsecsElapsed()) / 1e6;
    return results.size();
}

// The peer: the file and the pattern are arguments of the shell, never part of its script.
qint64 runPeer(const QString& file, const Case& c, double* ms)
{
    QProcess process;
    const QString script = QStringLiteral("pdftotext -q \"$1\" - | grep -o %1 -e \"$2\"; true").arg(c.grepOptions.join(' '));
    *ms = bench::timePeer(process, "sh", { "-c", script, "sh", file, c.grepPattern });
    if (*ms < 0)
    {
        return -1;
    }
    return process.readAllStandardOutput().count('\n');
}

}   // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QStringList files = application.arguments().mid(1);
    const bool largeFirst = files.removeAll(QStringLiteral("--large-first")) > 0;
    if (files.isEmpty() || largeFirst)
    {
        const QString big = bench::makeBigDocument("bench-find", 1500);
        if (big.isEmpty())
        {
            return 1;
        }
        files.prepend(big);
    }

    struct FileSummary
    {
        QString name;
        double oursMs = 0.0;
        double peerMs = 0.0;
        qint64 eMailHits = 0;
        qint64 eMailPeerHits = 0;
    };
    std::vector<FileSummary> summaries;

    std::printf("%-28s %-28s %8s %8s %10s %10s %10s %7s\n", "file", "case", "hits", "peer", "layout ms", "ours ms", "peer ms", "ratio");
    for (const QString& file : files)
    {
        PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
        const PDFDocument document = reader.readFromFile(file);
        if (reader.getReadingResult() != PDFDocumentReader::Result::OK)
        {
            std::fprintf(stderr, "%s: cannot be read\n", qPrintable(file));
            continue;
        }
        double layoutMs = 0.0;
        const std::shared_ptr<PDFTextLayoutStorage> storage = buildLayouts(document, &layoutMs);
        const QString shortName = QFileInfo(file).fileName().left(28);
        FileSummary summary{ QFileInfo(file).fileName() };
        for (const Case& c : cases())
        {
            double searchMs = 0.0;
            const size_t hits = search(*storage, c, &searchMs);
            double peerMs = 0.0;
            const qint64 peerHits = runPeer(file, c, &peerMs);
            const double oursMs = layoutMs + searchMs;
            std::printf("%-28s %-28s %8zu %8lld %10.0f %10.0f %10.0f %7.2f\n", qPrintable(shortName), qPrintable(c.name), hits,
                        static_cast<long long>(peerHits), layoutMs, oursMs, peerMs, peerMs > 0 ? oursMs / peerMs : 0.0);
            std::fflush(stdout);
            if (peerMs > 0)
            {
                summary.oursMs += oursMs;
                summary.peerMs += peerMs;
            }
            if (c.pattern == int(PDFTarnPiiPatterns::EMailAddress))
            {
                summary.eMailHits = qint64(hits);
                summary.eMailPeerHits = peerHits;
            }
        }
        summaries.push_back(summary);
    }

    if (summaries.empty())
    {
        return 1;
    }
    auto ratioOf = [](const FileSummary& summary) { return summary.peerMs > 0 ? summary.oursMs / summary.peerMs : 0.0; };
    std::vector<double> ratios;
    const FileSummary* worst = &summaries.front();
    for (const FileSummary& summary : summaries)
    {
        std::printf("%-40s ratio %.2f\n", qPrintable(summary.name), ratioOf(summary));
        ratios.push_back(ratioOf(summary));
        worst = ratioOf(summary) > ratioOf(*worst) ? &summary : worst;
        if (summary.eMailPeerHits > 0 && summary.eMailHits != summary.eMailPeerHits)
        {
            std::printf("e-mail hits differ: %s ours %lld, peer %lld\n", qPrintable(summary.name), static_cast<long long>(summary.eMailHits),
                        static_cast<long long>(summary.eMailPeerHits));
        }
    }
    std::sort(ratios.begin(), ratios.end());
    const size_t middle = ratios.size() / 2;
    const double median = ratios.size() % 2 ? ratios[middle] : (ratios[middle - 1] + ratios[middle]) / 2.0;
    std::printf("%zu files: worst ratio %.2f (%s), median %.2f\n", summaries.size(), ratioOf(*worst), qPrintable(worst->name), median);
    return 0;
}
