// SPDX-License-Identifier: AGPL-3.0-or-later
// Reads one PDF page into the positioned characters and pictures of the ODT export.
#include "odtpageextractor.h"
#include "odtnumbers.h"
#include "pdftoodtconverter.h"

#include <QtCore/QBuffer>

#include <algorithm>
#include <cmath>

namespace pdfplugin
{

namespace
{

// Grid cell of a device point; one cell is 1/8 pt.
quint64 gridKey(qint32 cx, qint32 cy)
{
    return (quint64(quint32(cx)) << 32) | quint64(quint32(cy));
}

std::pair<qint32, qint32> gridCell(const QPointF& point)
{
    return { odtRoundHalfAway(8.0 * point.x()), odtRoundHalfAway(8.0 * point.y()) };
}

const char* standardFontName(pdf::StandardFontType type)
{
    static const char* const names[] = { "Times-Roman",     "Times-Bold",   "Times-Italic",          "Times-BoldItalic", "Helvetica",
                                         "Helvetica-Bold",  "Helvetica-Oblique", "Helvetica-BoldOblique", "Courier",  "Courier-Bold",
                                         "Courier-Oblique", "Courier-BoldOblique", "Symbol",              "ZapfDingbats" };
    const int index = int(type);
    return index >= 1 && index <= 14 ? names[index - 1] : nullptr;
}

// The JPEG with the ICC profile in APP2 segments after its SOI and JFIF
// segment; unchanged without a profile or when it holds one already.
QByteArray withColourProfile(const QByteArray& jpeg, const QByteArray& profile)
{
    static const QByteArray identifier("ICC_PROFILE\0", 12);
    constexpr qsizetype ChunkSize = 65519;
    if (profile.isEmpty() || jpeg.contains(identifier) || profile.size() > 255 * ChunkSize)
    {
        return jpeg;
    }
    qsizetype at = 2;
    if (jpeg.size() >= 6 && uchar(jpeg.at(2)) == 0xFF && uchar(jpeg.at(3)) == 0xE0)
    {
        at = std::min(jpeg.size(), 4 + ((qsizetype(uchar(jpeg.at(4))) << 8) | uchar(jpeg.at(5))));
    }
    QByteArray segments;
    const int count = int((profile.size() + ChunkSize - 1) / ChunkSize);
    for (int i = 0; i < count; ++i)
    {
        const QByteArray chunk = profile.mid(i * ChunkSize, ChunkSize);
        const qsizetype length = 2 + identifier.size() + 2 + chunk.size();
        segments += char(0xFF);
        segments += char(0xE2);
        segments += char(length >> 8);
        segments += char(length & 0xFF);
        segments += identifier;
        segments += char(i + 1);
        segments += char(count);
        segments += chunk;
    }
    return jpeg.left(at) + segments + jpeg.mid(at);
}

// The combining mark of a spacing accent glyph, set above the letter or
// below it; U+0000 for other characters, or when the accent has no form
// for that side.
QChar combiningAccent(QChar accent, bool below)
{
    struct Accent
    {
        char16_t spacing;
        char16_t above;
        char16_t below;
    };
    static constexpr Accent accents[] = {
        { 0x00B4, 0x0301, 0x0317 }, { 0x02CA, 0x0301, 0x0317 }, { 0x0060, 0x0300, 0x0316 }, { 0x02CB, 0x0300, 0x0316 },
        { 0x02C6, 0x0302, 0x032D }, { 0x005E, 0x0302, 0x032D }, { 0x02DC, 0x0303, 0x0330 }, { 0x007E, 0x0303, 0x0330 },
        { 0x00A8, 0x0308, 0x0324 }, { 0x02DA, 0x030A, 0x0325 }, { 0x02C7, 0x030C, 0x032C }, { 0x02D8, 0x0306, 0x032E },
        { 0x00AF, 0x0304, 0x0331 }, { 0x02C9, 0x0304, 0x0331 }, { 0x02D9, 0x0307, 0x0323 }, { 0x02DD, 0x030B, 0x0000 },
        { 0x00B8, 0x0000, 0x0327 }, { 0x02DB, 0x0000, 0x0328 },
    };
    for (const Accent& entry : accents)
    {
        if (entry.spacing == accent.unicode())
        {
            // The cedilla and the ogonek hang below the letter by their shape.
            return QChar(entry.above == 0 ? entry.below : below ? entry.below : entry.above);
        }
    }
    return QChar();
}

// Fonts that build accented letters of a letter and a separate accent glyph
// placed over it (TeX's OT1 fonts do) give the two as neighbours in the
// line. An accent whose middle stands over the middle of a letter, on or
// near its baseline and no wider than about the letter, becomes part of the
// letter, precomposed where Unicode has the letter: the letter keeps its
// place and style. An accent that stands over no letter stays as it is.
void joinSpacingAccents(std::vector<OdtLayoutCharacter>& characters)
{
    auto isAccent = [](QChar c) { return !combiningAccent(c, false).isNull() || !combiningAccent(c, true).isNull(); };
    // The accents found for each letter, with their baselines.
    std::map<size_t, std::vector<std::pair<double, QChar>>> marks;
    std::vector<bool> joined(characters.size(), false);
    for (size_t a = 0; a < characters.size(); ++a)
    {
        const OdtLayoutCharacter& accent = characters[a];
        if (!isAccent(accent.character))
        {
            continue;
        }
        const double size = accent.fontSize > 0.1 ? accent.fontSize : 11.0;
        const double accentWidth = accent.right - accent.left;
        const double accentMiddle = 0.5 * (accent.left + accent.right);
        size_t best = characters.size();
        double bestDistance = 0.0;
        for (size_t l = a >= 3 ? a - 3 : 0; l < std::min(characters.size(), a + 4); ++l)
        {
            const OdtLayoutCharacter& letter = characters[l];
            const double letterWidth = letter.right - letter.left;
            if (l == a || !letter.character.isLetter() || isAccent(letter.character) || letterWidth <= 0.0 ||
                std::abs(letter.fontSize - accent.fontSize) > 0.2 * size || std::abs(letter.baseline - accent.baseline) > 0.8 * size ||
                accentWidth > std::max(1.5 * letterWidth, 0.6 * size))
            {
                continue;
            }
            const double distance = std::abs(0.5 * (letter.left + letter.right) - accentMiddle);
            if (distance <= std::max(0.3 * letterWidth, 0.05 * size) && (best == characters.size() || distance < bestDistance))
            {
                best = l;
                bestDistance = distance;
            }
        }
        if (best == characters.size())
        {
            continue;
        }
        // Lowered below the letter's baseline, an accent is set under it.
        const bool below = accent.baseline > characters[best].baseline + 0.1 * size || combiningAccent(accent.character, false).isNull();
        const QChar mark = combiningAccent(accent.character, below);
        if (mark.isNull())
        {
            continue;
        }
        marks[best].emplace_back(accent.baseline, mark);
        joined[a] = true;
    }
    if (marks.empty())
    {
        return;
    }
    std::vector<OdtLayoutCharacter> result;
    result.reserve(characters.size());
    for (size_t c = 0; c < characters.size(); ++c)
    {
        if (joined[c])
        {
            continue;
        }
        const auto found = marks.find(c);
        if (found == marks.end())
        {
            result.push_back(characters[c]);
            continue;
        }
        // The accent nearest the letter first; a dotless i or j that carries
        // an accent above is the plain letter.
        std::vector<std::pair<double, QChar>>& letterMarks = found->second;
        std::stable_sort(letterMarks.begin(), letterMarks.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
        QChar base = characters[c].character;
        const bool above = std::any_of(letterMarks.begin(), letterMarks.end(), [](const auto& m) { return m.second.unicode() < 0x0316; });
        if (above && base.unicode() == 0x0131)
        {
            base = QChar(u'i');
        }
        else if (above && base.unicode() == 0x0237)
        {
            base = QChar(u'j');
        }
        QString text(base);
        for (const auto& [baseline, mark] : letterMarks)
        {
            text += mark;
        }
        text = text.normalized(QString::NormalizationForm_C);
        // Where Unicode has no precomposed letter, the marks follow the
        // letter at its place.
        for (const QChar unit : text)
        {
            OdtLayoutCharacter record = characters[c];
            record.character = unit;
            result.push_back(record);
        }
    }
    characters = std::move(result);
}

// Whether b is the rest of line a, cut off by the text layout: the next line
// of the same block, of a similar size, on a's baseline and to its right.
bool continuesOnBaseline(const OdtLayoutLine& a, const OdtLayoutLine& b)
{
    if (a.block != b.block || a.rotated || b.rotated || a.characters.empty() || b.characters.empty())
    {
        return false;
    }
    const double sizeA = a.fontSize() > 0.1 ? a.fontSize() : 11.0;
    const double sizeB = b.fontSize() > 0.1 ? b.fontSize() : 11.0;
    return std::max(sizeA, sizeB) / std::min(sizeA, sizeB) <= 1.3 && std::abs(a.baseline() - b.baseline()) < 0.35 * std::min(sizeA, sizeB) &&
           b.characters.front().left >= a.right() - 0.5;
}

// A glyph whose text the font does not tell, such as a segment of a line or
// a circle of the fonts of LaTeX's pictures: the replacement character it
// would give tells a reader of the text nothing.
bool isUnknownGlyph(const pdf::PDFTextCharacterInfo& info)
{
    const QString text = info.text.isEmpty() ? QString(info.character) : info.text;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c == QChar(0xFFFD); });
}

// Whether c may stand as a footnote mark.
bool isMarkCharacter(QChar c)
{
    return c.isDigit() || c == QChar('*') || c == QChar(0x2020) || c == QChar(0x2021) || c == QChar(0x00A7) || c == QChar(0x00B6);
}

}   // namespace

