// SPDX-License-Identifier: AGPL-3.0-or-later
// Text of pages as laid out.
#include "pdftextlayout.h"

#include "pdfcms.h"
#include "pdfexecutionpolicy.h"
#include "pdfoptionalcontent.h"
#include "pdfprogress.h"
#include "private/pdfmupdfrender_p.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFutureWatcher>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace pdf
{

namespace
{

double normalizeAngle(double degrees)
{
    double angle = std::fmod(degrees, 360.0);
    if (angle < 0)
    {
        angle += 360.0;
    }
    // Rounding noise of an upright line must not read as 359.99 degrees.
    if (angle > 359.95)
    {
        angle = 0.0;
    }
    return angle;
}

QPolygonF boundingQuad(const std::vector<QPointF>& points, double angle)
{
    // Quad along the direction: rotate into the line's frame, take the box, rotate back.
    if (points.empty())
    {
        return QPolygonF();
    }
    QTransform toFrame;
    toFrame.rotate(-angle);
    const QTransform fromFrame = toFrame.inverted();
    double minX = std::numeric_limits<double>::max();
    double minY = minX;
    double maxX = -minX;
    double maxY = -minX;
    for (const QPointF& point : points)
    {
        const QPointF p = toFrame.map(point);
        minX = std::min(minX, p.x());
        minY = std::min(minY, p.y());
        maxX = std::max(maxX, p.x());
        maxY = std::max(maxY, p.y());
    }
    QPolygonF quad;
    quad << fromFrame.map(QPointF(minX, minY)) << fromFrame.map(QPointF(maxX, minY)) << fromFrame.map(QPointF(maxX, maxY))
         << fromFrame.map(QPointF(minX, maxY));
    return quad;
}

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QChar('_');
}

}   // namespace

void PDFTextCharacter::applyTransform(const QTransform& matrix)
{
    position = matrix.map(position);
    boundingBox = matrix.map(boundingBox);
    const QLineF baseline = matrix.map(QLineF(QPointF(0, 0), QPointF(std::cos(qDegreesToRadians(angle)), std::sin(qDegreesToRadians(angle)))));
    angle = normalizeAngle(qRadiansToDegrees(std::atan2(baseline.dy(), baseline.dx())));
    const double scale = std::sqrt(std::abs(matrix.determinant()));
    fontSize *= scale;
    advance *= scale;
}

// ---------------------------------------------------------------------------

PDFTextLine::PDFTextLine(TextCharacters characters, double angle) : m_characters(std::move(characters)), m_angle(normalizeAngle(angle))
{
    updateBoundingBox();
}

void PDFTextLine::updateBoundingBox()
{
    std::vector<QPointF> points;
    points.reserve(m_characters.size() * 4);
    for (const PDFTextCharacter& character : m_characters)
    {
        points.insert(points.end(), character.boundingBox.cbegin(), character.boundingBox.cend());
    }
    m_boundingBox = boundingQuad(points, m_angle);
}

QString PDFTextLine::getText() const
{
    QString text;
    text.reserve(qsizetype(m_characters.size()));
    for (const PDFTextCharacter& character : m_characters)
    {
        text.append(character.character);
    }
    return text;
}

void PDFTextLine::applyTransform(const QTransform& matrix)
{
    for (PDFTextCharacter& character : m_characters)
    {
        character.applyTransform(matrix);
    }
    if (!m_characters.empty())
    {
        m_angle = m_characters.front().angle;
    }
    updateBoundingBox();
}

PDFTextBlock::PDFTextBlock(PDFTextLines lines) : m_lines(std::move(lines))
{
    m_angle = m_lines.empty() ? 0.0 : m_lines.front().getAngle();
    updateBoundingBox();
}

void PDFTextBlock::updateBoundingBox()
{
    std::vector<QPointF> points;
    for (const PDFTextLine& line : m_lines)
    {
        points.insert(points.end(), line.getBoundingBox().cbegin(), line.getBoundingBox().cend());
    }
    m_boundingBox = boundingQuad(points, m_angle);
}

void PDFTextBlock::applyTransform(const QTransform& matrix)
{
    for (PDFTextLine& line : m_lines)
    {
        line.applyTransform(matrix);
    }
    m_angle = m_lines.empty() ? 0.0 : m_lines.front().getAngle();
    updateBoundingBox();
}

// ---------------------------------------------------------------------------

bool PDFFindResult::operator<(const PDFFindResult& other) const
{
    if (textSelectionItems.empty() || other.textSelectionItems.empty())
    {
        return textSelectionItems.size() < other.textSelectionItems.size();
    }
    return textSelectionItems.front().first < other.textSelectionItems.front().first;
}

PDFTextFlow::PDFTextFlow(QString text, std::vector<PDFCharacterPointer> characterPointers)
    : m_text(std::move(text)), m_characterPointers(std::move(characterPointers))
{
}

PDFTextSelectionItems PDFTextFlow::getTextSelectionItems(qsizetype start, qsizetype length) const
{
    PDFTextSelectionItems items;
    const qsizetype end = std::min<qsizetype>(start + length, qsizetype(m_characterPointers.size()));
    for (qsizetype i = std::max<qsizetype>(start, 0); i < end; ++i)
    {
        const PDFCharacterPointer& pointer = m_characterPointers[size_t(i)];
        if (!pointer.isValid())
        {
            continue;
        }
        if (!items.empty() && items.back().second.hasSameLine(pointer) && items.back().second < pointer)
        {
            items.back().second = pointer;
        }
        else
        {
            items.emplace_back(pointer, pointer);
        }
    }
    return items;
}

