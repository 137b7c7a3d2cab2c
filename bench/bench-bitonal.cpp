// SPDX-License-Identifier: AGPL-3.0-or-later
// Whole pages to black and white through the bitonal document creator: the
// bytes of the page images as JBIG2 against CCITT Group 4 and Flate of the
// same bitmaps, whether jbig2dec and mutool draw decode the JBIG2 pages to
// exactly those bitmaps, and the time beside Ghostscript's tiffg4 device on
// the same pages at the same resolution, in the same run.
//
//   bench-bitonal [--compression N] [--dpi D] [--out DIR] FILE...
//
// N numbers the compressions as the dialog's box does: 0 Automatic, 1 Flate,
// 2 RunLength, 3 CCITT Group 4, 4 JBIG2 (the default). The result goes to
// DIR/NAME-bitonal.pdf, the comparisons beside it. D defaults to the
// resolution the dialog proposes for the document. The creator renders with
// one rasterizer per processor it may use; run it under taskset to choose
// their number (taskset -c 0 for one, as Ghostscript uses).
#include "benchcommon.h"

#include "pdfbitonaldocumentcreator.h"
#include "pdfdocumentreader.h"
#include "pdfdocumentwriter.h"
#include "pdfimagedecode.h"
#include "pdfrasterizerpool.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QCoreApplication>
#include <QtGui/QImage>

#include <cstdio>
#include <map>

using namespace pdf;
using Creator = PDFBitonalDocumentCreator;

namespace
{

// The page images of a written document, one per page (null where a page has none).
struct PageImages
{
    std::vector<PDFStream> streams;
    // Sum of the encoded stream contents alone, without dictionaries or the rest of the file, so
    // that the codecs are compared and not the PDF overhead.
    qint64 bytes = 0;
};

// The outcome of one convert() call. A non-empty error means that the other members must not be
// relied on: the times keep -1 and the images stay empty when creating or writing fails.
struct Conversion
{
    QString path;
    double ms = -1.0;
    double cpuMs = -1.0;
    qint64 fileBytes = 0;
    PageImages images;
    QString error;
};

// The password callback refuses at once, so a document that needs a password ends as an error
// instead of waiting for input. The error text is written only on failure: pass an empty string
// and use the document only while it stays empty.
PDFDocument readDocument(const QString& path, QString* error)
{
    PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
    PDFDocument document = reader.readFromFile(path);
    if (!reader.isSuccessfull())
        *error = reader.getErrorMessage();
    return document;
}

// Recognises a page image by its place: the single XObject in the resources of the page. The
// streams keep their encoding, which lets main() hand the same bytes to jbig2dec.
PageImages pageImages(const PDFDocument& document)
{
    PageImages result;
    const PDFCatalog* catalog = document.getCatalog();
    for (size_t i = 0; i < catalog->getPageCount(); ++i)
    {
        PDFStream stream;
        const PDFDictionary* resources = document.getDictionaryFromObject(catalog->getPage(i)->getResources());
        const PDFDictionary* xobjects = resources ? document.getDictionaryFromObject(resources->get("XObject")) : nullptr;
        if (xobjects && xobjects->getCount() == 1)
        {
            if (const PDFStream* image = document.getObject(xobjects->getValue(0)).getStream())
            {
                stream = *image;
                result.bytes += image->getContent()->size();
            }
        }
        // Pushed even when no image was found, so that the index in the vector stays the page
        // index; main() pairs the pages of two documents by it.
        result.streams.push_back(std::move(stream));
    }
    return result;
}

// Renders all pages at the given resolution, writes them with one compression and reads the file
// back, so that the images compared later are those in the written file and not those in memory.
Conversion convert(const PDFDocument& document, PDFRasterizerPool* pool, int compression, int dpi, const QString& path)
{
    Conversion conversion;
    conversion.path = path;
    Creator::Settings settings;
    settings.source = Creator::SourcePages;
    settings.dpi = dpi;
    settings.compression = compression;
    for (size_t i = 0; i < document.getCatalog()->getPageCount(); ++i)
        settings.items.push_back({ {}, PDFInteger(i), Creator::Bitonal, 0 });

    QElapsedTimer timer;
    timer.start();
    const double cpuStart = bench::selfCpuMs();
    Creator creator(&document, pool, nullptr);
    // One failed page gives up the whole conversion, since the byte count of fewer pages could not
    // be set against that of a full document.
    if (!creator.createBitonalDocument(settings) || creator.getFailedCount() > 0)
    {
        conversion.error = QStringLiteral("%1 of %2 pages failed").arg(creator.getFailedCount()).arg(settings.items.size());
        return conversion;
    }
    const PDFOperationResult written = PDFDocumentWriter(nullptr).write(path, &creator.getBitonalDocument(), false);
    if (!written)
    {
        conversion.error = written.getErrorMessage();
        return conversion;
    }
    // The clock stops after the write; reading the file back below is checking and is not charged
    // to the conversion.
    conversion.ms = timer.nsecsElapsed() / 1e6;
    conversion.cpuMs = bench::selfCpuMs() - cpuStart;
    conversion.fileBytes = QFileInfo(path).size();
    // A failed read fills the error although the times are already set, so callers must look at
    // the error and not at the times.
    const PDFDocument reread = readDocument(path, &conversion.error);
    conversion.images = pageImages(reread);
    return conversion;
}

// One byte per pixel, 1 for black.
QByteArray blackMap(const QImage& image)
{
    // Converting to gray resolves the colour table first. Two one-bit images that store black as
    // opposite bit values therefore give the same map.
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    QByteArray map;
    map.reserve(qsizetype(gray.width()) * gray.height());
    for (int y = 0; y < gray.height(); ++y)
    {
        // Fetched row by row because QImage pads its lines to four bytes: a gray image 10 pixels
        // wide has lines of 12 bytes, of which the map takes 10.
        const uchar* line = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x)
            map.append(line[x] < 128 ? '\1' : '\0');
    }
    return map;
}