int OdtExportContext::addImage(QByteArray data, bool jpeg)
{
    OdtImage image;
    image.path = QStringLiteral("Pictures/image%1.%2").arg(images.size() + 1).arg(jpeg ? QStringLiteral("jpg") : QStringLiteral("png"));
    image.mediaType = jpeg ? QStringLiteral("image/jpeg") : QStringLiteral("image/png");
    image.data = std::move(data);
    images.push_back(std::move(image));
    return int(images.size() - 1);
}

int OdtExportContext::styleIndex(const OdtCharacterStyle& style)
{
    const auto it = std::find(characterStyles.begin(), characterStyles.end(), style);
    if (it != characterStyles.end())
    {
        return int(it - characterStyles.begin());
    }
    characterStyles.push_back(style);
    return int(characterStyles.size() - 1);
}

OdtPageExtractor::OdtPageExtractor(const pdf::PDFPage* page, const pdf::PDFDocument* document, const pdf::PDFFontCache* fontCache,
                                   const pdf::PDFCMS* cms, const pdf::PDFOptionalContentActivity* optionalContentActivity,
                                   QTransform pagePointToDevicePointMatrix, const pdf::PDFMeshQualitySettings& meshQualitySettings,
                                   double pageHeight, OdtExportContext* context)
    : pdf::PDFPageContentProcessor(page, document, fontCache, cms, optionalContentActivity, pagePointToDevicePointMatrix, meshQualitySettings),
      m_pageHeight(pageHeight),
      m_context(context)
{
}