QString PDFTextFlow::getContext(qsizetype start, qsizetype length) const
{
    constexpr qsizetype CONTEXT = 24;
    const qsizetype from = std::max<qsizetype>(0, start - CONTEXT);
    const qsizetype to = std::min<qsizetype>(m_text.size(), start + length + CONTEXT);
    return m_text.mid(from, to - from).simplified();
}

std::vector<PDFTextFlow> PDFTextFlow::createTextFlows(const PDFTextLayout& layout, FlowFlags flags, PDFInteger pageIndex)
{
    std::vector<PDFTextFlow> flows;
    QString text;
    std::vector<PDFCharacterPointer> pointers;
    const QChar lineSeparator = flags.testFlag(AddLineBreaks) ? QChar('\n') : QChar(' ');

    auto appendSeparator = [&](QChar separator) {
        if (!text.isEmpty() && !text.back().isSpace())
        {
            text.append(separator);
            pointers.emplace_back();
        }
        else if (!text.isEmpty() && separator == QChar('\n') && text.back() != QChar('\n'))
        {
            text.back() = separator;
        }
    };
    auto flush = [&]() {
        if (!text.isEmpty())
        {
            flows.emplace_back(std::move(text), std::move(pointers));
        }
        text.clear();
        pointers.clear();
    };

    const PDFTextBlocks& blocks = layout.getTextBlocks();
    for (size_t blockIndex = 0; blockIndex < blocks.size(); ++blockIndex)
    {
        const PDFTextLines& lines = blocks[blockIndex].getLines();
        for (size_t lineIndex = 0; lineIndex < lines.size(); ++lineIndex)
        {
            const TextCharacters& characters = lines[lineIndex].getCharacters();
            size_t count = characters.size();
            bool joined = false;
            if (flags.testFlag(RemoveSoftHyphen) && count > 1 && lineIndex + 1 < lines.size())
            {
                const QChar last = characters[count - 1].character;
                if (last == QChar('-') || last == QChar(0x00AD))
                {
                    --count;
                    joined = true;
                }
            }
            for (size_t characterIndex = 0; characterIndex < count; ++characterIndex)
            {
                text.append(characters[characterIndex].character);
                pointers.push_back(PDFCharacterPointer{ pageIndex, blockIndex, lineIndex, characterIndex });
            }
            if (!joined)
            {
                appendSeparator(lineSeparator);
            }
        }
        if (flags.testFlag(SeparateBlocks))
        {
            flush();
        }
        else
        {
            appendSeparator(lineSeparator);
        }
    }
    flush();
    return flows;
}

// ---------------------------------------------------------------------------

void PDFTextLayout::addCharacter(const PDFTextCharacterInfo& info)
{
    PDFTextCharacter character;
    character.character = info.character;
    character.position = info.matrix.map(QPointF(0, 0));
    const QPointF along = info.matrix.map(QPointF(info.isVerticalWriting ? 0.0 : 1.0, info.isVerticalWriting ? -1.0 : 0.0)) - character.position;
    character.angle = normalizeAngle(qRadiansToDegrees(std::atan2(along.y(), along.x())));
    character.fontSize = QLineF(character.position, info.matrix.map(QPointF(0, 1))).length();
    const double advance = info.advance > 0 ? info.advance : 0.5;
    character.advance = QLineF(character.position, info.matrix.map(QPointF(advance, 0))).length();
    QRectF box = info.glyphPath.isEmpty() ? QRectF() : info.glyphPath.boundingRect();
    // A blank glyph still takes its advance and the usual em height.
    QRectF em(0.0, -0.2, advance, 1.0);
    if (box.isEmpty())
    {
        box = em;
    }
    else
    {
        box = box.united(em);
    }
    // Text space has y up: top-left of the QRectF is the lower left corner.
    character.boundingBox = info.matrix.map(QPolygonF({ box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft() }));
    if (!info.text.isEmpty() && info.text.size() > 1)
    {
        // A ligature stands for several letters: they share its box.
        for (QChar c : info.text)
        {
            PDFTextCharacter part = character;
            part.character = c;
            m_pending.push_back(part);
        }
        return;
    }
    if (!info.text.isEmpty())
    {
        character.character = info.text.front();
    }
    m_pending.push_back(std::move(character));
}

