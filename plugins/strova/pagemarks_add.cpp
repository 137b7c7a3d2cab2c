// SPDX-License-Identifier: AGPL-3.0-or-later
// Page marks: adding watermarks, headers and footers, Bates numbers and backgrounds.
#include "pagemarks_p.h"

#include "pdfstreamfilters.h"

#include <QtCore/QBuffer>
#include <QtCore/QtMath>
#include <QtGui/QImage>

#include <cmath>

namespace pdfplugin
{

namespace
{

// Builds page marks as PDF content operators and stamps them on the chosen pages. Each add method
// checks its settings, prepares what the pages share (encoded text, an image or a copied page) and
// then has forEachChosenPage run a lambda for one page at a time. The lambda places the mark in an
// upright space of the page's width and height with y going up, turns the operators into a form
// with MarkWriter::createMarkForm and hands that form to stampMarks. The checks that return false
// come before the first stamp, so a failed call leaves no page half marked. Bates numbers take the
// header and footer path.
struct FontMetrics
{
    double capHeight;
    double descender;
};

// Cap height and descender of the regular face of each family, per unit of size.
FontMetrics getFontMetrics(PageMarks::Font font)
{
    // The numbers 4 to 7 and 8 to 11 have metrics of their own; any other value gets the last
    // pair.
    const int value = int(font);
    if (value >= 4 && value <= 7)
    {
        return { 0.662, 0.217 };
    }
    if (value >= 8 && value <= 11)
    {
        return { 0.562, 0.157 };
    }
    return { 0.718, 0.207 };
}

// Opens a text object, so the caller has to close it with ET. The resource name comes from the
// font's number, 5 giving /F5, and the same font must be in the writer's usedFonts when the form
// is made.
QByteArray fontOperator(PageMarks::Font font, double size)
{
    return "BT\n/F" + QByteArray::number(int(font)) + ' ' + formatMarkNumber(size) + " Tf\n";
}

// The point that the alignment flags choose: the left, right or centre value
// across, the top, bottom or centre value up.
QPointF alignedPoint(int alignment, const QPointF& lowerLeft, const QPointF& upperRight, const QPointF& centre)
{
    const double x = (alignment & Qt::AlignLeft) ? lowerLeft.x() : ((alignment & Qt::AlignRight) ? upperRight.x() : centre.x());
    const double y = (alignment & Qt::AlignTop) ? upperRight.y() : ((alignment & Qt::AlignBottom) ? lowerLeft.y() : centre.y());
    return QPointF(x, y);
}

// Hands write(position, index, page, geometry) each page of indices, or only
// the single page among them when one is given; position counts in indices.
template<typename Write>
void forEachChosenPage(const pdf::PDFDocument* document, const std::vector<long>& indices, const std::optional<long>& page, Write write)
{
    // The loop passes over unwanted pages instead of jumping to the wanted one, so position keeps
    // its value from a full run. With indices 2, 5, 9 and page 9, the one call gets position 2 and
    // its Bates number equals that of the full run. A page outside indices gets no call.
    for (size_t position = 0; position < indices.size(); ++position)
    {
        const long index = indices[position];
        if (page.has_value() && *page != index)
        {
            continue;
        }
        const pdf::PDFPage* pdfPage = document->getCatalog()->getPage(size_t(index));
        write(position, index, pdfPage, PageMarks::getPageGeometry(pdfPage));
    }
}

// Components of a baseline or progressive JPEG with 8-bit samples that a PDF
// reader can show as it is (1 grey, 3 RGB); 0 when it has to be decoded.
int getJpegPassThroughComponents(const QByteArray& data)
{
    const qsizetype size = data.size();
    if (size <= 11 || uchar(data[0]) != 0xFF || uchar(data[1]) != 0xD8)
    {
        return 0;
    }
    int components = 0;
    qsizetype position = 2;
    // Walks from marker to marker up to the frame header. The bound keeps position + 9, the
    // furthest byte read in the loop, inside the data; running out of data leaves components at 0,
    // so the caller decodes the image instead.
    while (position + 9 < size)
    {
        if (uchar(data[position]) != 0xFF)
        {
            return 0;
        }
        const uchar marker = uchar(data[position + 1]);
        if (marker == 0xFF)
        {
            ++position;
            continue;
        }
        // C4, C8 and CC lie in the range of the frame headers but are not frames: they are Huffman
        // tables, a reserved code and arithmetic coding conditions. In a frame header the sample
        // precision is at offset 4, height and width fill 5 to 8 and the component count is at 9.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
        {
            // A PDF reader expects 8-bit samples from /DCTDecode.
            if (uchar(data[position + 4]) != 8)
            {
                return 0;
            }
            components = uchar(data[position + 9]);
            break;
        }
        // The big-endian length counts its own two bytes but not the marker's, hence the extra 2.
        // A segment at position 2 with length bytes 00 10 ends at 2 + 2 + 16 = 20, where the next
        // marker begins.
        const int length = (uchar(data[position + 2]) << 8) | uchar(data[position + 3]);
        position += 2 + length;
    }
    if (components == 3)
    {
        // The colour transform byte lies 11 bytes after the start of the name in this segment.
        // With three components, 0 means that the samples were stored without conversion to YCbCr;
        // such a picture takes the decoded path.
        const qsizetype adobe = data.indexOf("Adobe", 1);
        if (adobe > 0 && adobe + 12 <= size && data[adobe + 11] == 0)
        {
            return 0;
        }
    }
    return (components == 1 || components == 3) ? components : 0;
}

pdf::PDFObjectReference addImageStream(pdf::PDFDocumentBuilder* builder, const QImage& image, const QByteArray& colorSpace,
                                       const QByteArray& filter, const QByteArray& data, pdf::PDFObjectReference softMask)
{
    pdf::PDFDictionaryBuilder dictionary;
    dictionary.setEntry("Type", pdf::PDFObject::createName("XObject"));
    dictionary.setEntry("Subtype", pdf::PDFObject::createName("Image"));
    dictionary.setEntry("Width", pdf::PDFObject::createInteger(image.width()));
    dictionary.setEntry("Height", pdf::PDFObject::createInteger(image.height()));
    dictionary.setEntry("BitsPerComponent", pdf::PDFObject::createInteger(8));
    // Object number 0 stands for no mask. The mask is itself written by this function and passes
    // such an empty reference.
    if (softMask.objectNumber > 0)
    {
        dictionary.setEntry("SMask", pdf::PDFObject::createReference(softMask));
    }
    dictionary.setEntry("ColorSpace", pdf::PDFObject::createName(colorSpace));
    dictionary.setEntry("Filter", pdf::PDFObject::createName(filter));
    dictionary.setEntry("Length", pdf::PDFObject::createInteger(data.size()));
    return builder->addObject(pdf::PDFObject::createStream(pdf::PDFStream(dictionary.takeDictionary(), data)));
}

// An entry of the page's own dictionary, as stored.
pdf::PDFObject getPageEntry(const pdf::PDFDocument* document, const pdf::PDFPage* page, const char* key)
{
    const pdf::PDFObjectStorage& storage = document->getStorage();
    const pdf::PDFDictionary* dictionary = storage.getDictionaryFromObject(storage.getObject(page->getPageReference()));
    return dictionary ? dictionary->get(key) : pdf::PDFObject();
}

}   // namespace

// Decodes the picture in either case, because its pixel size and resolution come from the QImage.
// It then embeds suitable JPEG bytes unchanged, or writes the pixels as Flate data with the alpha
// in a second image. On failure nothing is added to the builder and size stays untouched.
pdf::PDFObjectReference createImageXObject(pdf::PDFDocumentBuilder* builder, const QByteArray& data, QSizeF* size, QString* error)
{
    QImage image;
    if (data.isEmpty() || !image.loadFromData(data) || image.isNull())
    {
        *error = pageMarksTr("The image of the watermark cannot be read.");
        return pdf::PDFObjectReference();
    }
    // Resolutions up to 400 dots per metre, about 10 dpi, are taken as unset and replaced by 72,
    // which makes one pixel one point. At 11811 dots per metre, about 300 dpi, a picture 600
    // pixels wide becomes 144 points wide.
    const double dpiX = image.dotsPerMeterX() > 400 ? image.dotsPerMeterX() * 0.0254 : 72.0;
    const double dpiY = image.dotsPerMeterY() > 400 ? image.dotsPerMeterY() * 0.0254 : 72.0;
    *size = QSizeF(image.width() * 72.0 / dpiX, image.height() * 72.0 / dpiY);

    if (const int components = getJpegPassThroughComponents(data))
    {
        return addImageStream(builder, image, components == 1 ? "DeviceGray" : "DeviceRGB", "DCTDecode", data, pdf::PDFObjectReference());
    }

    pdf::PDFObjectReference softMask;
    // PDF keeps transparency outside the colour samples, in a grey image with one byte per pixel.
    // ARGB32 holds one QRgb per pixel, so qAlpha can read the rows directly. The mask has to be
    // added before the colour image, which refers to it.
    if (image.hasAlphaChannel())
    {
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        QByteArray alpha;
        alpha.reserve(qsizetype(argb.width()) * argb.height());
        for (int y = 0; y < argb.height(); ++y)
        {
            const QRgb* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
            for (int x = 0; x < argb.width(); ++x)
            {
                alpha += char(qAlpha(line[x]));
            }
        }
        softMask = addImageStream(builder, argb, "DeviceGray", "FlateDecode", pdf::PDFFlateDecodeFilter::compress(alpha), pdf::PDFObjectReference());
    }
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    QByteArray pixels;
    const qsizetype rowBytes = qsizetype(rgb.width()) * 3;
    pixels.reserve(rowBytes * rgb.height());
    // Rows are copied one at a time because QImage pads its scan lines to a multiple of four
    // bytes, while the PDF image expects them packed. At width 5 a row has 15 bytes of samples in
    // a line of 16; copying the padding would skew the picture.
    for (int y = 0; y < rgb.height(); ++y)
    {
        pixels.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rowBytes);
    }
    return addImageStream(builder, rgb, "DeviceRGB", "FlateDecode", pdf::PDFFlateDecodeFilter::compress(pixels), softMask);
}

