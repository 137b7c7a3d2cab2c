// SPDX-License-Identifier: AGPL-3.0-or-later
// ODT export against LibreOffice's PDF import, measured in the same run:
//   bench-odt FILE... [--out DIR] [--no-peer]
// Ours: read, convert every page as the export command does, write DIR/NAME.odt.
// LibreOffice: soffice --headless --infilter=writer_pdf_import --convert-to odt
// (left out with --no-peer).
// Both results are read back by LibreOffice as plain text and compared with
// pdftotext's text of the PDF as sequences of words (2 x common words / all
// words), and as bags of words, where the order does not count: a sequence
// figure well below the bag figure means the two read the page in another
// order. LibreOffice's import puts the text into drawing frames, which its
// own plain-text export leaves out: a similarity of 0 there means that.
// The same sequence figure against `pdftotext -raw`, the order of the
// content stream, stands last: where the two orders of pdftotext differ
// (a heading of the right-hand column read with the left one, margin notes
// gathered in one block), the reading order of the page is in doubt, and the
// better of the two figures is reported as well.
// Headings: how many of the titles of the PDF's bookmarks are the text of a
// heading of our ODT, both compared without case, punctuation and numbering.
#include "benchcommon.h"

#include "pdfdocumentreader.h"
#include "pdfoutline.h"
#include "pdftoodtconverter.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <unordered_map>

namespace
{

// Lower-case runs of letters and digits: quotes, dashes and spacing that the
// two ways of reading text write differently do not count. Accented letters
// are compared precomposed: pdftotext writes a letter and a combining accent
// where the PDF sets the accent as a glyph of its own. Chinese and Japanese
// set no spaces between words, and pdftotext parts them wherever a line ends:
// each of their characters counts as a word. The Latin ligatures (U+FB00 to
// U+FB06) are compared as the letters they join: pdftotext keeps the one
// character where the font's ToUnicode map gives it, and the export writes
// the letters, so "ﬁrst" and "first" are one word. Arabic presentation
// forms (U+FB50 to U+FDFF, U+FE70 to U+FEFF) are compared as the letters
// they show, for the same reason. The zero width non-joiner and joiner only
// steer how letters join inside a word (Persian writes "می‌خواهم" with one),
// and pdftotext leaves them out: they part no words.
std::vector<QString> words(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("[\\p{Han}\\p{Hiragana}\\p{Katakana}]|(?:(?![\\p{Han}\\p{Hiragana}\\p{Katakana}])[\\p{L}\\p{N}])+"));
    std::vector<QString> result;
    QString composed = text.normalized(QString::NormalizationForm_C);
    composed.remove(QChar(0x200C));
    composed.remove(QChar(0x200D));
    for (qsizetype i = composed.size() - 1; i >= 0; --i)
    {
        const char16_t c = composed.at(i).unicode();
        if ((c >= 0xFB00 && c <= 0xFB06) || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF))
        {
            composed.replace(i, 1, QString(composed.at(i)).normalized(QString::NormalizationForm_KC));
        }
    }
    for (QRegularExpressionMatchIterator it = pattern.globalMatch(composed); it.hasNext();)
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

// 2 x words both have (counted with their repeats) / all words, 1 when both
// are empty.
double bagSimilarity(const QString& ours, const QString& reference)
{
    const std::vector<QString> a = words(ours);
    const std::vector<QString> b = words(reference);
    if (a.empty() && b.empty())
    {
        return 1.0;
    }
    std::unordered_map<QString, qint64> counts;
    for (const QString& word : a)
    {
        ++counts[word];
    }
    size_t common = 0;
    for (const QString& word : b)
    {
        const auto found = counts.find(word);
        if (found != counts.end() && found->second > 0)
        {
            --found->second;
            ++common;
        }
    }
    return 2.0 * double(common) / double(a.size() + b.size());
}