void PDFTextLayout::perform()
{
    if (m_pending.empty())
    {
        return;
    }
    // Characters come in content order. A character continues the line when it
    // has the line's direction and sits on its baseline, near the line's end.
    PDFTextLines lines;
    TextCharacters current;
    double currentAngle = 0.0;
    for (PDFTextCharacter& character : m_pending)
    {
        bool continues = false;
        if (!current.empty())
        {
            const PDFTextCharacter& last = current.back();
            const double size = std::max(1.0, std::max(last.fontSize, character.fontSize));
            QTransform toFrame;
            toFrame.rotate(-currentAngle);
            const QPointF delta = toFrame.map(character.position - last.position);
            const double angleDifference = std::abs(std::remainder(character.angle - currentAngle, 360.0));
            continues = angleDifference < 5.0 && std::abs(delta.y()) < 0.4 * size && delta.x() > -0.5 * size && delta.x() < last.advance + 3.0 * size;
            if (continues && delta.x() > last.advance + 0.25 * size && last.character != QChar(' ') && character.character != QChar(' '))
            {
                // A gap wide enough for a space that the content did not draw.
                PDFTextCharacter space = last;
                space.character = QChar(' ');
                space.position = last.position + QTransform().rotate(currentAngle).map(QPointF(last.advance, 0));
                space.boundingBox = QTransform::fromTranslate(space.position.x() - last.position.x(), space.position.y() - last.position.y()).map(last.boundingBox);
                current.push_back(space);
            }
        }
        if (!continues && !current.empty())
        {
            lines.emplace_back(std::move(current), currentAngle);
            current.clear();
        }
        if (current.empty())
        {
            currentAngle = character.angle;
        }
        current.push_back(std::move(character));
    }
    if (!current.empty())
    {
        lines.emplace_back(std::move(current), currentAngle);
    }
    m_pending.clear();

    // Lines of one direction that follow each other closely form a block.
    PDFTextLines blockLines;
    auto flushBlock = [&]() {
        if (!blockLines.empty())
        {
            m_blocks.emplace_back(std::move(blockLines));
            blockLines.clear();
        }
    };
    for (PDFTextLine& line : lines)
    {
        if (!blockLines.empty())
        {
            const PDFTextLine& previous = blockLines.back();
            const double size = std::max(1.0, previous.getCharacters().front().fontSize);
            QTransform toFrame;
            toFrame.rotate(-previous.getAngle());
            const PDFTextCharacter& anchor = previous.getCharacters().front();
            const QPointF delta = toFrame.map(line.getCharacters().front().position - anchor.position);
            // Which way is "up" depends on the space (page space has y up,
            // device spaces usually y down): the glyph box tells.
            double up = 1.0;
            if (anchor.boundingBox.size() == 4)
            {
                up = toFrame.map(anchor.boundingBox[3] - anchor.boundingBox[0]).y() < 0 ? -1.0 : 1.0;
            }
            const double below = -delta.y() * up;  // distance downwards to the next line
            const bool sameDirection = std::abs(std::remainder(line.getAngle() - previous.getAngle(), 360.0)) < 5.0;
            if (!sameDirection || below < -0.1 * size || below > 2.0 * size)
            {
                flushBlock();
            }
        }
        blockLines.push_back(std::move(line));
    }
    flushBlock();
}

const PDFTextCharacter* PDFTextLayout::getCharacter(const PDFCharacterPointer& pointer) const
{
    if (pointer.blockIndex >= m_blocks.size())
    {
        return nullptr;
    }
    const PDFTextLines& lines = m_blocks[pointer.blockIndex].getLines();
    if (pointer.lineIndex >= lines.size())
    {
        return nullptr;
    }
    const TextCharacters& characters = lines[pointer.lineIndex].getCharacters();
    return pointer.characterIndex < characters.size() ? &characters[pointer.characterIndex] : nullptr;
}

std::vector<PDFTextWord> PDFTextLayout::getWords(PDFInteger pageIndex) const
{
    std::vector<PDFTextWord> words;
    for (size_t b = 0; b < m_blocks.size(); ++b)
    {
        const PDFTextLines& lines = m_blocks[b].getLines();
        for (size_t l = 0; l < lines.size(); ++l)
        {
            const TextCharacters& characters = lines[l].getCharacters();
            size_t start = 0;
            while (start < characters.size())
            {
                if (characters[start].character.isSpace())
                {
                    ++start;
                    continue;
                }
                size_t end = start;
                PDFTextWord word;
                std::vector<QPointF> points;
                while (end < characters.size() && !characters[end].character.isSpace())
                {
                    word.text.append(characters[end].character);
                    points.insert(points.end(), characters[end].boundingBox.cbegin(), characters[end].boundingBox.cend());
                    ++end;
                }
                word.start = PDFCharacterPointer{ pageIndex, b, l, start };
                word.end = PDFCharacterPointer{ pageIndex, b, l, end - 1 };
                word.boundingBox = boundingQuad(points, lines[l].getAngle());
                words.push_back(std::move(word));
                start = end;
            }
        }
    }
    return words;
}

QString PDFTextLayout::getText() const
{
    QStringList blocks;
    for (const PDFTextBlock& block : m_blocks)
    {
        QStringList lines;
        for (const PDFTextLine& line : block.getLines())
        {
            lines << line.getText();
        }
        blocks << lines.join(QChar('\n'));
    }
    return blocks.join(QStringLiteral("\n\n"));
}

namespace
{

PDFFindResult makeResult(const PDFTextLayout& layout, const PDFTextFlow& flow, qsizetype start, qsizetype length)
{
    PDFFindResult result;
    result.matched = flow.getText().mid(start, length);
    result.context = flow.getContext(start, length);
    result.textSelectionItems = flow.getTextSelectionItems(start, length);
    for (const PDFTextSelectionItem& item : result.textSelectionItems)
    {
        QRectF rectangle;
        for (size_t i = item.first.characterIndex; i <= item.second.characterIndex; ++i)
        {
            PDFCharacterPointer pointer = item.first;
            pointer.characterIndex = i;
            if (const PDFTextCharacter* character = layout.getCharacter(pointer))
            {
                rectangle = rectangle.isNull() ? character->boundingBox.boundingRect() : rectangle.united(character->boundingBox.boundingRect());
            }
        }
        result.rectangles.push_back(rectangle);
    }
    return result;
}

}   // namespace