std::optional<OdtLayoutPage> OdtPageExtractor::extractPage(const pdf::PDFDocument& document, pdf::PDFInteger pageIndex,
                                                           const pdf::PDFFontCache* fontCache, const pdf::PDFCMS* cms,
                                                           const pdf::PDFOptionalContentActivity* optionalContentActivity,
                                                           const pdf::PDFMeshQualitySettings& meshQualitySettings, OdtExportContext& context)
{
    const pdf::PDFCatalog* catalog = document.getCatalog();
    if (pageIndex < 0 || size_t(pageIndex) >= catalog->getPageCount())
    {
        return std::nullopt;
    }
    const pdf::PDFPage* page = catalog->getPage(size_t(pageIndex));
    if (!page)
    {
        return std::nullopt;
    }

    // The crop box onto a rectangle of its own size, y turned upwards: an
    // unscaled device space in points from the crop box's lower left corner.
    const QRectF crop = page->getRotatedCropBox();
    const QRectF box = pdf::PDFPage::getRotatedBox(page->getCropBox(), page->getPageRotation());
    QTransform matrix = pdf::PDFRenderer::createMediaBoxToDevicePointMatrix(box, QRectF(0, 0, crop.width(), crop.height()), page->getPageRotation());
    matrix = matrix * QTransform(1, 0, 0, -1, 0, crop.height());

    OdtPageExtractor extractor(page, &document, fontCache, cms, optionalContentActivity, matrix, meshQualitySettings, crop.height(), &context);
    extractor.processContents();
    extractor.m_textLayout.perform();

    OdtLayoutPage result;
    result.width = crop.width();
    result.height = crop.height();
    result.pageNumber = int(pageIndex + 1);
    result.lines = extractor.buildLines();
    result.images = std::move(extractor.m_imagePlacements);
    return result;
}