// A title's words run together, without the numbering in front of it
// ("Chapter 3", "2.1", "A", "IV"), so that "2.1 Options" and the bookmark
// "Options" meet.
QString normalisedTitle(const QString& title)
{
    static const QRegularExpression numbering(QStringLiteral("^(chapter|part|appendix|section)?\\s*([0-9]+|[ivxlc]+|[a-z])?(\\s|$)"));
    std::vector<QString> list = words(title);
    QString text;
    for (const QString& word : list)
    {
        text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    for (int strip = 0; strip < 4; ++strip)
    {
        const QRegularExpressionMatch match = numbering.match(text);
        if (!match.hasMatch() || match.capturedLength() == 0 || match.capturedLength() >= text.size())
        {
            break;
        }
        text = text.mid(match.capturedLength());
    }
    // Spaces set by the typesetting alone, such as xeCJK's glue ("第 1 节")
    // or a thin space ("0 mm"), do not tell titles apart.
    return text.remove(QLatin1Char(' '));
}

void collectTitles(const pdf::PDFOutlineItem* item, std::vector<QString>* titles)
{
    for (size_t i = 0; i < item->getChildCount(); ++i)
    {
        const pdf::PDFOutlineItem* child = item->getChild(i);
        const QString title = normalisedTitle(child->getTitle());
        if (!title.isEmpty())
        {
            titles->push_back(title);
        }
        collectTitles(child, titles);
    }
}

// The spans of a content.xml set raised: a footnote's mark after a title
// ("Defining your own column specifiers" and a raised "6") is no part of
// it, and a bookmark never holds it. Matches nothing when there are none.
QRegularExpression raisedSpans(const QString& xml)
{
    static const QRegularExpression raisedStyle(
        QStringLiteral("<style:style style:name=\"([^\"]+)\" style:family=\"text\"><style:text-properties [^>]*style:text-position=\"super"));
    QStringList names;
    for (QRegularExpressionMatchIterator it = raisedStyle.globalMatch(xml); it.hasNext();)
    {
        names << QRegularExpression::escape(it.next().captured(1));
    }
    return QRegularExpression(names.isEmpty() ? QStringLiteral("(?!)")
                                              : QStringLiteral("<text:span text:style-name=\"(") + names.join(QChar('|')) +
                                                    QStringLiteral(")\">[^<]*</text:span>"));
}

// The texts of the headings (text:h) of an ODT's content.xml, each also
// without its raised marks.
std::set<QString> headingsOfOdt(const QString& odt)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), { QStringLiteral("-p"), odt, QStringLiteral("content.xml") });
    unzip.waitForFinished(60000);
    const QString xml = QString::fromUtf8(unzip.readAllStandardOutput());
    static const QRegularExpression heading(QStringLiteral("<text:h\\b[^>]*>(.*?)</text:h>"), QRegularExpression::DotMatchesEverythingOption);
    // Spaces, tabs and line breaks part words; a span inside a word does not
    // ("<span>I. I</span>NTRODUCTION" in small capitals).
    static const QRegularExpression space(QStringLiteral("<text:(s|tab|line-break)\\b[^>]*/>"));
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    const QRegularExpression raised = raisedSpans(xml);
    std::set<QString> result;
    for (QRegularExpressionMatchIterator it = heading.globalMatch(xml); it.hasNext();)
    {
        const QString captured = it.next().captured(1);
        for (QString text : { captured, QString(captured).remove(raised) })
        {
        text.replace(space, QStringLiteral(" "));
        text.remove(tag);
        text.replace(QStringLiteral("&lt;"), QStringLiteral("<")).replace(QStringLiteral("&gt;"), QStringLiteral(">"));
        text.replace(QStringLiteral("&quot;"), QStringLiteral("\"")).replace(QStringLiteral("&apos;"), QStringLiteral("'"));
        text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        result.insert(normalisedTitle(text));
        }
    }
    return result;
}