PDFFindResults PDFTextLayout::find(const QString& text, Qt::CaseSensitivity caseSensitivity, bool wholeWords, PDFInteger pageIndex) const
{
    PDFFindResults results;
    if (text.isEmpty())
    {
        return results;
    }
    for (const PDFTextFlow& flow : PDFTextFlow::createTextFlows(*this, PDFTextFlow::None, pageIndex))
    {
        const QString& flowText = flow.getText();
        for (qsizetype position = flowText.indexOf(text, 0, caseSensitivity); position >= 0;
             position = flowText.indexOf(text, position + 1, caseSensitivity))
        {
            if (wholeWords)
            {
                const qsizetype end = position + text.size();
                const bool startsWord = position == 0 || !isWordCharacter(flowText[position - 1]) || !isWordCharacter(text.front());
                const bool endsWord = end >= flowText.size() || !isWordCharacter(flowText[end]) || !isWordCharacter(text.back());
                if (!startsWord || !endsWord)
                {
                    continue;
                }
            }
            PDFFindResult result = makeResult(*this, flow, position, text.size());
            if (!result.textSelectionItems.empty())
            {
                results.push_back(std::move(result));
            }
        }
    }
    return results;
}

PDFTextSelectionItems PDFTextLayout::createTextSelection(PDFInteger pageIndex, const QPointF& start, const QPointF& end) const
{
    auto nearest = [this, pageIndex](const QPointF& point) {
        PDFCharacterPointer best;
        double bestDistance = std::numeric_limits<double>::max();
        for (size_t b = 0; b < m_blocks.size(); ++b)
        {
            const PDFTextLines& lines = m_blocks[b].getLines();
            for (size_t l = 0; l < lines.size(); ++l)
            {
                const TextCharacters& characters = lines[l].getCharacters();
                for (size_t c = 0; c < characters.size(); ++c)
                {
                    const QPolygonF& box = characters[c].boundingBox;
                    double distance = 0.0;
                    if (!box.containsPoint(point, Qt::OddEvenFill))
                    {
                        distance = QLineF(point, box.boundingRect().center()).length();
                    }
                    if (distance < bestDistance)
                    {
                        bestDistance = distance;
                        best = PDFCharacterPointer{ pageIndex, b, l, c };
                    }
                }
            }
        }
        return best;
    };
    PDFCharacterPointer first = nearest(start);
    PDFCharacterPointer last = nearest(end);
    if (!first.isValid() || !last.isValid())
    {
        return {};
    }
    if (last < first)
    {
        std::swap(first, last);
    }
    PDFTextSelectionItems items;
    for (size_t b = first.blockIndex; b <= last.blockIndex && b < m_blocks.size(); ++b)
    {
        const PDFTextLines& lines = m_blocks[b].getLines();
        for (size_t l = 0; l < lines.size(); ++l)
        {
            PDFCharacterPointer lineStart{ pageIndex, b, l, 0 };
            PDFCharacterPointer lineEnd{ pageIndex, b, l, lines[l].getCharacters().empty() ? 0 : lines[l].getCharacters().size() - 1 };
            if (lineEnd < first || last < lineStart)
            {
                continue;
            }
            items.emplace_back(std::max(lineStart, first), std::min(lineEnd, last));
        }
    }
    return items;
}

PDFTextSelectionItems PDFTextLayout::selectAll(PDFInteger pageIndex) const
{
    PDFTextSelectionItems items;
    for (size_t b = 0; b < m_blocks.size(); ++b)
    {
        const PDFTextLines& lines = m_blocks[b].getLines();
        for (size_t l = 0; l < lines.size(); ++l)
        {
            if (!lines[l].getCharacters().empty())
            {
                items.emplace_back(PDFCharacterPointer{ pageIndex, b, l, 0 }, PDFCharacterPointer{ pageIndex, b, l, lines[l].getCharacters().size() - 1 });
            }
        }
    }
    return items;
}

QString PDFTextLayout::getTextFromItems(const PDFTextSelectionItems& items) const
{
    QString text;
    for (const PDFTextSelectionItem& item : items)
    {
        // An item may span lines (callers may build such ranges): walk them all.
        for (size_t b = item.first.blockIndex; b <= item.second.blockIndex && b < m_blocks.size(); ++b)
        {
            const PDFTextLines& lines = m_blocks[b].getLines();
            const size_t firstLine = b == item.first.blockIndex ? item.first.lineIndex : 0;
            const size_t lastLine = b == item.second.blockIndex ? item.second.lineIndex : (lines.empty() ? 0 : lines.size() - 1);
            for (size_t l = firstLine; l <= lastLine && l < lines.size(); ++l)
            {
                const TextCharacters& characters = lines[l].getCharacters();
                const size_t firstCharacter = (b == item.first.blockIndex && l == item.first.lineIndex) ? item.first.characterIndex : 0;
                const size_t lastCharacter = (b == item.second.blockIndex && l == item.second.lineIndex) ? item.second.characterIndex
                                                                                                       : characters.size() - 1;
                QString lineText;
                for (size_t c = firstCharacter; c <= lastCharacter && c < characters.size(); ++c)
                {
                    lineText.append(characters[c].character);
                }
                text.append(lineText.trimmed());
                text.append(QChar('\n'));
            }
        }
    }
    return text;
}