// Loads the image or measures the text once, then works out size and position for each page, since
// pages can differ in size. Text is required only when no image is used.
bool PageMarks::addWatermark(pdf::PDFDocumentBuilder* builder, const pdf::PDFDocument* document, const WatermarkSettings& settings,
                             QString* error, std::optional<long> page)
{
    error->clear();
    const std::vector<long> indices = getMarkPageIndices(document, settings.pageRange, error);
    if (indices.empty())
    {
        return false;
    }
    const QStringList lines = settings.text.split(QLatin1Char('\n'));
    if (!settings.useImage && settings.text.trimmed().isEmpty())
    {
        *error = pageMarksTr("The text of the watermark is empty.");
        return false;
    }

    MarkWriter writer(builder, Kind::Watermark);
    pdf::PDFObjectReference image;
    QSizeF imageSize;
    if (settings.useImage)
    {
        image = createImageXObject(builder, settings.imageData, &imageSize, error);
        if (image.objectNumber <= 0)
        {
            return false;
        }
    }

    std::vector<QByteArray> encodedLines;
    std::vector<double> lineWidths;
    double maxWidth = 0.0;
    for (const QString& line : lines)
    {
        encodedLines.push_back(encodeWinAnsi(line));
        // Width grows in proportion to the font size, so measuring at size 1 lets each page
        // multiply by its own size f. The encoded bytes are measured, the same ones that Tj shows
        // later.
        lineWidths.push_back(getTextWidth(settings.font, encodedLines.back(), 1.0));
        maxWidth = std::max(maxWidth, lineWidths.back());
    }
    const FontMetrics metrics = getFontMetrics(settings.font);
    const double capHeight = metrics.capHeight;
    // Lines are 1.2 sizes apart, and the block reaches from the top of the first line's capitals
    // to the last line's descenders. Three lines with metrics 0.718 and 0.207 give 2 * 1.2 + 0.925
    // = 3.325 per unit of size.
    const double blockHeight = (double(lines.size()) - 1.0) * 1.2 + metrics.capHeight + metrics.descender;
    const double opacity = std::clamp(settings.opacity, 0.0, 1.0);
    const bool useOpacity = opacity < 1.0;

    forEachChosenPage(document, indices, page, [&](size_t, long, const pdf::PDFPage* pdfPage, const PageGeometry& geometry) {
        const double W = geometry.width;
        const double H = geometry.height;
        // A diagonal mark follows the line from the lower left to the upper right corner, so its
        // angle depends on the page: 600 by 800 gives about 53.13 degrees, with c = 0.6 and s =
        // 0.8. The absolute values keep the extents below positive in every quadrant.
        const double angle = settings.diagonal ? qRadiansToDegrees(std::atan2(H, W)) : settings.rotation;
        const double c = std::abs(std::cos(qDegreesToRadians(angle)));
        const double s = std::abs(std::sin(qDegreesToRadians(angle)));

        double bw = maxWidth;
        double bh = blockHeight;
        double f = settings.fontSize;
        if (settings.useImage)
        {
            bw = imageSize.width();
            bh = imageSize.height();
            f = settings.scale;
            if (settings.scaleToPage)
            {
                // The scale setting becomes a share of the largest size that fits. An unrotated
                // 200 by 100 image on a 600 by 800 page could grow by min(8, 3) = 3, so a scale of
                // 0.5 gives 1.5 and a width of 300.
                f *= std::min(H / (bw * s + bh * c), W / (bw * c + bh * s));
            }
        }
        else if (settings.fitToPage && maxWidth > 0.0)
        {
            // Fits the rotated block's bounding box into 90% of the page. With bw = 5, bh = 0.925,
            // c = 0.6 and s = 0.8 on 600 by 800, the height allows 720 / 4.555 = 158.1 and the
            // width 540 / 3.74 = 144.4, so f is 144.4. Without the check on maxWidth, text of no
            // width would be sized by its height alone.
            f = std::min(0.9 * H / (bw * s + bh * c), 0.9 * W / (bw * c + bh * s));
        }
        const double w = bw * f;
        const double h = bh * f;
        // Half the width and height of the rotated block's bounding box. Keeping the centre this
        // far from an edge makes the aligned mark touch that edge without crossing it, before the
        // offsets are added.
        const double hx = (c * w + s * h) / 2.0;
        const double hy = (s * w + c * h) / 2.0;

        const QPointF centre = alignedPoint(settings.alignment, QPointF(hx, hy), QPointF(W - hx, H - hy), QPointF(W / 2.0, H / 2.0));
        const double x = centre.x() + settings.offsetX;
        const double y = centre.y() + settings.offsetY;

        QTransform placement;
        // QTransform applies the call made last to a point first: the block is moved so that its
        // centre is the origin, then turned, then carried to its place. In another order it would
        // turn about a corner or about the page's origin.
        placement.translate(x, y);
        placement.rotate(angle);
        placement.translate(-w / 2.0, -h / 2.0);

        QByteArray content = "q\n";
        if (useOpacity)
        {
            content += "/GS0 gs\n";
        }
        if (settings.useImage)
        {
            // An image XObject is drawn into the unit square, so it is first stretched to w by h
            // and then placed like a text block.
            content += formatMarkMatrix(QTransform(w, 0.0, 0.0, h, 0.0, 0.0) * placement) + " cm\n/Im0 Do\n";
        }
        else
        {
            // createMarkForm empties usedFonts, so the font has to be entered again for each page
            // before its form is made.
            writer.usedFonts.insert(settings.font);
            content += formatMarkColor(settings.color);
            content += fontOperator(settings.font, f);
            for (size_t j = 0; j < encodedLines.size(); ++j)
            {
                if (encodedLines[j].isEmpty())
                {
                    continue;
                }
                // Centres the line within the widest one and sets its baseline below the block's
                // top. For one line at size 10 with metrics 0.718 and 0.207, h is 9.25 and the
                // baseline is at 9.25 - 7.18 = 2.07, leaving room for descenders. Empty lines
                // write nothing, but j still counts them, so their gap stays.
                const QTransform line = QTransform::fromTranslate((maxWidth - lineWidths[j]) * f / 2.0, h - (double(j) * 1.2 + capHeight) * f);
                content += formatMarkMatrix(line * placement) + " Tm " + formatMarkString(encodedLines[j]) + " Tj\n";
            }
            content += "ET\n";
        }
        content += "Q\n";

        MarkWriter::Mark mark;
        mark.form = writer.createMarkForm(content, geometry, useOpacity, image, opacity, "Im0");
        mark.subtype = "Watermark";
        mark.behind = settings.behindContent;
        writer.stampMarks(pdfPage->getPageReference(), { mark });
    });
    return true;
}

