// SPDX-License-Identifier: AGPL-3.0-or-later
// Reads one PDF page into the positioned characters and pictures of the ODT export.
#include "odtpageextractor.h"
#include "odtnumbers.h"
#include "pdftoodtconverter.h"

#include "pdfdataloader.h"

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

namespace
{

// Whether a character is a letter of a right to left script.
bool isRightToLeft(QChar c)
{
    return c.direction() == QChar::DirR || c.direction() == QChar::DirAL;
}

// Whether b is the rest of line a in right to left text, which the content
// draws from right to left: the text layout cuts such a line where a glyph
// lies further to the left than it expects, as a wide final letter or a
// number or Latin word set inside the line does. b is the next line of the
// same block, of a similar size, on a's baseline and to its left, and one
// of the two holds right to left letters. Its end may reach a little into
// a's first letter: a letter after reh or waw is often kerned under it.
bool continuesLeftwards(const OdtLayoutLine& a, const OdtLayoutLine& b)
{
    if (a.block != b.block || a.rotated || b.rotated || a.characters.empty() || b.characters.empty())
    {
        return false;
    }
    auto holdsRightToLeft = [](const OdtLayoutLine& line)
    { return std::any_of(line.characters.begin(), line.characters.end(), [](const OdtLayoutCharacter& c) { return isRightToLeft(c.character); }); };
    const double sizeA = a.fontSize() > 0.1 ? a.fontSize() : 11.0;
    const double sizeB = b.fontSize() > 0.1 ? b.fontSize() : 11.0;
    return std::max(sizeA, sizeB) / std::min(sizeA, sizeB) <= 1.3 && std::abs(a.baseline() - b.baseline()) < 0.35 * std::min(sizeA, sizeB) &&
           b.right() <= a.characters.front().left + std::max(0.5, 0.1 * std::min(sizeA, sizeB)) && (holdsRightToLeft(a) || holdsRightToLeft(b));
}

// Sets the direction of the lines of each block that holds right to left
// letters: that of most of the block's letters, so that a line of a right
// to left paragraph that begins or ends with a Latin word, or a line of a
// Latin paragraph that quotes a few right to left words, reads as its
// paragraph does.
void setBlockDirections(std::vector<OdtLayoutLine>& lines)
{
    std::map<int, std::pair<int, int>> letters;   // block: right to left, left to right
    for (const OdtLayoutLine& line : lines)
    {
        for (const OdtLayoutCharacter& c : line.characters)
        {
            if (isRightToLeft(c.character))
            {
                ++letters[line.block].first;
            }
            else if (c.character.direction() == QChar::DirL)
            {
                ++letters[line.block].second;
            }
        }
    }
    for (OdtLayoutLine& line : lines)
    {
        const auto [right, left] = letters[line.block];
        if (right > 0 && !line.rotated)
        {
            line.direction = right > left ? 1 : 0;
        }
    }
}

// Puts each vowel sign or other nonspacing mark of right to left text,
// given in content order, onto the letter it stands over. Its origin tells
// little: set by the font's anchors, it often lies over the neighbouring
// letter. In content order the mark follows its letter when the text is
// drawn from the right and comes just before it when the glyphs are drawn
// from the left, so its letter is whichever of its two neighbours in the
// content (spaces and other marks passed over) stands further right. The
// mark then spans that letter, just after its left end, and is read with it.
void placeRightToLeftMarks(std::vector<OdtLayoutCharacter>& characters)
{
    auto isMark = [](QChar c) { return c.category() == QChar::Mark_NonSpacing; };
    auto neighbour = [&](size_t from, int step) -> const OdtLayoutCharacter*
    {
        for (qsizetype i = qsizetype(from) + step; i >= 0 && i < qsizetype(characters.size()); i += step)
        {
            const QChar c = characters[size_t(i)].character;
            if (!isMark(c) && !c.isSpace())
            {
                return &characters[size_t(i)];
            }
        }
        return nullptr;
    };
    for (size_t m = 0; m < characters.size(); ++m)
    {
        OdtLayoutCharacter& mark = characters[m];
        if (!isMark(mark.character))
        {
            continue;
        }
        const OdtLayoutCharacter* before = neighbour(m, -1);
        const OdtLayoutCharacter* after = neighbour(m, 1);
        const OdtLayoutCharacter* letter = before && after ? (after->left > before->left ? after : before) : (before ? before : after);
        const double size = mark.fontSize > 0.1 ? mark.fontSize : 11.0;
        if (!letter || !isRightToLeft(letter->character) || letter->right <= letter->left ||
            std::max(letter->left - mark.left, mark.left - letter->right) > size)
        {
            continue;
        }
        const double width = letter->right - letter->left;
        mark.left = letter->left + std::min(0.01, 0.1 * width);
        mark.right = letter->right;
    }
}

}   // namespace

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
                bool shapedApart = false;
                for (int dx : { 0, -1, 1 })
                {
                    for (int dy : { 0, -1, 1 })
                    {
                        const auto it = m_positionGrid.find(gridKey(qint32(qint64(cx) + dx), qint32(qint64(cy) + dy)));
                        if (it == m_positionGrid.end())
                        {
                            continue;
                        }
                        for (const GridGlyph& glyph : it->second)
                        {
                            if (glyph.character == character.character)
                            {
                                runningStyle = glyph.style;
                                shapedApart = glyph.shapedApart;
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
                record.shapedApart = shapedApart;
                line.characters.push_back(record);
            }
            placeRightToLeftMarks(line.characters);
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
            if (!lines.empty() && continuesLeftwards(lines.back(), line))
            {
                OdtLayoutLine& previous = lines.back();
                previous.characters.insert(previous.characters.begin(), line.characters.begin(), line.characters.end());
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
    setBlockDirections(lines);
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

namespace
{

// How many ems one text space unit of a Type 3 font is, over its usual 1.
// Bitmap fonts that some converters make of TeX's pixel fonts map one glyph
// unit to one text space unit and set the font at the size of one pixel
// (0.12 at 600 dpi): their letters are tens of text space units wide, and
// taken at that size any small kern would part a word and every line would
// look a tenth of a point high. A text font's letters are about half an em
// wide in the middle of their widths, so such a font's em is twice its median
// advance. Fonts whose median advance is an ordinary fraction of an em keep 1.
double type3EmScale(const pdf::PDFDocument* document, const pdf::PDFFont* font)
{
    const auto* simpleFont = dynamic_cast<const pdf::PDFSimpleFont*>(font);
    if (!simpleFont || font->getFontType() != pdf::FontType::Type3 || !document || !font->getReference().isValid())
    {
        return 1.0;
    }
    const pdf::PDFDictionary* dictionary = document->getDictionaryFromObject(document->getObjectByReference(font->getReference()));
    const std::vector<pdf::PDFReal> matrix =
        pdf::PDFDocumentDataLoaderDecorator(document).readNumberArrayFromDictionary(dictionary, "FontMatrix");
    if (matrix.size() != 6)
    {
        return 1.0;
    }
    std::vector<double> advances;
    for (const double width : simpleFont->getWidths())
    {
        if (width > 0.0)
        {
            advances.push_back(width * std::abs(matrix[0]));
        }
    }
    if (advances.empty())
    {
        return 1.0;
    }
    std::nth_element(advances.begin(), advances.begin() + advances.size() / 2, advances.end());
    const double median = advances[advances.size() / 2];
    return median > 2.5 ? 2.0 * median : 1.0;
}

// The standard character for one that glyph lists put in a private use
// area: the pieces of tall brackets and braces and the extenders of arrows
// (Unicode has them as characters of their own), the old-style figures,
// which are digits, and the dotless j; U+0000 for any other. A private
// character shows as an empty box in a font that does not know it, that is
// in almost any font a reader of the document has.
QChar standardFormOfPrivateUse(QChar c)
{
    static constexpr std::pair<char16_t, char16_t> forms[] = {
        { 0xF6BE, 0x0237 }, { 0xF8E6, 0x23D0 }, { 0xF8E7, 0x23AF }, { 0xF8E8, 0x00AE }, { 0xF8E9, 0x00A9 }, { 0xF8EA, 0x2122 },
        { 0xF8EB, 0x239B }, { 0xF8EC, 0x239C }, { 0xF8ED, 0x239D }, { 0xF8EE, 0x23A1 }, { 0xF8EF, 0x23A2 }, { 0xF8F0, 0x23A3 },
        { 0xF8F1, 0x23A7 }, { 0xF8F2, 0x23A8 }, { 0xF8F3, 0x23A9 }, { 0xF8F4, 0x23AA }, { 0xF8F5, 0x23AE }, { 0xF8F6, 0x239E },
        { 0xF8F7, 0x239F }, { 0xF8F8, 0x23A0 }, { 0xF8F9, 0x23A4 }, { 0xF8FA, 0x23A5 }, { 0xF8FB, 0x23A6 }, { 0xF8FC, 0x23AB },
        { 0xF8FD, 0x23AC }, { 0xF8FE, 0x23AD },
    };
    const char16_t u = c.unicode();
    if (u >= 0xF730 && u <= 0xF739)
    {
        return QChar(char16_t(u'0' + (u - 0xF730)));
    }
    for (const auto& [privateUse, standard] : forms)
    {
        if (privateUse == u)
        {
            return QChar(standard);
        }
    }
    return QChar();
}

// The letters of a text in Arabic presentation forms (U+FB50 to U+FDFF and
// U+FE70 to U+FEFF): the joining shapes and ligatures that some fonts map
// their glyphs to, which Writer would show as the fixed shapes they are and
// which no search finds, as the letters a reader types (lam and alef for
// their ligature). Other text stays as it is.
QString foldedPresentationForms(const QString& text)
{
    QString result;
    bool changed = false;
    for (QChar c : text)
    {
        const char16_t u = c.unicode();
        if ((u >= 0xFB50 && u <= 0xFDFF) || (u >= 0xFE70 && u <= 0xFEFF))
        {
            QString letters = QString(c).normalized(QString::NormalizationForm_KC);
            // The isolated forms of the vowel signs carry a space before the sign.
            letters.remove(QChar(' '));
            if (!letters.isEmpty() && letters != QString(c))
            {
                result += letters;
                changed = true;
                continue;
            }
        }
        result += c;
    }
    return changed ? result : text;
}

// Whether a glyph mapped to one Arabic presentation form shows a letter
// that joins on both sides in its final or isolated shape: the letter read
// after it, if one follows without a space, is parted from it by a zero
// width non-joiner, as in the Persian compounds. `folded` holds the
// letters of the form, the last of them read last.
bool isShapedApart(const QString& shown, const QString& folded)
{
    if (shown.size() != 1 || folded.isEmpty() || folded == shown)
    {
        return false;
    }
    const QChar::Decomposition tag = shown.front().decompositionTag();
    return (tag == QChar::Final || tag == QChar::Isolated) && folded.back().joiningType() == QChar::Joining_Dual;
}

}   // namespace

void OdtPageExtractor::performOutputCharacter(const pdf::PDFTextCharacterInfo& original)
{
    pdf::PDFTextCharacterInfo info = original;
    if (info.text.isEmpty() && !standardFormOfPrivateUse(info.character).isNull())
    {
        info.character = standardFormOfPrivateUse(info.character);
    }
    // The em of a bitmap font set at the size of its pixel.
    if (const pdf::PDFFont* font = getGraphicState()->getTextFont())
    {
        auto scale = m_emScales.find(font);
        if (scale == m_emScales.end())
        {
            scale = m_emScales.emplace(font, type3EmScale(getDocument(), font)).first;
        }
        if (scale->second != 1.0)
        {
            info.matrix = QTransform::fromScale(scale->second, scale->second) * info.matrix;
            info.advance /= scale->second;
            info.glyphPath = QTransform::fromScale(1.0 / scale->second, 1.0 / scale->second).map(info.glyphPath);
        }
    }
    if (info.text.isEmpty() && info.character.unicode() >= 0xFB00 && info.character.unicode() <= 0xFB06)
    {
        info.text = info.character.decomposition();
    }
    const QString shown = info.text.isEmpty() ? QString(info.character) : info.text;
    const QString folded = foldedPresentationForms(shown);
    const bool apart = isShapedApart(shown, folded);
    if (!folded.isEmpty() && folded != shown)
    {
        info.text = folded;
        info.character = folded.front();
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
        m_positionGrid[gridKey(cx, cy)].push_back({ info.character, styleIndex, apart });
        m_textLayout.addCharacter(info);
        return;
    }
    // The letters of a ligature each take their share of its advance, in the
    // grid and in the layout alike: given one position they would look like a
    // glyph printed twice, and the second f of "ff" would be lost.
    const double step = info.advance / double(n);
    // The letters of a right to left ligature follow each other from its
    // right end; the parts go from left to right all the same, as the text
    // layout reads glyphs that follow each other closely.
    const bool rightToLeft = !info.isVerticalWriting && (info.text.front().direction() == QChar::DirR || info.text.front().direction() == QChar::DirAL);
    for (qsizetype j = 0; j < n; ++j)
    {
        const qsizetype k = rightToLeft ? n - 1 - j : j;
        const double along = double(j) * step;
        const QPointF offset = info.isVerticalWriting ? QPointF(0, along) : QPointF(along, 0);
        const auto [cx, cy] = gridCell(info.matrix.map(offset));
        m_positionGrid[gridKey(cx, cy)].push_back({ info.text[k], styleIndex, apart && k == n - 1 });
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
    const QByteArray* program = descriptor->getEmbeddedFontData();
    if (program != nullptr)
    {
        PdfToOdtConverter::getEmbeddedFontStyle(*program, &style.bold, &style.italic);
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
    const bool fixedPitch = (descriptor->flags & pdf::FontDescriptor::FixedPitch) || (program != nullptr && PdfToOdtConverter::isFixedPitchProgram(*program));
    style.family = PdfToOdtConverter::getSubstituteFamily(style.family, name, descriptor->flags & pdf::FontDescriptor::Serif, fixedPitch,
                                                          m_context->installedFamilies);
    return style;
}

}   // namespace pdfplugin