// pdftotext's text of the PDF, in its reading order or, with raw, in the
// order of the content stream.
QString textOfPdf(const QString& input, bool raw)
{
    QStringList arguments{ QStringLiteral("-enc"), QStringLiteral("UTF-8"), input, QStringLiteral("-") };
    if (raw)
    {
        arguments.prepend(QStringLiteral("-raw"));
    }
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), arguments);
    pdftotext.waitForFinished(600000);
    return QString::fromUtf8(pdftotext.readAllStandardOutput());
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
double exportOurs(const QString& input, const QString& output, QString* message, std::vector<QString>* titles)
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
    if (const pdf::PDFOutlineItemPointer outline = pdf::PDFOutlineItem::parse(document.getStorage(), document.getCatalog()->getOutlinesObject()))
    {
        collectTitles(outline.data(), titles);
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
    const bool withPeer = !arguments.removeOne(QStringLiteral("--no-peer"));
    const qsizetype outAt = arguments.indexOf(QStringLiteral("--out"));
    if (outAt >= 0 && outAt + 1 < arguments.size())
    {
        out = arguments[outAt + 1];
        arguments.remove(outAt, 2);
    }
    if (arguments.isEmpty())
    {
        std::fprintf(stderr, "usage: bench-odt FILE... [--out DIR] [--no-peer]\n");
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

    std::printf("%-40s %6s %10s %10s %7s %8s %8s %8s %13s %8s\n", "file", "pages", "ours ms", "soffice ms", "ratio", "sim ours", "bag ours", "sim soff",
                "headings", "sim raw");
    std::vector<double> oursSimilarities;
    std::vector<double> rawSimilarities;
    std::vector<double> bestSimilarities;
    std::vector<double> headingShares;
    std::vector<double> peerSimilarities;
    double oursTotal = 0.0;
    double peerTotal = 0.0;
    std::set<QString> usedNames;
    for (const QString& input : arguments)
    {
        // Files of one name from different folders ("example.pdf") keep
        // results of their own in the output folder: "example", "example-2".
        const QString baseName = QFileInfo(input).completeBaseName();
        QString name = baseName;
        for (int k = 2; !usedNames.insert(name).second; ++k)
        {
            name = baseName + QLatin1Char('-') + QString::number(k);
        }
        const QString odt = oursFolder + QLatin1Char('/') + name + QStringLiteral(".odt");
        QString message;
        std::vector<QString> titles;
        const double ours = exportOurs(input, odt, &message, &titles);
        if (ours < 0)
        {
            std::printf("%-40s failed: %s\n", qPrintable(name.left(40)), qPrintable(message));
            continue;
        }
        if (!message.isEmpty())
        {
            std::printf("%-40s note: %s\n", qPrintable(name.left(40)), qPrintable(message));
        }
        const bench::PeerRun peer = withPeer ? runSoffice(profile, { QStringLiteral("--infilter=writer_pdf_import"), QStringLiteral("--convert-to"),
                                                                     QStringLiteral("odt"), QStringLiteral("--outdir"), peerFolder, input })
                                             : bench::PeerRun();

        const QString reference = textOfPdf(input, false);
        const QString rawReference = textOfPdf(input, true);

        const QString oursText = textOfOdt(profile, odt, textFolder);
        const double oursSimilarity = similarity(oursText, reference);
        const double oursBag = bagSimilarity(oursText, reference);
        oursSimilarities.push_back(oursSimilarity);
        const double rawSimilarity = similarity(oursText, rawReference);
        rawSimilarities.push_back(rawSimilarity);
        bestSimilarities.push_back(std::max(oursSimilarity, rawSimilarity));
        QString headings = QStringLiteral("-");
        if (!titles.empty())
        {
            const std::set<QString> found = headingsOfOdt(odt);
            const size_t matched = size_t(std::count_if(titles.begin(), titles.end(), [&found](const QString& title) { return found.count(title) > 0; }));
            headingShares.push_back(double(matched) / double(titles.size()));
            headings = QStringLiteral("%1/%2 %3%").arg(matched).arg(titles.size()).arg(qRound(100.0 * double(matched) / double(titles.size())));
        }
        double peerSimilarity = -1.0;
        if (peer.ms >= 0)
        {
            peerSimilarity = similarity(textOfOdt(profile, peerFolder + QLatin1Char('/') + baseName + QStringLiteral(".odt"), peerTextFolder), reference);
            peerSimilarities.push_back(peerSimilarity);
            oursTotal += ours;
            peerTotal += peer.ms;
        }

        QProcess info;
        info.start(QStringLiteral("pdfinfo"), { input });
        info.waitForFinished(60000);
        static const QRegularExpression pagesPattern(QStringLiteral("Pages:\\s+(\\d+)"));
        const QString pages = pagesPattern.match(QString::fromUtf8(info.readAllStandardOutput())).captured(1);
        std::printf("%-40s %6s %10.0f %10.0f %7.1f %8.3f %8.3f %8.3f %13s %8.3f\n", qPrintable(name.left(40)), qPrintable(pages), ours, peer.ms,
                    peer.ms > 0 && ours > 0 ? peer.ms / ours : 0.0, oursSimilarity, oursBag, peerSimilarity, qPrintable(headings), rawSimilarity);
        std::fflush(stdout);
    }
    std::printf("\nmedian similarity to pdftotext: ours %.3f, soffice %.3f (%zu files)\n", median(oursSimilarities), median(peerSimilarities),
                oursSimilarities.size());
    std::printf("median similarity to pdftotext -raw: ours %.3f; to the nearer of the two orders: ours %.3f\n", median(rawSimilarities),
                median(bestSimilarities));
    if (!headingShares.empty())
    {
        std::printf("median share of bookmark titles found as headings: %.0f%% (%zu files with bookmarks)\n", 100.0 * median(headingShares),
                    headingShares.size());
    }
    if (oursTotal > 0 && peerTotal > 0)
    {
        std::printf("total time where both ran: ours %.0f ms, soffice %.0f ms (%.1fx)\n", oursTotal, peerTotal, peerTotal / oursTotal);
    }
    return 0;
}