std::vector<OdtLayoutLine> OdtPageExtractor::buildLines() const
{
    std::vector<OdtLayoutLine> lines;
    const pdf::PDFTextBlocks& blocks = m_textLayout.getTextBlocks();
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        const pdf::PDFTextBlock& block = blocks[b];
        const double angle = block.getAngle();
        const bool rotated = angle > 2.0 && angle < 358.0;
        pdf::PDFTextBlock turned = block;
        if (rotated)
        {
            // The layout measures angles counter-clockwise in this y-up space;
            // turning by the opposite angle brings the lines back to the horizontal.
            turned.applyTransform(QTransform().rotate(-angle, Qt::ZAxis));
        }
        for (size_t l = 0; l < block.getLines().size(); ++l)
        {
            const pdf::TextCharacters& characters = block.getLines()[l].getCharacters();
            const pdf::TextCharacters& turnedCharacters = turned.getLines()[l].getCharacters();
            if (characters.empty())
            {
                continue;
            }
            OdtLayoutLine line;
            line.block = int(b);
            line.rotated = rotated;
            int runningStyle = 0;
            for (size_t c = 0; c < characters.size(); ++c)
            {
                const pdf::PDFTextCharacter& character = characters[c];
                const auto [cx, cy] = gridCell(character.position);
                bool found = false;
                for (int dx : { 0, -1, 1 })
                {
                    for (int dy : { 0, -1, 1 })
                    {
                        const auto it = m_positionGrid.find(gridKey(qint32(qint64(cx) + dx), qint32(qint64(cy) + dy)));
                        if (it == m_positionGrid.end())
                        {
                            continue;
                        }
                        for (const auto& [gridCharacter, style] : it->second)
                        {
                            if (gridCharacter == character.character)
                            {
                                runningStyle = style;
                                found = true;
                                break;
                            }
                        }
                        if (found)
                        {
                            break;
                        }
                    }
                    if (found)
                    {
                        break;
                    }
                }
                const pdf::PDFTextCharacter& turnedCharacter = turnedCharacters[c];
                OdtLayoutCharacter record;
                record.character = character.character;
                record.left = turnedCharacter.position.x();
                record.right = record.left + turnedCharacter.advance;
                record.baseline = m_pageHeight - turnedCharacter.position.y();
                record.fontSize = turnedCharacter.fontSize;
                record.styleIndex = runningStyle;
                line.characters.push_back(record);
            }
            std::stable_sort(line.characters.begin(), line.characters.end(),
                             [](const OdtLayoutCharacter& a, const OdtLayoutCharacter& b) { return a.left < b.left; });
            joinSpacingAccents(line.characters);
            // The layout may cut a line of its block at a wide gap, such as
            // the one before the page number of an entry of a table of
            // contents: the part on the same baseline to the right belongs
            // to the same line.
            if (!lines.empty() && continuesOnBaseline(lines.back(), line))
            {
                OdtLayoutLine& previous = lines.back();
                previous.characters.insert(previous.characters.end(), line.characters.begin(), line.characters.end());
                continue;
            }
            lines.push_back(std::move(line));
        }
    }
    OdtLayoutBuilder::joinLinesCutAtMarks(lines);
    for (OdtLayoutLine& line : lines)
    {
        markRaisedRuns(line);
    }
    return lines;
}

void OdtPageExtractor::markRaisedRuns(OdtLayoutLine& line) const
{
    if (line.rotated || line.characters.size() < 2)
    {
        return;
    }
    const double size = line.fontSize() > 0.1 ? line.fontSize() : 11.0;
    const double baseline = line.baseline();
    // A footnote mark: up to three digits or reference signs, smaller than
    // the line's text and set clearly above its baseline.
    auto raised = [&](const OdtLayoutCharacter& character)
    {
        return isMarkCharacter(character.character) && character.fontSize > 0.1 && character.fontSize <= 0.8 * size &&
               character.baseline <= baseline - 0.25 * size;
    };
    for (size_t c = 0; c < line.characters.size();)
    {
        size_t end = c;
        while (end < line.characters.size() && raised(line.characters[end]))
        {
            ++end;
        }
        if (end == c)
        {
            ++c;
            continue;
        }
        if (end - c <= 3)
        {
            for (size_t k = c; k < end; ++k)
            {
                OdtLayoutCharacter& character = line.characters[k];
                if (character.styleIndex >= 0 && size_t(character.styleIndex) < m_context->characterStyles.size())
                {
                    OdtCharacterStyle style = m_context->characterStyles[size_t(character.styleIndex)];
                    style.raised = true;
                    character.styleIndex = m_context->styleIndex(style);
                }
            }
        }
        c = end;
    }
}