// Makes up to two forms per page, one for the header and one for the footer, and stamps them in a
// single call. The boxes are checked for blanks twice: here as templates, and again per page after
// their tokens are expanded.
bool PageMarks::addHeaderFooter(pdf::PDFDocumentBuilder* builder, const pdf::PDFDocument* document, const HeaderFooterSettings& settings,
                                QString* error, std::optional<long> page)
{
    error->clear();
    std::vector<long> indices = getMarkPageIndices(document, settings.pageRange, error);
    if (indices.empty())
    {
        return false;
    }
    if (settings.skipFirstPage)
    {
        // Removing the page from the list also shifts the positions, so the first Bates number
        // goes to the first page that is really marked. Page numbers come from index and do not
        // shift.
        std::erase(indices, 0L);
        if (indices.empty())
        {
            if (error->isEmpty())
            {
                *error = pageMarksTr("No page is chosen.");
            }
            return false;
        }
    }
    if (std::all_of(settings.texts.begin(), settings.texts.end(), [](const QString& text) { return text.trimmed().isEmpty(); }))
    {
        *error = pageMarksTr("All the boxes of the header and footer are empty.");
        return false;
    }

    MarkWriter writer(builder, settings.batesNumbering ? Kind::Bates : Kind::HeaderFooter);
    const FontMetrics metrics = getFontMetrics(settings.font);
    // The total moves along with the first page number, so the last page shows equal values: 10
    // pages starting at 5 are numbered 5 to 14 and the total is 14.
    const int pageCount = int(document->getCatalog()->getPageCount()) + settings.firstPageNumber - 1;

    forEachChosenPage(document, indices, page, [&](size_t position, long index, const pdf::PDFPage* pdfPage, const PageGeometry& geometry) {
        const double W = geometry.width;
        const double H = geometry.height;
        const int pageNumber = settings.firstPageNumber + int(index);
        const QString bates = formatBates(settings.batesPrefix, settings.batesStart + qint64(position), settings.batesDigits, settings.batesSuffix);

        std::vector<MarkWriter::Mark> marks;
        // The six boxes are stored as header left, centre, right, then footer left, centre, right,
        // so band * 3 + box = 4 is the footer's centre.
        for (int band = 0; band < 2; ++band)
        {
            QByteArray body;
            for (int box = 0; box < 3; ++box)
            {
                const QString text = expandTokens(settings.texts[size_t(band * 3 + box)], pageNumber, pageCount, settings.date,
                                                  settings.dateFormat, settings.fileName, bates);
                if (text.trimmed().isEmpty())
                {
                    continue;
                }
                const QByteArray encoded = encodeWinAnsi(text);
                const double width = getTextWidth(settings.font, encoded, settings.fontSize);
                const double x = box == 0 ? settings.marginLeft : (box == 1 ? (W - width) / 2.0 : W - settings.marginRight - width);
                // Margins run to the visible edge of the letters, not to the baseline. With H =
                // 792, margins of 36, size 10 and metrics 0.718 and 0.207, the header's baseline
                // is at 748.82 and the footer's at 38.07.
                const double y = band == 0 ? H - settings.marginTop - settings.fontSize * metrics.capHeight
                                           : settings.marginBottom + settings.fontSize * metrics.descender;
                body += "1 0 0 1 " + formatMarkNumber(x) + ' ' + formatMarkNumber(y) + " Tm " + formatMarkString(encoded) + " Tj\n";
            }
            if (body.isEmpty())
            {
                continue;
            }
            writer.usedFonts.insert(settings.font);
            const QByteArray content = "q\n" + formatMarkColor(settings.color) + fontOperator(settings.font, settings.fontSize) + body + "ET\nQ\n";
            MarkWriter::Mark mark;
            mark.form = writer.createMarkForm(content, geometry, false, pdf::PDFObjectReference(), 0.0, "Im0");
            mark.subtype = band == 0 ? "Header" : "Footer";
            marks.push_back(mark);
        }
        if (!marks.empty())
        {
            writer.stampMarks(pdfPage->getPageReference(), marks);
        }
    });
    return true;
}

