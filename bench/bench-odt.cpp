// SPDX-License-Identifier: AGPL-3.0-or-later
// ODT export against LibreOffice's PDF import, measured in the same run:
//   bench-odt FILE... [--out DIR]
// Ours: read, convert every page as the export command does, write DIR/NAME.odt.
// LibreOffice: soffice --headless --infilter=writer_pdf_import --convert-to odt.
// Both results are read back by LibreOffice as plain text and compared with
// pdftotext's text of the PDF as sequences of words (2 x common words / all
// words). LibreOffice's import puts the text into drawing frames, which its
// own plain-text export leaves out: a similarity of 0 there means that.
#include "benchcommon.h"

#include "pdfdocumentreader.h"
#include "pdftoodtconverter.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <unordered_map>

namespace
{

// Lower-case runs of letters and digits: quotes, dashes and spacing that the
// two ways of reading text write differently do not count.
std::vector<QString> words(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("[\\p{L}\\p{N}]+"));
    std::vector<QString> result;
    for (QRegularExpressionMatchIterator it = pattern.globalMatch(text); it.hasNext();)
    {
        result.push_back(it.next().captured().toLower());
    }
    return result;
}

// Length of the longest common subsequence, bit-parallel over the words of a.
size_t commonWords(const std::vector<QString>& a, const std::vector<QString>& b)
{
    const size_t blocks = (a.size() + 63) / 64;
    std::unordered_map<QString, std::vector<std::uint64_t>> masks;
    for (size_t i = 0; i < a.size(); ++i)
    {
        std::vector<std::uint64_t>& mask = masks[a[i]];
        mask.resize(blocks, 0);
        mask[i / 64] |= std::uint64_t(1) << (i % 64);
    }
    std::vector<std::uint64_t> row(blocks, ~std::uint64_t(0));
    for (const QString& word : b)
    {
        const auto found = masks.find(word);
        if (found == masks.end())
        {
            continue;
        }
        const std::vector<std::uint64_t>& mask = found->second;
        std::uint64_t carry = 0;
        for (size_t k = 0; k < blocks; ++k)
        {
            const std::uint64_t u = row[k] & mask[k];
            const std::uint64_t sum = row[k] + u + carry;
            carry = (sum < row[k] || (carry && sum == row[k])) ? 1 : 0;
            row[k] = sum | (row[k] - u);
        }
    }
    size_t zeros = 0;
    for (size_t k = 0; k < blocks; ++k)
    {
        std::uint64_t bits = ~row[k];
        if (k + 1 == blocks && a.size() % 64)
        {
            bits &= (std::uint64_t(1) << (a.size() % 64)) - 1;
        }
        zeros += size_t(__builtin_popcountll(bits));
    }
    return zeros;
}

// 2 x common words / all words, 1 when both are empty.
double similarity(const QString& ours, const QString& reference)
{
    const std::vector<QString> a = words(ours);
    const std::vector<QString> b = words(reference);
    if (a.empty() && b.empty())
    {
        return 1.0;
    }
    return 2.0 * double(commonWords(a, b)) / double(a.size() + b.size());
}