// jbig2dec's reading of an embedded stream; empty when it fails.
QByteArray jbig2decMap(const QString& folder, const QByteArray& data, QSize* size)
{
    const QString input = folder + QStringLiteral("/page.jb2");
    const QString output = folder + QStringLiteral("/page.pbm");
    // Each page uses the same file names. A leftover bitmap would pass for the result of this page
    // if jbig2dec wrote nothing.
    QFile::remove(output);
    QFile file(input);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return QByteArray();
    // Closing flushes the buffered bytes; the other process could otherwise read a shortened file.
    file.close();
    QProcess process;
    // The option -e announces an embedded stream: JBIG2 data inside a PDF lacks the file header
    // that a standalone file begins with.
    if (bench::timePeer(process, QStringLiteral("jbig2dec"), { QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("-t"), QStringLiteral("pbm"), QStringLiteral("-o"), output, input }) < 0)
        return QByteArray();
    const QImage image(output, "PBM");
    if (image.isNull())
        return QByteArray();
    *size = image.size();
    return blackMap(image);
}

// mutool's drawing of one page at the resolution, without colour management.
QImage mutoolPage(const QString& folder, const QString& path, int page, int dpi)
{
    const QString output = folder + QStringLiteral("/mutool.pgm");
    // The output name is shared by all pages and by both documents drawn, so an old drawing must
    // not survive a failed run.
    QFile::remove(output);
    QProcess process;
    // mutool counts pages from 1, so callers pass their index plus one.
    if (bench::timePeer(process, QStringLiteral("mutool"),
                        { QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-c"), QStringLiteral("gray"),
                          QStringLiteral("-o"), output, path, QString::number(page) }) < 0)
        return QImage();
    return QImage(output);
}

// Counts the pixels that differ. Maps of unequal length count as wholly different: an empty map
// against one of 100 pixels gives 100, so a failed decode cannot look like a match. Two empty maps
// give 0.
qsizetype differences(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return std::max(a.size(), b.size());
    qsizetype count = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        count += a[i] != b[i];
    return count;
}

// The default case stands for JBIG2, which holds because main() admits only 0 to 4. The names also
// become part of the comparison files' names.
const char* compressionName(int compression)
{
    switch (compression)
    {
        case Creator::CompressionAutomatic:
            return "auto";
        case Creator::CompressionFlate:
            return "flate";
        case Creator::CompressionRunLength:
            return "runlength";
        case Creator::CompressionCcittG4:
            return "ccitt";
        default:
            return "jbig2";
    }
}