bool OdtPageExtractor::isContentKindSuppressed(ContentKind kind) const
{
    switch (kind)
    {
        case ContentKind::Shapes:
        case ContentKind::Text:
        case ContentKind::Shading:
            return true;
        default:
            return false;
    }
}

QRectF OdtPageExtractor::imageBoundingBox() const
{
    const QTransform matrix = getGraphicState()->getCurrentTransformationMatrix() * getPagePointToDevicePointMatrix();
    return matrix.mapRect(QRectF(0, 0, 1, 1));
}

OdtPlacedImage OdtPageExtractor::placement(int imageIndex) const
{
    const QRectF box = imageBoundingBox();
    OdtPlacedImage placed;
    placed.imageIndex = imageIndex;
    placed.x = box.x();
    placed.y = m_pageHeight - (box.y() + box.height());
    placed.width = box.width();
    placed.height = box.height();
    return placed;
}

bool OdtPageExtractor::performOriginalImagePainting(const pdf::PDFObject* imageStream, pdf::PDFObjectReference reference)
{
    const QRectF box = imageBoundingBox();
    const pdf::PDFStream* stream = imageStream ? imageStream->getStream() : nullptr;
    const pdf::PDFDictionary* dictionary = stream ? stream->getDictionary() : nullptr;
    // A stencil mask paints the fill colour; one that fills its whole box is
    // a coloured rectangle (a background behind text), whatever its size.
    const pdf::PDFObject& imageMask = dictionary ? getDocument()->getObject(dictionary->get("ImageMask")) : pdf::PDFObject();
    m_pendingImageMayBeMask = !dictionary || (imageMask.isBool() && imageMask.getBool());
    if (isContentSuppressed() || box.width() <= 0.5 || box.height() <= 0.5)
    {
        return true;
    }
    if (!m_pendingImageMayBeMask && (box.width() < 12.0 || box.height() < 12.0))
    {
        return true;
    }
    if (reference.objectNumber > 0)
    {
        const auto it = m_context->imageIndexByReference.find(reference);
        if (it != m_context->imageIndexByReference.end())
        {
            m_imagePlacements.push_back(placement(it->second));
            return true;
        }
    }

    if (dictionary && !dictionary->hasKey("SMask") && !dictionary->hasKey("Mask") && !dictionary->hasKey("Decode"))
    {
        const pdf::PDFDocument* document = getDocument();
        auto isName = [](const pdf::PDFObject& object, const char* name)
        { return object.isName() && object.getStringObject().getString() == QByteArray(name); };

        const pdf::PDFObject& filter = document->getObject(dictionary->get("Filter"));
        bool jpeg = isName(filter, "DCTDecode");
        if (!jpeg && filter.isArray() && filter.getArray()->getCount() == 1)
        {
            jpeg = isName(document->getObject(filter.getArray()->getItem(0)), "DCTDecode");
        }
        const pdf::PDFObject& colorSpace = document->getObject(dictionary->get("ColorSpace"));
        bool deviceColour = isName(colorSpace, "DeviceRGB") || isName(colorSpace, "DeviceGray");
        // A profile of one or three components: the JPEG shows as it is, with
        // the profile put into it.
        QByteArray profile;
        if (jpeg && colorSpace.isArray() && colorSpace.getArray()->getCount() == 2 &&
            isName(document->getObject(colorSpace.getArray()->getItem(0)), "ICCBased"))
        {
            const pdf::PDFObject& iccObject = document->getObject(colorSpace.getArray()->getItem(1));
            if (iccObject.isStream())
            {
                const pdf::PDFObject& components = document->getObject(iccObject.getStream()->getDictionary()->get("N"));
                if (components.isInt() && (components.getInteger() == 1 || components.getInteger() == 3))
                {
                    deviceColour = true;
                    profile = document->getDecodedStream(iccObject.getStream());
                }
            }
        }
        const QByteArray* data = stream->getContent();
        if (jpeg && deviceColour && data->size() >= 2 && uchar(data->at(0)) == 0xFF && uchar(data->at(1)) == 0xD8)
        {
            const int index = m_context->addImage(withColourProfile(*data, profile), true);
            if (reference.objectNumber > 0)
            {
                m_context->imageIndexByReference[reference] = index;
            }
            m_imagePlacements.push_back(placement(index));
            return true;
        }
    }
    m_pendingImageReference = reference;
    return false;
}