QString PDFTextLayout::getTextFromSelection(const PDFTextSelection& selection, PDFInteger pageIndex) const
{
    PDFTextSelectionItems items;
    for (auto it = selection.beginPage(pageIndex); it != selection.endPage(pageIndex); ++it)
    {
        items.emplace_back(it->start, it->end);
    }
    return getTextFromItems(items);
}

std::vector<QPolygonF> PDFTextLayout::getSelectionQuads(const PDFTextSelectionItems& items, PDFInteger pageIndex) const
{
    std::vector<QPolygonF> quads;
    for (const PDFTextSelectionItem& item : items)
    {
        if (item.first.pageIndex != pageIndex)
        {
            continue;
        }
        for (size_t b = item.first.blockIndex; b <= item.second.blockIndex && b < m_blocks.size(); ++b)
        {
            const PDFTextLines& lines = m_blocks[b].getLines();
            const size_t firstLine = b == item.first.blockIndex ? item.first.lineIndex : 0;
            const size_t lastLine = b == item.second.blockIndex ? item.second.lineIndex : (lines.empty() ? 0 : lines.size() - 1);
            for (size_t l = firstLine; l <= lastLine && l < lines.size(); ++l)
            {
                const TextCharacters& characters = lines[l].getCharacters();
                const size_t firstCharacter = (b == item.first.blockIndex && l == item.first.lineIndex) ? item.first.characterIndex : 0;
                const size_t lastCharacter = (b == item.second.blockIndex && l == item.second.lineIndex) ? item.second.characterIndex
                                                                                                       : characters.size() - 1;
                std::vector<QPointF> points;
                for (size_t c = firstCharacter; c <= lastCharacter && c < characters.size(); ++c)
                {
                    points.insert(points.end(), characters[c].boundingBox.cbegin(), characters[c].boundingBox.cend());
                }
                if (!points.empty())
                {
                    quads.push_back(boundingQuad(points, lines[l].getAngle()));
                }
            }
        }
    }
    return quads;
}

void PDFTextLayout::applyTransform(const QTransform& matrix)
{
    for (PDFTextBlock& block : m_blocks)
    {
        block.applyTransform(matrix);
    }
    for (PDFTextCharacter& character : m_pending)
    {
        character.applyTransform(matrix);
    }
}

qint64 PDFTextLayout::getMemoryConsumptionEstimate() const
{
    qint64 bytes = sizeof(*this);
    for (const PDFTextBlock& block : m_blocks)
    {
        bytes += sizeof(PDFTextBlock);
        for (const PDFTextLine& line : block.getLines())
        {
            bytes += sizeof(PDFTextLine) + qint64(line.getCharacters().size()) * qint64(sizeof(PDFTextCharacter) + 4 * sizeof(QPointF) + 32);
        }
    }
    return bytes;
}

// ---------------------------------------------------------------------------

const PDFTextLayout& PDFTextLayoutStorage::getTextLayout(PDFInteger pageIndex) const
{
    static const PDFTextLayout empty;
    return pageIndex >= 0 && size_t(pageIndex) < m_layouts.size() ? m_layouts[size_t(pageIndex)] : empty;
}

void PDFTextLayoutStorage::setTextLayout(PDFInteger pageIndex, PDFTextLayout layout)
{
    if (pageIndex < 0)
    {
        return;
    }
    if (size_t(pageIndex) >= m_layouts.size())
    {
        m_layouts.resize(size_t(pageIndex) + 1);
    }
    m_layouts[size_t(pageIndex)] = std::move(layout);
}

PDFFindResults PDFTextLayoutStorage::find(const QString& text, Qt::CaseSensitivity caseSensitivity, PDFTextFlow::FlowFlags flowFlags) const
{
    const qsizetype length = text.size();
    return find(
        [&text, caseSensitivity, length](const QString& flowText) {
            std::vector<std::pair<int, int>> matches;
            if (length == 0)
            {
                return matches;
            }
            for (qsizetype position = flowText.indexOf(text, 0, caseSensitivity); position >= 0;
                 position = flowText.indexOf(text, position + length, caseSensitivity))
            {
                matches.emplace_back(int(position), int(length));
            }
            return matches;
        },
        flowFlags);
}

PDFFindResults PDFTextLayoutStorage::find(const QRegularExpression& expression, PDFTextFlow::FlowFlags flowFlags) const
{
    return find(
        [&expression](const QString& flowText) {
            std::vector<std::pair<int, int>> matches;
            if (!expression.isValid())
            {
                return matches;
            }
            QRegularExpressionMatchIterator iterator = expression.globalMatch(flowText);
            while (iterator.hasNext())
            {
                const QRegularExpressionMatch match = iterator.next();
                if (match.capturedLength() > 0)
                {
                    matches.emplace_back(int(match.capturedStart()), int(match.capturedLength()));
                }
            }
            return matches;
        },
        flowFlags);
}

