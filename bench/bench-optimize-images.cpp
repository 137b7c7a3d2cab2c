// SPDX-License-Identifier: AGPL-3.0-or-later
// Image optimization against Ghostscript and qpdf, measured in the same run:
//   bench-optimize-images [--out DIR] FILE...
// Ours: read, re-encode the images like Ghostscript's /ebook settings (colour
// and grey at 150 dpi as JPEG, bitonal at 300 dpi as CCITT Group 4), write.
// Ghostscript: pdfwrite with -dPDFSETTINGS=/ebook. qpdf: Flate recompressed at
// level 9. Without FILE a generated image-heavy document is used.
#include "benchcommon.h"

#include "pdfdocumentbuilder.h"
#include "pdfdocumentreader.h"
#include "pdfdocumentwriter.h"
#include "pdfimageoptimizer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

// Each tool's fastest run over these rounds is kept separately, so the times printed side by side
// may come from different rounds.
constexpr int Rounds = 3;

// Starts from the library defaults and overrides only what the comparison depends on, so
// everything not set here keeps its default value.
pdf::PDFImageOptimizer::Settings ebookSettings()
{
    pdf::PDFImageOptimizer::Settings settings = pdf::PDFImageOptimizer::Settings::createDefault();
    settings.autoMode = false;
    settings.colorMode = pdf::PDFImageOptimizer::ColorModeAuto;
    settings.keepOriginalIfLarger = true;
    // The loop goes over pointers into `settings`, so both profiles are changed in place and stay
    // identical. A photo 1500 samples wide on 5 inches has 300 dpi, so a 150 dpi target means
    // about 750 samples.
    for (pdf::PDFImageOptimizer::Profile* profile : { &settings.colorProfile, &settings.grayProfile })
    {
        profile->algorithm = pdf::PDFImageOptimizer::AlgorithmJpeg;
        profile->targetDpi = 150;
        profile->jpegQuality = 70;
        profile->resampleFilter = pdf::PDFImageOptimizer::ResampleBicubic;
    }
    settings.bitonalProfile.algorithm = pdf::PDFImageOptimizer::AlgorithmCcittG4;
    settings.bitonalProfile.targetDpi = 300;
    return settings;
}

// Returns elapsed milliseconds, or -1 with a message in `error`. Zero is a valid time for a tiny
// file, so callers test for a negative value.
qint64 runOurs(const QString& input, const QString& output, QString* error)
{
    // The clock starts before the reader exists, so parsing and writing count as well as the image
    // work, just as the peers must read and write the whole file.
    QElapsedTimer timer;
    timer.start();
    // The password callback reports failure at once, so a run never stops to wait for a password.
    pdf::PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
    const pdf::PDFDocument document = reader.readFromFile(input);
    if (!reader.isSuccessfull())
    {
        *error = reader.getErrorMessage();
        return -1;
    }
    // A PDFException raised while optimizing or writing becomes the same -1 and message as the
    // other failures, so one bad input does not end the whole run.
    try
    {
        const pdf::PDFDocument optimized = pdf::PDFImageOptimizer().optimize(&document, ebookSettings(), {}, nullptr, nullptr, nullptr);
        const pdf::PDFOperationResult result = pdf::PDFDocumentWriter().write(output, &optimized, false);
        if (!result)
        {
            *error = result.getErrorMessage();
            return -1;
        }
    }
    catch (const pdf::PDFException& exception)
    {
        *error = exception.getMessage();
        return -1;
    }
    return timer.elapsed();
}

// Without -dNOPAUSE and -dBATCH Ghostscript would wait between pages and stay at its prompt after
// the last one, and the run would not finish by itself.
qint64 runGhostscript(const QString& input, const QString& output)
{
    QProcess process;
    return qint64(bench::timePeer(process, QStringLiteral("gs"),
                                  { QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"), QStringLiteral("-dSAFER"),
                                    QStringLiteral("-sDEVICE=pdfwrite"), QStringLiteral("-dPDFSETTINGS=/ebook"), "-sOutputFile=" + output, input }));
}

// Without --recompress-flate qpdf leaves streams that are already Flate-compressed as they are,
// and the level would not affect them. It keeps every pixel, so its size shows what lossless
// recompression alone gains.
qint64 runQpdf(const QString& input, const QString& output)
{
    QProcess process;
    // qpdf exits with 3 when it only warned.
    return qint64(bench::timePeer(process, QStringLiteral("qpdf"),
                                  { QStringLiteral("--recompress-flate"), QStringLiteral("--compression-level=9"), input, output }, { 0, 3 }));
}