// Gives 0 instead of dividing by zero when the other side has no bytes, for example after a failed
// conversion.
double ratio(qint64 a, qint64 b)
{
    return b > 0 ? double(a) / double(b) : 0.0;
}

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    int compression = Creator::CompressionJbig2;
    // Zero means that each document gets its own estimated resolution.
    int dpi = 0;
    QString outFolder;
    QStringList files;
    for (qsizetype i = 0; i < arguments.size(); ++i)
    {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--compression") && i + 1 < arguments.size())
            compression = arguments[++i].toInt();
        else if (argument == QLatin1String("--dpi") && i + 1 < arguments.size())
            dpi = arguments[++i].toInt();
        else if (argument == QLatin1String("--out") && i + 1 < arguments.size())
            outFolder = arguments[++i];
        else
            files << argument;
    }
    // Wrong usage exits with 2, which keeps it apart from the 1 of a run whose bitmaps did not
    // match.
    if (files.isEmpty() || compression < 0 || compression > 4)
    {
        std::fprintf(stderr, "usage: bench-bitonal [--compression 0..4] [--dpi D] [--out DIR] FILE...\n");
        return 2;
    }
    // Removed with its contents when main() returns. Without --out the result files live here too
    // and are gone after the run.
    QTemporaryDir scratch;
    if (outFolder.isEmpty())
        outFolder = scratch.path();
    QDir().mkpath(outFolder);

    std::printf("compression %d (%s), %d rasterizers\n", compression, compressionName(compression), QThread::idealThreadCount());
    std::printf("%-28s %5s %4s | %10s %10s %10s %6s %6s | %9s %9s %9s %6s | %s\n", "file", "pages", "dpi", "ours B", "ccitt B", "flate B", "/ccitt", "/flate",
                "ours ms", "ccitt ms", "gs ms", "/gs", "decoded");
    qint64 totalOurs = 0;
    qint64 totalCcitt = 0;
    qint64 totalFlate = 0;
    double totalOursMs = 0.0;
    double totalGsMs = 0.0;
    // Becomes the exit code. An unreadable file, a failed conversion of ours or of the Flate
    // reference, or one differing page clears it for the whole run, while the remaining files are
    // still measured.
    bool allExact = true;
    for (const QString& file : files)
    {
        QString error;
        const PDFDocument document = readDocument(file, &error);
        if (!error.isEmpty())
        {
            std::printf("%s: %s\n", qPrintable(file), qPrintable(error));
            allExact = false;
            continue;
        }
        // The pool is built on one document, so each file gets its own; all conversions of that
        // file share it.
        PDFRasterizerPool pool(&document, nullptr, nullptr, nullptr, Creator::getPageRasterizationFeatures(), PDFMeshQualitySettings(),
                               QThread::idealThreadCount(), RendererEngine::Blend2D_Parallel);
        // The creator made here only answers the question for the resolution. The one value then
        // goes to our conversions, Ghostscript and mutool alike, because bitmaps of different
        // resolutions could not be compared.
        const int pageDpi = dpi > 0 ? dpi : Creator(&document, &pool, nullptr).getEstimatedDpiResolution();
        const QString name = QFileInfo(file).completeBaseName();
        const QString base = outFolder + QLatin1Char('/') + name + QStringLiteral("-bitonal");

        const Conversion ours = convert(document, &pool, compression, pageDpi, base + QStringLiteral(".pdf"));
        std::map<int, Conversion> others;
        // A compression that was already run as ours is reused instead of converted again: with
        // --compression 3 the CCITT column repeats our figures and its ratio is 1.000. Both keys
        // are filled here, so the lookups below insert nothing.
        for (int other : { int(Creator::CompressionCcittG4), int(Creator::CompressionFlate) })
            others[other] = other == compression ? ours : convert(document, &pool, other, pageDpi, base + QLatin1Char('-') + compressionName(other) + ".pdf");
        const QString tiff = base + QStringLiteral("-gs.tif");
        // Ghostscript gets the source file and not our result, so both sides start from the same
        // page content.
        const bench::PeerRun gs = bench::runPeer(QStringLiteral("gs"), { QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
                                                                         QStringLiteral("-dSAFER"), QStringLiteral("-sDEVICE=tiffg4"),
                                                                         QStringLiteral("-r%1").arg(pageDpi), QStringLiteral("-o"), tiff, file });
        for (const Conversion* conversion : std::initializer_list<const Conversion*>{ &ours, &others[Creator::CompressionCcittG4], &others[Creator::CompressionFlate] })
        {
            if (!conversion->error.isEmpty())
                std::printf("%s: %s: %s\n", qPrintable(name), qPrintable(conversion->path), qPrintable(conversion->error));
        }
        // The Flate conversion is the reference for the check below, so nothing can be compared
        // without it. A failed CCITT conversion is only reported; its ratio then prints as 0.000.
        if (!ours.error.isEmpty() || !others[Creator::CompressionFlate].error.isEmpty())
        {
            allExact = false;
            continue;
        }

        // The Flate pages hold the bitmaps as they are; every decoder must give them back.
        QString decoded = QStringLiteral("not checked");
        // Only these two choices are checked for JBIG2 pages. For the others the row says "not
        // checked" and the exit code does not depend on the decoders.
        if (compression == Creator::CompressionJbig2 || compression == Creator::CompressionAutomatic)
        {
            qsizetype jbig2Pages = 0;
            qsizetype ourDecoderWrong = 0;
            qsizetype jbig2decWrong = 0;
            qsizetype mutoolWrong = 0;
            const std::vector<PDFStream>& reference = others[Creator::CompressionFlate].images.streams;
            for (size_t page = 0; page < ours.images.streams.size() && page < reference.size(); ++page)
            {
                const PDFStream& stream = ours.images.streams[page];
                // Automatic may leave pages with another filter; these are neither decoded nor
                // counted.
                if (stream.getDictionary()->get("Filter").getString() != "JBIG2Decode")
                    continue;
                ++jbig2Pages;
                const QByteArray expected = blackMap(PDFImageDecoder::decode(&reference[page], nullptr));
                // The comparison adds 0 or 1, so the counter holds wrong pages and not wrong
                // pixels.
                ourDecoderWrong += differences(blackMap(PDFImageDecoder::decode(&stream, nullptr)), expected) > 0;
                QSize size;
                const QByteArray fromJbig2dec = jbig2decMap(scratch.path(), *stream.getContent(), &size);
                // An empty map is how jbig2decMap reports failure, and it counts as a wrong page.
                jbig2decWrong += fromJbig2dec.isEmpty() || differences(fromJbig2dec, expected) > 0;
                // Where the page's pixel size is not a whole number at the resolution,
                // mutool scales the image by a pixel: then it must draw the Flate page alike.
                const QImage drawn = mutoolPage(scratch.path(), ours.path, int(page) + 1, pageDpi);
                const QByteArray drawnMap = blackMap(drawn);
                // At 300 dpi a page 612 points wide is 612 * 300 / 72 = 2550 pixels, and the
                // drawing can match the bitmap directly. A width of 595 points gives 2479.17, so
                // the drawing may differ in size; the Flate page drawn by the same tool then
                // serves as the reference.
                if (drawn.size() == QSize(stream.getDictionary()->get("Width").getInteger(), stream.getDictionary()->get("Height").getInteger()))
                    mutoolWrong += differences(drawnMap, expected) > 0;
                else
                    mutoolWrong += drawn.isNull() ||
                                   differences(drawnMap, blackMap(mutoolPage(scratch.path(), others[Creator::CompressionFlate].path, int(page) + 1, pageDpi))) > 0;
            }
            decoded = QStringLiteral("%1 JBIG2 pages; differing: ours %2, jbig2dec %3, mutool %4").arg(jbig2Pages).arg(ourDecoderWrong).arg(jbig2decWrong).arg(mutoolWrong);
            allExact = allExact && ourDecoderWrong == 0 && jbig2decWrong == 0 && mutoolWrong == 0;
        }

        const qint64 ccittBytes = others[Creator::CompressionCcittG4].images.bytes;
        const qint64 flateBytes = others[Creator::CompressionFlate].images.bytes;
        // The name is cut to 28 characters to keep the columns aligned. A Ghostscript time of 0 or
        // less prints a ratio of 0.00.
        std::printf("%-28s %5zu %4d | %10lld %10lld %10lld %6.3f %6.3f | %9.0f %9.0f %9.0f %6.2f | %s\n", qPrintable(name.left(28)), ours.images.streams.size(),
                    pageDpi, qlonglong(ours.images.bytes), qlonglong(ccittBytes), qlonglong(flateBytes), ratio(ours.images.bytes, ccittBytes),
                    ratio(ours.images.bytes, flateBytes), ours.ms, others[Creator::CompressionCcittG4].ms, gs.ms, gs.ms > 0 ? ours.ms / gs.ms : 0.0,
                    qPrintable(decoded));
        // Whole file sizes, which include fonts, dictionaries and other PDF structure beside the
        // image bytes of the row above.
        std::printf("%-28s files: ours %lld B, ccitt %lld B, flate %lld B, gs tiffg4 %lld B; cpu ms ours %.0f, gs %.0f\n", "", qlonglong(ours.fileBytes),
                    qlonglong(others[Creator::CompressionCcittG4].fileBytes), qlonglong(others[Creator::CompressionFlate].fileBytes),
                    qlonglong(QFileInfo(tiff).size()), ours.cpuMs, gs.cpuMs);
        // Shows each document as soon as it is done, even when the output goes into a pipe and
        // would be held back in a buffer.
        std::fflush(stdout);
        // Reached only by documents that were not skipped above, so all totals cover the same set
        // of files.
        totalOurs += ours.images.bytes;
        totalCcitt += ccittBytes;
        totalFlate += flateBytes;
        totalOursMs += ours.ms;
        totalGsMs += gs.ms;
    }
    // Ratios of the sums, so large documents weigh more: times of 10 against 5 and 1 against 2
    // give 11 / 7 = 1.57, not the mean of 2.00 and 0.50.
    std::printf("total: ours/ccitt %.3f, ours/flate %.3f, time ours/gs %.2f; decoded exactly: %s\n", ratio(totalOurs, totalCcitt), ratio(totalOurs, totalFlate),
                totalGsMs > 0 ? totalOursMs / totalGsMs : 0.0, allExact ? "yes" : "NO");
    return allExact ? 0 : 1;
}