PDFFindResults PDFTextLayoutStorage::find(const std::function<std::vector<std::pair<int, int>>(const QString&)>& matcher,
                                          PDFTextFlow::FlowFlags flowFlags) const
{
    PDFFindResults results;
    for (size_t pageIndex = 0; pageIndex < m_layouts.size(); ++pageIndex)
    {
        const PDFTextLayout& layout = m_layouts[pageIndex];
        for (const PDFTextFlow& flow : PDFTextFlow::createTextFlows(layout, flowFlags, PDFInteger(pageIndex)))
        {
            for (const auto& [start, length] : matcher(flow.getText()))
            {
                if (start < 0 || length <= 0 || start >= flow.getText().size())
                {
                    continue;
                }
                PDFFindResult result = makeResult(layout, flow, start, length);
                if (!result.textSelectionItems.empty())
                {
                    results.push_back(std::move(result));
                }
            }
        }
    }
    std::stable_sort(results.begin(), results.end());
    return results;
}

const PDFTextLayout& PDFTextLayoutGetter::getTextLayout() const
{
    static const PDFTextLayout empty;
    if (m_storage)
    {
        return m_storage->getTextLayout(m_pageIndex);
    }
    if (m_loader)
    {
        if (!m_layout)
        {
            m_layout = std::make_shared<PDFTextLayout>(m_loader());
        }
        return *m_layout;
    }
    return empty;
}

// ---------------------------------------------------------------------------

PDFTextLayoutGenerator::PDFTextLayoutGenerator(const PDFPage* page, const PDFDocument* document, const PDFFontCache* fontCache, const PDFCMS* cms,
                                               const PDFOptionalContentActivity* optionalContentActivity,
                                               const QTransform& pagePointToDevicePointMatrix, const PDFMeshQualitySettings& meshQualitySettings)
    : PDFPageContentProcessor(page, document, fontCache, cms, optionalContentActivity, pagePointToDevicePointMatrix, meshQualitySettings)
{
}

PDFTextLayoutGenerator::~PDFTextLayoutGenerator() = default;

namespace
{

PDFTextLayout buildLayout(const std::vector<render::TextBlockData>& data, const QTransform& matrix, bool applyMatrix,
                          const std::function<void(PDFTextCharacter&)>& hook)
{
    PDFTextBlocks blocks;
    blocks.reserve(data.size());
    for (const render::TextBlockData& blockData : data)
    {
        PDFTextLines lines;
        for (const render::TextLineData& lineData : blockData.lines)
        {
            const double angle = normalizeAngle(qRadiansToDegrees(std::atan2(lineData.direction.y(), lineData.direction.x())));
            TextCharacters characters;
            characters.reserve(lineData.characters.size());
            for (size_t i = 0; i < lineData.characters.size(); ++i)
            {
                const render::TextCharacterData& characterData = lineData.characters[i];
                PDFTextCharacter character;
                character.position = characterData.origin;
                character.boundingBox << characterData.quad[0] << characterData.quad[1] << characterData.quad[2] << characterData.quad[3];
                character.fontSize = characterData.size;
                character.angle = angle;
                character.fontName = characterData.fontName;
                character.color = QColor::fromRgb(QRgb(characterData.color));
                character.advance = QLineF(characterData.quad[0], characterData.quad[1]).length();
                if (applyMatrix)
                {
                    character.applyTransform(matrix);
                }
                // Characters beyond the basic plane become two UTF-16 units
                // that share the character's box.
                const char32_t code = characterData.unicode;
                if (QChar::requiresSurrogates(code))
                {
                    PDFTextCharacter low = character;
                    character.character = QChar(QChar::highSurrogate(code));
                    low.character = QChar(QChar::lowSurrogate(code));
                    if (hook)
                    {
                        hook(character);
                        hook(low);
                    }
                    characters.push_back(std::move(character));
                    characters.push_back(std::move(low));
                    continue;
                }
                character.character = QChar(char16_t(code <= 0xFFFF ? code : 0xFFFD));
                if (hook)
                {
                    hook(character);
                }
                characters.push_back(std::move(character));
            }
            if (!characters.empty())
            {
                lines.emplace_back(std::move(characters), applyMatrix && !lines.empty() ? lines.back().getAngle() : angle);
                if (applyMatrix)
                {
                    // The angle follows the transformed characters.
                    lines.back() = PDFTextLine(lines.back().getCharacters(), lines.back().getCharacters().front().angle);
                }
            }
        }
        if (!lines.empty())
        {
            blocks.emplace_back(std::move(lines));
        }
    }
    PDFTextLayout layout;
    layout.setTextBlocks(std::move(blocks));
    return layout;
}

}   // namespace

QList<PDFRenderError> PDFTextLayoutGenerator::processContents()
{
    // One run gives both the structured text and the hooks' items.
    std::vector<render::TextBlockData> data;
    const QList<PDFRenderError> errors = PDFPageContentProcessor::processContents(&data);
    const QTransform& matrix = getPagePointToDevicePointMatrix();
    m_layout = buildLayout(data, matrix, !matrix.isIdentity(), [this](PDFTextCharacter& character) { onCharacter(character); });
    return errors;
}

PDFTextLayout PDFTextLayoutGenerator::createTextLayout(const PDFDocument* document, PDFInteger pageIndex, const PDFOptionalContentActivity* activity,
                                                       QList<PDFRenderError>* errors)
{
    QList<PDFRenderError> localErrors;
    QList<PDFRenderError>* errorList = errors ? errors : &localErrors;
    QString sourceError;
    const render::RenderSourcePointer source = render::getRenderSource(document, &sourceError);
    if (!source)
    {
        errorList->append(PDFRenderError(RenderErrorType::Error, sourceError));
        return PDFTextLayout();
    }
    // Reading an activity is only safe on its own thread.
    const PDFOptionalContentActivity* usable = activity && QThread::currentThread() == activity->thread() ? activity : nullptr;
    const render::RenderSettings settings = render::createRenderSettings(PDFRenderer::getDefaultFeatures(), usable, OCUsage::View);
    std::vector<render::TextBlockData> data;
    render::extractText(source, pageIndex, settings, &data, errorList);
    return buildLayout(data, QTransform(), false, nullptr);
}