// Pages of scanned-looking pictures: a colour photo at 300 dpi, a grey scan at
// 300 dpi and a bitonal text page at 600 dpi, each stored with Flate.
QString makeImageDocument(const QString& path, int pages)
{
    // An existing file is reused without looking at its content. After a change to the drawing
    // code below, delete the old file or pass another path, or the change has no effect.
    if (QFileInfo::exists(path))
        return path;
    std::printf("making %s...\n", qPrintable(path));
    std::fflush(stdout);
    pdf::PDFDocumentBuilder builder;
    // The fixed seed gives the same noise on each generation, so results from separately generated
    // documents stay comparable.
    QRandomGenerator generator(5);
    for (int page = 0; page < pages; ++page)
    {
        const pdf::PDFObjectReference pageReference = builder.appendPage(QRectF(0, 0, 612, 792));
        QByteArray content;
        pdf::PDFDictionary xobjects;
        // Adds one image stream and the operators that draw it. `name` is both the resource key
        // and the operand of Do, so the two must match. The cm matrix stretches the unit square to
        // `place`: the photo yields "q 360 0 0 252 56 400 cm /Photo Do Q". The q and Q pair keeps
        // one image's matrix from multiplying into the next.
        auto addImage = [&](const QByteArray& name, int width, int height, const QByteArray& colorSpace, int bits, const QByteArray& data,
                            const QRectF& place) {
            pdf::PDFDictionary dictionary;
            dictionary.setEntry("Type", pdf::PDFObject::createName("XObject"));
            dictionary.setEntry("Subtype", pdf::PDFObject::createName("Image"));
            dictionary.setEntry("Width", pdf::PDFObject::createInteger(width));
            dictionary.setEntry("Height", pdf::PDFObject::createInteger(height));
            dictionary.setEntry("ColorSpace", pdf::PDFObject::createName(colorSpace));
            dictionary.setEntry("BitsPerComponent", pdf::PDFObject::createInteger(bits));
            xobjects.setEntry(name, pdf::PDFObject::createReference(builder.addStream(dictionary, data, true)));
            content += QByteArray("q %1 0 0 %2 %3 %4 cm /").replace("%1", QByteArray::number(place.width())).replace("%2", QByteArray::number(place.height()))
                           .replace("%3", QByteArray::number(place.x())).replace("%4", QByteArray::number(place.y())) +
                       name + " Do Q\n";
        };
        const int pw = 1500;
        const int ph = 1050;
        QByteArray photo(pw * ph * 3, Qt::Uninitialized);
        // Shifts the waves by 0.7 radians per page, so the pages hold different pictures and not
        // copies that could be stored once.
        const double phase = page * 0.7;
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x)
            {
                // One value from -6 to 6 is shared by the three channels, which gives brightness
                // grain. Without it the smooth gradients would shrink far more under Flate.
                const int noise = int(generator.bounded(13)) - 6;
                uchar* p = reinterpret_cast<uchar*>(photo.data()) + (size_t(y) * pw + x) * 3;
                p[0] = uchar(std::clamp(int(128 + 100 * std::sin(x / 57.0 + phase)) + noise, 0, 255));
                p[1] = uchar(std::clamp(int(128 + 90 * std::cos(y / 41.0 - phase)) + noise, 0, 255));
                // Blue is the channel that needs the clamp: the ramp reaches 2548 * 255 / 2550 =
                // 254, and noise can lift it to 260 or pull the dark corner down to -6. Red stays
                // within 22 to 234.
                p[2] = uchar(std::clamp((x + y) * 255 / (pw + ph) + noise, 0, 255));
            }
        // 1500 samples across 360 points, or 5 inches, give 300 dpi. The effective resolution
        // follows from `place`, so changing the rectangle changes how much there is to downsample.
        addImage("Photo", pw, ph, "DeviceRGB", 8, photo, QRectF(56, 400, 360, 252));
        const int gw = 1200;
        const int gh = 900;
        QByteArray grey(gw * gh, Qt::Uninitialized);
        for (int y = 0; y < gh; ++y)
            for (int x = 0; x < gw; ++x)
                grey[y * gw + x] = char(std::clamp(int(200 - 60 * std::sin((x + y) / 90.0 + phase)) + int(generator.bounded(21)) - 10, 0, 255));
        addImage("Grey", gw, gh, "DeviceGray", 8, grey, QRectF(56, 100, 288, 216));
        const int bw = 2400;
        const int bh = 1600;
        // Image rows start on a byte boundary. 2400 is a multiple of 8, so 300 bytes hold a row
        // exactly; another width would need rounding up.
        const int rowBytes = bw / 8;
        // In one-bit DeviceGray a set bit is white, so the page starts blank and letters are made
        // by clearing bits.
        QByteArray bitonal(rowBytes * bh, char(0xFF));
        for (int y = 0; y < bh; ++y)
            for (int x = 0; x < bw; ++x)
            {
                // Lines of "letters": short black runs on text rows.
                const bool textRow = (y % 60) > 20 && (y % 60) < 50;
                // Cells are 18 samples wide with the first 4 left white as a gap. Every fifth cell
                // stays empty like a word space, at a position that moves with line and page. The
                // last test keeps 19 of 29 remainders, which breaks the strokes into short runs.
                const bool letter = textRow && ((x / 18 + y / 60 + page) % 5 != 0) && (x % 18) > 3 && ((x * 7 + y * 3) % 29) > 9;
                // The leftmost sample is the highest bit. For x = 10 the byte index is 1 and the
                // mask 0x20, so a white 0xFF becomes 0xDF.
                if (letter)
                    bitonal[y * rowBytes + x / 8] = char(bitonal[y * rowBytes + x / 8] & ~(0x80 >> (x % 8)));
            }
        addImage("Text", bw, bh, "DeviceGray", 1, bitonal, QRectF(360, 100, 240, 160));
        pdf::PDFDictionary resources;
        resources.setEntry("XObject", pdf::PDFObject::createDictionary(xobjects));
        // Works on a copy, so the entries made by appendPage survive; the changed dictionary takes
        // effect only when setObject stores it under the same reference.
        pdf::PDFDictionary pageDictionary = *builder.getObject(pageReference).getDictionary();
        pageDictionary.setEntry("Resources", pdf::PDFObject::createDictionary(resources));
        pageDictionary.setEntry("Contents", pdf::PDFObject::createReference(builder.addStream(pdf::PDFDictionary(), content, true)));
        builder.setObject(pageReference, pdf::PDFObject::createDictionary(pageDictionary));
    }
    const pdf::PDFDocument document = builder.build();
    if (!pdf::PDFDocumentWriter().write(path, &document, false))
        return QString();
    return path;
}