void OdtPageExtractor::performImagePainting(const QImage& image)
{
    const pdf::PDFObjectReference reference = m_pendingImageReference;
    m_pendingImageReference = pdf::PDFObjectReference();
    const bool mayBeMask = m_pendingImageMayBeMask;
    m_pendingImageMayBeMask = false;
    const QRectF box = imageBoundingBox();
    if (image.isNull() || isContentSuppressed())
    {
        return;
    }
    QImage stored = image.convertToFormat(QImage::Format_ARGB32);
    // The engine gives a stencil mask as white where it paints and clear
    // elsewhere; an inline image that is only white and clear is taken for one too.
    bool mask = mayBeMask;
    bool opaque = true;
    for (int y = 0; y < stored.height() && (mask || opaque); ++y)
    {
        const QRgb* row = reinterpret_cast<const QRgb*>(stored.constScanLine(y));
        for (int x = 0; x < stored.width(); ++x)
        {
            mask = mask && (qAlpha(row[x]) == 0 || (row[x] & 0xFFFFFF) == 0xFFFFFF);
            opaque = opaque && qAlpha(row[x]) == 255;
        }
    }
    if (mask)
    {
        const QColor fill = getGraphicState()->getFillColor();
        if (opaque)
        {
            OdtPlacedImage placed = placement(-1);
            placed.fillColor = QColor(fill.red(), fill.green(), fill.blue());
            m_imagePlacements.push_back(placed);
            return;
        }
        for (int y = 0; y < stored.height(); ++y)
        {
            QRgb* row = reinterpret_cast<QRgb*>(stored.scanLine(y));
            for (int x = 0; x < stored.width(); ++x)
            {
                row[x] = qRgba(fill.red(), fill.green(), fill.blue(), qAlpha(row[x]) * fill.alpha() / 255);
            }
        }
    }
    if (box.width() < 12.0 || box.height() < 12.0)
    {
        return;
    }
    if (stored.width() > 5000 || stored.height() > 5000)
    {
        stored = stored.scaled(5000, 5000, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!stored.save(&buffer, "PNG"))
    {
        return;
    }
    const int index = m_context->addImage(std::move(png), false);
    // A mask takes the colour it is painted with, which may differ where it is used again.
    if (reference.objectNumber > 0 && !mask)
    {
        m_context->imageIndexByReference[reference] = index;
    }
    m_imagePlacements.push_back(placement(index));
}

void OdtPageExtractor::performOutputCharacter(const pdf::PDFTextCharacterInfo& original)
{
    pdf::PDFTextCharacterInfo info = original;
    if (info.text.isEmpty() && info.character.unicode() >= 0xFB00 && info.character.unicode() <= 0xFB06)
    {
        info.text = info.character.decomposition();
    }
    // A mirrored glyph, such as the reversed E of the XeTeX logo, is read
    // as the letter it shows, from its left end: its baseline running
    // leftwards would give it a turned line of its own.
    if (!info.isVerticalWriting && info.matrix.determinant() < 0.0)
    {
        info.matrix = (info.matrix.m11() < 0.0 ? QTransform(-1.0, 0.0, 0.0, 1.0, info.advance, 0.0) : QTransform(1.0, 0.0, 0.0, -1.0, 0.0, 0.0)) * info.matrix;
    }
    if (isContentSuppressed())
    {
        return;
    }
    if (info.character.isSpace() && info.text.isEmpty())
    {
        return;
    }
    if (isUnknownGlyph(info))
    {
        return;
    }
    // Text drawn wholly off the page is not shown; beamer hides the items
    // of a slide that are yet to come so.
    const QRectF glyphBox = info.matrix.mapRect(QRectF(0.0, -0.2, std::max(info.advance, 0.01), 1.0));
    if (!glyphBox.intersects(QRectF(0.0, 0.0, getPage()->getRotatedCropBox().width(), m_pageHeight)))
    {
        return;
    }

    const pdf::PDFPageContentProcessorState* state = getGraphicState();
    const int mode = state->getTextRenderingMode() & ~0x04;
    FontStyle fontStyle;
    if (const pdf::PDFFont* font = state->getTextFont())
    {
        auto it = m_fontStyles.find(font);
        if (it == m_fontStyles.end())
        {
            it = m_fontStyles.emplace(font, deriveFontStyle(font)).first;
        }
        fontStyle = it->second;
    }

    OdtCharacterStyle style;
    style.fontFamily = fontStyle.family;
    style.bold = fontStyle.bold || mode == 2;
    style.italic = fontStyle.italic;
    if (mode != 3)
    {
        style.color = mode == 1 ? state->getStrokeColor() : state->getFillColor();
        // Near-black text is written in the automatic colour.
        if (style.color.isValid() && style.color.red() <= 39 && style.color.green() <= 39 && style.color.blue() <= 39)
        {
            style.color = QColor();
        }
    }
    const int styleIndex = m_context->styleIndex(style);

    const qsizetype n = info.text.size();
    if (n < 2)
    {
        const auto [cx, cy] = gridCell(info.matrix.map(QPointF(0, 0)));
        m_positionGrid[gridKey(cx, cy)].emplace_back(info.character, styleIndex);
        m_textLayout.addCharacter(info);
        return;
    }
    // The letters of a ligature each take their share of its advance, in the
    // grid and in the layout alike: given one position they would look like a
    // glyph printed twice, and the second f of "ff" would be lost.
    const double step = info.advance / double(n);
    for (qsizetype k = 0; k < n; ++k)
    {
        const QPointF offset = info.isVerticalWriting ? QPointF(0, double(k) * step) : QPointF(double(k) * step, 0);
        const auto [cx, cy] = gridCell(info.matrix.map(offset));
        m_positionGrid[gridKey(cx, cy)].emplace_back(info.text[k], styleIndex);
        pdf::PDFTextCharacterInfo part;
        part.character = info.text[k];
        part.text = QString(info.text[k]);
        part.isVerticalWriting = info.isVerticalWriting;
        part.advance = step;
        part.matrix = QTransform::fromTranslate(offset.x(), offset.y()) * info.matrix;
        m_textLayout.addCharacter(part);
    }
}

OdtPageExtractor::FontStyle OdtPageExtractor::deriveFontStyle(const pdf::PDFFont* font) const
{
    const pdf::FontDescriptor* descriptor = font->getFontDescriptor();
    QByteArray name = descriptor->fontName;
    if (name.isEmpty())
    {
        if (const auto* simpleFont = dynamic_cast<const pdf::PDFSimpleFont*>(font))
        {
            if (const char* standardName = standardFontName(simpleFont->getStandardFontType()))
            {
                name = standardName;
            }
        }
    }

    FontStyle style;
    PdfToOdtConverter::parseFontName(name, &style.family, &style.bold, &style.italic);
    if (const QByteArray* data = descriptor->getEmbeddedFontData())
    {
        PdfToOdtConverter::getEmbeddedFontStyle(*data, &style.bold, &style.italic);
    }
    if (descriptor->fontWeight >= 600 || (descriptor->flags & pdf::FontDescriptor::ForceBold))
    {
        style.bold = true;
    }
    if ((descriptor->flags & pdf::FontDescriptor::Italic) || std::abs(descriptor->italicAngle) > 1.0)
    {
        style.italic = true;
    }
    if (!descriptor->fontFamily.isEmpty())
    {
        style.family = QString::fromLatin1(descriptor->fontFamily);
    }
    const QByteArray* program = descriptor->getEmbeddedFontData();
    const bool fixedPitch = (descriptor->flags & pdf::FontDescriptor::FixedPitch) || (program != nullptr && PdfToOdtConverter::isFixedPitchProgram(*program));
    style.family = PdfToOdtConverter::getSubstituteFamily(style.family, name, descriptor->flags & pdf::FontDescriptor::Serif, fixedPitch,
                                                          m_context->installedFamilies);
    return style;
}

}   // namespace pdfplugin