// ---------------------------------------------------------------------------

struct PDFAsynchronousTextLayoutCompiler::Task
{
    PDFDocument document;
    render::RenderSettings settings;
    std::shared_ptr<PDFTextLayoutStorage> storage;
    std::atomic<bool> cancelled = false;
    // Pages laid out (by the pool's threads) and told to the progress (by the GUI thread).
    std::atomic<size_t> pagesDone = 0;
    size_t pagesReported = 0;
    QFutureWatcher<void>* watcher = nullptr;
    QFuture<void> future;
};

PDFAsynchronousTextLayoutCompiler::PDFAsynchronousTextLayoutCompiler(QObject* parent) : QObject(parent)
{
}

PDFAsynchronousTextLayoutCompiler::~PDFAsynchronousTextLayoutCompiler()
{
    stop();
}

void PDFAsynchronousTextLayoutCompiler::setProgress(PDFProgress* progress)
{
    m_progress = progress;
}

void PDFAsynchronousTextLayoutCompiler::setDocument(const PDFModifiedDocument& document)
{
    const bool textMayChange = document.hasReset() || document.hasFlag(PDFModifiedDocument::PageContents) || !m_hasDocument ||
                               !document.getDocument();
    if (document.getDocument())
    {
        m_document = *document.getDocument();
        m_hasDocument = true;
    }
    else
    {
        m_document = PDFDocument();
        m_hasDocument = false;
    }
    m_activity = document.getOptionalContentActivity();
    if (!textMayChange)
    {
        return;
    }
    const bool hadLayout = m_ready || m_running;
    stop();
    m_storage.reset();
    m_ready = false;
    if (hadLayout)
    {
        emit textLayoutChanged();
    }
}

void PDFAsynchronousTextLayoutCompiler::makeTextLayout()
{
    if (m_ready || m_running || !m_hasDocument)
    {
        return;
    }
    auto task = std::make_shared<Task>();
    task->document = m_document;
    task->settings = render::createRenderSettings(PDFRenderer::getDefaultFeatures(), m_activity, OCUsage::View);
    task->storage = std::make_shared<PDFTextLayoutStorage>(m_document.getCatalog()->getPageCount());
    m_task = task;
    m_running = true;

    const size_t pageCount = task->storage->getCount();
    if (m_progress)
    {
        m_progress->start(pageCount, ProgressStartupInfo{ false, tr("Indexing document contents...") });
    }
    task->watcher = new QFutureWatcher<void>(this);
    connect(task->watcher, &QFutureWatcher<void>::finished, this, [this, task]() { onFinished(task); });
    // The workers reach the progress only through queued calls to this
    // object, which outlives them: stop() waits for them, and calls still
    // queued when it is destroyed are dropped with it.
    task->future = QtConcurrent::run([this, task, pageCount]() {
        QString sourceError;
        const render::RenderSourcePointer source = render::getRenderSource(&task->document, &sourceError);
        if (!source)
        {
            return;
        }
        std::vector<PDFTextLayout> layouts(pageCount);
        PDFExecutionPolicy::execute(PDFExecutionPolicy::Scope::Page, size_t(0), pageCount, [&](size_t pageIndex) {
            if (task->cancelled)
            {
                return;
            }
            QList<PDFRenderError> errors;
            std::vector<render::TextBlockData> data;
            render::extractText(source, PDFInteger(pageIndex), task->settings, &data, &errors);
            layouts[pageIndex] = buildLayout(data, QTransform(), false, nullptr);
            // One call per whole percent, not per page.
            const size_t done = ++task->pagesDone;
            if (done * 100 / pageCount != (done - 1) * 100 / pageCount)
            {
                QMetaObject::invokeMethod(this, [this, task]() { reportProgress(task); }, Qt::QueuedConnection);
            }
        });
        for (size_t i = 0; i < pageCount; ++i)
        {
            task->storage->setTextLayout(PDFInteger(i), std::move(layouts[i]));
        }
    });
    task->watcher->setFuture(task->future);
}

void PDFAsynchronousTextLayoutCompiler::onFinished(std::shared_ptr<Task> task)
{
    task->watcher->deleteLater();
    if (task != m_task)
    {
        return;
    }
    m_task.reset();
    m_running = false;
    if (m_progress)
    {
        m_progress->finish();
    }
    if (task->cancelled)
    {
        return;
    }
    m_storage = task->storage;
    m_ready = true;
    emit textLayoutChanged();
}

void PDFAsynchronousTextLayoutCompiler::reportProgress(const std::shared_ptr<Task>& task)
{
    if (task != m_task || !m_progress)
    {
        return;
    }
    for (const size_t done = task->pagesDone.load(); task->pagesReported < done; ++task->pagesReported)
    {
        m_progress->step();
    }
}

void PDFAsynchronousTextLayoutCompiler::stop()
{
    if (!m_task)
    {
        return;
    }
    std::shared_ptr<Task> task = std::move(m_task);
    task->cancelled = true;
    task->future.waitForFinished();
    if (task->watcher)
    {
        task->watcher->disconnect(this);
        task->watcher->deleteLater();
    }
    m_running = false;
    if (m_progress)
    {
        m_progress->finish();
    }
}