QString readText(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// LibreOffice with a profile of its own, so that it neither meets a running
// instance nor the user's settings.
bench::PeerRun runSoffice(const QString& profile, const QStringList& arguments)
{
    QStringList all{ QStringLiteral("-env:UserInstallation=file://") + profile, QStringLiteral("--headless") };
    all += arguments;
    return bench::runPeer(QStringLiteral("soffice"), all);
}

// The text LibreOffice reads from an ODT, or an empty string when it fails.
QString textOfOdt(const QString& profile, const QString& odt, const QString& folder)
{
    if (runSoffice(profile, { QStringLiteral("--convert-to"), QStringLiteral("txt:Text (encoded):UTF8"), QStringLiteral("--outdir"), folder, odt }).ms < 0)
    {
        return QString();
    }
    return readText(folder + QLatin1Char('/') + QFileInfo(odt).completeBaseName() + QStringLiteral(".txt"));
}

// Our export of every page; the time of reading and converting in ms, or -1.
double exportOurs(const QString& input, const QString& output, QString* message)
{
    QElapsedTimer timer;
    timer.start();
    pdf::PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
    pdf::PDFDocument document = reader.readFromFile(input);
    if (!reader.isSuccessfull())
    {
        *message = reader.getErrorMessage();
        return -1.0;
    }
    pdfplugin::PdfToOdtConverter::Settings settings;
    const pdf::PDFInteger pageCount = pdf::PDFInteger(document.getCatalog()->getPageCount());
    for (pdf::PDFInteger page = 0; page < pageCount; ++page)
    {
        settings.pages.push_back(page);
    }
    settings.title = document.getInfo()->title.isEmpty() ? QFileInfo(input).completeBaseName() : document.getInfo()->title;
    settings.fontFamilies = QFontDatabase::families();
    pdfplugin::PdfToOdtConverter converter(std::move(document), std::move(settings));
    converter.run();
    const double ms = timer.nsecsElapsed() / 1e6;
    *message = converter.getErrorMessage();
    for (const int page : converter.getPagesWithUnreadablePictures())
    {
        *message += (message->isEmpty() ? QStringLiteral("unreadable pictures left out on page ") : QStringLiteral(", ")) + QString::number(page);
    }
    if (converter.getResult().isEmpty())
    {
        return -1.0;
    }
    QFile file(output);
    if (!file.open(QIODevice::WriteOnly) || file.write(converter.getResult()) != converter.getResult().size())
    {
        *message = QStringLiteral("cannot write %1").arg(output);
        return -1.0;
    }
    return ms;
}

double median(std::vector<double> values)
{
    if (values.empty())
    {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

}   // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    QString out;
    const qsizetype outAt = arguments.indexOf(QStringLiteral("--out"));
    if (outAt >= 0 && outAt + 1 < arguments.size())
    {
        out = arguments[outAt + 1];
        arguments.remove(outAt, 2);
    }
    if (arguments.isEmpty())
    {
        std::fprintf(stderr, "usage: bench-odt FILE... [--out DIR]\n");
        return 2;
    }
    QTemporaryDir scratch;
    if (out.isEmpty())
    {
        out = scratch.path();
    }
    const QString oursFolder = out;
    const QString peerFolder = out + QStringLiteral("/soffice");
    const QString textFolder = out + QStringLiteral("/text");
    const QString peerTextFolder = out + QStringLiteral("/soffice-text");
    for (const QString& folder : { oursFolder, peerFolder, textFolder, peerTextFolder })
    {
        QDir().mkpath(folder);
    }
    const QString profile = scratch.path() + QStringLiteral("/soffice-profile");

    std::printf("%-40s %6s %10s %10s %7s %8s %8s\n", "file", "pages", "ours ms", "soffice ms", "ratio", "sim ours", "sim soff");
    std::vector<double> oursSimilarities;
    std::vector<double> peerSimilarities;
    double oursTotal = 0.0;
    double peerTotal = 0.0;
    for (const QString& input : arguments)
    {
        const QString name = QFileInfo(input).completeBaseName();
        const QString odt = oursFolder + QLatin1Char('/') + name + QStringLiteral(".odt");
        QString message;
        const double ours = exportOurs(input, odt, &message);
        if (ours < 0)
        {
            std::printf("%-40s failed: %s\n", qPrintable(name.left(40)), qPrintable(message));
            continue;
        }
        if (!message.isEmpty())
        {
            std::printf("%-40s note: %s\n", qPrintable(name.left(40)), qPrintable(message));
        }
        const bench::PeerRun peer = runSoffice(profile, { QStringLiteral("--infilter=writer_pdf_import"), QStringLiteral("--convert-to"),
                                                          QStringLiteral("odt"), QStringLiteral("--outdir"), peerFolder, input });

        QProcess pdftotext;
        pdftotext.start(QStringLiteral("pdftotext"), { QStringLiteral("-enc"), QStringLiteral("UTF-8"), input, QStringLiteral("-") });
        pdftotext.waitForFinished(600000);
        const QString reference = QString::fromUtf8(pdftotext.readAllStandardOutput());

        const double oursSimilarity = similarity(textOfOdt(profile, odt, textFolder), reference);
        oursSimilarities.push_back(oursSimilarity);
        double peerSimilarity = -1.0;
        if (peer.ms >= 0)
        {
            peerSimilarity = similarity(textOfOdt(profile, peerFolder + QLatin1Char('/') + name + QStringLiteral(".odt"), peerTextFolder), reference);
            peerSimilarities.push_back(peerSimilarity);
            oursTotal += ours;
            peerTotal += peer.ms;
        }

        QProcess info;
        info.start(QStringLiteral("pdfinfo"), { input });
        info.waitForFinished(60000);
        static const QRegularExpression pagesPattern(QStringLiteral("Pages:\\s+(\\d+)"));
        const QString pages = pagesPattern.match(QString::fromUtf8(info.readAllStandardOutput())).captured(1);
        std::printf("%-40s %6s %10.0f %10.0f %7.1f %8.3f %8.3f\n", qPrintable(name.left(40)), qPrintable(pages), ours, peer.ms,
                    peer.ms > 0 && ours > 0 ? peer.ms / ours : 0.0, oursSimilarity, peerSimilarity);
        std::fflush(stdout);
    }
    std::printf("\nmedian similarity to pdftotext: ours %.3f, soffice %.3f (%zu files)\n", median(oursSimilarities), median(peerSimilarities),
                oursSimilarities.size());
    if (oursTotal > 0 && peerTotal > 0)
    {
        std::printf("total time where both ran: ours %.0f ms, soffice %.0f ms (%.1fx)\n", oursTotal, peerTotal, peerTotal / oursTotal);
    }
    return 0;
}