// Ratios are ours divided by the peer's, so below 1 means faster or smaller: 500 ms against 2000
// ms prints 0.25x. The lower bound of 1 avoids dividing by zero when a peer took 0 ms or left no
// output.
void printLine(const QString& name, const char* peer, qint64 inputSize, qint64 ourTime, qint64 ourSize, qint64 peerTime, qint64 peerSize)
{
    std::printf("%s vs %s: input %lld bytes; ours %lld ms %lld bytes; %s %lld ms %lld bytes; time %.2fx size %.2fx\n", qPrintable(name), peer,
                static_cast<long long>(inputSize), static_cast<long long>(ourTime), static_cast<long long>(ourSize), peer,
                static_cast<long long>(peerTime), static_cast<long long>(peerSize), double(ourTime) / double(std::max<qint64>(1, peerTime)),
                double(ourSize) / double(std::max<qint64>(1, peerSize)));
    std::fflush(stdout);
}

}   // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);

    // Must come before the list is tested and looped over, because whatever remains in it is taken
    // as an input path.
    const QString outFolder = bench::takeOutFolder(arguments);
    if (arguments.isEmpty())
    {
        // The 20 in the name repeats the page count. Change both together, since a file already at
        // this path is reused.
        const QString generated = makeImageDocument(QStringLiteral("/tmp/bench-optimize-images-20.pdf"), 20);
        if (generated.isEmpty())
            return 1;
        arguments << generated;
    }

    // Deletes its folder when main returns, so results outlive the run only with --out. It has to
    // stay in scope until the sizes are read.
    QTemporaryDir scratch;
    const QString folder = outFolder.isEmpty() ? scratch.path() : outFolder;
    int status = 0;
    for (const QString& input : arguments)
    {
        const QString base = QFileInfo(input).completeBaseName();
        const QString ours = folder + "/" + base + ".images.pdf";
        const QString gsOut = folder + "/" + base + ".gs.pdf";
        const QString qpdfOut = folder + "/" + base + ".qpdf.pdf";
        qint64 ourBest = -1;
        qint64 gsBest = -1;
        qint64 qpdfBest = -1;
        QString error;
        // The tools take turns within a round, so a change in machine load tends to hit all of
        // them and not just one.
        for (int round = 0; round < Rounds; ++round)
        {
            const qint64 ourTime = runOurs(input, ours, &error);
            const qint64 gsTime = runGhostscript(input, gsOut);
            const qint64 qpdfTime = runQpdf(input, qpdfOut);
            // The bests are updated only after all three tools succeeded, so they are either all
            // set or all still -1. That is why testing `ourBest` alone is enough after the loop.
            if (ourTime < 0 || gsTime < 0 || qpdfTime < 0)
            {
                if (error.isEmpty())
                    error = gsTime < 0 ? QStringLiteral("gs failed") : QStringLiteral("qpdf failed");
                break;
            }
            // The first good round replaces -1 directly, because a minimum taken with -1 would
            // stay at -1.
            ourBest = ourBest < 0 ? ourTime : std::min(ourBest, ourTime);
            gsBest = gsBest < 0 ? gsTime : std::min(gsBest, gsTime);
            qpdfBest = qpdfBest < 0 ? qpdfTime : std::min(qpdfBest, qpdfTime);
        }
        if (ourBest < 0)
        {
            std::printf("%s: failed %s\n", qPrintable(input), qPrintable(error));
            status = 1;
            continue;
        }
        // Each round overwrites the outputs, so sizes describe the last files written while times
        // describe the fastest round.
        const qint64 inputSize = QFileInfo(input).size();
        const qint64 ourSize = QFileInfo(ours).size();
        printLine(base, "gs", inputSize, ourBest, ourSize, gsBest, QFileInfo(gsOut).size());
        printLine(base, "qpdf", inputSize, ourBest, ourSize, qpdfBest, QFileInfo(qpdfOut).size());
    }
    return status;
}