PDFTextLayout PDFAsynchronousTextLayoutCompiler::getTextLayout(PDFInteger pageIndex) const
{
    return m_ready && m_storage ? m_storage->getTextLayout(pageIndex) : PDFTextLayout();
}

PDFTextLayoutGetter PDFAsynchronousTextLayoutCompiler::getTextLayoutLazy(PDFInteger pageIndex) const
{
    if (m_ready && m_storage)
    {
        // The getter keeps its own reference, so a reset does not pull the
        // layout from under a painter that is using it.
        std::shared_ptr<PDFTextLayoutStorage> storage = m_storage;
        return PDFTextLayoutGetter([storage, pageIndex]() { return storage->getTextLayout(pageIndex); }, pageIndex);
    }
    if (!m_hasDocument)
    {
        return PDFTextLayoutGetter(nullptr, pageIndex);
    }
    PDFDocument document = m_document;
    const PDFOptionalContentActivity* activity = m_activity;
    return PDFTextLayoutGetter([document, activity, pageIndex]() { return PDFTextLayoutGenerator::createTextLayout(&document, pageIndex, activity, nullptr); },
                               pageIndex);
}

// ---------------------------------------------------------------------------

void PDFTextSelection::addItems(const PDFTextSelectionItems& items, QColor color)
{
    for (const PDFTextSelectionItem& item : items)
    {
        m_items.push_back(PDFTextSelectionColoredItem{ std::min(item.first, item.second), std::max(item.first, item.second), color });
    }
}

void PDFTextSelection::build()
{
    std::stable_sort(m_items.begin(), m_items.end());
}

PDFTextSelection::iterator PDFTextSelection::beginPage(PDFInteger pageIndex) const
{
    return std::lower_bound(m_items.cbegin(), m_items.cend(), pageIndex,
                            [](const PDFTextSelectionColoredItem& item, PDFInteger page) { return item.start.pageIndex < page; });
}

PDFTextSelection::iterator PDFTextSelection::endPage(PDFInteger pageIndex) const
{
    return std::upper_bound(m_items.cbegin(), m_items.cend(), pageIndex,
                            [](PDFInteger page, const PDFTextSelectionColoredItem& item) { return page < item.start.pageIndex; });
}

std::vector<PDFInteger> PDFTextSelection::getPages() const
{
    std::vector<PDFInteger> pages;
    for (const PDFTextSelectionColoredItem& item : m_items)
    {
        if (pages.empty() || pages.back() != item.start.pageIndex)
        {
            pages.push_back(item.start.pageIndex);
        }
    }
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return pages;
}

QString PDFTextSelection::getText(const std::function<PDFTextLayout(PDFInteger)>& layoutForPage) const
{
    QString text;
    for (PDFInteger pageIndex : getPages())
    {
        const PDFTextLayout layout = layoutForPage(pageIndex);
        text.append(layout.getTextFromSelection(*this, pageIndex));
    }
    return text;
}

QString PDFTextSelection::getText(const PDFTextLayoutStorage* storage) const
{
    if (!storage)
    {
        return QString();
    }
    return getText([storage](PDFInteger pageIndex) { return storage->getTextLayout(pageIndex); });
}

bool PDFTextSelection::operator==(const PDFTextSelection& other) const
{
    return std::equal(m_items.cbegin(), m_items.cend(), other.m_items.cbegin(), other.m_items.cend(),
                      [](const auto& a, const auto& b) { return a.start == b.start && a.end == b.end && a.color == b.color; });
}

QPainterPath PDFTextSelectionPainter::prepareGeometry(PDFInteger pageIndex, const PDFTextLayout& layout, const QTransform& matrix) const
{
    QPainterPath path;
    if (!m_selection)
    {
        return path;
    }
    PDFTextSelectionItems items;
    for (auto it = m_selection->beginPage(pageIndex); it != m_selection->endPage(pageIndex); ++it)
    {
        items.emplace_back(it->start, it->end);
    }
    for (const QPolygonF& quad : layout.getSelectionQuads(items, pageIndex))
    {
        path.addPolygon(matrix.map(quad));
        path.closeSubpath();
    }
    return path;
}

void PDFTextSelectionPainter::draw(QPainter* painter, PDFInteger pageIndex, PDFTextLayoutGetter& textLayoutGetter, const QTransform& matrix,
                                   const PDFColorConvertor& convertor)
{
    if (!m_selection || !painter || m_selection->beginPage(pageIndex) == m_selection->endPage(pageIndex))
    {
        return;
    }
    const PDFTextLayout& layout = textLayoutGetter.getTextLayout();
    painter->save();
    painter->setPen(Qt::NoPen);
    for (auto it = m_selection->beginPage(pageIndex); it != m_selection->endPage(pageIndex); ++it)
    {
        QColor color = convertor.convert(it->color, false, true);
        QColor fill = color;
        fill.setAlphaF(0.35 * color.alphaF());
        painter->setBrush(fill);
        for (const QPolygonF& quad : layout.getSelectionQuads({ { it->start, it->end } }, pageIndex))
        {
            painter->drawPolygon(matrix.map(quad));
        }
    }
    painter->restore();
}

}   // namespace pdf