bool PageMarks::addBatesNumbers(pdf::PDFDocumentBuilder* builder, const pdf::PDFDocument* document, const BatesSettings& settings,
                                QString* error, std::optional<long> page)
{
    HeaderFooterSettings headerFooter;
    // Puts the token into one box and leaves the other boxes as constructed. A position outside 0
    // to 5 is clamped, which keeps the array access in range: 7 becomes 5, the footer's right box.
    headerFooter.texts[size_t(std::clamp(settings.position, 0, 5))] = QStringLiteral("<<bates>>");
    headerFooter.font = settings.font;
    headerFooter.fontSize = settings.fontSize;
    headerFooter.color = settings.color;
    headerFooter.marginTop = settings.marginTop;
    headerFooter.marginBottom = settings.marginBottom;
    headerFooter.marginLeft = settings.marginLeft;
    headerFooter.marginRight = settings.marginRight;
    headerFooter.pageRange = settings.pageRange;
    headerFooter.batesNumbering = true;
    headerFooter.batesPrefix = settings.prefix;
    headerFooter.batesSuffix = settings.suffix;
    headerFooter.batesStart = settings.start;
    headerFooter.batesDigits = settings.digits;
    return addHeaderFooter(builder, document, headerFooter, error, page);
}

// Turns one page of the other document into a form, copies it into the builder once and draws that
// copy on each chosen page, scaled and aligned for it. The numbered page must exist, have a size
// and decode without error before the chosen pages are touched.
bool PageMarks::addBackground(pdf::PDFDocumentBuilder* builder, const pdf::PDFDocument* document, const pdf::PDFDocument* background,
                              const BackgroundSettings& settings, QString* error, std::optional<long> page)
{
    error->clear();
    const size_t sourcePageCount = background ? background->getCatalog()->getPageCount() : 0;
    if (sourcePageCount == 0)
    {
        *error = pageMarksTr("Choose the PDF file of the background.");
        return false;
    }
    if (settings.sourcePage < 0 || settings.sourcePage >= qint64(sourcePageCount))
    {
        *error = pageMarksTr("Page %1 of the background file does not exist - the file has %2 pages.").arg(settings.sourcePage + 1).arg(sourcePageCount);
        return false;
    }
    const std::vector<long> indices = getMarkPageIndices(document, settings.pageRange, error);
    if (indices.empty())
    {
        return false;
    }

    const pdf::PDFPage* sourcePage = background->getCatalog()->getPage(size_t(settings.sourcePage));
    const PageGeometry sourceGeometry = getPageGeometry(sourcePage);
    const double sw = sourceGeometry.width;
    const double sh = sourceGeometry.height;
    // Written as a negated comparison so that NaN is turned down as well; the sizes are divisors
    // when fitting.
    if (!(sw > 0.0) || !(sh > 0.0))
    {
        *error = pageMarksTr("The page of the background file has no size.");
        return false;
    }
    const double opacity = std::clamp(settings.opacity, 0.0, 1.0);
    const bool useOpacity = opacity < 1.0;

    // The background form: the source page's content in its own coordinates.
    const pdf::PDFObjectStorage& sourceStorage = background->getStorage();
    QRectF box = sourcePage->getCropBox().normalized();
    if (!(box.width() > 0.0) || !(box.height() > 0.0))
    {
        box = sourcePage->getMediaBox().normalized();
    }
    if (!(box.width() > 0.0) || !(box.height() > 0.0))
    {
        *error = pageMarksTr("The page of the background file has no size.");
        return false;
    }
    QByteArray data;
    try
    {
        for (const pdf::PDFObject& stream : sourcePage->getContentStreams(sourceStorage))
        {
            data += sourceStorage.getDecodedStream(stream.getStream());
            // The line break keeps the last token of one stream apart from the first of the next:
            // 10 followed by 20 would otherwise read as 1020.
            data += '\n';
        }
    }
    catch (const pdf::PDFException&)
    {
        // Damaged content would make a background that shows something else.
        *error = pageMarksTr("The page of the background file cannot be copied.");
        return false;
    }
    const QByteArray compressed = pdf::PDFFlateDecodeFilter::compress(data);

    // QRectF calls the smaller y the top, which is the lower edge in PDF coordinates, so this
    // gives the order lower left, upper right that /BBox uses.
    const double bbox[4] = { box.left(), box.top(), box.right(), box.bottom() };
    pdf::PDFDictionaryBuilder form;
    form.setEntry("Type", pdf::PDFObject::createName("XObject"));
    form.setEntry("Subtype", pdf::PDFObject::createName("Form"));
    form.setEntry("BBox", createRealArray(bbox, 4));
    const pdf::PDFObject& resources = sourcePage->getResources();
    form.setEntry("Resources", sourceStorage.getObject(resources).isDictionary() ? resources : pdf::PDFObject::createDictionary(pdf::PDFDictionary()));
    const pdf::PDFObject group = getPageEntry(background, sourcePage, "Group");
    if (sourceStorage.getObject(group).isDictionary())
    {
        form.setEntry("Group", group);
    }
    else if (useOpacity)
    {
        // As a transparency group the page is composed first and then faded as a whole. Without it
        // the opacity would act on each object, and overlapping shapes would show through one
        // another.
        pdf::PDFDictionaryBuilder transparency;
        transparency.setEntry("Type", pdf::PDFObject::createName("Group"));
        transparency.setEntry("S", pdf::PDFObject::createName("Transparency"));
        form.setEntry("Group", transparency.buildObject());
    }
    form.setEntry("Filter", pdf::PDFObject::createName("FlateDecode"));
    form.setEntry("Length", pdf::PDFObject::createInteger(compressed.size()));
    // The form's resources and group can hold references into the source file, so its storage goes
    // along with the copy. The result must be a reference, because the marks draw the background
    // as an indirect object.
    const std::vector<pdf::PDFObject> copies =
        builder->copyFrom({ pdf::PDFObject::createStream(pdf::PDFStream(form.takeDictionary(), compressed)) }, sourceStorage, true);
    if (copies.empty() || !copies.front().isReference())
    {
        *error = pageMarksTr("The page of the background file cannot be copied.");
        return false;
    }
    const pdf::PDFObjectReference backgroundForm = copies.front().getReference();

    MarkWriter writer(builder, Kind::Background);
    // The source content is in its page's own coordinates; the inverse brings it into the upright
    // space in which sw and sh are measured, ready for scaling and moving.
    const QTransform sourceInverse = toTransform(sourceGeometry).inverted();
    forEachChosenPage(document, indices, page, [&](size_t, long, const pdf::PDFPage* pdfPage, const PageGeometry& geometry) {
        const double W = geometry.width;
        const double H = geometry.height;

        double z = settings.scale > 0.0 ? settings.scale : 1.0;
        if (settings.fitToPage)
        {
            z *= std::min(H / sh, W / sw);
        }
        const double pw = sw * z;
        const double ph = sh * z;
        // Gives the lower left corner of the scaled page. A background larger than the page gets a
        // negative value and hangs over: pw = 800 on W = 600 is centred at -100.
        const QPointF corner = alignedPoint(settings.alignment, QPointF(0.0, 0.0), QPointF(W - pw, H - ph), QPointF((W - pw) / 2.0, (H - ph) / 2.0));
        const double x = corner.x() + settings.offsetX;
        const double y = corner.y() + settings.offsetY;

        const QTransform placement = sourceInverse * QTransform(z, 0.0, 0.0, z, x, y);
        QByteArray content = "q\n";
        if (useOpacity)
        {
            content += "/GS0 gs\n";
        }
        content += formatMarkMatrix(placement) + " cm\n/Bg0 Do\nQ\n";

        // The property list gets only the part that lies on the page, or the full page when the
        // offsets push the background off it. The result is then mapped from the upright space to
        // the page's own coordinates.
        QRectF visible = QRectF(x, y, pw, ph).intersected(QRectF(0.0, 0.0, W, H));
        if (!(visible.width() > 0.0) || !(visible.height() > 0.0))
        {
            visible = QRectF(0.0, 0.0, W, H);
        }
        const QRectF mapped = toTransform(geometry).mapRect(visible);

        MarkWriter::Mark mark;
        mark.form = writer.createMarkForm(content, geometry, useOpacity, backgroundForm, opacity, "Bg0");
        mark.subtype = "Background";
        mark.behind = true;
        mark.properties = "<</Type /Background /BBox [" + formatMarkNumber(mapped.left()) + ' ' + formatMarkNumber(mapped.top()) + ' ' +
                          formatMarkNumber(mapped.right()) + ' ' + formatMarkNumber(mapped.bottom()) + "]>>";
        writer.stampMarks(pdfPage->getPageReference(), { mark });
    });
    return true;
}

}   // namespace pdfplugin
