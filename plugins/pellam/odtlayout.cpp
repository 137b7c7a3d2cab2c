// SPDX-License-Identifier: AGPL-3.0-or-later
// Layout analysis of the ODT export: lines, paragraphs, headings, page header and footer.
#include "odtlayout.h"
#include "odtlayout_p.h"
#include "odtnumbers.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QRectF>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <numeric>
#include <optional>
#include <tuple>

namespace pdfplugin
{

namespace odtlayout
{

int halfPointKey(double size)
{
    return odtRoundHalfAway(size * 2.0);
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
    {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const size_t last = values.size() - 1;
    const size_t index = std::min(last, size_t(double(last) * p + 0.5));
    return values[index];
}

namespace
{

bool isSpace(QChar c)
{
    return c.isSpace();
}

bool isHyphen(QChar c)
{
    return c == QChar(0x002D) || c == QChar(0x2010);
}

constexpr QChar SoftHyphen(0x00AD);

bool endsWithHyphen(const QString& text)
{
    return !text.isEmpty() && (isHyphen(text.back()) || text.back() == SoftHyphen);
}

bool isLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u > 0x7F && c.isLetter());
}

bool isLowerLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u > 0x7F && c.category() == QChar::Letter_Lowercase);
}

double usableSize(double size)
{
    return size <= 0.1 ? 11.0 : size;
}

// Most frequent half-point key of the non-whitespace characters (smallest on
// ties) times 0.5; fallback when there is none.
double dominantSize(const QString& text, const std::vector<double>& sizes, double fallback)
{
    std::map<int, int> counts;
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        if (!isSpace(text[i]))
        {
            ++counts[halfPointKey(sizes[size_t(i)])];
        }
    }
    if (counts.empty())
    {
        return fallback;
    }
    auto best = counts.begin();
    for (auto it = counts.begin(); it != counts.end(); ++it)
    {
        if (it->second > best->second)
        {
            best = it;
        }
    }
    return best->first * 0.5;
}

double boldShare(const QString& text, const std::vector<int>& styleIndices, const std::vector<OdtCharacterStyle>& styles)
{
    int all = 0;
    int bold = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        if (isSpace(text[i]))
        {
            continue;
        }
        ++all;
        const int index = styleIndices[size_t(i)];
        if (index >= 0 && size_t(index) < styles.size() && styles[size_t(index)].bold)
        {
            ++bold;
        }
    }
    return all > 0 ? double(bold) / double(all) : 0.0;
}

double roundToTenth(double value)
{
    return odtRoundHalfAway(value * 10.0) / 10.0;
}

double lineTop(const LineInfo& info)
{
    return info.baseline - 0.93 * info.fontSize;
}

double lineBottom(const LineInfo& info)
{
    return info.baseline + 0.28 * info.fontSize;
}

}   // namespace

bool isSetWithoutSpaces(QChar c);

// Whether a line may break between the glyphs a and b that touch: Chinese
// and Japanese break between any two of their signs and between one of them
// and a Latin word, save before a closing mark or stop, which stays with the
// sign before it, and after an opening mark, which stays with the sign after.
bool breaksBetweenSigns(QChar a, QChar b)
{
    static const QString closing = QStringLiteral("\u3001\u3002\uFF0C\uFF0E\uFF1A\uFF1B\uFF01\uFF1F\uFF09\uFF3D\uFF5D\u300D\u300F"
                                                  "\u3011\u3015\u3009\u300B\u3017\u3019\u301B\u30FC\u2019\u201D\u30FB)]},.;:!?");
    static const QString opening = QStringLiteral("\uFF08\uFF3B\uFF5B\u300C\u300E\u3010\u3014\u3008\u300A\u3016\u3018\u301A\u2018\u201C([{");
    return (isSetWithoutSpaces(a) || isSetWithoutSpaces(b)) && !closing.contains(b) && !opening.contains(a);
}

LineInfo makeLineInfo(const OdtLayoutLine& line, const std::vector<OdtCharacterStyle>& styles)
{
    LineInfo info;
    info.line = &line;
    info.text = OdtLayoutBuilder::getLineText(line, &styles);
    const auto& characters = line.characters;
    info.left = characters.front().left;
    info.right = line.right();
    info.baseline = line.baseline();
    info.fontSize = usableSize(line.fontSize());
    info.block = line.block;
    info.rotated = line.rotated;

    QChar bullet;
    if (OdtLayoutBuilder::startsWithBullet(info.text.text, &bullet))
    {
        info.bullet = bullet;
    }
    info.textLeft = info.left;
    if (info.bullet != QChar(0))
    {
        for (size_t i = 1; i < characters.size(); ++i)
        {
            if (!isSpace(characters[i].character))
            {
                info.textLeft = characters[i].left;
                break;
            }
        }
    }

    double edge = characters.front().right;
    double signEdge = -1.0;
    for (size_t i = 1; i < characters.size(); ++i)
    {
        const OdtLayoutCharacter& previous = characters[i - 1];
        const OdtLayoutCharacter& next = characters[i];
        if (isSpace(next.character))
        {
            break;
        }
        const double size = std::min(previous.fontSize, next.fontSize);
        const double limit = size <= 0.1 ? 1.43 : 0.13 * size;
        if (next.left - previous.right > limit)
        {
            break;
        }
        signEdge = signEdge < 0.0 && breaksBetweenSigns(previous.character, next.character) ? edge : signEdge;
        edge = std::max(edge, next.right);
    }
    info.firstWordWidth = edge - info.left;
    info.firstSignWidth = (signEdge < 0.0 ? edge : signEdge) - info.left;

    std::map<int, int> styleCounts;
    int all = 0;
    int bold = 0;
    for (const OdtLayoutCharacter& character : characters)
    {
        if (isSpace(character.character))
        {
            continue;
        }
        ++all;
        ++styleCounts[character.styleIndex];
        if (character.styleIndex >= 0 && size_t(character.styleIndex) < styles.size() && styles[size_t(character.styleIndex)].bold)
        {
            ++bold;
        }
    }
    int bestCount = 0;
    for (const auto& [index, count] : styleCounts)
    {
        if (count > bestCount)
        {
            bestCount = count;
            info.styleIndex = index;
        }
    }
    info.boldRatio = all > 0 ? double(bold) / double(all) : 0.0;
    return info;
}

int classifyAlignment(const std::vector<const LineInfo*>& lines, double contentLeft, double contentRight)
{
    if (lines.empty() || lines.front()->rotated)
    {
        return OdtParagraph::Start;
    }
    const double width = contentRight - contentLeft;
    const double size = lines.front()->fontSize;

    // Centred: every line as far from the left as from the right, and one at
    // least clearly away from the edges (the long first line of a centred
    // title may nearly fill the width).
    bool centred = true;
    bool setIn = false;
    bool rightAligned = true;
    for (const LineInfo* line : lines)
    {
        const double leftGap = line->left - contentLeft;
        const double rightGap = contentRight - line->right;
        if (!(std::abs(leftGap - rightGap) <= std::max(0.02 * width, 3.0) && leftGap >= 0.0))
        {
            centred = false;
        }
        setIn = setIn || leftGap >= 1.5 * size;
        if (!(rightGap <= 0.6 * size && leftGap >= 0.25 * width))
        {
            rightAligned = false;
        }
    }
    if (centred && setIn)
    {
        return OdtParagraph::Center;
    }
    // Lines that all begin at one edge as well are a block set in, justified
    // to the right edge (a description beside a name in the margin), not
    // text set ragged left.
    const bool oneLeftEdge = lines.size() >= 2 && std::all_of(lines.begin(), lines.end(), [&lines](const LineInfo* line)
                                                               { return std::abs(line->left - lines.front()->left) <= 1.0; });
    if (rightAligned && !oneLeftEdge)
    {
        return OdtParagraph::End;
    }
    if (lines.size() <= 2)
    {
        return OdtParagraph::Start;
    }
    double maxRight = 0.0;
    for (const LineInfo* line : lines)
    {
        maxRight = std::max(maxRight, line->right);
    }
    for (size_t i = 0; i + 1 < lines.size(); ++i)
    {
        if (maxRight - lines[i]->right > 1.0)
        {
            return OdtParagraph::Start;
        }
    }
    return maxRight - lines.back()->right > 2.0 * size ? OdtParagraph::Justify : OdtParagraph::Start;
}

std::vector<double> collectTabStops(double origin, const std::vector<const LineInfo*>& lines)
{
    std::vector<double> distances;
    for (const LineInfo* line : lines)
    {
        for (double x : line->text.tabPositions)
        {
            const double d = x - origin;
            if (d > 1.0)
            {
                distances.push_back(d);
            }
        }
    }
    std::sort(distances.begin(), distances.end());
    std::vector<double> stops;
    for (double d : distances)
    {
        if (stops.empty() || d > stops.back() + 2.0)
        {
            stops.push_back(d);
        }
    }
    return stops;
}

double lookupLinePitch(double fontSize, const LinePitchTable& table)
{
    const auto it = table.find(halfPointKey(fontSize));
    if (it != table.end() && it->second >= 0.9 * fontSize && it->second <= 2.5 * fontSize)
    {
        return it->second;
    }
    return 1.2 * fontSize;
}

// Whether c is a letter or mark of Chinese or Japanese text, which sets no
// space between its words: a line of prose broken between two of them joins
// without one (cells of a table, set apart by tabs, keep theirs). Korean, set
// with spaces, is none.
bool isSetWithoutSpaces(QChar c)
{
    const char16_t u = c.unicode();
    const bool hangul = (u >= 0x1100 && u <= 0x11FF) || (u >= 0x3130 && u <= 0x318F) || (u >= 0xAC00 && u <= 0xD7AF);
    return !hangul && ((u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFF00 && u <= 0xFFEF));
}

// Whether the text of a paragraph so far, TEXT, ends in a web or e-mail
// address broken at the line's end that the next line, NEXT, goes on with:
// TeX breaks an address after a dot, a slash, a hyphen or an underscore
// ("http://tex." over "stackexchange.com."), adds no hyphen of its own, and
// the parts join without a space. The address's last piece has its scheme,
// "www." or the name before an "@" (a bracket or quote may open it); both
// are set in one face (SAME). A hyphen, an underscore or an "@" never ends
// an address, so the next line goes on with it wherever it opens with a
// letter or a figure; after a dot it goes on in lower case or a figure (a
// sentence after the address opens with a capital); after a slash the next
// piece must itself read as part of an address, holding a dot, a slash or
// an underscore ("wspr/trimspaces/issues."), since words follow an address
// that ends in a slash ("http://example.org/" over "and elsewhere").
bool breaksInsideAddress(const QString& text, const QString& next, bool same)
{
    static const QRegularExpression address(
        QStringLiteral("^[(\\[<\"'\\x{201C}\\x{2018}]*([a-z][a-z0-9+.-]*://\\S*|www\\.\\S*|[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]*|[a-z]+:)$"));
    if (!same || text.isEmpty() || next.isEmpty())
    {
        return false;
    }
    qsizetype start = text.size();
    while (start > 0 && !isSpace(text[start - 1]))
    {
        --start;
    }
    const QRegularExpressionMatch match = address.match(QStringView(text).mid(start));
    if (!match.hasMatch())
    {
        return false;
    }
    const QChar c = text.back();
    const QChar first = next.front();
    if (match.captured(1).endsWith(QChar(':')) && !match.captured(1).contains(QChar('/')))
    {
        // The scheme alone ("https:" over "//github.com/").
        return next.startsWith(QStringLiteral("//"));
    }
    const bool opensWord = first.isLetterOrNumber();
    const bool lowerOrFigure = isLowerLetter(first) || first.isDigit();
    // The next piece holds an address's marks inside it ("info/." or
    // "com/)"), not only the stops and brackets of the prose after it.
    qsizetype end = 0;
    while (end < next.size() && !isSpace(next[end]))
    {
        ++end;
    }
    while (end > 1 && QStringLiteral(".,;:!?)]>\"'\u201D\u2019").contains(next[end - 1]))
    {
        --end;
    }
    const bool piece = opensWord && std::any_of(next.begin() + 1, next.begin() + end, [](QChar x) { return QStringLiteral("./_?=&#~%").contains(x); });
    if (c == QChar('-') || c == QChar('_') || c == QChar('@'))
    {
        return opensWord;
    }
    if (c == QChar('.'))
    {
        // Figures run into a capital are a note's mark before its text ("1See").
        qsizetype digits = 0;
        while (digits < next.size() && next[digits].isDigit())
        {
            ++digits;
        }
        return lowerOrFigure && !(digits > 0 && digits < next.size() && next[digits].isUpper());
    }
    if (c == QChar('/'))
    {
        return piece || next.startsWith(QStringLiteral("www."));
    }
    return false;
}

void joinLines(const std::vector<const LineInfo*>& lines, bool stripBullet, QString& text, std::vector<int>& styleIndices,
               std::vector<double>& fontSizes, const std::set<QString>* vocabulary)
{
    auto removeLast = [&]()
    {
        text.chop(1);
        styleIndices.pop_back();
        fontSizes.pop_back();
    };
    auto appendSpace = [&]()
    {
        text.append(QChar(' '));
        styleIndices.push_back(styleIndices.back());
        fontSizes.push_back(fontSizes.back());
    };

    for (size_t k = 0; k < lines.size(); ++k)
    {
        QString t = lines[k]->text.text;
        std::vector<int> s = lines[k]->text.styleIndices;
        std::vector<double> z = lines[k]->text.fontSizes;
        if (k == 0 && stripBullet && lines[k]->bullet != QChar(0) && !t.isEmpty())
        {
            qsizetype cut = 1;
            while (cut < t.size() && isSpace(t[cut]))
            {
                ++cut;
            }
            t.remove(0, cut);
            s.erase(s.begin(), s.begin() + cut);
            z.erase(z.begin(), z.begin() + cut);
        }

        if (!text.isEmpty())
        {
            const QChar c = text.back();
            const bool wordCase = !t.isEmpty() && isLowerLetter(t.front()) && text.size() >= 2 && isLetter(text[text.size() - 2]);
            // A word in capitals broken at the line's end ("WAR-" above
            // "RANTY") joins as a word in lower case does; only the
            // vocabulary tells it from a compound ("SELF-CONTAINED").
            auto isUpperLetter = [](QChar x) { return isLetter(x) && x.isUpper(); };
            const bool capitals = !wordCase && vocabulary && t.size() >= 2 && isUpperLetter(t[0]) && isUpperLetter(t[1]) && text.size() >= 3 &&
                                  isUpperLetter(text[text.size() - 2]) && isUpperLetter(text[text.size() - 3]);
            const bool sameFace = !s.empty() && s.front() == styleIndices.back();
            if (c == SoftHyphen)
            {
                removeLast();
            }
            else if (c == QChar('-') && breaksInsideAddress(text, t, sameFace))
            {
                // An address broken after its own hyphen goes on, hyphen and all.
            }
            else if (isHyphen(c))
            {
                if (!wordCase && !capitals)
                {
                    appendSpace();
                }
                else if (!vocabulary)
                {
                    removeLast();
                }
                else
                {
                    qsizetype start = text.size() - 1;
                    while (start > 0 && isLetter(text[start - 1]))
                    {
                        --start;
                    }
                    const QString first = text.mid(start, text.size() - 1 - start).toLower();
                    qsizetype end = 0;
                    while (end < t.size() && isLetter(t[end]))
                    {
                        ++end;
                    }
                    const QString second = t.left(end).toLower();
                    // A first half of two letters ("be-" above "low") is the
                    // start of a word TeX broke, hardly ever a word of a compound;
                    // a compound the document writes inside a line ("in-text")
                    // keeps its hyphen whatever its halves.
                    const bool compound = !vocabulary->count(first + second) &&
                                          (vocabulary->count(first + QChar('-') + second) ||
                                           (first.size() >= 3 && vocabulary->count(first) && vocabulary->count(second)));
                    if (!compound)
                    {
                        removeLast();
                    }
                }
            }
            else if (!isSpace(c) && !(isSetWithoutSpaces(c) && !t.isEmpty() && isSetWithoutSpaces(t.front()) && !text.contains(QChar('\t')) &&
                                      !t.contains(QChar('\t'))) &&
                     !breaksInsideAddress(text, t, sameFace))
            {
                appendSpace();
            }
        }

        text.append(t);
        styleIndices.insert(styleIndices.end(), s.begin(), s.end());
        fontSizes.insert(fontSizes.end(), z.begin(), z.end());
    }
}

OdtTextStyle makeTextStyle(int styleIndex, const std::vector<OdtCharacterStyle>& styles, double fontSize)
{
    OdtTextStyle style;
    if (styleIndex >= 0 && size_t(styleIndex) < styles.size())
    {
        const OdtCharacterStyle& source = styles[size_t(styleIndex)];
        style.fontFamily = source.fontFamily;
        style.bold = source.bold;
        style.italic = source.italic;
        style.raised = source.raised;
        const QColor& color = source.color;
        if (color.isValid() && (color.red() >= 40 || color.green() >= 40 || color.blue() >= 40))
        {
            style.color = color;
        }
    }
    style.fontSize = fontSize > 0.1 ? halfPointKey(fontSize) * 0.5 : 11.0;
    return style;
}

std::vector<OdtSpan> buildSpans(const QString& text, const std::vector<int>& styleIndices, const std::vector<double>& fontSizes,
                                const std::vector<OdtCharacterStyle>& styles)
{
    std::vector<OdtSpan> spans;
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        const QChar c = text[i];
        if (isSpace(c) && !spans.empty())
        {
            spans.back().text.append(c);
            continue;
        }
        OdtTextStyle style = makeTextStyle(styleIndices[size_t(i)], styles, fontSizes[size_t(i)]);
        if (!spans.empty() && !(spans.back().style < style) && !(style < spans.back().style))
        {
            spans.back().text.append(c);
            continue;
        }
        OdtSpan span;
        span.text = QString(c);
        span.style = std::move(style);
        span.field = OdtSpan::Text;
        spans.push_back(std::move(span));
    }
    return spans;
}

namespace
{

const QRegularExpression& tableOfContentsEntry()
{
    // Leader dots, an ellipsis, underscores or a tab, then the page numbers
    // (Roman ones after leaders only), as entries of an index have them too;
    // after leaders, an index of code may give its numbers the letters of
    // the part they are in ("\\A . . . aa252, s223, 1069").
    static const QRegularExpression pattern(
        QStringLiteral("((\\.\\s?\\.|\u2026|_{3,}|\\t)\\s*\\d+(\\s*[,\\-\u2013]\\s*\\d+)*|(\\.\\s?\\.|\u2026)\\s*[ivxlcdm]+|"
                       "(\\.\\s?\\.|\u2026)\\s*[A-Za-z]{0,2}\\d+(\\s*,\\s*[A-Za-z]{0,2}\\d+)*)\\s*$"));
    return pattern;
}

QString trimmedText(const ParagraphInfo& paragraph)
{
    QString text;
    for (const OdtSpan& span : paragraph.paragraph.spans)
    {
        text += span.text;
    }
    return text.trimmed();
}

// A title says something in letters or figures; printer's marks and
// ornaments drawn as glyphs (crop marks, dingbats) are none.
bool holdsLetterOrDigit(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

}   // namespace

bool isHeadingCandidate(double bodySize, const ParagraphInfo& paragraph)
{
    if (paragraph.isImage || paragraph.rotated)
    {
        return false;
    }
    // Nor is an entry of an index whose page numbers went to the next line,
    // ending in leader dots.
    static const QRegularExpression leader(QStringLiteral("(\\.\\s?){4,}$"));
    const QString text = trimmedText(paragraph);
    return text.size() >= 1 && text.size() <= 200 && paragraph.lineCount <= 2 && paragraph.fontSize >= 1.15 * bodySize &&
           !tableOfContentsEntry().match(text).hasMatch() && !leader.match(text).hasMatch() && holdsLetterOrDigit(text);
}

bool isNumberedBoldHeading(double bodySize, const ParagraphInfo& paragraph)
{
    if (paragraph.isImage || paragraph.rotated || paragraph.lineCount != 1 || paragraph.boldRatio < 0.5 || paragraph.fontSize < 0.9 * bodySize ||
        paragraph.fontSize >= 1.15 * bodySize)
    {
        return false;
    }
    // "3 Title", "2.1.4 Title", "A.2 Title": a list item's "1." is no section number.
    static const QRegularExpression numbered(QStringLiteral("^(\\d{1,2}|(\\d{1,2}|[A-Z])(\\.\\d{1,2}){1,3}\\.?)\\s+\\S.*\\p{L}"));
    const QString text = trimmedText(paragraph);
    if (text.size() > 120 || !numbered.match(text).hasMatch() || tableOfContentsEntry().match(text).hasMatch())
    {
        return false;
    }
    if (paragraph.boldRatio >= 0.8)
    {
        return true;
    }
    // A name in the title set in another face ("8.1.1 Option MARGINS, default
    // 0 mm", the name in small capitals) leaves less of it bold: then the
    // number and the word after it are bold and the line stands apart from
    // the text above.
    if (paragraph.paragraph.marginTop < 0.5 * bodySize)
    {
        return false;
    }
    static const QRegularExpression numberAndWord(QStringLiteral("^\\s*\\S+\\s+\\S+"));
    QString all;
    for (const OdtSpan& span : paragraph.paragraph.spans)
    {
        all += span.text;
    }
    qsizetype leading = numberAndWord.match(all).capturedLength();
    for (const OdtSpan& span : paragraph.paragraph.spans)
    {
        if (leading <= 0)
        {
            break;
        }
        if (!span.style.bold && !span.text.trimmed().isEmpty())
        {
            return false;
        }
        leading -= span.text.size();
    }
    return true;
}

bool isCapitalsNumberedHeading(double bodySize, const ParagraphInfo& paragraph)
{
    const OdtParagraph& body = paragraph.paragraph;
    if (paragraph.isImage || paragraph.rotated || paragraph.lineCount != 1 || paragraph.fontSize < 0.7 * bodySize ||
        paragraph.fontSize >= 1.15 * bodySize || (body.alignment != OdtParagraph::Center && body.marginTop < 0.5 * bodySize))
    {
        return false;
    }
    // "IV. RESULTS", "2 METHOD", "3.1. DATA", "A METHODS" (an appendix); a
    // title of three letters at least.
    static const QRegularExpression numbered(QStringLiteral("^([IVXLC]{1,6}\\.|\\d{1,2}(\\.\\d{1,2}){0,3}\\.?|[A-Z]\\.?)\\s+(\\S.*)$"));
    const QString text = trimmedText(paragraph);
    const QRegularExpressionMatch match = numbered.match(text);
    if (text.size() > 80 || !match.hasMatch() || tableOfContentsEntry().match(text).hasMatch())
    {
        return false;
    }
    const QString title = match.captured(3);
    const auto letters = std::count_if(title.begin(), title.end(), [](QChar c) { return c.isLetter(); });
    // A word at least: the head row of a table of code points
    // ("0 1 2 … 9 A B C D E F") has single letters only.
    static const QRegularExpression word(QStringLiteral("\\p{L}{2,}"));
    return letters >= 3 && std::none_of(title.begin(), title.end(), [](QChar c) { return c.isLower(); }) && word.match(title).hasMatch();
}

}   // namespace odtlayout

using namespace odtlayout;

double OdtLayoutLine::right() const
{
    double result = 0.0;
    for (const OdtLayoutCharacter& character : characters)
    {
        result = std::max(result, character.right);
    }
    return result;
}

double OdtLayoutLine::baseline() const
{
    std::vector<double> baselines;
    baselines.reserve(characters.size());
    for (const OdtLayoutCharacter& character : characters)
    {
        baselines.push_back(character.baseline);
    }
    return percentile(std::move(baselines), 0.5);
}

double OdtLayoutLine::fontSize() const
{
    if (characters.empty())
    {
        return 11.0;
    }
    std::map<int, int> counts;
    for (const OdtLayoutCharacter& character : characters)
    {
        if (!isSpace(character.character))
        {
            ++counts[halfPointKey(character.fontSize)];
        }
    }
    if (counts.empty())
    {
        return characters.front().fontSize;
    }
    auto best = counts.begin();
    for (auto it = counts.begin(); it != counts.end(); ++it)
    {
        if (it->second > best->second)
        {
            best = it;
        }
    }
    return best->first * 0.5;
}

// Gaps of letter-spaced text: a run of letters set apart by equal gaps
// that are wider than a kern but narrower than a word space, each letter a
// word of its own if the gaps counted as spaces ("A R T I C L E"). Runs of
// three gaps or more count, and shorter ones of the same width in the line
// (a word of two or three letters set the same way). Entry i is the gap
// before character i.
std::vector<bool> letterSpacingGaps(const OdtLayoutLine& line)
{
    // Letters of alphabets: the glue that CJK text sets between its signs,
    // and around Latin or Greek letters among them, is another matter. The
    // letters of a joining script such as Arabic are never set apart, as
    // that would part them: there equal gaps around words of one letter
    // (the conjunction waw) are word spaces.
    auto isSpacedLetter = [](QChar c)
    {
        const QChar::Script script = c.script();
        return c.isLetter() && script != QChar::Script_Han && script != QChar::Script_Hiragana && script != QChar::Script_Katakana &&
               script != QChar::Script_Hangul && script != QChar::Script_Bopomofo && c.joiningType() == QChar::Joining_None;
    };
    const std::vector<OdtLayoutCharacter>& characters = line.characters;
    std::vector<bool> result(characters.size(), false);
    std::vector<double> gaps(characters.size(), -1.0);
    for (size_t i = 1; i < characters.size(); ++i)
    {
        const OdtLayoutCharacter& q = characters[i - 1];
        const OdtLayoutCharacter& p = characters[i];
        const double f = usableSize(std::min(q.fontSize, p.fontSize));
        const double gap = p.left - q.right;
        if (isSpacedLetter(q.character) && isSpacedLetter(p.character) && gap > 0.13 * f && gap <= 0.3 * f)
        {
            gaps[i] = gap;
        }
    }
    // Runs of equal gaps, as [first, last] character indices of their gaps.
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t i = 1; i < characters.size(); ++i)
    {
        if (gaps[i] < 0.0)
        {
            continue;
        }
        const double f = usableSize(characters[i].fontSize);
        if (!runs.empty() && runs.back().second == i - 1 && std::abs(gaps[i] - gaps[runs.back().first]) <= 0.05 * f)
        {
            runs.back().second = i;
        }
        else
        {
            runs.emplace_back(i, i);
        }
    }
    std::vector<double> widths;
    for (const auto& [first, last] : runs)
    {
        if (last - first >= 2)
        {
            widths.push_back(gaps[first]);
        }
    }
    for (const auto& [first, last] : runs)
    {
        const double f = usableSize(characters[first].fontSize);
        const bool tracked = last - first >= 2 || std::any_of(widths.begin(), widths.end(), [&](double w) { return std::abs(w - gaps[first]) <= 0.05 * f; });
        for (size_t i = first; tracked && i <= last; ++i)
        {
            result[i] = true;
        }
    }
    return result;
}

namespace
{
bool isMonospacedFamily(const QString& family);
}

// The typewriter glyphs of a line set in a typewriter font, as a line of a
// code listing is (all but a tenth of its glyphs, figures aside); none on
// other lines. A listing that sets its cells wider than the glyphs, or
// centres each glyph in its cell, leaves gaps between the letters of a word
// that are no spaces: a word space there is an empty cell, or at the least
// the text font's space between two words.
std::vector<bool> typewriterCells(const OdtLayoutLine& line, const std::vector<OdtCharacterStyle>* styles)
{
    std::vector<bool> cells(line.characters.size(), false);
    if (!styles)
    {
        return cells;
    }
    int all = 0;
    int monospaced = 0;
    for (size_t i = 0; i < line.characters.size(); ++i)
    {
        const int index = line.characters[i].styleIndex;
        cells[i] = index >= 0 && size_t(index) < styles->size() && isMonospacedFamily((*styles)[size_t(index)].fontFamily);
        if (!isSpace(line.characters[i].character) && !line.characters[i].character.isDigit())
        {
            ++all;
            monospaced += cells[i] ? 1 : 0;
        }
    }
    if (all == 0 || monospaced < 0.9 * all)
    {
        cells.assign(cells.size(), false);
    }
    return cells;
}

namespace
{

// What the reading order of a glyph depends on: its strong direction, a
// part of a number, or neither.
enum class BidiClass
{
    Left,
    Right,
    Number,
    NumberSeparator,   ///< a stop, comma or sign between two figures
    NumberTerminator,  ///< a per cent or currency sign beside a figure
    Mark,              ///< a vowel sign or accent over the letter before it
    Neutral
};

BidiClass bidiClassOf(QChar c)
{
    switch (c.direction())
    {
        case QChar::DirL:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirLRI:
            return BidiClass::Left;
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
            return BidiClass::Right;
        case QChar::DirEN:
        case QChar::DirAN:
            return BidiClass::Number;
        case QChar::DirES:
        case QChar::DirCS:
            return BidiClass::NumberSeparator;
        case QChar::DirET:
            return BidiClass::NumberTerminator;
        case QChar::DirNSM:
            return BidiClass::Mark;
        default:
            return BidiClass::Neutral;
    }
}

// Embedding levels (0 left to right, odd right to left, 2 left to right
// inside right to left) of the glyphs [begin, end) of a line in the order
// they stand on the page, with the line's own direction `base` (0 or 1):
// runs of one direction take it, figures read left to right, and spaces
// and stops between two runs of one direction take that direction, those
// between runs of opposite directions the line's.
std::vector<int> bidiLevels(const QString& text, qsizetype begin, qsizetype end, int base)
{
    const size_t n = size_t(end - begin);
    std::vector<BidiClass> classes(n);
    for (size_t i = 0; i < n; ++i)
    {
        classes[i] = bidiClassOf(text[begin + qsizetype(i)]);
        if (classes[i] == BidiClass::Mark)
        {
            classes[i] = i > 0 ? classes[i - 1] : BidiClass::Neutral;
        }
    }
    // A single separator between figures and terminators beside them belong
    // to the number ("3.5", "20%"); any other is a neutral.
    for (size_t i = 1; i + 1 < n; ++i)
    {
        if (classes[i] == BidiClass::NumberSeparator && classes[i - 1] == BidiClass::Number && classes[i + 1] == BidiClass::Number)
        {
            classes[i] = BidiClass::Number;
        }
    }
    for (int pass = 0; pass < 2; ++pass)
    {
        for (size_t k = 0; k < n; ++k)
        {
            const size_t i = pass == 0 ? k : n - 1 - k;
            const size_t before = pass == 0 ? i - 1 : i + 1;
            if (classes[i] == BidiClass::NumberTerminator && (pass == 0 ? i > 0 : i + 1 < n) && classes[before] == BidiClass::Number)
            {
                classes[i] = BidiClass::Number;
            }
        }
    }
    for (BidiClass& c : classes)
    {
        if (c == BidiClass::NumberSeparator || c == BidiClass::NumberTerminator || c == BidiClass::Mark)
        {
            c = BidiClass::Neutral;
        }
    }

    // Nearest strong class on each side, the line's direction at its ends.
    const BidiClass baseClass = base == 1 ? BidiClass::Right : BidiClass::Left;
    auto strongBeside = [&](size_t i, int step, bool numbers)
    {
        for (qsizetype k = qsizetype(i) + step; k >= 0 && k < qsizetype(n); k += step)
        {
            const BidiClass c = classes[size_t(k)];
            if (c == BidiClass::Left || c == BidiClass::Right || (numbers && c == BidiClass::Number))
            {
                return c;
            }
        }
        return baseClass;
    };
    std::vector<int> levels(n, base);
    for (size_t i = 0; i < n; ++i)
    {
        if (classes[i] == BidiClass::Number)
        {
            // Inside a right to left line a number is a left to right run of
            // its own; inside a left to right line it joins a right to left
            // run only between two right to left words.
            levels[i] = base == 1 || (strongBeside(i, -1, false) == BidiClass::Right && strongBeside(i, 1, false) == BidiClass::Right) ? 2 : 0;
        }
    }
    auto directionOf = [&](size_t i)
    {
        const BidiClass c = classes[i];
        return c == BidiClass::Number ? (levels[i] == 0 ? BidiClass::Left : BidiClass::Right) : c;
    };
    for (size_t i = 0; i < n; ++i)
    {
        BidiClass direction = classes[i];
        if (direction == BidiClass::Neutral)
        {
            qsizetype a = qsizetype(i) - 1;
            while (a >= 0 && classes[size_t(a)] == BidiClass::Neutral)
            {
                --a;
            }
            size_t b = i + 1;
            while (b < n && classes[b] == BidiClass::Neutral)
            {
                ++b;
            }
            const BidiClass left = a >= 0 ? directionOf(size_t(a)) : baseClass;
            const BidiClass right = b < n ? directionOf(b) : baseClass;
            direction = left == right ? left : baseClass;
        }
        else if (direction == BidiClass::Number)
        {
            continue;
        }
        levels[i] = direction == BidiClass::Right ? 1 : (base == 1 ? 2 : 0);
    }
    return levels;
}

// Gives the brackets of a left to right run inside right to left text its
// direction: a pair that holds left to right letters and no right to left
// ones, after a left to right letter or figure, belongs to the run ("C(X)"
// in a Persian line), as it would in the order the line is read. LEVELS
// are those of the glyphs [begin, end) of the line.
void keepBracketsInLeftToRightRuns(const QString& text, qsizetype begin, std::vector<int>& levels)
{
    std::vector<size_t> open;
    for (size_t i = 0; i < levels.size(); ++i)
    {
        const QChar c = text[begin + qsizetype(i)];
        if (c == QChar('(') || c == QChar('[') || c == QChar('{'))
        {
            open.push_back(i);
            continue;
        }
        if ((c != QChar(')') && c != QChar(']') && c != QChar('}')) || open.empty() || c.mirroredChar() != text[begin + qsizetype(open.back())])
        {
            continue;
        }
        const size_t first = open.back();
        open.pop_back();
        bool left = false;
        bool right = false;
        for (size_t k = first + 1; k < i; ++k)
        {
            const BidiClass inside = bidiClassOf(text[begin + qsizetype(k)]);
            left = left || inside == BidiClass::Left;
            right = right || inside == BidiClass::Right;
        }
        qsizetype before = qsizetype(first) - 1;
        while (before >= 0 && bidiClassOf(text[begin + before]) != BidiClass::Left && bidiClassOf(text[begin + before]) != BidiClass::Right &&
               bidiClassOf(text[begin + before]) != BidiClass::Number)
        {
            --before;
        }
        if (left && !right && before >= 0 && levels[size_t(before)] % 2 == 0)
        {
            levels[first] = levels[size_t(before)];
            levels[i] = levels[size_t(before)];
        }
    }
}

// Whether a line read in the order of its glyphs runs from right to left,
// by its own letters: right to left letters are the more, or as many as
// the others and the last strong letter on the line's right end is one.
int lineDirection(const QString& text)
{
    int right = 0;
    int left = 0;
    BidiClass last = BidiClass::Neutral;
    for (QChar c : text)
    {
        const BidiClass k = bidiClassOf(c);
        if (k == BidiClass::Left || k == BidiClass::Right)
        {
            (k == BidiClass::Right ? right : left) += 1;
            last = k;
        }
    }
    return right > left || (right == left && last == BidiClass::Right) ? 1 : 0;
}

// Puts a line's text, read in the order of its glyphs from left to right,
// into the order it is read in: right to left runs (Arabic, Hebrew) turned
// round, the figures and Latin words inside them left as they are, and the
// brackets of a right to left run given back the side they open to. A line
// without right to left letters stays as it is; the pieces between tabs
// are turned each on its own, so that the tabs keep their stops. The
// line's direction is the given one, or else that of most of its letters;
// it is returned (-1 for a line without right to left letters).
int putInReadingOrder(OdtLayoutBuilder::LineText& line, int direction)
{
    const QString& text = line.text;
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return bidiClassOf(c) == BidiClass::Right; }))
    {
        return -1;
    }
    const int base = direction >= 0 ? direction : lineDirection(text);
    OdtLayoutBuilder::LineText result;
    result.tabPositions = line.tabPositions;
    for (qsizetype begin = 0; begin <= text.size();)
    {
        qsizetype end = text.indexOf(QChar('\t'), begin);
        end = end < 0 ? text.size() : end;
        std::vector<int> levels = bidiLevels(text, begin, end, base);
        keepBracketsInLeftToRightRuns(text, begin, levels);
        // A mark goes with the letter it stands over, before it on the line.
        std::vector<std::pair<qsizetype, qsizetype>> units;
        std::vector<int> unitLevels;
        for (qsizetype i = begin; i < end; ++i)
        {
            if (!units.empty() && text[i].direction() == QChar::DirNSM)
            {
                ++units.back().second;
                continue;
            }
            units.emplace_back(i, i + 1);
            unitLevels.push_back(levels[size_t(i - begin)]);
        }
        const int highest = unitLevels.empty() ? 0 : *std::max_element(unitLevels.begin(), unitLevels.end());
        std::vector<size_t> order(units.size());
        std::iota(order.begin(), order.end(), size_t(0));
        for (int level = highest; level >= 1; --level)
        {
            for (size_t i = 0; i < order.size();)
            {
                if (unitLevels[order[i]] < level)
                {
                    ++i;
                    continue;
                }
                size_t j = i;
                while (j < order.size() && unitLevels[order[j]] >= level)
                {
                    ++j;
                }
                std::reverse(order.begin() + qsizetype(i), order.begin() + qsizetype(j));
                i = j;
            }
        }
        for (size_t u : order)
        {
            for (qsizetype i = units[u].first; i < units[u].second; ++i)
            {
                const bool rightToLeft = levels[size_t(i - begin)] % 2 == 1;
                result.text.append(rightToLeft ? text[i].mirroredChar() : text[i]);
                result.styleIndices.push_back(line.styleIndices[size_t(i)]);
                result.fontSizes.push_back(line.fontSizes[size_t(i)]);
            }
        }
        if (end < text.size())
        {
            result.text.append(QChar('\t'));
            result.styleIndices.push_back(line.styleIndices[size_t(end)]);
            result.fontSizes.push_back(line.fontSizes[size_t(end)]);
        }
        begin = end + 1;
    }
    line = std::move(result);
    return base;
}

// Puts the pieces between the tabs of a right to left line in the order
// they are read, from the right: the entry of a table of contents before
// its page number. Each tab's position is then the left end of the piece
// after it; `left` is that of the line.
void putPiecesInReadingOrder(OdtLayoutBuilder::LineText& line, double left)
{
    if (line.tabPositions.empty())
    {
        return;
    }
    std::vector<std::pair<qsizetype, qsizetype>> pieces;
    for (qsizetype begin = 0; begin <= line.text.size();)
    {
        qsizetype end = line.text.indexOf(QChar('\t'), begin);
        end = end < 0 ? line.text.size() : end;
        pieces.emplace_back(begin, end);
        begin = end + 1;
    }
    std::vector<double> lefts{ left };
    lefts.insert(lefts.end(), line.tabPositions.begin(), line.tabPositions.end());
    OdtLayoutBuilder::LineText result;
    for (size_t k = pieces.size(); k-- > 0;)
    {
        if (k + 1 < pieces.size())
        {
            const size_t tab = size_t(pieces[k].second);
            result.text.append(QChar('\t'));
            result.styleIndices.push_back(line.styleIndices[tab]);
            result.fontSizes.push_back(line.fontSizes[tab]);
            result.tabPositions.push_back(k < lefts.size() ? lefts[k] : left);
        }
        for (qsizetype i = pieces[k].first; i < pieces[k].second; ++i)
        {
            result.text.append(line.text[i]);
            result.styleIndices.push_back(line.styleIndices[size_t(i)]);
            result.fontSizes.push_back(line.fontSizes[size_t(i)]);
        }
    }
    line = std::move(result);
}

// Whether a zero width non-joiner stands between two letters of right to
// left text without a space between them: `right`, read first, is shaped
// apart from the letter after it, and `left` would join it on that side.
// Without it the two would be shown joined, as another word.
bool partsJoiningLetters(const OdtLayoutCharacter& right, const OdtLayoutCharacter& left)
{
    const QChar::JoiningType joining = left.character.joiningType();
    return right.shapedApart && right.left >= left.left && (joining == QChar::Joining_Dual || joining == QChar::Joining_Right);
}

// The width, in ems, of the word spaces of a line of right to left text
// whose font sets them narrower than a word space elsewhere (some Persian
// fonts give them an eighth of an em), or 0. Such a space is known where
// it follows a letter that joins on both sides, as nothing else parts
// such a letter from the next one of its word; a gap after a letter that
// joins only on the right may be the font's own spacing inside a word. A
// line that holds space glyphs, or fewer than three such gaps of one
// width, has none.
double narrowWordSpace(const OdtLayoutLine& line)
{
    auto isLetter = [](QChar c) { return c.isLetter() && (c.direction() == QChar::DirR || c.direction() == QChar::DirAL); };
    std::vector<double> gaps;
    for (size_t i = 1; i < line.characters.size(); ++i)
    {
        const OdtLayoutCharacter& left = line.characters[i - 1];
        const OdtLayoutCharacter& right = line.characters[i];
        if (isSpace(left.character) || isSpace(right.character))
        {
            return 0.0;
        }
        const double f = usableSize(std::min(left.fontSize, right.fontSize));
        const double gap = (right.left - left.right) / f;
        if (isLetter(left.character) && isLetter(right.character) && right.character.joiningType() == QChar::Joining_Dual && gap > 0.04 &&
            gap <= 0.13)
        {
            gaps.push_back(gap);
        }
    }
    if (gaps.size() < 3 || *std::max_element(gaps.begin(), gaps.end()) - *std::min_element(gaps.begin(), gaps.end()) > 0.02)
    {
        return 0.0;
    }
    return *std::min_element(gaps.begin(), gaps.end());
}

}   // namespace

OdtLayoutBuilder::LineText OdtLayoutBuilder::getLineText(const OdtLayoutLine& line, const std::vector<OdtCharacterStyle>* styles)
{
    LineText result;
    if (line.characters.empty())
    {
        return result;
    }
    auto append = [&result](const OdtLayoutCharacter& character)
    {
        result.text.append(character.character);
        result.styleIndices.push_back(character.styleIndex);
        result.fontSizes.push_back(character.fontSize);
    };
    auto insert = [&result](QChar c, const OdtLayoutCharacter& before)
    {
        result.text.append(c);
        result.styleIndices.push_back(before.styleIndex);
        result.fontSizes.push_back(before.fontSize);
    };

    const std::vector<bool> letterSpacing = letterSpacingGaps(line);
    const std::vector<bool> cells = typewriterCells(line, styles);
    const double narrowSpace = narrowWordSpace(line);
    const OdtLayoutCharacter* q = &line.characters.front();
    append(*q);
    // How far right the last letter written and the copies of it passed
    // over reach: a kashida drawn as a row of overlapping tatweels ends at
    // its last one, not at the first.
    double reach = q->right;
    for (size_t i = 1; i < line.characters.size(); ++i)
    {
        const OdtLayoutCharacter& p = line.characters[i];
        double f = std::min(q->fontSize, p.fontSize);
        if (f <= 0.1)
        {
            f = 11.0;
        }
        if (p.character == q->character && std::abs(p.left - q->left) < 0.15 * f)
        {
            reach = std::max(reach, p.right);
            continue;
        }
        const double gap = p.left - reach;
        const double wordGap = cells[i] && cells[size_t(q - line.characters.data())] ? 0.2 : 0.13;
        if (gap > 3.0 * f)
        {
            insert(QChar('\t'), *q);
            result.tabPositions.push_back(p.left);
        }
        else if (gap > wordGap * f && !isSpace(q->character) && !isSpace(p.character) && !(letterSpacing[i] && q == &line.characters[i - 1]))
        {
            insert(QChar(' '), *q);
        }
        else if (narrowSpace > 0.0 && gap > 0.04 * f && gap >= (narrowSpace - 0.02) * f)
        {
            insert(QChar(' '), *q);
        }
        else if (partsJoiningLetters(p, *q))
        {
            insert(QChar(0x200C), *q);
        }
        append(p);
        q = &p;
        reach = p.right;
    }
    if (putInReadingOrder(result, line.direction) == 1)
    {
        putPiecesInReadingOrder(result, line.characters.front().left);
    }
    return result;
}

bool OdtLayoutBuilder::startsWithBullet(const QString& text, QChar* bullet)
{
    if (text.size() < 3)
    {
        return false;
    }
    // The last six are the private-use bullets of symbol fonts.
    static const QString strongBullets =
        QString::fromUtf8("•●◦○▪■□‣⁃∙➢➤►✓✔◆◇❖▶▷▸▹") + QStringView(u"\uF0B7\uF0A7\uF076\uF0D8\uF0FC\uF06E").toString();
    static const QString weakBullets = QString::fromUtf8("-–—*·");

    const QChar first = text.front();
    if (strongBullets.contains(first) && !text.mid(1).trimmed().isEmpty())
    {
        if (bullet)
        {
            *bullet = first.unicode() > 0xEFFF ? QChar(0x2022) : first;
        }
        return true;
    }
    if (weakBullets.contains(first) && isSpace(text[1]) && !text.mid(2).trimmed().isEmpty())
    {
        if (bullet)
        {
            *bullet = first;
        }
        return true;
    }
    return false;
}

void OdtLayoutBuilder::mergeLinesOnBaseline(std::vector<OdtLayoutLine>& lines)
{
    static const QRegularExpression markerPattern(QStringLiteral("^\\(?[0-9A-Za-z]{1,3}[.)]$"));
    auto size = [](const OdtLayoutLine& line) { return usableSize(line.fontSize()); };
    auto usable = [](const OdtLayoutLine& line) { return !line.rotated && !line.characters.empty(); };

    for (;;)
    {
        // Lone list markers beside their items.
        for (bool joined = true; joined;)
        {
            joined = false;
            for (size_t i = 0; i < lines.size() && !joined; ++i)
            {
                const OdtLayoutLine& marker = lines[i];
                if (!usable(marker))
                {
                    continue;
                }
                const QString t = getLineText(marker).text.trimmed();
                if (t.size() > 4)
                {
                    continue;
                }
                if (!startsWithBullet(t + QStringLiteral(" x"), nullptr) && !markerPattern.match(t).hasMatch())
                {
                    continue;
                }
                const double markerSize = size(marker);
                const double markerRight = marker.right();
                const double markerBaseline = marker.baseline();
                double best = 6.0 * markerSize;
                size_t target = lines.size();
                for (size_t j = 0; j < lines.size(); ++j)
                {
                    if (j == i || !usable(lines[j]))
                    {
                        continue;
                    }
                    if (std::abs(lines[j].baseline() - markerBaseline) >= 0.35 * std::min(markerSize, size(lines[j])))
                    {
                        continue;
                    }
                    const double gap = lines[j].characters.front().left - markerRight;
                    if (gap > -0.5 && gap < best)
                    {
                        best = gap;
                        target = j;
                    }
                }
                if (target < lines.size())
                {
                    auto& characters = lines[target].characters;
                    characters.insert(characters.begin(), marker.characters.begin(), marker.characters.end());
                    lines.erase(lines.begin() + qsizetype(i));
                    joined = true;
                }
            }
        }

        // Fragments of one-line blocks on one baseline.
        std::map<int, int> blockCounts;
        for (const OdtLayoutLine& line : lines)
        {
            ++blockCounts[line.block];
        }
        bool joined = false;
        for (size_t k = 1; k < lines.size() && !joined; ++k)
        {
            OdtLayoutLine& a = lines[k - 1];
            const OdtLayoutLine& b = lines[k];
            if (!usable(a) || !usable(b) || a.block == b.block || blockCounts[a.block] != 1 || blockCounts[b.block] != 1)
            {
                continue;
            }
            const double sizeA = size(a);
            const double sizeB = size(b);
            if (std::max(sizeA, sizeB) / std::min(sizeA, sizeB) > 1.3)
            {
                continue;
            }
            if (std::abs(a.baseline() - b.baseline()) >= 0.35 * std::min(sizeA, sizeB))
            {
                continue;
            }
            if (b.characters.front().left < a.right() - 0.5)
            {
                continue;
            }
            a.characters.insert(a.characters.end(), b.characters.begin(), b.characters.end());
            lines.erase(lines.begin() + qsizetype(k));
            joined = true;
        }
        if (!joined)
        {
            return;
        }
    }
}

// Whether the text of a raised line is a superscript of a formula set in
// the line ("xx^T", "R^{-1/2}", "g^{2n-4}"): one glyph, or up to four
// letters, digits and signs with a digit or a sign among them. A raised
// word of letters alone is no such mark.
bool isSuperscriptTerm(const QString& text)
{
    static const QString signs = QStringLiteral("+-/=*,\u2212\u2032");
    if (text.isEmpty() || text.size() > 4 ||
        !std::all_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber() || signs.contains(c); }))
    {
        return false;
    }
    return text.size() == 1 || !std::all_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

// The text layout may begin a new block at a footnote mark set inside a
// line ("... upTeX¹ and ApTeX. Both"): the mark, a short run of digits or
// reference signs set smaller and raised, becomes a line of its own, the
// rest of the line and of the paragraph a block of their own, and the
// paragraph falls apart in three. The mark and the rest of the line join the
// line they touch when that rest stays within the width of the block before.
void OdtLayoutBuilder::joinLinesCutAtMarks(std::vector<OdtLayoutLine>& lines)
{
    auto isMark = [](const OdtLayoutLine& line)
    {
        QString t = getLineText(line).text.trimmed();
        if (isSuperscriptTerm(t))
        {
            return true;
        }
        // A numbered reference in brackets ("D-Bus[3]") is such a mark too.
        if (t.size() >= 3 && t.front() == QChar('[') && t.back() == QChar(']'))
        {
            t = t.mid(1, t.size() - 2);
        }
        return !t.isEmpty() && t.size() <= 3 && std::all_of(t.begin(), t.end(), [](QChar c)
        { return c.isDigit() || c == QChar('*') || c == QChar(0x2020) || c == QChar(0x2021) || c == QChar(0x00A7) || c == QChar(0x00B6); });
    };
    for (size_t k = 1; k < lines.size(); ++k)
    {
        const OdtLayoutLine& a = lines[k - 1];
        if (a.block == lines[k].block || a.rotated || a.characters.empty())
        {
            continue;
        }
        const int blockA = a.block;
        const int blockB = lines[k].block;
        const double size = usableSize(a.fontSize());
        const double baseline = a.baseline();
        double blockRight = 0.0;
        for (const OdtLayoutLine& line : lines)
        {
            if (line.block == blockA && !line.characters.empty())
            {
                blockRight = std::max(blockRight, line.right());
            }
        }
        double right = a.right();
        size_t j = k;
        // A superscript with its subscript set under it, starting with it, is
        // a stack of a formula's scripts, which is joined as one later on.
        auto opensStack = [&lines, size](size_t m)
        {
            return m + 1 < lines.size() && lines[m + 1].block == lines[m].block && !lines[m + 1].characters.empty() &&
                   std::abs(lines[m + 1].characters.front().left - lines[m].characters.front().left) <= 0.2 * size &&
                   lines[m + 1].baseline() > lines[m].baseline() + 0.2 * size;
        };
        while (j < lines.size() && lines[j].block == blockB && !lines[j].rotated && !lines[j].characters.empty() && isMark(lines[j]) && !opensStack(j) &&
               lines[j].fontSize() <= 0.8 * size && lines[j].baseline() <= baseline - 0.1 * size && lines[j].baseline() >= baseline - 0.7 * size &&
               lines[j].characters.front().left >= right - 0.5 && lines[j].characters.front().left - right <= 0.5 * size)
        {
            right = lines[j].right();
            ++j;
        }
        if (j == k)
        {
            continue;
        }
        bool rest = false;
        if (j < lines.size() && lines[j].block == blockB && !lines[j].rotated && !lines[j].characters.empty())
        {
            const OdtLayoutLine& c = lines[j];
            const double sizeC = usableSize(c.fontSize());
            rest = std::max(size, sizeC) / std::min(size, sizeC) <= 1.3 && std::abs(c.baseline() - baseline) < 0.35 * std::min(size, sizeC) &&
                   c.characters.front().left >= right - 0.5 && c.characters.front().left - right <= 1.0 * size && c.right() <= blockRight + 0.5 * size;
        }
        const size_t end = rest ? j + 1 : j;
        std::vector<OdtLayoutCharacter> joined = lines[k - 1].characters;
        for (size_t m = k; m < end; ++m)
        {
            joined.insert(joined.end(), lines[m].characters.begin(), lines[m].characters.end());
        }
        lines[k - 1].characters = std::move(joined);
        lines.erase(lines.begin() + qsizetype(k), lines.begin() + qsizetype(end));
        if (rest)
        {
            for (OdtLayoutLine& line : lines)
            {
                if (line.block == blockB)
                {
                    line.block = blockA;
                }
            }
        }
    }
}

namespace
{

using LineKey = std::pair<size_t, size_t>;   // page index, line record index

struct BuildState
{
    std::vector<OdtLayoutPage> pages;
    const std::vector<OdtCharacterStyle>* styles = nullptr;
    OdtLayoutBuilder::Settings settings;
    std::vector<std::vector<LineInfo>> lines;
    std::set<QString> vocabulary;
    double bodySize = 11.0;
    bool monospacedBody = false;   // the body text is set in a typewriter font
    LinePitchTable pitches;
    std::vector<LinePitchTable> pagePitches;   // per page, from the steps inside its paragraphs

    std::set<LineKey> removedLines;
    std::vector<LineKey> headerLines;
    std::vector<LineKey> footerLines;
    std::set<int> pageNumberZones;
    std::set<LineKey> skippedPictures;
    std::vector<std::vector<OdtPlacedImage>> fills;   // per page, rectangles of colour

    double contentLeft = 0.0;
    double contentRight = 0.0;
    double contentTop = 0.0;
    double contentBottom = 0.0;

    const LineInfo& line(const LineKey& key) const { return lines[key.first][key.second]; }
};

// Runs of glyphs of a line, split where the gap between two glyphs is wider
// than the larger of their sizes (wider than any word space).
std::vector<std::pair<double, double>> inkRuns(const OdtLayoutLine& line)
{
    std::vector<std::pair<double, double>> runs;
    double lastSize = 0.0;
    for (const OdtLayoutCharacter& character : line.characters)
    {
        if (isSpace(character.character))
        {
            continue;
        }
        const double size = usableSize(character.fontSize);
        if (!runs.empty() && character.left - runs.back().second <= std::max(size, lastSize))
        {
            runs.back().second = std::max(runs.back().second, character.right);
        }
        else
        {
            runs.emplace_back(character.left, character.right);
        }
        lastSize = size;
    }
    return runs;
}

// Whether character i of the line is a closing punctuation mark set close up
// to the glyph before it. Chinese and Japanese typesetting lets such a comma
// or full stop hang past the end of a full line, into the gutter of a page or
// a table set in columns: it belongs to the column of the text it closes.
bool closesUp(const OdtLayoutLine& line, size_t i)
{
    const QChar c = line.characters[i].character;
    if (i == 0 || !c.isPunct() || c.category() == QChar::Punctuation_Open || c.category() == QChar::Punctuation_InitialQuote ||
        c.category() == QChar::Punctuation_Dash)
    {
        return false;
    }
    const OdtLayoutCharacter& previous = line.characters[i - 1];
    return !isSpace(previous.character) && line.characters[i].left - previous.right <= 0.1 * usableSize(previous.fontSize);
}

// The runs of glyphs of a line as its columns see them: a closing mark that
// hangs counts where it begins.
std::vector<std::pair<double, double>> columnInkRuns(const OdtLayoutLine& line)
{
    OdtLayoutLine narrowed = line;
    for (size_t i = 0; i < narrowed.characters.size(); ++i)
    {
        if (closesUp(line, i))
        {
            narrowed.characters[i].right = narrowed.characters[i].left;
        }
    }
    return inkRuns(narrowed);
}

// Whether the glyphs of a line between left and right end in a number set
// apart from the rest by a wide gap, or are that number alone: the page
// number of an entry of a table of contents.
bool endsInNumberApart(const OdtLayoutLine& line, double left, double right)
{
    const OdtLayoutCharacter* previous = nullptr;
    bool digits = false;
    for (auto it = line.characters.rbegin(); it != line.characters.rend(); ++it)
    {
        if (isSpace(it->character) || it->left < left - 0.5 || it->right > right + 0.5)
        {
            continue;
        }
        if (previous != nullptr && previous->left - it->right > usableSize(it->fontSize))
        {
            return digits;
        }
        if (!it->character.isDigit())
        {
            return false;
        }
        digits = true;
        previous = &*it;
    }
    return digits;
}

// The column of x between the gutters (ascending).
int columnOf(double x, const std::vector<double>& gutters)
{
    return int(std::upper_bound(gutters.begin(), gutters.end(), x) - gutters.begin());
}

// Whether gutter a is less covered than gutter b, or as little and nearer
// the middle of the text, parting it into columns of one width (within a
// twentieth of the text's width).
bool nearerMiddle(const std::vector<double>& cover, double left, double right, double a, double b)
{
    if (cover[size_t(a)] != cover[size_t(b)])
    {
        return cover[size_t(a)] < cover[size_t(b)];
    }
    const double middle = (left + right) / 2.0;
    const double tolerance = 0.05 * (right - left);
    return std::abs(a - middle) <= tolerance && std::abs(a - middle) < std::abs(b - middle);
}

// A band of a page holds lines of text only when some of its glyphs, a tenth
// at least, stand in lines that fill it as runs of words, no cells set apart
// by more than a word space: the columns of a font table or the numbers and
// dates of a listing are no text columns, even where their rows are as wide
// as the band, but a column of text with a table of many rows in it is one.
bool holdsTableCells(const std::vector<double>& widths, const std::vector<int>& runsPerLine, const std::vector<int>& glyphs, double width)
{
    size_t filling = 0;
    size_t all = 0;
    for (size_t i = 0; i < widths.size() && i < runsPerLine.size() && i < glyphs.size(); ++i)
    {
        filling += widths[i] >= 0.8 * width && runsPerLine[i] == 1 ? size_t(glyphs[i]) : 0;
        all += size_t(glyphs[i]);
    }
    return double(filling) < 0.1 * double(all);
}

// Whether a band of short lines, such as the entries of a list of contents
// without page numbers, stands beside a column of justified text as a
// column of its own: its lines follow one another at about the text's line
// pitch down the band (terms set beside their descriptions stand apart, one
// at each description's first line), they end ragged (rows of cells of one
// width beside the text are rows across the page), and most lines of the
// other band end at its right edge, two in three filling it (entries of a
// list in two columns, however flush right, leave more lines short).
bool listBesideJustifiedText(std::vector<double> listBaselines, const std::vector<double>& listWidths, std::vector<double> textBaselines,
                             const std::vector<std::pair<double, double>>& textExtents)
{
    if (listBaselines.size() < 8 || textBaselines.size() < 8 ||
        percentile(listWidths, 0.75) - percentile(listWidths, 0.25) < 0.1 * percentile(listWidths, 0.9))
    {
        return false;
    }
    auto steps = [](std::vector<double>& baselines)
    {
        std::sort(baselines.begin(), baselines.end());
        std::vector<double> result;
        for (size_t i = 1; i < baselines.size(); ++i)
        {
            result.push_back(baselines[i] - baselines[i - 1]);
        }
        return result;
    };
    const std::vector<double> listSteps = steps(listBaselines);
    const std::vector<double> textSteps = steps(textBaselines);
    const double pitch = percentile(textSteps, 0.5);
    const auto close = std::count_if(listSteps.begin(), listSteps.end(), [pitch](double step) { return step <= 1.5 * pitch; });
    if (pitch <= 0.0 || double(close) < 0.7 * double(listSteps.size()))
    {
        return false;
    }
    std::vector<double> widths;
    std::vector<double> rights;
    double left = std::numeric_limits<double>::infinity();
    for (const auto& [first, last] : textExtents)
    {
        widths.push_back(last - first);
        rights.push_back(last);
        left = std::min(left, first);
    }
    const double edge = percentile(rights, 0.9);
    const auto atEdge = std::count_if(rights.begin(), rights.end(), [edge](double right) { return std::abs(right - edge) <= 1.5; });
    return 2 * size_t(atEdge) >= rights.size() && percentile(widths, 0.35) >= 0.8 * (edge - left);
}

// The lines of order (sorted by their tops) in stretches between blank
// spaces across the page.
std::vector<std::vector<size_t>> stretchesDownThePage(const std::vector<OdtLayoutLine>& lines, const std::vector<size_t>& order)
{
    std::vector<std::vector<size_t>> stretches;
    double bottom = -std::numeric_limits<double>::infinity();
    for (const size_t i : order)
    {
        const double size = usableSize(lines[i].fontSize());
        if (stretches.empty() || lines[i].baseline() - size - bottom >= 0.8 * size)
        {
            stretches.emplace_back();
        }
        stretches.back().push_back(i);
        bottom = std::max(bottom, lines[i].baseline());
    }
    return stretches;
}

// Whether line `index` begins in the gutter, at most a size left of where
// the lines of the column on its left end, and runs on into the next
// column, well past the first quarter of its width: a line of that column
// set out into the gutter, such as the version labels of a change history
// hanging left of their entries. Gives that column, -1 for any other line
// (a short line centred across the gutter, as a page number, runs no way
// into either).
int outdentedColumn(const std::vector<OdtLayoutLine>& lines, size_t index, const std::vector<double>& gutters,
                    const std::map<int, std::vector<double>>& lefts, const std::map<int, std::vector<double>>& rights)
{
    if (lines[index].rotated || lines[index].characters.empty())
    {
        return -1;
    }
    const std::vector<std::pair<double, double>> runs = columnInkRuns(lines[index]);
    const int column = columnOf(runs.back().second, gutters);
    if (column < 1 || columnOf(runs.front().first, gutters) != column - 1 || !lefts.count(column) || !rights.count(column - 1))
    {
        return -1;
    }
    const double size = usableSize(lines[index].fontSize());
    const double before = percentile(rights.at(column - 1), 0.9);
    const double left = percentile(lefts.at(column), 0.1);
    const double right = percentile(rights.at(column), 0.9);
    const double start = runs.front().first;
    return start > before - size && start >= left - 2.0 * size && runs.back().second > left + 0.25 * (right - left) && runs.back().second <= right + size
               ? column
               : -1;
}

// A display set across the columns of a page, such as a wide equation
// between the columns' text above and below it, stands in blank space across
// the page, and its glyphs reach into the space between two columns, where
// the columns' text never is. Its pieces are read as lines across the page,
// not cut into the columns. None of its lines fills a column as one run of
// words (a line that runs on over its column's edge, overfull, does; a row of
// a table's cells does not) and it has glyphs on both sides of that space. Gives whether each line belongs to such a display.
std::vector<bool> displaysAcrossColumns(const std::vector<OdtLayoutLine>& lines, const std::vector<double>& gutters)
{
    std::vector<bool> result(lines.size(), false);
    std::vector<size_t> order;
    std::map<int, std::vector<double>> lefts;
    std::map<int, std::vector<double>> rights;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (lines[i].rotated || lines[i].characters.empty())
        {
            continue;
        }
        order.push_back(i);
        const std::vector<std::pair<double, double>> runs = columnInkRuns(lines[i]);
        const int column = columnOf(runs.front().first, gutters);
        if (column == columnOf(runs.back().second, gutters))
        {
            lefts[column].push_back(runs.front().first);
            rights[column].push_back(runs.back().second);
        }
    }
    // The space between each two columns, where it is a real gap.
    std::vector<std::pair<double, double>> spaces;
    for (int column = 0; column < int(gutters.size()); ++column)
    {
        if (lefts.count(column) && lefts.count(column + 1))
        {
            const double from = percentile(rights[column], 0.9) + 1.0;
            const double to = percentile(lefts[column + 1], 0.1) - 1.0;
            if (to - from >= 4.0)
            {
                spaces.emplace_back(from, to);
            }
        }
    }
    if (spaces.empty())
    {
        return result;
    }
    auto top = [&lines](size_t i) { return lines[i].baseline() - usableSize(lines[i].fontSize()); };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return top(a) < top(b); });
    auto isDisplay = [&](const std::vector<size_t>& stretch)
    {
        for (const auto& [from, to] : spaces)
        {
            bool into = false;
            bool before = false;
            bool after = false;
            bool fills = false;
            for (const size_t i : stretch)
            {
                if (outdentedColumn(lines, i, gutters, lefts, rights) >= 0)
                {
                    continue;   // a column's line set out into the gutter
                }
                const std::vector<std::pair<double, double>> runs = columnInkRuns(lines[i]);
                const int column = columnOf(runs.front().first, gutters);
                if (column == columnOf(runs.back().second, gutters) && lefts.count(column))
                {
                    const double width = percentile(rights[column], 0.9) - percentile(lefts[column], 0.1);
                    fills = fills || (runs.size() == 1 && runs.front().second - runs.front().first >= 0.8 * width);
                }
                for (const auto& [left, right] : runs)
                {
                    into = into || (right > from && left < to);
                    before = before || left < from;
                    after = after || right > to;
                }
            }
            if (into && before && after && !fills)
            {
                return true;
            }
        }
        return false;
    };
    for (const std::vector<size_t>& stretch : stretchesDownThePage(lines, order))
    {
        if (isDisplay(stretch))
        {
            for (const size_t i : stretch)
            {
                result[i] = true;
            }
        }
    }
    return result;
}

// Whether most rows of a band fill at least 0.6 of its width, a row being
// the lines whose heights overlap: a display set in the column, which the
// text layout gives as many short pieces on and between a few baselines
// (the terms, scripts and brackets of a formula), is a row or two as wide
// as the formula, not many short lines. Two lines that are each a good part
// of the band's width stay rows of their own: they are the lines of columns
// nested in the band, side by side across their own gutter.
bool rowsFillBand(const std::vector<std::pair<double, double>>& extents, const std::vector<double>& tops, const std::vector<double>& baselines,
                  double width)
{
    std::vector<size_t> order(std::min({ extents.size(), tops.size(), baselines.size() }));
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&tops](size_t a, size_t b) { return tops[a] < tops[b]; });
    std::vector<double> widths;
    std::pair<double, double> row;
    double bottom = 0.0;
    for (const size_t i : order)
    {
        const bool besideLongLine = row.second - row.first >= 0.3 * width && extents[i].second - extents[i].first >= 0.3 * width;
        if (i != order.front() && tops[i] < bottom && !besideLongLine)
        {
            row = { std::min(row.first, extents[i].first), std::max(row.second, extents[i].second) };
            bottom = std::max(bottom, baselines[i]);
            continue;
        }
        if (i != order.front())
        {
            widths.push_back(row.second - row.first);
        }
        row = extents[i];
        bottom = baselines[i];
    }
    if (!order.empty())
    {
        widths.push_back(row.second - row.first);
    }
    return !widths.empty() && percentile(widths, 0.5) >= 0.6 * width;
}

// The lines without the notes in the margins beside the text: short runs of
// words a clear gap outside the edges where nearly all lines of the text
// start and end, narrower than a quarter of the text, where a good share of
// the lines start or end at that edge (ragged lines, such as those of
// displays and code, make no edge to stand outside of). A note at the
// page's edge is no part of the column beside it, nor a column of its own.
std::vector<OdtLayoutLine> withoutNotesInTheMargins(const std::vector<OdtLayoutLine>& lines)
{
    std::vector<double> starts;
    std::vector<double> ends;
    for (const OdtLayoutLine& line : lines)
    {
        const std::vector<std::pair<double, double>> runs = line.rotated ? std::vector<std::pair<double, double>>() : inkRuns(line);
        if (!runs.empty())
        {
            starts.push_back(runs.front().first);
            ends.push_back(runs.back().second);
        }
    }
    std::vector<OdtLayoutLine> result = lines;
    if (starts.size() < 10)
    {
        return result;
    }
    const double textLeft = percentile(starts, 0.1);
    const double textRight = percentile(ends, 0.9);
    auto atEdge = [](const std::vector<double>& edges, double x)
    { return 10 * std::count_if(edges.begin(), edges.end(), [x](double edge) { return std::abs(edge - x) <= 1.0; }) >= 3 * qsizetype(edges.size()); };
    const bool leftEdge = atEdge(starts, textLeft);
    const bool rightEdge = atEdge(ends, textRight);
    for (OdtLayoutLine& line : result)
    {
        if (line.rotated || line.characters.empty())
        {
            continue;
        }
        const double size = usableSize(line.fontSize());
        const std::vector<std::pair<double, double>> runs = inkRuns(line);
        for (size_t k = 0; k < runs.size(); ++k)
        {
            // The text beside a note goes on inside the text's edges, as a
            // field's underline after its label at the edge of a form does not.
            const auto [left, right] = runs[k];
            size_t next = k + 1;
            while (next < runs.size() && runs[next].second <= textLeft - size)
            {
                ++next;
            }
            size_t previous = k;
            while (previous > 0 && runs[previous - 1].first >= textRight + size)
            {
                --previous;
            }
            const bool leftNote = leftEdge && right <= textLeft - size && (next == runs.size() || runs[next].first >= textLeft - size);
            const bool rightNote = rightEdge && left >= textRight + size && (previous == 0 || runs[previous - 1].second <= textRight + size);
            const bool words = std::any_of(line.characters.begin(), line.characters.end(), [left, right](const OdtLayoutCharacter& character)
                                           { return character.left >= left && character.right <= right && character.character.isLetterOrNumber(); });
            if (right - left < 0.25 * (textRight - textLeft) && (leftNote || rightNote) && words)
            {
                std::erase_if(line.characters, [left, right](const OdtLayoutCharacter& character)
                              { return character.left >= left && character.right <= right; });
            }
        }
        if (std::all_of(line.characters.begin(), line.characters.end(), [](const OdtLayoutCharacter& character) { return isSpace(character.character); }))
        {
            line.characters.clear();
        }
    }
    return result;
}

// The gutters moved past the lines of a column that reach over them into
// the blank space before the next column, such as the one full line of a
// footnote under a column of short contents entries, which leaves the
// least covered place of the space between the columns inside the first
// one: a gutter goes to the middle of the space between the furthest such
// line and where the next column's lines begin (all but a few outliers),
// when no line of the next column stands in between. Gutters with no such
// lines stay.
std::vector<double> guttersPastOverhangs(const std::vector<OdtLayoutLine>& lines, std::vector<double> gutters)
{
    for (size_t k = 0; k < gutters.size(); ++k)
    {
        const double gutter = gutters[k];
        const double upper = k + 1 < gutters.size() ? gutters[k + 1] : std::numeric_limits<double>::infinity();
        const double lower = k > 0 ? gutters[k - 1] : -std::numeric_limits<double>::infinity();
        std::vector<double> nextLefts;
        for (const OdtLayoutLine& line : lines)
        {
            if (!line.rotated && !line.characters.empty())
            {
                const double left = inkRuns(line).front().first;
                if (left > gutter && left < upper)
                {
                    nextLefts.push_back(left);
                }
            }
        }
        if (nextLefts.size() < 3)
        {
            continue;
        }
        const double nextLeft = percentile(nextLefts, 0.1);
        double reach = -std::numeric_limits<double>::infinity();
        for (const OdtLayoutLine& line : lines)
        {
            if (line.rotated || line.characters.empty())
            {
                continue;
            }
            const std::vector<std::pair<double, double>> runs = inkRuns(line);
            if (runs.front().first > lower && runs.front().first < gutter && runs.back().second > gutter && runs.back().second < nextLeft - 4.0)
            {
                reach = std::max(reach, runs.back().second);
            }
        }
        if (!std::isfinite(reach))
        {
            continue;
        }
        // Whether a line of the next column would go over to this one.
        const double moved = (reach + nextLeft) / 2.0;
        const bool changesSides = std::any_of(lines.begin(), lines.end(), [&](const OdtLayoutLine& line)
        {
            if (line.rotated || line.characters.empty())
            {
                return false;
            }
            const std::vector<std::pair<double, double>> runs = inkRuns(line);
            return runs.front().first > gutter && runs.front().first < moved + 1.0 && runs.back().second < nextLeft;
        });
        if (nextLeft - reach < 6.0 || changesSides)
        {
            continue;
        }
        gutters[k] = moved;
    }
    return gutters;
}

// Gutters of a page set in columns: x positions crossed by the glyphs of few
// lines, with long lines on both sides over most of the height of the text.
// Empty for a page of one column.
std::vector<double> findGutters(const std::vector<OdtLayoutLine>& pageLines, double pageWidth)
{
    const std::vector<OdtLayoutLine> lines = withoutNotesInTheMargins(pageLines);
    double textLeft = std::numeric_limits<double>::infinity();
    double textRight = -textLeft;
    double textTop = textLeft;
    double textBottom = -textLeft;
    double allHeight = 0.0;
    const int cells = std::clamp(int(std::ceil(pageWidth)) + 1, 1, 20000);
    std::vector<double> cover(size_t(cells), 0.0);
    size_t usable = 0;
    for (const OdtLayoutLine& line : lines)
    {
        if (line.rotated || line.characters.empty())
        {
            continue;
        }
        const double size = usableSize(line.fontSize());
        ++usable;
        allHeight += size;
        textTop = std::min(textTop, line.baseline() - size);
        textBottom = std::max(textBottom, line.baseline());
        for (const auto& [left, right] : inkRuns(line))
        {
            textLeft = std::min(textLeft, left);
            textRight = std::max(textRight, right);
            for (int x = std::max(0, int(std::floor(left))); x < std::min(cells, int(std::ceil(right))); ++x)
            {
                cover[size_t(x)] += size;
            }
        }
    }
    const double extent = textRight - textLeft;
    if (usable < 8 || extent < 144.0)
    {
        return {};
    }

    // Runs of lightly covered cells well inside the text, at least 6 pt wide.
    std::vector<double> gutters;
    const int from = int(std::ceil(textLeft + 0.15 * extent));
    const int to = int(std::floor(textRight - 0.15 * extent));
    for (int x = from; x < to;)
    {
        if (cover[size_t(x)] > 0.2 * allHeight)
        {
            ++x;
            continue;
        }
        int end = x;
        int best = x;
        while (end < to && cover[size_t(end)] <= 0.2 * allHeight)
        {
            if (cover[size_t(end)] < cover[size_t(best)])
            {
                best = end;
            }
            ++end;
        }
        if (end - x >= 6)
        {
            // The middle of the least covered stretch of the run.
            int last = best;
            while (last + 1 < end && cover[size_t(last + 1)] == cover[size_t(best)])
            {
                ++last;
            }
            gutters.push_back((double(best) + double(last) + 1.0) / 2.0);
        }
        x = end;
    }
    if (gutters.empty())
    {
        return {};
    }

    // Every column is at least a quarter of the text's width (notes in the
    // margin are no column) and holds lines of text that fill it, most of the
    // lines of one column do (another may hold lists or code), and one runs
    // over at least half the height of the page's text (the last column of a
    // paper may end early).
    struct Band
    {
        std::vector<double> widths;
        std::vector<std::pair<double, double>> extents;
        std::vector<int> runs;   // runs of glyphs of each line in the band
        std::vector<int> glyphs;   // of each line in the band
        double left = std::numeric_limits<double>::infinity();
        double right = -std::numeric_limits<double>::infinity();
        double top = std::numeric_limits<double>::infinity();
        double bottom = -std::numeric_limits<double>::infinity();
        size_t numbered = 0;   // lines that end in a page number
        std::vector<double> baselines;
        std::vector<double> tops;   // of each line in the band
    };
    auto valid = [&](const std::vector<double>& candidate)
    {
        std::vector<Band> bands(candidate.size() + 1);
        const std::vector<bool> display = displaysAcrossColumns(lines, candidate);
        for (const OdtLayoutLine& line : lines)
        {
            if (line.rotated || line.characters.empty() || display[size_t(&line - lines.data())])
            {
                continue;
            }
            // The extent of the line's glyphs in each column; none for a line across.
            std::map<int, std::pair<double, double>> extents;
            std::map<int, int> runs;
            bool across = false;
            for (const auto& [left, right] : inkRuns(line))
            {
                const int column = columnOf(left, candidate);
                across = across || column != columnOf(right, candidate);
                ++runs[column];
                const auto it = extents.try_emplace(column, left, right).first;
                it->second.first = std::min(it->second.first, left);
                it->second.second = std::max(it->second.second, right);
            }
            if (across)
            {
                continue;
            }
            std::map<int, int> glyphs;
            for (const OdtLayoutCharacter& character : line.characters)
            {
                glyphs[columnOf((character.left + character.right) / 2.0, candidate)] += isSpace(character.character) ? 0 : 1;
            }
            for (const auto& [column, extent] : extents)
            {
                Band& band = bands[size_t(column)];
                band.glyphs.push_back(glyphs[column]);
                band.widths.push_back(extent.second - extent.first);
                band.extents.push_back(extent);
                band.numbered += endsInNumberApart(line, extent.first, extent.second) ? 1 : 0;
                band.runs.push_back(runs[column]);
                band.baselines.push_back(line.baseline());
                band.tops.push_back(line.baseline() - usableSize(line.fontSize()));
                band.left = std::min(band.left, extent.first);
                band.right = std::max(band.right, extent.second);
                band.top = std::min(band.top, line.baseline() - usableSize(line.fontSize()));
                band.bottom = std::max(band.bottom, line.baseline());
            }
        }
        bool tall = false;
        bool filled = false;
        for (const Band& band : bands)
        {
            const double width = band.right - band.left;
            const auto full = std::count_if(band.widths.begin(), band.widths.end(), [width](double w) { return w >= 0.8 * width; });
            // Entries that end in page numbers are no such text.
            const Band& other = bands[&band == &bands[0] ? 1 : 0];
            const bool list = bands.size() == 2 && 2 * other.numbered < other.extents.size() &&
                              listBesideJustifiedText(band.baselines, band.widths, other.baselines, other.extents);
            if (band.widths.size() < 3 || width < 0.25 * extent || (double(full) < 0.1 * double(band.widths.size()) && !list))
            {
                return false;
            }
            // Notes in a margin set flush right against the text, such as the
            // names of the commands beside their descriptions, end where the
            // text begins but start anywhere: no column of text. A column of
            // contents entries ends flush right too, in page numbers.
            const double share = 1.0 / double(band.extents.size());
            double starting = 0.0;
            double ending = 0.0;
            for (const auto& [left, right] : band.extents)
            {
                starting += left - band.left <= 1.0 ? share : 0.0;
                ending += band.right - right <= 1.0 ? share : 0.0;
            }
            const bool contents = double(band.numbered) >= 0.5 * double(band.extents.size());
            if (ending >= 0.8 && starting < 0.3 && !contents)
            {
                return false;
            }
            // Entries and their page numbers are two runs of a line, yet text.
            if (!contents && !list && holdsTableCells(band.widths, band.runs, band.glyphs, width))
            {
                return false;
            }
            tall = tall || band.bottom - band.top >= 0.5 * (textBottom - textTop);
            filled = filled || percentile(band.widths, 0.5) >= 0.6 * width || rowsFillBand(band.extents, band.tops, band.baselines, width);
        }
        return tall && filled;
    };
    // Past the lines of a column that reach over its gap, if the columns hold.
    auto settled = [&](const std::vector<double>& candidate)
    {
        const std::vector<double> moved = guttersPastOverhangs(lines, candidate);
        return moved != candidate && valid(moved) ? moved : candidate;
    };
    if (valid(gutters))
    {
        return settled(gutters);
    }
    // A gap inside a column (between the columns of a listing) is no gutter:
    // the one gutter that makes columns, the least covered first; of two
    // alike the one in the middle of the text, as columns are set equally
    // wide (not the gap between contents entries and their page numbers).
    std::stable_sort(gutters.begin(), gutters.end(), [&](double a, double b) { return nearerMiddle(cover, textLeft, textRight, a, b); });
    for (const double gutter : gutters)
    {
        if (gutters.size() > 1 && valid({ gutter }))
        {
            return settled({ gutter });
        }
    }
    return {};
}

// Whether most lines of every column between the gutters end at its right
// edge, as the justified text of a paper's columns does (a listing with its
// comments set apart, or a table, does not).
bool columnsJustified(const std::vector<OdtLayoutLine>& lines, const std::vector<double>& gutters)
{
    std::map<int, std::vector<double>> rights;
    for (const OdtLayoutLine& line : lines)
    {
        if (line.rotated || line.characters.empty())
        {
            continue;
        }
        const int column = columnOf(line.characters.front().left, gutters);
        if (column == columnOf(line.right(), gutters))
        {
            rights[column].push_back(line.right());
        }
    }
    if (rights.size() != gutters.size() + 1)
    {
        return false;
    }
    for (const auto& [column, ends] : rights)
    {
        const double edge = percentile(ends, 0.9);
        const auto atEdge = std::count_if(ends.begin(), ends.end(), [edge](double right) { return std::abs(right - edge) <= 1.5; });
        if (2 * size_t(atEdge) < ends.size())
        {
            return false;
        }
    }
    return true;
}

// Gutters of a page whose top is set in one column, such as a paper's title,
// authors and abstract over the columns of its text: the gutters of the part
// below a blank space that runs over at least half the height of the page's
// text, where most of the five lines or more above that space run across
// them (a running head alone is no such top). Empty when there is no such
// part.
std::vector<double> findGuttersBelowTop(const std::vector<OdtLayoutLine>& lines, double pageWidth)
{
    std::vector<const OdtLayoutLine*> order;
    for (const OdtLayoutLine& line : lines)
    {
        if (!line.rotated && !line.characters.empty())
        {
            order.push_back(&line);
        }
    }
    if (order.size() < 16)
    {
        return {};
    }
    std::stable_sort(order.begin(), order.end(), [](const OdtLayoutLine* a, const OdtLayoutLine* b) { return a->baseline() < b->baseline(); });
    const double textTop = order.front()->baseline() - usableSize(order.front()->fontSize());
    const double textBottom = order.back()->baseline();
    for (size_t k = 1; k + 8 < order.size(); ++k)
    {
        const double top = order[k]->baseline() - usableSize(order[k]->fontSize());
        if (order[k]->baseline() - order[k - 1]->baseline() <= 1.8 * usableSize(order[k]->fontSize()))
        {
            continue;
        }
        if (textBottom - top < 0.5 * (textBottom - textTop))
        {
            break;
        }
        std::vector<OdtLayoutLine> below;
        for (size_t i = k; i < order.size(); ++i)
        {
            below.push_back(*order[i]);
        }
        const std::vector<double> gutters = findGutters(below, pageWidth);
        if (gutters.empty() || !columnsJustified(below, gutters))
        {
            continue;
        }
        size_t across = 0;
        for (size_t i = 0; i < k; ++i)
        {
            const double left = order[i]->characters.front().left;
            const double right = order[i]->right();
            across += std::any_of(gutters.begin(), gutters.end(), [&](double gutter) { return left < gutter && right > gutter; }) ? 1 : 0;
        }
        return k >= 5 && 2 * across >= k ? gutters : std::vector<double>();
    }
    return {};
}

// A box that the page's content paints first but that stands at its foot,
// such as a publisher's note or a licence below the text of a first page, is
// read where it stands: after the text above it, before a line below it.
void readFootBoxInPlace(std::vector<OdtLayoutLine>& lines)
{
    for (size_t k = 1; k < lines.size(); ++k)
    {
        if (lines[k].block == lines[k - 1].block)
        {
            continue;
        }
        double top = std::numeric_limits<double>::infinity();
        double bottom = -top;
        for (size_t i = 0; i < k; ++i)
        {
            if (!lines[i].rotated && !lines[i].characters.empty())
            {
                top = std::min(top, lines[i].baseline() - usableSize(lines[i].fontSize()));
                bottom = std::max(bottom, lines[i].baseline());
            }
        }
        // The lines after the box: those above it, then those below it.
        size_t above = 0;
        size_t below = lines.size();   // the first line below the box
        bool fits = bottom >= top;
        for (size_t i = k; i < lines.size() && fits; ++i)
        {
            if (lines[i].rotated || lines[i].characters.empty())
            {
                continue;
            }
            const double baseline = lines[i].baseline();
            if (baseline < top && below == lines.size())
            {
                ++above;
            }
            else if (baseline > bottom)
            {
                below = std::min(below, i);
            }
            else
            {
                fits = false;
            }
        }
        if (fits && above >= 3)
        {
            std::rotate(lines.begin(), lines.begin() + qsizetype(k), lines.begin() + qsizetype(below));
            return;
        }
    }
}

// Whether the line at `index` stands beside a line of another block over
// part of its height, under the box of the lines from `start` to `end`, as a
// label in a table's cell beside the lines of the next cell that follow the
// cell's first lines: the label has no band of the page to itself.
bool standsBesideText(const std::vector<OdtLayoutLine>& lines, size_t index, size_t start, size_t end)
{
    double boxLeft = std::numeric_limits<double>::infinity();
    double boxRight = -boxLeft;
    for (size_t i = start; i < end; ++i)
    {
        boxLeft = std::min(boxLeft, lines[i].characters.front().left);
        boxRight = std::max(boxRight, lines[i].right());
    }
    const OdtLayoutLine& line = lines[index];
    const double size = usableSize(line.fontSize());
    const double top = line.baseline() - size;
    const double bottom = line.baseline() + 0.25 * size;
    return std::any_of(lines.begin(), lines.end(),
                       [&](const OdtLayoutLine& other)
                       {
                           if (other.block == line.block || other.rotated || other.characters.empty())
                           {
                               return false;
                           }
                           const double otherSize = usableSize(other.fontSize());
                           const double otherLeft = other.characters.front().left;
                           return other.baseline() - otherSize < bottom && other.baseline() + 0.25 * otherSize > top &&
                                  (other.right() <= line.characters.front().left || otherLeft >= line.right()) && otherLeft < boxRight &&
                                  boxLeft < other.right();
                       });
}

// A box that the page's content paints after text standing below it, such as
// a listing with a background that an HTML renderer paints last, is read where
// it stands when it has a band of the page to itself: no other line reaches
// into the height of its lines. It goes after the last line above it and
// before the first below it, where those two follow each other. For pages of
// one column: in columns a band clear of the lines beside it is no such box.
void readLateBoxInPlace(std::vector<OdtLayoutLine>& lines)
{
    auto top = [](const OdtLayoutLine& line) { return line.baseline() - usableSize(line.fontSize()); };
    auto bottom = [](const OdtLayoutLine& line) { return line.baseline() + 0.25 * usableSize(line.fontSize()); };
    auto counts = [](const OdtLayoutLine& line) { return !line.rotated && !line.characters.empty(); };
    size_t start = 1;
    while (start < lines.size())
    {
        if (lines[start].block == lines[start - 1].block)
        {
            ++start;
            continue;
        }
        size_t end = start;
        double boxTop = std::numeric_limits<double>::infinity();
        double boxBottom = -boxTop;
        bool usable = true;
        for (; end < lines.size() && lines[end].block == lines[start].block; ++end)
        {
            usable = usable && counts(lines[end]);
            boxTop = std::min(boxTop, top(lines[end]));
            boxBottom = std::max(boxBottom, bottom(lines[end]));
        }
        // The first line before the box in the order that lies wholly below it.
        size_t place = start;
        bool clear = usable;
        for (size_t i = 0; i < lines.size() && clear; ++i)
        {
            if (i >= start && i < end)
            {
                continue;
            }
            if (!counts(lines[i]) || (top(lines[i]) < boxBottom && bottom(lines[i]) > boxTop))
            {
                clear = false;
            }
            else if (i < start && place == start && top(lines[i]) >= boxBottom)
            {
                place = i;
            }
        }
        const bool between = place < start && (place == 0 || bottom(lines[place - 1]) <= boxTop) && !standsBesideText(lines, place, start, end);
        if (clear && between)
        {
            std::rotate(lines.begin() + qsizetype(place), lines.begin() + qsizetype(start), lines.begin() + qsizetype(end));
        }
        start = end;
    }
}

// Blocks of centred lines set side by side, such as the names and addresses
// of a paper's authors above its columns: stacks of two lines or more, one
// centre, their first line set larger than the rest (the name), beside one
// another over the same height with no other line there. A reader takes
// them one block after the other, left to right. Gives for every line its
// place in that order (-1 outside such blocks) and the baseline above which
// its row of blocks begins.
std::vector<std::pair<int, double>> sideBySideBlocks(const std::vector<OdtLayoutLine>& lines)
{
    std::vector<std::pair<int, double>> result(lines.size(), { -1, 0.0 });
    std::vector<size_t> order;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (!lines[i].rotated && !lines[i].characters.empty())
        {
            order.push_back(i);
        }
    }
    std::stable_sort(order.begin(), order.end(), [&lines](size_t a, size_t b) { return lines[a].baseline() < lines[b].baseline(); });
    auto centre = [&lines](size_t i) { return (lines[i].characters.front().left + lines[i].right()) / 2.0; };
    auto size = [&lines](size_t i) { return usableSize(lines[i].fontSize()); };
    std::vector<std::vector<size_t>> stacks;
    for (const size_t i : order)
    {
        auto it = std::find_if(stacks.begin(), stacks.end(), [&](const std::vector<size_t>& stack)
        {
            const size_t last = stack.back();
            const double dy = lines[i].baseline() - lines[last].baseline();
            return dy > 0.3 * size(i) && dy <= 1.5 * size(i) && std::abs(centre(i) - centre(last)) <= std::max(1.5, 0.15 * size(i));
        });
        if (it == stacks.end())
        {
            stacks.push_back({ i });
        }
        else
        {
            it->push_back(i);
        }
    }
    struct Stack
    {
        std::vector<size_t> lines;
        double left = 0.0;
        double right = 0.0;
        double top = 0.0;
        double bottom = 0.0;
    };
    std::vector<Stack> blocks;
    for (const std::vector<size_t>& stack : stacks)
    {
        if (stack.size() < 2)
        {
            continue;
        }
        Stack block{ stack, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     lines[stack.front()].baseline() - size(stack.front()), lines[stack.back()].baseline() };
        double narrowest = std::numeric_limits<double>::infinity();
        double widest = 0.0;
        double smallest = std::numeric_limits<double>::infinity();
        for (const size_t i : stack)
        {
            block.left = std::min(block.left, lines[i].characters.front().left);
            block.right = std::max(block.right, lines[i].right());
            narrowest = std::min(narrowest, lines[i].right() - lines[i].characters.front().left);
            widest = std::max(widest, lines[i].right() - lines[i].characters.front().left);
            smallest = std::min(smallest, size(i));
        }
        // Lines of one width are the full lines of justified text, not centred ones.
        if (widest - narrowest >= smallest && size(stack.front()) >= 1.1 * smallest)
        {
            blocks.push_back(std::move(block));
        }
    }
    // Rows: blocks over one another's height, apart across.
    std::vector<int> rowOf(blocks.size(), -1);
    int rows = 0;
    for (size_t a = 0; a < blocks.size(); ++a)
    {
        if (rowOf[a] < 0)
        {
            rowOf[a] = rows++;
        }
        for (size_t b = a + 1; b < blocks.size(); ++b)
        {
            const double gap = std::max(blocks[b].left - blocks[a].right, blocks[a].left - blocks[b].right);
            if (blocks[a].top < blocks[b].bottom && blocks[b].top < blocks[a].bottom && gap >= size(blocks[a].lines.front()))
            {
                const int from = rowOf[b];
                for (int& row : rowOf)
                {
                    row = row == from && from >= 0 ? rowOf[a] : row;
                }
                rowOf[b] = rowOf[a];
            }
        }
    }
    int rank = 0;
    for (int row = 0; row < rows; ++row)
    {
        std::vector<const Stack*> members;
        std::set<size_t> inRow;
        double top = std::numeric_limits<double>::infinity();
        double bottom = -top;
        for (size_t b = 0; b < blocks.size(); ++b)
        {
            if (rowOf[b] == row)
            {
                members.push_back(&blocks[b]);
                inRow.insert(blocks[b].lines.begin(), blocks[b].lines.end());
                top = std::min(top, lines[blocks[b].lines.front()].baseline());
                bottom = std::max(bottom, blocks[b].bottom);
            }
        }
        const bool alone = std::none_of(order.begin(), order.end(), [&](size_t i)
                                        { return !inRow.count(i) && lines[i].baseline() >= top - 0.5 * size(i) && lines[i].baseline() <= bottom + 0.5 * size(i); });
        if (members.size() < 2 || !alone)
        {
            continue;
        }
        std::sort(members.begin(), members.end(), [](const Stack* a, const Stack* b) { return a->left < b->left; });
        for (const Stack* member : members)
        {
            for (const size_t i : member->lines)
            {
                result[i] = { rank++, top };
            }
        }
    }
    return result;
}

// A line that TeX could not break within its column's measure runs on past
// the column's right edge over the gutter, a little way into the next
// column's space (an overfull line): it belongs to its column, not across the
// page. Such a line begins at its column's left edge or a paragraph's indent
// and is one run of words, it ends within the first quarter of the next
// column, and the lines right above and below it in its column's space lie
// in that column alone (the last line of a box across the columns that ends
// short past the gutter is no such line). Gives that column, -1 for any
// other line.
int overfullColumn(const std::vector<OdtLayoutLine>& lines, size_t index, const std::vector<double>& gutters,
                   const std::map<int, std::vector<double>>& lefts, const std::map<int, std::vector<double>>& rights)
{
    const OdtLayoutLine& line = lines[index];
    const std::vector<std::pair<double, double>> runs = columnInkRuns(line);
    if (runs.size() != 1)
    {
        return -1;
    }
    const int column = columnOf(runs.front().first, gutters);
    if (size_t(column) >= gutters.size() || columnOf(runs.front().second, gutters) != column + 1 || !lefts.count(column) ||
        !lefts.count(column + 1))
    {
        return -1;
    }
    const double size = usableSize(line.fontSize());
    const double columnLeft = percentile(lefts.at(column), 0.1);
    const double columnRight = percentile(rights.at(column), 0.9);
    const double nextLeft = percentile(lefts.at(column + 1), 0.1);
    const double nextRight = percentile(rights.at(column + 1), 0.9);
    const bool fromEdge = runs.front().first >= columnLeft - 1.0 && runs.front().first <= columnLeft + 3.0 * size;
    if (!fromEdge || runs.front().second <= columnRight || runs.front().second >= nextLeft + 0.25 * (nextRight - nextLeft))
    {
        return -1;
    }
    // The nearest lines above and below that begin in the column's space.
    const OdtLayoutLine* above = nullptr;
    const OdtLayoutLine* below = nullptr;
    for (const OdtLayoutLine& other : lines)
    {
        if (&other == &line || other.rotated || other.characters.empty())
        {
            continue;
        }
        const std::vector<std::pair<double, double>> otherRuns = columnInkRuns(other);
        const double dy = other.baseline() - line.baseline();
        if (otherRuns.empty() || columnOf(otherRuns.front().first, gutters) != column || std::abs(dy) > 1.6 * size || std::abs(dy) < 0.3 * size)
        {
            continue;
        }
        const OdtLayoutLine*& nearest = dy < 0.0 ? above : below;
        nearest = nearest == nullptr || std::abs(nearest->baseline() - line.baseline()) > std::abs(dy) ? &other : nearest;
    }
    auto inColumn = [&](const OdtLayoutLine* other)
    {
        const std::vector<std::pair<double, double>> otherRuns = columnInkRuns(*other);
        return std::all_of(otherRuns.begin(), otherRuns.end(), [&](const std::pair<double, double>& run)
                           { return columnOf(run.first, gutters) == column && columnOf(run.second, gutters) == column; });
    };
    return (above != nullptr || below != nullptr) && (above == nullptr || inColumn(above)) && (below == nullptr || inColumn(below)) ? column : -1;
}

std::vector<int> arrangeColumns(std::vector<OdtLayoutLine>& lines, double pageWidth);

// A page whose upper part is set in other columns than its lower part, such
// as two columns over three, has no gutter that runs over most of its
// height. Where a blank space across the page parts it into an upper and a
// lower part with columns of their own, each with gutters other than the
// other's, the parts are read one after the other, each in its columns (a
// part may change its columns again further down). Gives the columns as
// arrangeColumns does, numbered on down the page; empty when there is no
// such space.
std::vector<int> arrangeColumnsInParts(std::vector<OdtLayoutLine>& lines, double pageWidth)
{
    std::vector<size_t> order;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (!lines[i].rotated && !lines[i].characters.empty())
        {
            order.push_back(i);
        }
    }
    if (order.size() < 16)
    {
        return {};
    }
    auto top = [&lines](size_t i) { return lines[i].baseline() - usableSize(lines[i].fontSize()); };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return top(a) < top(b); });
    // Gutters of one set of columns found in two parts lie in one blank
    // space, but not always at one place in it.
    auto differ = [pageWidth](const std::vector<double>& a, const std::vector<double>& b)
    {
        return a.size() != b.size() ||
               !std::equal(a.begin(), a.end(), b.begin(), [pageWidth](double x, double y) { return std::abs(x - y) <= 0.05 * pageWidth; });
    };
    double bottom = lines[order.front()].baseline();
    for (size_t k = 1; k < order.size(); ++k)
    {
        const double gap = top(order[k]) - bottom;
        bottom = std::max(bottom, lines[order[k]].baseline());
        if (gap < 0.8 * usableSize(lines[order[k]].fontSize()))
        {
            continue;
        }
        // Most pages have no columns in their upper part: the lower part is
        // copied and looked at only when the upper has some.
        const double cut = top(order[k]);
        auto below = [cut](const OdtLayoutLine& line) { return !line.characters.empty() && line.baseline() > cut; };
        std::vector<OdtLayoutLine> upper;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(upper), [&below](const OdtLayoutLine& line) { return !below(line); });
        const std::vector<double> upperGutters = findGutters(upper, pageWidth);
        if (upperGutters.empty())
        {
            continue;
        }
        std::vector<OdtLayoutLine> lower;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(lower), below);
        const std::vector<double> lowerGutters = findGutters(lower, pageWidth);
        if (lowerGutters.empty() || !differ(upperGutters, lowerGutters))
        {
            continue;
        }
        std::vector<int> result = arrangeColumns(upper, pageWidth);
        std::vector<int> lowerColumns = arrangeColumns(lower, pageWidth);
        const int shift = 1 + std::max(0, *std::max_element(result.begin(), result.end()));
        for (const int column : lowerColumns)
        {
            result.push_back(column < 0 ? column : column + shift);
        }
        lines = std::move(upper);
        std::move(lower.begin(), lower.end(), std::back_inserter(lines));
        return result;
    }
    return {};
}

// Whether the lines that open the columns under a space across the page
// (firstBelow, by column) are the heads of groups, such as the letters of an
// index under its title: each a short line set in well from its column's
// left edge, all in one size. Text that runs on in its columns by chance
// opens none of them so, nor does a column that goes on beside a figure.
bool groupHeadsOpenColumns(const std::vector<OdtLayoutLine>& parts, const std::map<int, size_t>& firstBelow, const std::map<int, std::vector<double>>& lefts,
                           const std::map<int, std::vector<double>>& rights)
{
    const double size = usableSize(parts[firstBelow.begin()->second].fontSize());
    return std::all_of(firstBelow.begin(), firstBelow.end(), [&](const auto& first)
                       {
                           const OdtLayoutLine& line = parts[first.second];
                           const double left = percentile(lefts.at(first.first), 0.1);
                           const double right = percentile(rights.at(first.first), 0.9);
                           return line.right() - line.characters.front().left < 0.5 * (right - left) && line.characters.front().left > left + 2.0 * size &&
                                  std::abs(usableSize(line.fontSize()) - size) <= 0.12 * size;
                       });
}

// A block of columns set under another, such as the next of a gallery of
// two-column examples, opens with a heading in one column alone, with blank
// space across the page above and below it: the heading stands across the
// page, so the columns above it are read before those below it. It holds
// three lines at most, every column holds text right above the space over
// it, and the columns under it begin on one baseline, each but the first
// with a full line from its left edge, as the text runs on into it from the
// column before (the first lines of a column set beside a figure in the
// other do not, nor do the headings and indented first lines that follow a
// space across two columns of one text by chance).
void setHeadingsBetweenBlocksAcross(const std::vector<OdtLayoutLine>& parts, std::vector<int>& columns, size_t columnCount)
{
    std::vector<size_t> order;
    for (size_t i = 0; i < parts.size(); ++i)
    {
        if (!parts[i].rotated && !parts[i].characters.empty())
        {
            order.push_back(i);
        }
    }
    auto top = [&parts](size_t i) { return parts[i].baseline() - usableSize(parts[i].fontSize()); };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return top(a) < top(b); });
    std::map<int, std::vector<double>> lefts;
    std::map<int, std::vector<double>> rights;
    for (const size_t i : order)
    {
        if (columns[i] >= 0)
        {
            lefts[columns[i]].push_back(parts[i].characters.front().left);
            rights[columns[i]].push_back(parts[i].right());
        }
    }
    auto fullFromEdge = [&](size_t i)
    {
        const double left = percentile(lefts[columns[i]], 0.1);
        const double right = percentile(rights[columns[i]], 0.9);
        return std::abs(parts[i].characters.front().left - left) <= 1.0 && parts[i].right() >= right - 0.1 * (right - left);
    };
    const std::vector<std::vector<size_t>> stretches = stretchesDownThePage(parts, order);
    for (size_t s = 1; s + 1 < stretches.size(); ++s)
    {
        std::set<int> inStretch;
        std::set<int> above;
        std::map<int, size_t> firstBelow;
        for (const size_t i : stretches[s])
        {
            inStretch.insert(columns[i]);
        }
        for (const size_t i : stretches[s - 1])
        {
            if (columns[i] >= 0)
            {
                above.insert(columns[i]);
            }
        }
        for (const size_t i : stretches[s + 1])
        {
            if (columns[i] >= 0)
            {
                const auto it = firstBelow.try_emplace(columns[i], i).first;
                it->second = parts[i].baseline() < parts[it->second].baseline() ? i : it->second;
            }
        }
        if (stretches[s].size() > 3 || inStretch.size() != 1 || *inStretch.begin() < 0 || above.size() != columnCount ||
            firstBelow.size() != columnCount)
        {
            continue;
        }
        const auto [low, high] = std::minmax_element(firstBelow.begin(), firstBelow.end(), [&](const auto& a, const auto& b)
                                                     { return parts[a.second].baseline() < parts[b.second].baseline(); });
        const bool full = std::all_of(std::next(firstBelow.begin()), firstBelow.end(), [&](const auto& first) { return fullFromEdge(first.second); });
        if ((full || groupHeadsOpenColumns(parts, firstBelow, lefts, rights)) && parts[high->second].baseline() - parts[low->second].baseline() <= 1.0)
        {
            for (const size_t i : stretches[s])
            {
                columns[i] = -1;
            }
        }
    }
}

// A title over the columns of a page, above a blank space across it, set in
// one column alone but larger than the text under it, such as an index's
// "Index" set flush right over its two columns: it stands across the page,
// read before the columns. Under it the columns begin on one baseline.
void setTitleOverColumnsAcross(const std::vector<OdtLayoutLine>& parts, std::vector<int>& columns, size_t columnCount)
{
    std::vector<size_t> order;
    for (size_t i = 0; i < parts.size(); ++i)
    {
        if (!parts[i].rotated && !parts[i].characters.empty())
        {
            order.push_back(i);
        }
    }
    std::stable_sort(order.begin(), order.end(),
                     [&parts](size_t a, size_t b) { return parts[a].baseline() - usableSize(parts[a].fontSize()) < parts[b].baseline() - usableSize(parts[b].fontSize()); });
    const std::vector<std::vector<size_t>> stretches = stretchesDownThePage(parts, order);
    if (columnCount < 2 || stretches.size() < 2 || stretches[0].size() > 2 ||
        !std::all_of(stretches[0].begin(), stretches[0].end(), [&](size_t i) { return columns[i] >= 0 && columns[i] == columns[stretches[0].front()]; }))
    {
        return;
    }
    std::map<int, size_t> firstBelow;
    for (const size_t i : stretches[1])
    {
        if (columns[i] >= 0)
        {
            const auto it = firstBelow.try_emplace(columns[i], i).first;
            it->second = parts[i].baseline() < parts[it->second].baseline() ? i : it->second;
        }
    }
    if (firstBelow.size() != columnCount)
    {
        return;
    }
    double titleSize = std::numeric_limits<double>::infinity();
    for (const size_t i : stretches[0])
    {
        titleSize = std::min(titleSize, usableSize(parts[i].fontSize()));
    }
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const auto& [column, i] : firstBelow)
    {
        low = std::min(low, parts[i].baseline());
        high = std::max(high, parts[i].baseline());
        if (titleSize < 1.15 * usableSize(parts[i].fontSize()))
        {
            return;
        }
    }
    if (high - low <= 1.0)
    {
        for (const size_t i : stretches[0])
        {
            columns[i] = -1;
        }
    }
}

// Whether lines lie within two columns or more between the gutters, each in
// one.
bool linesInColumns(const std::vector<OdtLayoutLine>& lines, const std::vector<size_t>& indices, const std::vector<double>& gutters)
{
    std::set<int> columns;
    for (const size_t i : indices)
    {
        const int column = columnOf(lines[i].characters.front().left, gutters);
        if (column == columnOf(lines[i].right(), gutters))
        {
            columns.insert(column);
        }
    }
    return columns.size() > 1;
}

// Whether lines lie within two columns or more between the gutters, each in
// one, as text that runs on in those columns. Blocks of three short lines or
// more side by side, none over most of the width of its column in PART nor
// across a gutter, such as the names and addresses of a grid of authors over
// a paper's columns, are no such text (a row of headings is).
bool textInColumns(const std::vector<OdtLayoutLine>& lines, const std::vector<size_t>& indices, const std::vector<double>& gutters,
                   const std::vector<OdtLayoutLine>& part)
{
    std::map<int, std::pair<double, double>> extents;
    for (const OdtLayoutLine& line : part)
    {
        const int column = line.characters.empty() ? -1 : columnOf(line.characters.front().left, gutters);
        if (column >= 0 && column == columnOf(line.right(), gutters))
        {
            const auto it = extents.try_emplace(column, line.characters.front().left, line.right()).first;
            it->second = { std::min(it->second.first, line.characters.front().left), std::max(it->second.second, line.right()) };
        }
    }
    std::map<int, int> counts;
    for (const size_t i : indices)
    {
        const int column = columnOf(lines[i].characters.front().left, gutters);
        const auto it = extents.find(column);
        if (column != columnOf(lines[i].right(), gutters) || it == extents.end() ||
            lines[i].right() - lines[i].characters.front().left >= 0.6 * (it->second.second - it->second.first))
        {
            return linesInColumns(lines, indices, gutters);
        }
        ++counts[column];
    }
    const bool blocks = std::all_of(counts.begin(), counts.end(), [](const auto& count) { return count.second >= 3; });
    return !blocks && linesInColumns(lines, indices, gutters);
}

// A block of text in columns between parts of a page set in one column, such
// as a paragraph in two columns between a paper's title and a table across
// the page, stands between blank spaces across the page. Where the lines of
// such a stretch, eight or more, have columns of their own whose lines end
// flush at their right edges, and the stretches right above and below it
// hold no lines in two of those columns (the blank space then lies across
// columns that run on by chance), the stretch is read in its columns
// and the rest of the page across, the stretches down the page. Gives the
// columns as arrangeColumns does, numbered on down the page; empty when
// there is no such stretch.
std::vector<int> arrangeColumnsInStretches(std::vector<OdtLayoutLine>& lines, double pageWidth)
{
    std::vector<size_t> order;
    std::vector<size_t> others;   // rotated and empty lines
    for (size_t i = 0; i < lines.size(); ++i)
    {
        (!lines[i].rotated && !lines[i].characters.empty() ? order : others).push_back(i);
    }
    auto top = [&lines](size_t i) { return lines[i].baseline() - usableSize(lines[i].fontSize()); };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return top(a) < top(b); });
    std::vector<std::vector<size_t>> stretches = stretchesDownThePage(lines, order);
    std::vector<bool> inColumns(stretches.size(), false);
    for (size_t s = 0; s < stretches.size() && stretches.size() > 1; ++s)
    {
        if (stretches[s].size() >= 8)
        {
            std::vector<OdtLayoutLine> part;
            for (const size_t i : stretches[s])
            {
                part.push_back(lines[i]);
            }
            const std::vector<double> gutters = findGutters(part, pageWidth);
            inColumns[s] = !gutters.empty() && columnsJustified(part, gutters) && (s == 0 || !textInColumns(lines, stretches[s - 1], gutters, part)) &&
                           (s + 1 == stretches.size() || !textInColumns(lines, stretches[s + 1], gutters, part));
        }
    }
    if (std::none_of(inColumns.begin(), inColumns.end(), [](bool columns) { return columns; }))
    {
        return {};
    }
    std::vector<OdtLayoutLine> arranged;
    std::vector<int> result;
    int shift = 0;
    for (size_t s = 0; s < stretches.size(); ++s)
    {
        std::vector<size_t>& stretch = stretches[s];
        std::sort(stretch.begin(), stretch.end());   // in the order the lines came in
        std::vector<OdtLayoutLine> part;
        for (const size_t i : stretch)
        {
            part.push_back(std::move(lines[i]));
        }
        std::vector<int> columns = inColumns[s] ? arrangeColumns(part, pageWidth) : std::vector<int>(part.size(), -1);
        int last = -1;
        for (const int column : columns)
        {
            result.push_back(column < 0 ? column : column + shift);
            last = std::max(last, column);
        }
        shift += last + 1;
        std::move(part.begin(), part.end(), std::back_inserter(arranged));
    }
    for (const size_t i : others)
    {
        arranged.push_back(std::move(lines[i]));
        result.push_back(-1);
    }
    lines = std::move(arranged);
    return result;
}

// A display's number in brackets: "(6)", "(2.6b)", "(3′)".
QString displayNumberPattern()
{
    return QStringLiteral("\\(\\w[\\w.,\u2032']{0,7}\\)");
}

// The number of a display, "(6)", that the text layout gives as the start
// of a line of the next column painted after it: cut off that line at the
// gutter, it belongs to the display on its baseline in its own column, not
// after that column's last line. Joins the piece to the display's line and
// says so.
bool joinDisplayNumber(std::vector<OdtLayoutLine>& parts, const std::vector<int>& columns, const OdtLayoutLine& piece, int column)
{
    static const QRegularExpression number(QStringLiteral("^") + displayNumberPattern() + QStringLiteral("$"));
    if (piece.characters.empty() || !number.match(OdtLayoutBuilder::getLineText(piece).text.trimmed()).hasMatch())
    {
        return false;
    }
    const double size = usableSize(piece.fontSize());
    OdtLayoutLine* display = nullptr;
    for (size_t i = 0; i < parts.size() && i < columns.size(); ++i)
    {
        OdtLayoutLine& part = parts[i];
        if (columns[i] == column && !part.rotated && !part.characters.empty() && std::abs(part.baseline() - piece.baseline()) <= 0.3 * size &&
            part.right() <= piece.characters.front().left + 0.5 && (display == nullptr || part.right() > display->right()))
        {
            display = &part;
        }
    }
    if (display == nullptr)
    {
        return false;
    }
    display->characters.insert(display->characters.end(), piece.characters.begin(), piece.characters.end());
    return true;
}

// Whether line INDEX, if the gutters cut it into pieces, is a head over the
// columns whose pieces stand before them, such as a running head of a title
// on the left and a date on the right: nothing on the page stands above it,
// and the text under it begins more than two line pitches lower, where the
// first lines of the columns themselves run on at one pitch.
bool headOverColumns(const std::vector<OdtLayoutLine>& lines, size_t index)
{
    const double baseline = lines[index].baseline();
    const OdtLayoutLine* nearest = nullptr;
    for (const OdtLayoutLine& other : lines)
    {
        if (&other == &lines[index] || other.rotated || other.characters.empty() || std::abs(other.baseline() - baseline) <= 1.0)
        {
            continue;
        }
        if (other.baseline() < baseline)
        {
            return false;
        }
        nearest = nearest == nullptr || other.baseline() < nearest->baseline() ? &other : nearest;
    }
    return nearest != nullptr && nearest->baseline() - baseline > 2.4 * std::max(usableSize(nearest->fontSize()), usableSize(lines[index].fontSize()));
}

// A piece of a display set in a column that runs on into the space between
// the columns, such as the last fraction of a wide formula, may overprint the
// text of the next column at its height: it cannot be a line across the page,
// which stands in space of its own, nor a line of the column whose text it
// overprints. It belongs to the column on the other side of that space. The
// piece reaches into the space between the columns and at most a quarter of
// the way into the overprinted column, and its glyphs cover those of a line
// that fills half that column or more, at about the same baseline. Gives
// that other column, -1 for any other line.
int columnOfPieceOverprinting(const std::vector<OdtLayoutLine>& lines, size_t index, const std::vector<double>& gutters,
                              const std::map<int, std::vector<double>>& lefts, const std::map<int, std::vector<double>>& rights)
{
    const OdtLayoutLine& line = lines[index];
    const std::vector<std::pair<double, double>> runs = columnInkRuns(line);
    if (line.rotated || runs.empty())
    {
        return -1;
    }
    const double left = runs.front().first;
    const double right = runs.back().second;
    const double size = usableSize(line.fontSize());
    // Whether a text line wholly in `column` and half its width or more has
    // glyphs under this piece's between from and to.
    auto overprints = [&](int column, double from, double to)
    {
        const double columnLeft = percentile(lefts.at(column), 0.1);
        const double columnRight = percentile(rights.at(column), 0.9);
        for (const OdtLayoutLine& other : lines)
        {
            if (&other == &line || other.rotated || other.characters.empty() ||
                std::abs(other.baseline() - line.baseline()) > 0.7 * std::max(size, usableSize(other.fontSize())))
            {
                continue;
            }
            const std::vector<std::pair<double, double>> otherRuns = columnInkRuns(other);
            const double otherLeft = otherRuns.front().first;
            const double otherRight = otherRuns.back().second;
            if (columnOf(otherLeft, gutters) != column || columnOf(otherRight, gutters) != column ||
                otherRight - otherLeft < 0.5 * (columnRight - columnLeft))
            {
                continue;
            }
            for (const auto& [runLeft, runRight] : otherRuns)
            {
                if (std::min(runRight, to) - std::max(runLeft, from) >= 1.0)
                {
                    return true;
                }
            }
        }
        return false;
    };
    for (int column = 0; column < int(gutters.size()); ++column)
    {
        if (!lefts.count(column) || !lefts.count(column + 1))
        {
            continue;
        }
        const double columnLeft = percentile(lefts.at(column), 0.1);
        const double columnRight = percentile(rights.at(column), 0.9);
        const double nextLeft = percentile(lefts.at(column + 1), 0.1);
        const double nextRight = percentile(rights.at(column + 1), 0.9);
        if (nextLeft - columnRight < 4.0 || right <= columnRight + 1.0 || left >= nextLeft - 1.0)
        {
            continue;
        }
        // Run on from the column into the next one's text.
        if (left >= columnLeft - 1.0 && right > nextLeft && right <= nextLeft + 0.25 * (nextRight - nextLeft) && overprints(column + 1, left, right))
        {
            return column;
        }
        // Run back from the next column into this one's text.
        if (right <= nextRight + 1.0 && left < columnRight && left >= columnRight - 0.25 * (columnRight - columnLeft) && overprints(column, left, right))
        {
            return column + 1;
        }
    }
    return -1;
}

// Finds the text columns of a page and puts its lines in reading order: the
// columns one after the other, between the lines that run across them. A line
// whose glyphs lie in two columns with the gutter empty between them is cut
// in two. Gives the column of every line (-1 across columns, or all -1 on a
// page of one column).
std::vector<int> arrangeColumns(std::vector<OdtLayoutLine>& lines, double pageWidth)
{
    std::vector<double> gutters = findGutters(lines, pageWidth);
    if (gutters.empty())
    {
        gutters = findGuttersBelowTop(lines, pageWidth);
    }
    if (gutters.empty())
    {
        std::vector<int> parts = arrangeColumnsInParts(lines, pageWidth);
        parts = parts.empty() ? arrangeColumnsInStretches(lines, pageWidth) : parts;
        return parts.empty() ? std::vector<int>(lines.size(), -1) : parts;
    }
    const std::vector<std::pair<int, double>> grid = sideBySideBlocks(lines);
    const std::vector<bool> display = displaysAcrossColumns(lines, gutters);

    // The glyphs of a line in each column, from the left of the first to the
    // right of the last; none when a run of glyphs crosses a gutter.
    auto extentsOf = [&gutters](const OdtLayoutLine& line)
    {
        std::map<int, std::pair<double, double>> extents;
        for (const auto& [left, right] : columnInkRuns(line))
        {
            const int column = columnOf(left, gutters);
            if (column != columnOf(right, gutters))
            {
                return std::map<int, std::pair<double, double>>();
            }
            const auto it = extents.try_emplace(column, left, right).first;
            it->second.first = std::min(it->second.first, left);
            it->second.second = std::max(it->second.second, right);
        }
        return extents;
    };
    // The edges of each column's text, all but a few outliers.
    std::map<int, std::vector<double>> lefts;
    std::map<int, std::vector<double>> rights;
    for (const OdtLayoutLine& line : lines)
    {
        if (!line.rotated && !line.characters.empty())
        {
            for (const auto& [column, extent] : extentsOf(line))
            {
                lefts[column].push_back(extent.first);
                rights[column].push_back(extent.second);
            }
        }
    }
    // A row of a table or a title set across the gutter: its glyphs on either
    // side begin and end well inside the columns, with a gap between them no
    // wider than the gutter's.
    auto straddles = [&](const std::map<int, std::pair<double, double>>& extents)
    {
        if (extents.size() != 2 || std::next(extents.begin())->first != extents.begin()->first + 1)
        {
            return false;
        }
        const auto& [column, first] = *extents.begin();
        const std::pair<double, double>& second = std::next(extents.begin())->second;
        const double firstLeft = percentile(lefts[column], 0.1);
        const double firstRight = percentile(rights[column], 0.9);
        const double secondLeft = percentile(lefts[column + 1], 0.1);
        const double secondRight = percentile(rights[column + 1], 0.9);
        const double gutter = secondLeft - firstRight;
        return gutter > 0.0 && first.first > firstLeft + 0.25 * (firstRight - firstLeft) &&
               second.second < secondRight - 0.25 * (secondRight - secondLeft) && second.first - first.second <= 1.5 * gutter;
    };

    std::vector<int> overfull;
    std::vector<int> outdented;
    std::vector<bool> heads;
    std::vector<int> overprinting;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        overfull.push_back(overfullColumn(lines, i, gutters, lefts, rights));
        outdented.push_back(outdentedColumn(lines, i, gutters, lefts, rights));
        heads.push_back(headOverColumns(lines, i));
        overprinting.push_back(columnOfPieceOverprinting(lines, i, gutters, lefts, rights));
    }
    std::vector<OdtLayoutLine> parts;
    std::vector<int> columns;
    std::vector<std::pair<int, double>> places;   // of the parts, in blocks side by side
    for (OdtLayoutLine& line : lines)
    {
        places.resize(parts.size(), { -1, 0.0 });
        if (grid[size_t(&line - lines.data())].first >= 0)
        {
            places.push_back(grid[size_t(&line - lines.data())]);
            parts.push_back(std::move(line));
            columns.push_back(-1);
            continue;
        }
        // A line set out into the gutter is its column's, whatever else it reaches.
        if (outdented[size_t(&line - lines.data())] >= 0)
        {
            columns.push_back(outdented[size_t(&line - lines.data())]);
            parts.push_back(std::move(line));
            continue;
        }
        if (line.rotated || line.characters.empty() || display[size_t(&line - lines.data())])
        {
            parts.push_back(std::move(line));
            columns.push_back(-1);
            continue;
        }
        if (overprinting[size_t(&line - lines.data())] >= 0)
        {
            columns.push_back(overprinting[size_t(&line - lines.data())]);
            parts.push_back(std::move(line));
            continue;
        }
        const std::map<int, std::pair<double, double>> extents = extentsOf(line);
        if (extents.empty() && overfull[size_t(&line - lines.data())] >= 0)
        {
            columns.push_back(overfull[size_t(&line - lines.data())]);
            parts.push_back(std::move(line));
            continue;
        }
        if (extents.empty() || straddles(extents))
        {
            parts.push_back(std::move(line));
            columns.push_back(-1);
            continue;
        }
        std::map<int, OdtLayoutLine> pieces;
        for (size_t k = 0; k < line.characters.size(); ++k)
        {
            const OdtLayoutCharacter& character = line.characters[k];
            const int column = columnOf(closesUp(line, k) ? character.left : (character.left + character.right) / 2.0, gutters);
            OdtLayoutLine& piece = pieces[column];
            piece.block = line.block;
            piece.characters.push_back(character);
        }
        for (auto& [column, piece] : pieces)
        {
            // Spaces at the cut belong to neither side.
            while (!piece.characters.empty() && isSpace(piece.characters.back().character))
            {
                piece.characters.pop_back();
            }
            while (!piece.characters.empty() && isSpace(piece.characters.front().character))
            {
                piece.characters.erase(piece.characters.begin());
            }
            if (!piece.characters.empty() && !(pieces.size() > 1 && joinDisplayNumber(parts, columns, piece, column)))
            {
                parts.push_back(std::move(piece));
                columns.push_back(pieces.size() > 1 && heads[size_t(&line - lines.data())] ? -1 : column);
            }
        }
    }

    // Sections between the lines across the columns; within a section the
    // columns from left to right, each in the order the lines came in.
    places.resize(parts.size(), { -1, 0.0 });
    setHeadingsBetweenBlocksAcross(parts, columns, gutters.size() + 1);
    setTitleOverColumnsAcross(parts, columns, gutters.size() + 1);
    std::vector<double> acrossBaselines;
    for (size_t i = 0; i < parts.size(); ++i)
    {
        if (columns[i] < 0 && !parts[i].rotated && !parts[i].characters.empty())
        {
            acrossBaselines.push_back(places[i].first >= 0 ? places[i].second : parts[i].baseline());
        }
    }
    std::sort(acrossBaselines.begin(), acrossBaselines.end());
    std::vector<std::tuple<size_t, int, size_t>> keys;
    for (size_t i = 0; i < parts.size(); ++i)
    {
        const double baseline = parts[i].characters.empty() ? 0.0 : places[i].first >= 0 ? places[i].second : parts[i].baseline();
        const size_t above = size_t(std::lower_bound(acrossBaselines.begin(), acrossBaselines.end(), baseline) - acrossBaselines.begin());
        keys.emplace_back(columns[i] < 0 ? 2 * above + 1 : 2 * above, places[i].first >= 0 ? places[i].first : std::max(columns[i], 0), i);
    }
    std::sort(keys.begin(), keys.end());
    // A section with text in one column only lies in a part of the page set
    // in one column, such as the text above an index in columns: its lines
    // belong to no column.
    std::map<size_t, std::set<int>> sectionColumns;
    for (const auto& [section, column, index] : keys)
    {
        sectionColumns[section].insert(columns[index]);
    }
    std::map<std::pair<size_t, int>, double> columnTops;
    for (const auto& [section, column, index] : keys)
    {
        if (columns[index] >= 0)
        {
            const auto it = columnTops.try_emplace({ section, columns[index] }, parts[index].baseline()).first;
            it->second = std::min(it->second, parts[index].baseline());
        }
    }
    lines.clear();
    std::vector<int> result;
    for (const auto& [section, column, index] : keys)
    {
        lines.push_back(std::move(parts[index]));
        result.push_back(sectionColumns[section].size() == 1 ? -1 : columns[index]);
        // So do lines right under a line across the page and above where the
        // other columns begin, such as the short last line of a paragraph
        // over an index.
        const size_t at = lines.size() - 1;
        if (result[at] < 0 || at == 0 || result[at - 1] >= 0 || lines[at - 1].rotated || lines[at - 1].characters.empty())
        {
            continue;
        }
        double othersTop = std::numeric_limits<double>::infinity();
        for (const auto& [key, top] : columnTops)
        {
            if (key.first == section && key.second != result[at])
            {
                othersTop = std::min(othersTop, top);
            }
        }
        const double size = usableSize(lines[at].fontSize());
        const double baseline = lines[at].baseline();
        if (baseline - lines[at - 1].baseline() <= 1.5 * std::max(size, usableSize(lines[at - 1].fontSize())) && baseline < othersTop - 0.5 * size)
        {
            result[at] = -1;
        }
    }
    return result;
}

// A bracket that closes what the body of its line opened is no note in the
// margin, however far right it is set: the answer brackets of an exam sheet
// ("Which is true? ........ (      )"), pushed to the right edge of the page.
void keepClosingBracketsInBody(const std::vector<OdtLayoutLine>& lines, const std::vector<std::vector<std::pair<size_t, size_t>>>& pieces,
                               std::vector<std::vector<int>>& sides)
{
    static const QString opening = QStringLiteral("([{\uFF08\uFF3B\u3010");
    static const QString closing = QStringLiteral(")]}\uFF09\uFF3D\u3011");
    for (size_t i = 0; i < lines.size(); ++i)
    {
        int open = 0;   // brackets the body of the line has left open so far
        for (size_t k = 0; k < pieces[i].size(); ++k)
        {
            const auto [first, last] = pieces[i][k];
            if (sides[i][k] > 0 && open > 0 && closing.contains(lines[i].characters[first].character))
            {
                sides[i][k] = 0;
            }
            if (sides[i][k] != 0)
            {
                continue;
            }
            for (size_t c = first; c < last; ++c)
            {
                const QChar character = lines[i].characters[c].character;
                open = opening.contains(character) ? open + 1 : (closing.contains(character) ? std::max(0, open - 1) : open);
            }
        }
    }
}

// Whether piece K of a line (index ranges of its characters) is nothing but
// leaders after the text of the line, such as the dots of an entry of a list
// of contents set apart from a title that ends in "[. . .]": they lead to
// the page number and belong to the entry, however far out they reach.
bool isLeadersAfterText(const OdtLayoutLine& line, const std::vector<std::pair<size_t, size_t>>& pieces, size_t k)
{
    int dots = 0;
    for (size_t c = pieces[k].first; c < pieces[k].second && c < line.characters.size(); ++c)
    {
        const QChar x = line.characters[c].character;
        if (x == QChar('.') || x == QChar(0x00B7) || x == QChar(0x2026))
        {
            ++dots;
        }
        else if (!isSpace(x))
        {
            return false;
        }
    }
    return k > 0 && dots >= 3;
}

// The text of the characters of LINE in PIECE (an index range), trimmed.
QString pieceText(const OdtLayoutLine& line, std::pair<size_t, size_t> piece)
{
    QString text;
    for (size_t c = piece.first; c < piece.second && c < line.characters.size(); ++c)
    {
        text += line.characters[c].character;
    }
    return text.trimmed();
}

// Whether piece K of a line (index ranges of its characters) is the page
// number that the leaders of an entry of a list of contents lead to, such as
// one standing out in the right margin: a number, perhaps after the last
// leaders, after a piece that ends in leaders or with leaders of its own.
bool isLeadersPageNumber(const OdtLayoutLine& line, const std::vector<std::pair<size_t, size_t>>& pieces, size_t k)
{
    static const QRegularExpression numberPattern(QStringLiteral("^(\\.\\s*)*([0-9]+|[ivxlcdm]+)$"));
    const QString text = pieceText(line, pieces[k]);
    return k > 0 && numberPattern.match(text).hasMatch() &&
           (text.startsWith(QChar('.')) || pieceText(line, pieces[k - 1]).endsWith(QChar('.')) || isLeadersAfterText(line, pieces, k - 1));
}

// A note in the left margin stands left of the text of its line, and one in
// the right margin right of it: a piece set left of the text block but after
// a piece of the line's body (the title of an entry of a table of contents
// after its number, where centred lines make the text block narrow) is body
// too, as is one on the right before a piece of the body. So is the number
// of a division ("6.1") before an entry of the body that ends in leaders to
// its page number.
void keepPiecesBetweenBodyPieces(const std::vector<OdtLayoutLine>& lines, const std::vector<std::vector<std::pair<size_t, size_t>>>& pieces,
                                 std::vector<std::vector<int>>& sides)
{
    static const QRegularExpression division(QStringLiteral("^([0-9]+|[A-Z])(\\.[0-9]+)*\\.?$"));
    for (size_t i = 0; i < sides.size() && i < pieces.size(); ++i)
    {
        std::vector<int>& line = sides[i];
        const auto first = std::find(line.begin(), line.end(), 0);
        const auto last = std::find(line.rbegin(), line.rend(), 0);
        for (auto it = line.begin(); first != line.end() && it != line.end(); ++it)
        {
            const bool afterBody = it > first && *it < 0;
            const bool beforeBody = it < last.base() - 1 && *it > 0;
            *it = afterBody || beforeBody ? 0 : *it;
        }
        if (line.size() < 2 || line[0] >= 0 || line[1] != 0 || !division.match(pieceText(lines[i], pieces[i][0])).hasMatch())
        {
            continue;
        }
        QString entry;
        for (size_t k = 1; k < pieces[i].size(); ++k)
        {
            entry += pieceText(lines[i], pieces[i][k]) + QChar(' ');
        }
        line[0] = tableOfContentsEntry().match(entry).hasMatch() ? 0 : line[0];
    }
}

// The lone numbers standing out on the right of lines after text of their
// own, in the same size as that text: the page numbers of entries of a table
// of contents set without leaders, as the margin's reading of the page sees
// them. Each is the line, the number's extent and value and where the text
// before it ends.
struct NumberAfterEntry
{
    size_t line = 0;
    double left = 0.0;
    double right = 0.0;
    double textRight = 0.0;
    double size = 0.0;
    double baseline = 0.0;
    int value = 0;
};

std::vector<NumberAfterEntry> numbersAfterEntries(const std::vector<OdtLayoutLine>& lines, const std::vector<std::vector<std::pair<size_t, size_t>>>& pieces,
                                                  const std::vector<std::vector<int>>& sides)
{
    static const QRegularExpression numberPattern(QStringLiteral("^[0-9]+$"));
    std::vector<NumberAfterEntry> numbers;
    for (size_t i = 0; i < lines.size() && i < pieces.size(); ++i)
    {
        const size_t k = pieces[i].size() - 1;
        if (pieces[i].size() < 2 || sides[i][k] <= 0 || sides[i][k - 1] != 0)
        {
            continue;
        }
        const QString text = pieceText(lines[i], pieces[i][k]);
        if (!numberPattern.match(text).hasMatch() || text.size() > 4)
        {
            continue;
        }
        NumberAfterEntry number;
        number.line = i;
        number.left = std::numeric_limits<double>::infinity();
        number.right = -number.left;
        number.textRight = number.right;
        for (size_t c = pieces[i][k].first; c < pieces[i][k].second && c < lines[i].characters.size(); ++c)
        {
            number.left = std::min(number.left, lines[i].characters[c].left);
            number.right = std::max(number.right, lines[i].characters[c].right);
            number.size = std::max(number.size, lines[i].characters[c].fontSize);
        }
        double textSize = 0.0;
        for (size_t c = pieces[i][k - 1].first; c < pieces[i][k - 1].second && c < lines[i].characters.size(); ++c)
        {
            number.textRight = std::max(number.textRight, lines[i].characters[c].right);
            textSize = std::max(textSize, lines[i].characters[c].fontSize);
        }
        if (std::abs(number.size - textSize) > 0.12 * std::max(number.size, textSize) || number.size <= 0.1)
        {
            continue;
        }
        number.baseline = lines[i].baseline();
        number.value = text.toInt();
        numbers.push_back(number);
    }
    return numbers;
}

// Whether the lone number N is the page number of an entry of a list of
// contents set without leaders, by the numbers of the other entries: three
// at least end where it ends, their values growing down the page, after
// entries that end ragged (no column of line numbers beside a justified
// text); or another stands as far after its entry's end as N does, though
// the two start apart (a list of figures whose numbers follow the titles at
// a fixed space; notes in the margin start where the margin does).
bool isPageNumberOfEntryWithoutLeaders(const std::vector<NumberAfterEntry>& numbers, const NumberAfterEntry& n)
{
    std::vector<const NumberAfterEntry*> column;
    for (const NumberAfterEntry& other : numbers)
    {
        if (&other != &n && std::abs((other.left - other.textRight) - (n.left - n.textRight)) <= 1.0 && std::abs(other.left - n.left) > 0.5 * n.size)
        {
            return true;
        }
        if (std::abs(other.right - n.right) <= 1.0)
        {
            column.push_back(&other);
        }
    }
    if (column.size() < 3)
    {
        return false;
    }
    std::stable_sort(column.begin(), column.end(), [](const NumberAfterEntry* a, const NumberAfterEntry* b) { return a->baseline < b->baseline; });
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -lowest;
    for (size_t j = 0; j < column.size(); ++j)
    {
        if (j > 0 && column[j]->value < column[j - 1]->value)
        {
            return false;
        }
        lowest = std::min(lowest, column[j]->textRight);
        highest = std::max(highest, column[j]->textRight);
    }
    return highest - lowest > 2.0 * n.size;
}

// Entries of a table of contents set without leaders (the bold entries of
// chapters or sections, "1 Introduction" with its "2" far right) keep their
// page numbers: a lone number still standing out on the right of a line
// after text of its own, that ends where the page numbers after the leaders
// of other entries on the page end, or that the numbers of other such
// entries show to be a page number, is the entry's page number, no note in
// the margin.
void keepPageNumbersOfEntriesWithoutLeaders(const std::vector<OdtLayoutLine>& lines, const std::vector<std::vector<std::pair<size_t, size_t>>>& pieces,
                                            std::vector<std::vector<int>>& sides)
{
    const std::vector<NumberAfterEntry> numbers = numbersAfterEntries(lines, pieces, sides);
    for (const NumberAfterEntry& number : numbers)
    {
        if (isPageNumberOfEntryWithoutLeaders(numbers, number))
        {
            sides[number.line].back() = 0;
        }
    }
    auto rightOf = [&lines](size_t i, std::pair<size_t, size_t> piece)
    {
        double right = -std::numeric_limits<double>::infinity();
        for (size_t c = piece.first; c < piece.second && c < lines[i].characters.size(); ++c)
        {
            right = std::max(right, lines[i].characters[c].right);
        }
        return right;
    };
    std::vector<double> numberRights;
    for (size_t i = 0; i < lines.size() && i < pieces.size(); ++i)
    {
        for (size_t k = 0; k < pieces[i].size(); ++k)
        {
            if (sides[i][k] == 0 && k + 1 == pieces[i].size() && isLeadersPageNumber(lines[i], pieces[i], k))
            {
                numberRights.push_back(rightOf(i, pieces[i][k]));
            }
        }
    }
    if (numberRights.size() < 2)
    {
        return;
    }
    static const QRegularExpression numberPattern(QStringLiteral("^([0-9]+|[ivxlcdm]+)$"));
    for (size_t i = 0; i < lines.size() && i < pieces.size(); ++i)
    {
        const size_t k = pieces[i].size() - 1;
        if (pieces[i].size() < 2 || sides[i][k] <= 0 || sides[i][k - 1] != 0)
        {
            continue;
        }
        const double right = rightOf(i, pieces[i][k]);
        if (numberPattern.match(pieceText(lines[i], pieces[i][k])).hasMatch() &&
            std::any_of(numberRights.begin(), numberRights.end(), [right](double edge) { return std::abs(edge - right) <= 1.0; }))
        {
            sides[i][k] = 0;
        }
    }
}

// Whether the piece of line `index` between the characters of `piece` is a
// page number, such as "7" or "3 / 5", and the line is the first or last of
// the page, set apart from the text: the folio of a running head or foot,
// no note in the margin.
bool isFolioOfEdgeLine(const std::vector<OdtLayoutLine>& lines, size_t index, std::pair<size_t, size_t> piece)
{
    const OdtLayoutLine& line = lines[index];
    bool digit = false;
    for (size_t c = piece.first; c < piece.second; ++c)
    {
        const QChar x = line.characters[c].character;
        digit = digit || x.isDigit();
        if (!x.isDigit() && !isSpace(x) && x != QChar('/') && !isHyphen(x) && x != QChar(0x2013))
        {
            return false;
        }
    }
    // Nothing else on the page stands above the line, or nothing below it,
    // and the nearest line stands a clear gap away.
    const double baseline = line.baseline();
    bool above = false;
    bool below = false;
    double nearest = std::numeric_limits<double>::infinity();
    for (const OdtLayoutLine& other : lines)
    {
        if (&other == &line || other.rotated || other.characters.empty() || std::abs(other.baseline() - baseline) <= 1.0)
        {
            continue;
        }
        above = above || other.baseline() < baseline;
        below = below || other.baseline() > baseline;
        nearest = std::min(nearest, std::abs(other.baseline() - baseline));
    }
    return digit && (!above || !below) && nearest >= 1.8 * usableSize(line.fontSize());
}

// Whether the text reaches left to x: two lines of the body at least start
// there or further left and run on past the middle of the body, such as a
// title and a row of a table across a column of labels. A piece there is a
// cell of the table, no note in the margin.
bool textReachesLeftTo(const std::vector<double>& bodyStarts, const std::vector<double>& bodyEnds, double x, double middle)
{
    size_t reaching = 0;
    for (size_t i = 0; i < bodyStarts.size() && i < bodyEnds.size(); ++i)
    {
        reaching += bodyStarts[i] <= x + 1.0 && bodyEnds[i] > middle ? 1 : 0;
    }
    return reaching >= 2;
}

// Whether a line of one piece wholly left or right of the text block between
// bodyLeft and bodyRight is half as wide as the block or more: text there is
// a column of its own beside it, no note in the margin.
bool columnBesideText(const std::vector<std::pair<double, double>>& extents, double bodyLeft, double bodyRight)
{
    return std::any_of(extents.begin(), extents.end(), [&](const std::pair<double, double>& extent)
                       { return (extent.first >= bodyRight || extent.second <= bodyLeft) && extent.second - extent.first >= 0.5 * (bodyRight - bodyLeft); });
}

// The middle of the text block, from the extents of lines of one piece: that
// of most lines at least half as wide as the widest. Notes in a margin are
// narrow, and a page may hold as many lines of them as of its text.
double middleOfLongLines(const std::vector<std::pair<double, double>>& extents)
{
    double widest = 0.0;
    for (const auto& [left, right] : extents)
    {
        widest = std::max(widest, right - left);
    }
    std::vector<double> lefts;
    std::vector<double> rights;
    for (const auto& [left, right] : extents)
    {
        if (right - left >= 0.5 * widest)
        {
            lefts.push_back(left);
            rights.push_back(right);
        }
    }
    return (percentile(lefts, 0.5) + percentile(rights, 0.5)) / 2.0;
}

// The outer edges of the text of a page set in columns: where the long runs
// of glyphs of the leftmost column begin and those of the rightmost end. A
// note in the margin beside a column is a short run that leaves them be.
// An edge counts where a good share of the column's lines (three in ten)
// start or end at it, as justified text does; the ragged cells of a table
// make none. Gives an empty span when a column holds too few lines to tell.
struct ColumnEdges
{
    double left = 0.0;
    double right = 0.0;
    bool leftEdge = false;
    bool rightEdge = false;
};

ColumnEdges outerEdgesOfColumns(const std::vector<OdtLayoutLine>& lines, const std::vector<int>& columns)
{
    int first = std::numeric_limits<int>::max();
    int last = -1;
    for (const int column : columns)
    {
        first = column >= 0 ? std::min(first, column) : first;
        last = std::max(last, column);
    }
    std::map<int, std::vector<double>> starts;
    std::map<int, std::vector<double>> ends;
    auto longRuns = [&](int column)
    {
        std::vector<std::pair<double, double>> runs;
        double widest = 0.0;
        for (size_t i = 0; i < lines.size() && i < columns.size(); ++i)
        {
            if (columns[i] == column && !lines[i].rotated)
            {
                const std::vector<std::pair<double, double>> lineRuns = inkRuns(lines[i]);
                for (const auto& run : lineRuns)
                {
                    runs.push_back(run);
                    widest = std::max(widest, run.second - run.first);
                }
                if (!lineRuns.empty())
                {
                    starts[column].push_back(lineRuns.front().first);
                    ends[column].push_back(lineRuns.back().second);
                }
            }
        }
        std::erase_if(runs, [widest](const std::pair<double, double>& run) { return run.second - run.first < 0.5 * widest; });
        return runs;
    };
    std::vector<double> lefts;
    std::vector<double> rights;
    for (const auto& run : longRuns(first))
    {
        lefts.push_back(run.first);
    }
    for (const auto& run : longRuns(last))
    {
        rights.push_back(run.second);
    }
    if (last < 0 || lefts.size() < 5 || rights.size() < 5)
    {
        return {};
    }
    auto share = [](const std::vector<double>& edges, double x)
    { return 10 * std::count_if(edges.begin(), edges.end(), [x](double edge) { return std::abs(edge - x) <= 1.0; }) >= 3 * qsizetype(edges.size()); };
    ColumnEdges result;
    result.left = percentile(lefts, 0.05);
    result.right = percentile(rights, 0.95);
    result.leftEdge = share(starts[first], result.left);
    result.rightEdge = share(ends[last], result.right);
    return result;
}

// A note set in the margin from the middle of a line (LaTeX's \marginpar
// after the line's first words) parts that line in the order the page is
// drawn: the words before the note, the note, then the rest of the line,
// which the text layout may make a line of its own, even the first of a new
// block. The rest, on the baseline of the words it goes on from and a few
// spaces right of them at most, joins them, and the text after it in its
// block goes on in their block. Notes beside the line stand wholly left or
// right of it; words that one of them stands under or over are a label in
// the margin themselves. NOTES tells which lines are notes.
void joinLinesCutByNotes(std::vector<OdtLayoutLine>& lines, const std::vector<int>& columns, const std::vector<bool>& notes)
{
    auto usable = [&](size_t i) { return !notes[i] && !lines[i].rotated && !lines[i].characters.empty(); };
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (!usable(i))
        {
            continue;
        }
        size_t j = i + 1;
        while (j < lines.size() && notes[j])
        {
            ++j;
        }
        if (j == i + 1 || j == lines.size() || !usable(j) || columns[j] != columns[i])
        {
            continue;
        }
        OdtLayoutLine& words = lines[i];
        OdtLayoutLine& rest = lines[j];
        const double sizeWords = usableSize(words.fontSize());
        const double sizeRest = usableSize(rest.fontSize());
        const double size = std::min(sizeWords, sizeRest);
        const double gap = rest.characters.front().left - words.right();
        if (std::max(sizeWords, sizeRest) / size > 1.3 || std::abs(rest.baseline() - words.baseline()) >= 0.35 * size || gap < -0.5 ||
            gap > 2.0 * size)
        {
            continue;
        }
        const double left = words.characters.front().left;
        const double right = rest.right();
        if (!std::all_of(lines.begin() + qsizetype(i + 1), lines.begin() + qsizetype(j), [left, right](const OdtLayoutLine& note)
                         { return note.characters.empty() || note.right() <= left + 0.5 || note.characters.front().left >= right - 0.5; }))
        {
            continue;
        }
        const int from = rest.block;
        words.characters.insert(words.characters.end(), rest.characters.begin(), rest.characters.end());
        rest.characters.clear();
        for (size_t k = j + 1; k < lines.size() && from != words.block; ++k)
        {
            if (!notes[k] && lines[k].block == from)
            {
                lines[k].block = words.block;
            }
        }
    }
}

// Notes in the margin of a page of one text column, such as the dates of
// changes beside a paragraph, or beside the outer columns of a page set in
// columns: runs of glyphs wholly left or right of the text block, a clear
// gap away from it. A line that also holds body text is cut at
// the gap; the notes of each side get a block of their own. Gives whether each
// line is such a note. Nothing that starts at the document's text edge
// textLeft or right of it is a note in the left margin.
std::vector<bool> separateMarginNotes(std::vector<OdtLayoutLine>& lines, std::vector<int>& columns, double textLeft)
{
    // Pieces of a line between gaps wider than the widest word space, as
    // index ranges of its characters (spaces at the ends left out).
    auto pieces = [](const OdtLayoutLine& line)
    {
        std::vector<std::pair<size_t, size_t>> result;
        double lastRight = 0.0;
        double lastSize = 0.0;
        for (size_t c = 0; c < line.characters.size(); ++c)
        {
            const OdtLayoutCharacter& character = line.characters[c];
            if (isSpace(character.character))
            {
                continue;
            }
            const double size = usableSize(character.fontSize);
            if (result.empty() || character.left - lastRight > 0.8 * std::max(size, lastSize))
            {
                result.emplace_back(c, c + 1);
                lastRight = character.right;
            }
            else
            {
                result.back().second = c + 1;
                lastRight = std::max(lastRight, character.right);
            }
            lastSize = size;
        }
        return result;
    };
    auto extent = [](const OdtLayoutLine& line, std::pair<size_t, size_t> piece)
    {
        double left = std::numeric_limits<double>::infinity();
        double right = -left;
        for (size_t c = piece.first; c < piece.second; ++c)
        {
            left = std::min(left, line.characters[c].left);
            right = std::max(right, line.characters[c].right);
        }
        return std::make_pair(left, right);
    };

    std::vector<bool> notes(lines.size(), false);
    const bool inColumns = std::any_of(columns.begin(), columns.end(), [](int column) { return column >= 0; });
    const ColumnEdges columnEdges = inColumns ? outerEdgesOfColumns(lines, columns) : ColumnEdges();

    // The text block: the lines of one piece that cross the middle of most
    // such lines (no note in the margin does), all but a few outliers.
    std::vector<std::pair<double, double>> whole;
    int lastBlock = 0;
    for (const OdtLayoutLine& line : lines)
    {
        lastBlock = std::max(lastBlock, line.block);
        if (line.rotated || line.characters.empty())
        {
            continue;
        }
        const auto linePieces = pieces(line);
        if (linePieces.size() == 1)
        {
            whole.push_back(extent(line, linePieces.front()));
        }
    }
    std::vector<double> lefts;
    std::vector<double> rights;
    const double middle = middleOfLongLines(whole);
    for (const auto& [left, right] : whole)
    {
        if (left < middle && right > middle)
        {
            lefts.push_back(left);
            rights.push_back(right);
        }
    }
    if (lefts.size() < 5 && !inColumns)
    {
        return notes;
    }
    const double bodyLeft = inColumns ? columnEdges.left : percentile(lefts, 0.05);
    const double bodyRight = inColumns ? columnEdges.right : percentile(rights, 0.95);
    const double bodyWidth = bodyRight - bodyLeft;
    if (bodyWidth < 144.0 || columnBesideText(whole, bodyLeft, bodyRight))
    {
        return notes;
    }

    // Side of every piece of every line: -1 left margin, 1 right margin, 0 body.
    std::vector<std::vector<std::pair<size_t, size_t>>> allPieces(lines.size());
    std::vector<std::vector<int>> allSides(lines.size());
    std::vector<double> bodyStarts;
    std::vector<double> bodyEnds;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const OdtLayoutLine& line = lines[i];
        if (line.rotated || line.characters.empty())
        {
            continue;
        }
        const double size = usableSize(line.fontSize());
        allPieces[i] = pieces(line);
        for (const auto& piece : allPieces[i])
        {
            const auto [left, right] = extent(line, piece);
            int side = 0;
            if (right - left <= 0.5 * bodyWidth && (!inColumns || columns[i] >= 0))
            {
                side = left >= bodyRight + 0.5 * size ? 1 : (right <= bodyLeft - 0.5 * size ? -1 : 0);
                side = inColumns && !(side > 0 ? columnEdges.rightEdge : columnEdges.leftEdge) ? 0 : side;
            }
            allSides[i].push_back(side);
        }
        if (std::all_of(allSides[i].begin(), allSides[i].end(), [](int side) { return side == 0; }))
        {
            bodyStarts.push_back(line.characters.front().left);
            bodyEnds.push_back(line.right());
        }
    }
    // Where a line of the body starts or ends, the text reaches: a piece
    // that starts there on the left (the number of an entry of a table of
    // contents under its heading), or ends there on the right, is no note.
    auto aligned = [](const std::vector<double>& edges, double x)
    { return std::any_of(edges.begin(), edges.end(), [x](double edge) { return std::abs(edge - x) <= 1.0; }); };
    for (size_t i = 0; i < lines.size(); ++i)
    {
        for (size_t k = 0; k < allSides[i].size(); ++k)
        {
            const auto [left, right] = extent(lines[i], allPieces[i][k]);
            if ((allSides[i][k] < 0 &&
                 (aligned(bodyStarts, left) || textReachesLeftTo(bodyStarts, bodyEnds, left, (bodyLeft + bodyRight) / 2.0) || left >= textLeft - 1.0)) ||
                (allSides[i][k] > 0 && aligned(bodyEnds, right)) ||
                (allSides[i][k] > 0 && isLeadersPageNumber(lines[i], allPieces[i], k)) ||
                (allSides[i][k] > 0 && isLeadersAfterText(lines[i], allPieces[i], k)) ||
                (allSides[i][k] != 0 && isFolioOfEdgeLine(lines, i, allPieces[i][k])))
            {
                allSides[i][k] = 0;
            }
        }
    }
    keepClosingBracketsInBody(lines, allPieces, allSides);
    keepPiecesBetweenBodyPieces(lines, allPieces, allSides);
    keepPageNumbersOfEntriesWithoutLeaders(lines, allPieces, allSides);

    std::vector<OdtLayoutLine> result;
    std::vector<int> resultColumns;
    std::vector<bool> resultNotes;
    std::vector<size_t> cut;   // body lines cut from their notes
    for (size_t i = 0; i < lines.size(); ++i)
    {
        OdtLayoutLine& line = lines[i];
        if (line.rotated || line.characters.empty())
        {
            result.push_back(std::move(line));
            resultColumns.push_back(columns[i]);
            resultNotes.push_back(false);
            continue;
        }
        const auto& linePieces = allPieces[i];
        const std::vector<int>& sides = allSides[i];
        if (std::all_of(sides.begin(), sides.end(), [](int side) { return side == 0; }))
        {
            result.push_back(std::move(line));
            resultColumns.push_back(columns[i]);
            resultNotes.push_back(false);
            continue;
        }
        // Left notes, the body, right notes: in that order on the baseline.
        for (const int side : { -1, 0, 1 })
        {
            OdtLayoutLine part;
            part.block = side == 0 ? line.block : lastBlock + (side < 0 ? 1 : 2);
            for (size_t k = 0; k < linePieces.size(); ++k)
            {
                if (sides[k] != side)
                {
                    continue;
                }
                part.characters.insert(part.characters.end(), line.characters.begin() + qsizetype(linePieces[k].first),
                                       line.characters.begin() + qsizetype(linePieces[k].second));
            }
            if (!part.characters.empty())
            {
                if (side == 0)
                {
                    cut.push_back(result.size());
                }
                result.push_back(std::move(part));
                resultColumns.push_back(columns[i]);
                resultNotes.push_back(side != 0);
            }
        }
    }

    // The text layout may have given a line and the note beside it a block
    // of their own; the line cut from its note goes back to the block of the
    // text it belongs to, the next line's or else the one before. Where the
    // layout ended a block of several lines at the note instead, the text
    // that runs on in the next block belongs to it.
    std::map<int, int> bodyLines;
    for (size_t i = 0; i < result.size(); ++i)
    {
        if (!resultNotes[i])
        {
            ++bodyLines[result[i].block];
        }
    }
    for (const size_t i : cut)
    {
        OdtLayoutLine& line = result[i];
        const double size = usableSize(line.fontSize());
        auto neighbour = [&](size_t from, int step) -> const OdtLayoutLine*
        {
            for (size_t j = from; j < result.size(); j += size_t(step))
            {
                if (!resultNotes[j])
                {
                    const OdtLayoutLine& other = result[j];
                    const bool near = !other.rotated && !other.characters.empty() && other.block != line.block &&
                                      std::abs(other.baseline() - line.baseline()) <= 1.6 * size &&
                                      other.characters.front().left < line.right() && line.characters.front().left < other.right();
                    return near ? &other : nullptr;
                }
            }
            return nullptr;
        };
        const OdtLayoutLine* other = neighbour(i + 1, 1);
        if (!other && i > 0)
        {
            other = neighbour(i - 1, -1);
        }
        if (other && bodyLines[line.block] == 1)
        {
            line.block = other->block;
        }
        else if (other)
        {
            const int joined = other->block;
            for (size_t j = 0; j < result.size(); ++j)
            {
                if (!resultNotes[j] && result[j].block == joined)
                {
                    result[j].block = line.block;
                }
            }
        }
    }
    // A body line that follows notes of its own lines in the text's order,
    // just below the body line before them and across the same width, goes
    // on in that line's block: the layout ended the block at the notes.
    size_t previous = result.size();
    bool notesBetween = false;
    for (size_t i = 0; i < result.size(); ++i)
    {
        if (resultNotes[i])
        {
            notesBetween = true;
            continue;
        }
        const OdtLayoutLine& line = result[i];
        if (line.rotated || line.characters.empty())
        {
            continue;
        }
        if (notesBetween && previous < result.size() && result[previous].block != line.block)
        {
            const OdtLayoutLine& before = result[previous];
            const double dy = line.baseline() - before.baseline();
            const bool below = dy > 0.0 && dy <= 1.6 * usableSize(line.fontSize()) &&
                               before.characters.front().left < line.right() && line.characters.front().left < before.right();
            if (below)
            {
                const int from = line.block;
                for (size_t j = 0; j < result.size(); ++j)
                {
                    if (!resultNotes[j] && result[j].block == from)
                    {
                        result[j].block = before.block;
                    }
                }
            }
        }
        previous = i;
        notesBetween = false;
    }
    joinLinesCutByNotes(result, resultColumns, resultNotes);
    lines = std::move(result);
    columns = std::move(resultColumns);
    return resultNotes;
}

// The compounds a line writes whole ("third-party", "state-of-the-art"),
// each two words the hyphen joins as one entry ("state-of", "of-the", ...),
// so that the same compound broken at a line's end keeps its hyphen. A
// hyphen at the line's end joins nothing here.
void collectCompounds(const QString& text, std::set<QString>& vocabulary)
{
    static const QRegularExpression compoundPattern(QStringLiteral("\\p{L}+(?:-\\p{L}+)+"));
    for (auto it = compoundPattern.globalMatch(text); it.hasNext();)
    {
        const QStringList parts = it.next().captured().toLower().split(QChar('-'));
        for (qsizetype i = 0; i + 1 < parts.size(); ++i)
        {
            vocabulary.insert(parts[i] + QChar('-') + parts[i + 1]);
        }
    }
}

void collectVocabulary(BuildState& state)
{
    static const QRegularExpression wordPattern(QStringLiteral("\\p{L}+"));
    for (const auto& page : state.lines)
    {
        for (size_t k = 0; k < page.size(); ++k)
        {
            const LineInfo& info = page[k];
            QStringList words;
            for (auto it = wordPattern.globalMatch(info.text.text); it.hasNext();)
            {
                words.append(it.next().captured().toLower());
            }
            if (words.size() < 2)
            {
                continue;
            }
            qsizetype end = words.size();
            if (endsWithHyphen(info.text.text))
            {
                --end;
            }
            // The first word is whole too unless the line before in its
            // block broke a word at its end ("displaymath" at a line's start).
            const bool afterBreak = k == 0 || page[k - 1].block != info.block || endsWithHyphen(page[k - 1].text.text);
            for (qsizetype i = afterBreak ? 1 : 0; i < end; ++i)
            {
                state.vocabulary.insert(words[i]);
            }
            collectCompounds(info.text.text, state.vocabulary);
        }
    }
}

// Families of typewriter fonts, by the names PDFs and substitutes give them.
bool isMonospacedFamily(const QString& family)
{
    static const std::array<QLatin1String, 7> keywords = { QLatin1String("mono"), QLatin1String("nimbusmon"), QLatin1String("courier"),
                                                           QLatin1String("consol"), QLatin1String("cmtt"), QLatin1String("typewriter"),
                                                           QLatin1String("lmtt") };
    const QString lower = family.toLower();
    return std::any_of(keywords.begin(), keywords.end(), [&lower](QLatin1String keyword) { return lower.contains(keyword); });
}

// Prose is letters: the numbers of a listing's lines, set small beside the
// code, or the figures of a table do not make the body size.
bool countsTowardBodySize(const OdtLayoutBuilder::LineText& text, size_t i)
{
    return i < size_t(text.text.size()) && text.text[qsizetype(i)].isLetter();
}

void findBodyStyle(BuildState& state, OdtDocument& document)
{
    // The body is what most of the prose is set in: in a manual full of code
    // listings the typewriter font may hold more characters than the text
    // around them, so its characters count only when nothing else is there.
    std::map<int, int> sizeCounts;
    std::map<int, int> monospacedCounts;
    std::map<int, std::map<QString, int>> familyCounts;
    std::map<int, std::map<QString, int>> monospacedFamilyCounts;
    for (const auto& page : state.lines)
    {
        for (const LineInfo& info : page)
        {
            if (info.rotated)
            {
                continue;
            }
            for (size_t i = 0; i < info.text.fontSizes.size(); ++i)
            {
                if (!countsTowardBodySize(info.text, i))
                {
                    continue;
                }
                const int key = halfPointKey(info.text.fontSizes[i]);
                const int index = info.text.styleIndices[i];
                const bool validStyle = index >= 0 && size_t(index) < state.styles->size();
                if (validStyle && isMonospacedFamily((*state.styles)[size_t(index)].fontFamily))
                {
                    ++monospacedCounts[key];
                    ++monospacedFamilyCounts[key][(*state.styles)[size_t(index)].fontFamily];
                    continue;
                }
                ++sizeCounts[key];
                if (validStyle)
                {
                    ++familyCounts[key][(*state.styles)[size_t(index)].fontFamily];
                }
            }
        }
    }
    QString family;
    if (sizeCounts.empty())
    {
        sizeCounts = std::move(monospacedCounts);
        familyCounts = std::move(monospacedFamilyCounts);
    }
    if (!sizeCounts.empty())
    {
        auto best = sizeCounts.begin();
        for (auto it = sizeCounts.begin(); it != sizeCounts.end(); ++it)
        {
            if (it->second > best->second)
            {
                best = it;
            }
        }
        state.bodySize = usableSize(best->first * 0.5);
        int bestCount = 0;
        for (const auto& [name, count] : familyCounts[best->first])
        {
            if (count > bestCount)
            {
                bestCount = count;
                family = name;
            }
        }
    }
    state.monospacedBody = isMonospacedFamily(family);
    document.levelStyles[0].style.fontFamily = family;
    document.levelStyles[0].style.fontSize = state.bodySize;
    document.levelStyles[0].defined = true;
}

void buildLinePitchTable(BuildState& state)
{
    std::map<int, std::vector<double>> samples;
    for (const auto& page : state.lines)
    {
        for (size_t i = 1; i < page.size(); ++i)
        {
            const LineInfo& previous = page[i - 1];
            const LineInfo& current = page[i];
            const int key = halfPointKey(current.fontSize);
            if (previous.block != current.block || current.rotated || halfPointKey(previous.fontSize) != key)
            {
                continue;
            }
            const double dy = current.baseline - previous.baseline;
            if (dy > 0.5 * current.fontSize && dy < 3.0 * current.fontSize)
            {
                samples[key].push_back(dy);
            }
        }
    }
    for (auto& [key, values] : samples)
    {
        const double smallest = *std::min_element(values.begin(), values.end());
        std::vector<double> kept;
        for (double value : values)
        {
            if (value == smallest || value < 1.15 * smallest)
            {
                kept.push_back(value);
            }
        }
        state.pitches[key] = percentile(std::move(kept), 0.5);
    }
}

// 1 top, 2 bottom, 0 none.
int zoneOf(const LineInfo& info, double pageHeight)
{
    if (info.rotated)
    {
        return 0;
    }
    if (info.baseline < 0.14 * pageHeight)
    {
        return 1;
    }
    if (info.baseline > 0.88 * pageHeight)
    {
        return 2;
    }
    return 0;
}

// The value of a Roman numeral written in the usual way (xiv, not xiiii); 0 otherwise.
int romanValue(const QString& text)
{
    static const std::array<std::pair<int, const char*>, 13> symbols = { { { 1000, "m" }, { 900, "cm" }, { 500, "d" }, { 400, "cd" },
                                                                           { 100, "c" },  { 90, "xc" },  { 50, "l" },  { 40, "xl" },
                                                                           { 10, "x" },   { 9, "ix" },   { 5, "v" },   { 4, "iv" },
                                                                           { 1, "i" } } };
    const QString lower = text.toLower();
    if (lower.isEmpty() || lower.size() > 15 || (text != lower && text != text.toUpper()))
    {
        return 0;
    }
    int value = 0;
    qsizetype position = 0;
    for (const auto& [symbolValue, symbol] : symbols)
    {
        // At most three of a kind, and each pair once, makes the spelling canonical.
        const int most = qstrlen(symbol) == 1 && symbolValue != 5 && symbolValue != 50 && symbolValue != 500 ? 3 : 1;
        for (int n = 0; n < most && lower.mid(position).startsWith(QLatin1String(symbol)); ++n)
        {
            value += symbolValue;
            position += qstrlen(symbol);
        }
    }
    return position == lower.size() ? value : 0;
}

// A line that holds only a page number, Arabic or Roman, perhaps between dashes ("- 3 -", "– iv –").
struct LoneNumber
{
    int value = 0;
    bool roman = false;
};

std::optional<LoneNumber> loneNumber(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[\\s\\-\u2010-\u2015]*(\\d{1,5}|[ivxlcdm]+|[IVXLCDM]+)[\\s\\-\u2010-\u2015]*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
    {
        return std::nullopt;
    }
    const QString number = match.captured(1);
    if (number.at(0).isDigit())
    {
        return LoneNumber{ number.toInt(), false };
    }
    const int value = romanValue(number);
    return value > 0 ? std::optional<LoneNumber>(LoneNumber{ value, true }) : std::nullopt;
}

// The Roman page number of a running foot or head that names it among
// words, first or last ("Page vii", "xii | Preface"), counted as a lone
// one; nullopt for a line of figures or of words alone.
std::optional<LoneNumber> romanFolioAmongWords(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^(?:([ivxlcdm]+|[IVXLCDM]+)\\s.*\\S|\\S.*\\s([ivxlcdm]+|[IVXLCDM]+))$"));
    const QString simplified = text.simplified();
    const QRegularExpressionMatch match = pattern.match(simplified);
    if (!match.hasMatch() || simplified.size() > 60 || std::any_of(simplified.begin(), simplified.end(), [](QChar c) { return c.isDigit(); }))
    {
        return std::nullopt;
    }
    const int value = romanValue(match.captured(1).isEmpty() ? match.captured(2) : match.captured(1));
    return value > 0 ? std::optional<LoneNumber>(LoneNumber{ value, true }) : std::nullopt;
}

// The zone of a page-number candidate. Besides the zones of running heads, a
// number printed alone as the first or last line of its page counts anywhere in
// the fifth of the page at that edge: LaTeX sets its folio about 0.86 H down
// on A4, above the bottom zone.
int pageNumberZoneOf(const BuildState& state, size_t page, size_t index, const std::optional<LoneNumber>& lone)
{
    const LineInfo& info = state.lines[page][index];
    const double height = state.pages[page].height;
    const int zone = zoneOf(info, height);
    if (zone != 0 || !lone || info.rotated)
    {
        return zone;
    }
    bool first = true;
    bool last = true;
    for (const LineInfo& other : state.lines[page])
    {
        if (&other != &info && !other.rotated)
        {
            first = first && other.baseline > info.baseline;
            last = last && other.baseline < info.baseline;
        }
    }
    if (first && info.baseline < 0.2 * height)
    {
        return 1;
    }
    if (last && info.baseline > 0.8 * height)
    {
        return 2;
    }
    return 0;
}

// Whether the line stands apart at the edge of its zone (1 top, 2 bottom)
// as a running head or foot does: of the lines of the page that stay in the
// body (neither removed nor among leaving), none lies further out, and the
// nearest further in is more than one and a half sizes away. Pieces on the
// line's own baseline count as part of it.
bool standsApartAtEdge(const BuildState& state, const std::set<LineKey>& leaving, size_t page, size_t index, int zone)
{
    const LineInfo& info = state.lines[page][index];
    for (size_t j = 0; j < state.lines[page].size(); ++j)
    {
        const LineInfo& other = state.lines[page][j];
        if (j == index || other.rotated || state.removedLines.count({ page, j }) || leaving.count({ page, j }))
        {
            continue;
        }
        const double inwards = zone == 1 ? other.baseline - info.baseline : info.baseline - other.baseline;
        if (std::abs(inwards) <= 0.3 * info.fontSize)
        {
            continue;
        }
        if (inwards < 0.0 || inwards <= 1.5 * std::max(info.fontSize, other.fontSize))
        {
            return false;
        }
    }
    return true;
}

// Whether a line at the top or bottom edge runs on from the text beside it:
// a line of the page that it overlaps lies less than one and a half lines
// away towards the middle of the page, as in a code listing that reaches the
// edge. A running head or foot stands a clear gap away from the text.
bool runsOnFromText(const BuildState& state, size_t page, size_t index, int zone)
{
    const LineInfo& info = state.lines[page][index];
    for (size_t j = 0; j < state.lines[page].size(); ++j)
    {
        const LineInfo& other = state.lines[page][j];
        if (j == index || other.rotated || state.removedLines.count({ page, j }))
        {
            continue;
        }
        const double distance = zone == 2 ? info.baseline - other.baseline : other.baseline - info.baseline;
        const double size = std::max({ info.fontSize, other.fontSize, state.bodySize });
        if (distance > 0.0 && distance < 1.5 * size && other.left < info.right && info.left < other.right)
        {
            return true;
        }
    }
    return false;
}

// A number alone on the baseline of a running head or foot that left the
// body is that head's page number, which the text layout set apart.
void dropNumbersBesideHeads(BuildState& state)
{
    std::vector<LineKey> numbers;
    for (size_t p = 0; p < state.pages.size(); ++p)
    {
        const std::vector<LineInfo>& lines = state.lines[p];
        for (size_t i = 0; i < lines.size(); ++i)
        {
            const LineInfo& info = lines[i];
            const int zone = zoneOf(info, state.pages[p].height);
            if (zone == 0 || state.removedLines.count({ p, i }) || !loneNumber(info.text.text))
            {
                continue;
            }
            for (size_t j = 0; j < lines.size(); ++j)
            {
                const LineInfo& head = lines[j];
                if (j != i && state.removedLines.count({ p, j }) && zoneOf(head, state.pages[p].height) == zone &&
                    std::abs(head.baseline - info.baseline) <= 0.3 * std::min(head.fontSize, info.fontSize) &&
                    std::any_of(head.text.text.begin(), head.text.text.end(), [](QChar c) { return c.isLetter(); }))
                {
                    numbers.push_back({ p, i });
                    break;
                }
            }
        }
    }
    state.removedLines.insert(numbers.begin(), numbers.end());
}

// The key of a line that may repeat as a running head or foot, numbers
// standing for "#", without a number that stands at either end: the text
// layout may keep the page number at the end of a head in the head's line
// on one page and give it a line of its own on the next, and the head is
// the same.
QString runningLineKey(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    static const QRegularExpression edgeNumbers(QStringLiteral("^(?:# )+|(?: #)+$"));
    QString key = text;
    key.replace(digits, QStringLiteral("#"));
    key.replace(blanks, QStringLiteral(" "));
    key = key.trimmed();
    return key.remove(edgeNumbers);
}

// Offsets from the page number that the running heads and feet which left
// the body count with: a number standing at the start or end of a line of
// words at an edge, the same offset on two pages or more. A chapter's first
// page often carries a plain foot instead, its folio alone at the edge.
std::set<int> runningLineNumberOffsets(const BuildState& state)
{
    static const QRegularExpression edgeNumber(QStringLiteral("^(\\d{1,5})\\s|\\s(\\d{1,5})$"));
    std::map<int, std::set<size_t>> pages;
    for (const LineKey& key : state.removedLines)
    {
        const LineInfo& info = state.line(key);
        const QString text = info.text.text.trimmed();
        if (zoneOf(info, state.pages[key.first].height) == 0 || !std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); }))
        {
            continue;
        }
        const QRegularExpressionMatch match = edgeNumber.match(text);
        if (match.hasMatch())
        {
            const QString number = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
            pages[number.toInt() - state.pages[key.first].pageNumber].insert(key.first);
        }
    }
    std::set<int> offsets;
    for (const auto& [offset, onPages] : pages)
    {
        if (onPages.size() >= 2)
        {
            offsets.insert(offset);
        }
    }
    return offsets;
}

// The occurrences of a repeated line that stand at its usual place: within
// 4 pt of their median baseline.
std::vector<LineKey> alignedAtMedian(const BuildState& state, const std::vector<LineKey>& keys)
{
    std::vector<double> baselines;
    for (const LineKey& k : keys)
    {
        baselines.push_back(state.line(k).baseline);
    }
    const double median = percentile(baselines, 0.5);
    std::vector<LineKey> aligned;
    for (const LineKey& k : keys)
    {
        if (std::abs(state.line(k).baseline - median) <= 4.0)
        {
            aligned.push_back(k);
        }
    }
    return aligned;
}

// Lines repeated at one place on every page right under the running head,
// the rest of a letterhead (a sender's name under the institution's), leave
// the body with it though they reach below the head's zone: each follows a
// line of the head on its page by at most four of its sizes, with no line of
// the body between them, and stands in the top third of the page. A line
// repeated on some pages only, as the first point of a slide shown again as
// its points come in, stays.
void removeLinesUnderHeads(BuildState& state)
{
    for (bool grown = true; grown;)
    {
        grown = false;
        std::map<QString, std::vector<LineKey>> occurrences;
        for (size_t p = 0; p < state.pages.size(); ++p)
        {
            const std::vector<LineInfo>& lines = state.lines[p];
            for (size_t i = 0; i < lines.size(); ++i)
            {
                const LineInfo& info = lines[i];
                if (state.removedLines.count({ p, i }) || info.rotated || info.margin || info.baseline > state.pages[p].height / 3.0)
                {
                    continue;
                }
                size_t above = lines.size();
                for (size_t j = 0; j < lines.size(); ++j)
                {
                    if (!lines[j].rotated && lines[j].baseline < info.baseline - 0.5 && (above == lines.size() || lines[j].baseline > lines[above].baseline))
                    {
                        above = j;
                    }
                }
                const QString key = runningLineKey(info.text.text);
                if (above < lines.size() && state.removedLines.count({ p, above }) && zoneOf(lines[above], state.pages[p].height) != 2 &&
                    info.baseline - lines[above].baseline <= 4.0 * info.fontSize &&
                    std::any_of(key.begin(), key.end(), [](QChar c) { return c.isLetter(); }))
                {
                    occurrences[key].push_back({ p, i });
                }
            }
        }
        for (const auto& [key, keys] : occurrences)
        {
            std::vector<LineKey> aligned;
            std::set<size_t> pages;
            for (const LineKey& k : alignedAtMedian(state, keys))
            {
                if (pages.insert(k.first).second)
                {
                    aligned.push_back(k);
                }
            }
            if (pages.size() >= 2 && pages.size() == state.pages.size())
            {
                state.removedLines.insert(aligned.begin(), aligned.end());
                state.headerLines.push_back(aligned.front());
                grown = true;
            }
        }
    }
}

// Running heads that follow the sections: "2 License" over the pages of
// the second section, "4 Defined Languages" over those of the fourth. Each
// repeats on too few pages to count as a repeated line, but it sits on the
// baseline of the document's other running heads, in their size, set apart
// from the text, and either repeats on the next pages or names the section
// that begins on the page beneath it. Left in the body, it reads as a
// doubled heading at every page break.
void dropSectionMarkHeads(BuildState& state)
{
    std::map<int, std::vector<LineKey>> heads;
    for (const LineKey& key : state.removedLines)
    {
        const LineInfo& info = state.line(key);
        const int zone = zoneOf(info, state.pages[key.first].height);
        if (zone != 0 && std::any_of(info.text.text.begin(), info.text.text.end(), [](QChar c) { return c.isLetter(); }))
        {
            heads[zone].push_back(key);
        }
    }
    for (const auto& [zone, keys] : heads)
    {
        std::set<size_t> headPages;
        std::vector<double> baselines;
        std::vector<double> sizes;
        for (const LineKey& key : keys)
        {
            headPages.insert(key.first);
            baselines.push_back(state.line(key).baseline);
            sizes.push_back(state.line(key).fontSize);
        }
        if (headPages.size() < 2)
        {
            continue;
        }
        const double baseline = percentile(baselines, 0.5);
        const double size = percentile(sizes, 0.5);
        std::map<QString, std::vector<LineKey>> marks;
        for (size_t p = 0; p < state.pages.size(); ++p)
        {
            for (size_t i = 0; i < state.lines[p].size(); ++i)
            {
                const LineInfo& info = state.lines[p][i];
                const QString key = runningLineKey(info.text.text);
                if (state.removedLines.count({ p, i }) || zoneOf(info, state.pages[p].height) != zone || info.margin
                    || std::abs(info.baseline - baseline) > 1.0 || std::abs(info.fontSize - size) > 0.5 || key.size() > 80
                    || !std::any_of(key.begin(), key.end(), [](QChar c) { return c.isLetter(); })
                    || !standsApartAtEdge(state, {}, p, i, zone))
                {
                    continue;
                }
                marks[key].push_back({ p, i });
            }
        }
        for (const auto& [key, found] : marks)
        {
            // A section's pages follow each other: on a two-sided page the
            // head of the other side may stand between them.
            std::set<LineKey> leaving;
            for (const LineKey& k : found)
            {
                bool named = false;
                for (size_t j = 0; j < state.lines[k.first].size() && !named; ++j)
                {
                    named = j != k.second && !state.removedLines.count({ k.first, j })
                            && runningLineKey(state.lines[k.first][j].text.text) == key;
                }
                const bool repeats = std::any_of(found.begin(), found.end(), [&](const LineKey& other)
                                                 { return other.first != k.first && std::max(other.first, k.first) - std::min(other.first, k.first) <= 2; });
                if (named || repeats)
                {
                    leaving.insert(k);
                }
            }
            state.removedLines.insert(leaving.begin(), leaving.end());
        }
    }
}

// A running head that repeats the document's title over the pages after
// the first ("A Simple Example of ..." over the columns of page two, the
// venue on its right) counts on too few pages in a short paper to be a
// repeated line. A line at the top edge of a later page, set smaller than
// the text and apart from it, whose words are those of the title (the
// first page's largest lines, read in order), leaves the body with the
// pieces on its baseline that stand apart too.
void dropHeadsRepeatingTheTitle(BuildState& state)
{
    if (state.pages.size() < 2)
    {
        return;
    }
    double titleSize = 0.0;
    for (const LineInfo& info : state.lines[0])
    {
        if (!info.rotated && std::any_of(info.text.text.begin(), info.text.text.end(), [](QChar c) { return c.isLetter(); }))
        {
            titleSize = std::max(titleSize, info.fontSize);
        }
    }
    QStringList titleWords;
    for (size_t i = 0; i < state.lines[0].size(); ++i)
    {
        const LineInfo& info = state.lines[0][i];
        if (!info.rotated && !state.removedLines.count({ 0, i }) && info.fontSize >= 0.95 * titleSize)
        {
            titleWords.append(runningLineKey(info.text.text));
        }
    }
    const QString title = titleWords.join(QChar(' ')).toCaseFolded();
    if (titleSize < 1.15 * state.bodySize || title.size() < 12)
    {
        return;
    }
    for (size_t p = 1; p < state.pages.size(); ++p)
    {
        const std::vector<LineInfo>& lines = state.lines[p];
        for (size_t i = 0; i < lines.size(); ++i)
        {
            const LineInfo& head = lines[i];
            if (state.removedLines.count({ p, i }) || head.rotated || zoneOf(head, state.pages[p].height) != 1 || head.fontSize >= 0.95 * state.bodySize ||
                runningLineKey(head.text.text.split(QLatin1Char('\t')).front()).toCaseFolded() != title || !standsApartAtEdge(state, {}, p, i, 1))
            {
                continue;
            }
            for (size_t j = 0; j < lines.size(); ++j)
            {
                if (j == i || (!state.removedLines.count({ p, j }) && std::abs(lines[j].baseline - head.baseline) <= 0.3 * head.fontSize &&
                               lines[j].fontSize < 0.95 * state.bodySize && standsApartAtEdge(state, {}, p, j, 1)))
                {
                    state.removedLines.insert({ p, j });
                }
            }
        }
    }
}

// The pieces, split at its tabs, of a line at an edge and where each begins.
std::vector<std::pair<QString, double>> tabPiecesOf(const LineInfo& info)
{
    std::vector<std::pair<QString, double>> pieces;
    const QStringList texts = info.text.text.split(QLatin1Char('\t'));
    for (qsizetype k = 0; k < texts.size(); ++k)
    {
        const double left = k == 0 ? info.left : (size_t(k - 1) < info.text.tabPositions.size() ? info.text.tabPositions[size_t(k - 1)] : -1.0);
        pieces.emplace_back(runningLineKey(texts[k]), left);
    }
    return pieces;
}

// A running head that the text layout kept as one line on some pages and
// split in two on others ("GREP(1)" apart from "User Commands GREP(1)"):
// neither piece repeats often enough to count as a repeated line. A line at
// the edge, set apart from the text, each of whose tab-separated parts
// stands on the baseline and at the place where the same words stand, in
// the same order, in a head that left the body on two other pages or more,
// is a piece of that head and leaves with it.
void dropPiecesOfHeads(BuildState& state)
{
    std::vector<LineKey> heads;
    for (const LineKey& key : state.removedLines)
    {
        const LineInfo& info = state.line(key);
        if (zoneOf(info, state.pages[key.first].height) != 0 && std::any_of(info.text.text.begin(), info.text.text.end(), [](QChar c) { return c.isLetter(); }))
        {
            heads.push_back(key);
        }
    }
    std::vector<LineKey> pieces;
    for (size_t p = 0; p < state.pages.size(); ++p)
    {
        for (size_t i = 0; i < state.lines[p].size(); ++i)
        {
            const LineInfo& info = state.lines[p][i];
            const int zone = zoneOf(info, state.pages[p].height);
            const QString key = runningLineKey(info.text.text);
            if (zone == 0 || state.removedLines.count({ p, i }) || !std::any_of(key.begin(), key.end(), [](QChar c) { return c.isLetter(); })
                || !standsApartAtEdge(state, {}, p, i, zone))
            {
                continue;
            }
            const std::vector<std::pair<QString, double>> own = tabPiecesOf(info);
            std::set<size_t> pages;
            for (const LineKey& headKey : heads)
            {
                const LineInfo& head = state.line(headKey);
                if (headKey.first == p || zoneOf(head, state.pages[headKey.first].height) != zone || std::abs(head.baseline - info.baseline) > 1.0
                    || std::abs(head.fontSize - info.fontSize) > 0.5)
                {
                    continue;
                }
                const std::vector<std::pair<QString, double>> whole = tabPiecesOf(head);
                size_t matched = 0;
                for (size_t k = 0; k < whole.size() && matched < own.size(); ++k)
                {
                    if (own[matched].first == whole[k].first && std::abs(own[matched].second - whole[k].second) <= 2.0)
                    {
                        ++matched;
                    }
                }
                if (matched == own.size() && own.size() < whole.size())
                {
                    pages.insert(headKey.first);
                }
            }
            if (pages.size() >= 2)
            {
                pieces.push_back({ p, i });
            }
        }
    }
    state.removedLines.insert(pieces.begin(), pieces.end());
}

// Running heads that open with the same word on most pages, whatever
// follows it ("DRAFT Chapter 1. Introduction" over one chapter's pages,
// "DRAFT Abstract" over the abstract): a fixed mark before the title of
// the part, which changes too often for the line to count as repeated.
// Lines at an edge, no larger than the body text, set apart from it and
// on one baseline, that open with that word on THRESHOLD pages or more are
// such heads; each leaves the body when the rest of it repeats on a page
// near by, names a line of its page (the part's title over its first
// page) or is empty. A title that opens a page of its own, a problem of an
// exam, stays.
void dropHeadsOpeningAlike(BuildState& state, size_t threshold)
{
    static const QRegularExpression word(QStringLiteral("^\\p{L}{2,}$"));
    std::map<std::pair<QString, int>, std::vector<LineKey>> openings;
    for (size_t p = 0; p < state.pages.size(); ++p)
    {
        for (size_t i = 0; i < state.lines[p].size(); ++i)
        {
            const LineInfo& info = state.lines[p][i];
            const int zone = zoneOf(info, state.pages[p].height);
            const QString first = runningLineKey(info.text.text).section(QChar(' '), 0, 0);
            if (zone == 0 || info.margin || state.removedLines.count({ p, i }) || info.fontSize > state.bodySize + 0.5 ||
                !word.match(first).hasMatch() || !standsApartAtEdge(state, {}, p, i, zone))
            {
                continue;
            }
            openings[{ first, zone }].push_back({ p, i });
        }
    }
    for (const auto& [opening, keys] : openings)
    {
        std::set<size_t> pages;
        std::vector<double> sizes;
        const std::vector<LineKey> aligned = alignedAtMedian(state, keys);
        for (const LineKey& key : aligned)
        {
            pages.insert(key.first);
            sizes.push_back(state.line(key).fontSize);
        }
        const double size = percentile(sizes, 0.5);
        if (pages.size() < threshold ||
            std::any_of(aligned.begin(), aligned.end(), [&](const LineKey& key) { return std::abs(state.line(key).fontSize - size) > 0.5; }))
        {
            continue;
        }
        auto restOf = [&](const LineKey& key) { return runningLineKey(state.line(key).text.text).section(QChar(' '), 1).trimmed(); };
        for (const LineKey& key : aligned)
        {
            const QString rest = restOf(key);
            const bool repeats = std::any_of(aligned.begin(), aligned.end(), [&](const LineKey& other)
                                             { return other.first != key.first && std::max(other.first, key.first) - std::min(other.first, key.first) <= 2 && restOf(other) == rest; });
            bool named = false;
            for (size_t j = 0; j < state.lines[key.first].size() && !named; ++j)
            {
                named = j != key.second && !state.removedLines.count({ key.first, j }) &&
                        runningLineKey(state.lines[key.first][j].text.text).compare(rest, Qt::CaseInsensitive) == 0;
            }
            if (rest.isEmpty() || repeats || named)
            {
                state.removedLines.insert(key);
            }
        }
    }
}

void detectHeadersAndFooters(BuildState& state, OdtDocument& document)
{
    const size_t pageCount = state.pages.size();
    const size_t threshold = std::max<size_t>(2, size_t(std::ceil(0.6 * double(pageCount))));
    auto distinctPages = [](const std::vector<LineKey>& keys)
    {
        std::set<size_t> pages;
        for (const LineKey& key : keys)
        {
            pages.insert(key.first);
        }
        return pages.size();
    };

    size_t sidePages[2] = { 0, 0 };
    for (const OdtLayoutPage& page : state.pages)
    {
        ++sidePages[page.pageNumber % 2];
    }
    auto repeatsOnOneSide = [&](const std::vector<LineKey>& keys)
    {
        std::set<size_t> pages[2];
        for (const LineKey& key : keys)
        {
            pages[state.pages[key.first].pageNumber % 2].insert(key.first);
        }
        for (int side = 0; side < 2; ++side)
        {
            if (sidePages[side] >= 2 && pages[side].size() >= std::max<size_t>(2, size_t(std::ceil(0.6 * double(sidePages[side])))))
            {
                return true;
            }
        }
        return false;
    };

    // Heads of one side only; they leave the body after the search for page
    // numbers, in which they take part.
    std::set<LineKey> oneSided;

    // Repeated lines: the same text (numbers aside) in the same zone.
    std::map<std::pair<QString, int>, std::vector<LineKey>> occurrences;
    for (size_t p = 0; p < pageCount; ++p)
    {
        for (size_t i = 0; i < state.lines[p].size(); ++i)
        {
            const LineInfo& info = state.lines[p][i];
            const int zone = zoneOf(info, state.pages[p].height);
            if (zone == 0)
            {
                continue;
            }
            const QString key = runningLineKey(info.text.text);
            // A line of numbers alone is left to the page-number search, which
            // turns it into a field; kept as a repeated line, its number would
            // print the same on every page.
            if (std::any_of(key.begin(), key.end(), [](QChar c) { return c.isLetter(); }))
            {
                occurrences[{ key, zone }].push_back({ p, i });
            }
        }
    }
    for (const auto& [key, keys] : occurrences)
    {
        const std::vector<LineKey> aligned = alignedAtMedian(state, keys);
        if (distinctPages(aligned) < threshold)
        {
            // A two-sided document repeats a head on the left-hand pages and
            // another on the right-hand ones: each leaves the body, but the
            // one page style of the document shows neither.
            if (repeatsOnOneSide(aligned))
            {
                oneSided.insert(aligned.begin(), aligned.end());
            }
            continue;
        }
        state.removedLines.insert(aligned.begin(), aligned.end());
        (key.second == 1 ? state.headerLines : state.footerLines).push_back(aligned.front());
    }
    removeLinesUnderHeads(state);

    // Page numbers: numbers that follow the page number at a fixed offset.
    struct Candidate
    {
        LineKey key;
        int zone = 0;
        std::vector<int> numbers;
        std::optional<LoneNumber> lone;
    };
    std::vector<Candidate> candidates;
    std::map<int, std::set<size_t>> offsetPages;
    for (size_t p = 0; p < pageCount; ++p)
    {
        for (size_t i = 0; i < state.lines[p].size(); ++i)
        {
            const LineInfo& info = state.lines[p][i];
            if (state.removedLines.count({ p, i }) || info.text.text.size() > 100)
            {
                continue;
            }
            // A line of prose that happens to hold the number, such as a
            // publisher's note over the first page citing "pp. 42-45", is no
            // running head: removed, it would be lost.
            if (std::count_if(info.text.text.begin(), info.text.text.end(), [](QChar c) { return !c.isDigit() && !c.isSpace(); }) > 60)
            {
                continue;
            }
            const std::optional<LoneNumber> lone = loneNumber(info.text.text);
            const int zone = pageNumberZoneOf(state, p, i, lone);
            if (zone == 0 || runsOnFromText(state, p, i, zone))
            {
                continue;
            }
            // The first or last lines of the text itself, under the head or
            // over the foot, may hold numbers that follow the page number by
            // chance: only a line apart at the edge is a head or foot.
            if (!lone && !standsApartAtEdge(state, oneSided, p, i, zone))
            {
                continue;
            }
            Candidate candidate{ { p, i }, zone, {}, lone };
            if (!lone)
            {
                candidate.lone = romanFolioAmongWords(info.text.text);
            }
            if (candidate.lone && candidate.lone->roman)
            {
                // Front matter numbered i, ii, iii: only the search for lone numbers below.
                candidates.push_back(std::move(candidate));
                continue;
            }
            // A page number stands as a word of its own, perhaps between dashes
            // or beside a slash ("3", "- 3 -", "3/12"); the digits of "2.1.3",
            // "[3,1]" or "b3" are no page number.
            static const QRegularExpression standingNumber(
                QStringLiteral("(?:^|(?<=[\\s\\-\u2010-\u2015|/\u00B7\u2022]))\\d+(?=$|[\\s\\-\u2010-\u2015|/\u00B7\u2022]|\\.\\s*$)"));
            for (auto it = standingNumber.globalMatch(info.text.text); it.hasNext();)
            {
                const QString number = it.next().captured();
                if (number.size() > 5)
                {
                    continue;
                }
                const int value = number.toInt();
                candidate.numbers.push_back(value);
                offsetPages[value - state.pages[p].pageNumber].insert(p);
            }
            if (!candidate.numbers.empty())
            {
                candidates.push_back(std::move(candidate));
            }
        }
    }
    if (!offsetPages.empty())
    {
        auto winner = offsetPages.begin();
        for (auto it = offsetPages.begin(); it != offsetPages.end(); ++it)
        {
            if (it->second.size() > winner->second.size())
            {
                winner = it;
            }
        }
        if (winner->second.size() >= threshold)
        {
            const int offset = winner->first;
            int zoneCounts[3] = { 0, 0, 0 };
            std::optional<LineKey> kept[3];
            std::vector<const Candidate*> matches;
            for (const Candidate& candidate : candidates)
            {
                const int expected = state.pages[candidate.key.first].pageNumber + offset;
                if (std::find(candidate.numbers.begin(), candidate.numbers.end(), expected) == candidate.numbers.end())
                {
                    continue;
                }
                matches.push_back(&candidate);
                ++zoneCounts[candidate.zone];
                if (!kept[candidate.zone])
                {
                    kept[candidate.zone] = candidate.key;
                }
            }
            const int zone = zoneCounts[2] > zoneCounts[1] ? 2 : 1;
            // Running heads that hold the number keep one baseline. A line of
            // words that holds it elsewhere, such as an address below the
            // title, stays; only a number printed alone is the page's number
            // wherever it sits (the foot of a chapter's first page).
            std::vector<double> baselines;
            for (const Candidate* candidate : matches)
            {
                if (candidate->zone == zone)
                {
                    baselines.push_back(state.line(candidate->key).baseline);
                }
            }
            const double headBaseline = percentile(baselines, 0.5);
            for (const Candidate* candidate : matches)
            {
                if (candidate->lone || (candidate->zone == zone && std::abs(state.line(candidate->key).baseline - headBaseline) <= 4.0))
                {
                    state.removedLines.insert(candidate->key);
                }
            }
            std::vector<LineKey>& zoneLines = zone == 1 ? state.headerLines : state.footerLines;
            if (zoneLines.empty() && kept[zone])
            {
                state.pageNumberZones.insert(zone);
                zoneLines.push_back(*kept[zone]);
            }
        }
    }
    state.removedLines.insert(oneSided.begin(), oneSided.end());
    dropSectionMarkHeads(state);
    dropPiecesOfHeads(state);
    dropHeadsOpeningAlike(state, threshold);
    dropHeadsRepeatingTheTitle(state);

    // Numbers printed alone at an edge that count up with the pages on two
    // pages or more (Roman front matter, or too few pages for the threshold)
    // are page numbers too: they leave the body, without making a field.
    std::map<std::pair<bool, int>, std::vector<LineKey>> loneOffsets;
    for (const Candidate& candidate : candidates)
    {
        if (candidate.lone && !state.removedLines.count(candidate.key))
        {
            const int offset = candidate.lone->value - state.pages[candidate.key.first].pageNumber;
            loneOffsets[{ candidate.lone->roman, offset }].push_back(candidate.key);
        }
    }
    const std::set<int> headOffsets = runningLineNumberOffsets(state);
    for (const auto& [offset, keys] : loneOffsets)
    {
        if (distinctPages(keys) >= 2 || (!offset.first && headOffsets.count(offset.second)))
        {
            state.removedLines.insert(keys.begin(), keys.end());
        }
    }
    dropNumbersBesideHeads(state);

    // Repeated pictures near the top or bottom.
    std::map<std::tuple<int, int, int, int, int>, std::vector<LineKey>> pictures;
    for (size_t p = 0; p < pageCount; ++p)
    {
        const double height = state.pages[p].height;
        const auto& images = state.pages[p].images;
        for (size_t j = 0; j < images.size(); ++j)
        {
            const OdtPlacedImage& image = images[j];
            if (!(image.y < 0.2 * height || image.y + image.height > 0.8 * height))
            {
                continue;
            }
            pictures[{ image.imageIndex, odtRoundHalfAway(image.x / 4.0), odtRoundHalfAway(image.y / 4.0), odtRoundHalfAway(image.width / 4.0),
                       odtRoundHalfAway(image.height / 4.0) }]
                .push_back({ p, j });
        }
    }
    for (const auto& [key, keys] : pictures)
    {
        if (distinctPages(keys) < threshold)
        {
            continue;
        }
        state.skippedPictures.insert(keys.begin(), keys.end());
        document.headerImages.push_back(state.pages[keys.front().first].images[keys.front().second]);
    }
}

QRectF pageRect(const OdtLayoutPage& page)
{
    return QRectF(0.0, 0.0, page.width, page.height);
}

QRectF imageRect(const OdtPlacedImage& image)
{
    return QRectF(image.x, image.y, image.width, image.height);
}

void measurePageGeometry(BuildState& state, OdtDocument& document)
{
    for (size_t p = 0; p < state.pages.size(); ++p)
    {
        const OdtLayoutPage& page = state.pages[p];
        if (state.lines[p].empty())
        {
            continue;
        }
        for (size_t j = 0; j < page.images.size(); ++j)
        {
            const QRectF clipped = imageRect(page.images[j]).intersected(pageRect(page));
            if (clipped.width() * clipped.height() > 0.8 * page.width * page.height)
            {
                state.skippedPictures.insert({ p, j });
            }
        }
    }

    constexpr double Infinity = std::numeric_limits<double>::infinity();
    double left = Infinity;
    double top = Infinity;
    double bottom = -Infinity;
    double picturesRight = -Infinity;
    std::vector<double> rights;
    for (size_t p = 0; p < state.pages.size(); ++p)
    {
        for (size_t i = 0; i < state.lines[p].size(); ++i)
        {
            const LineInfo& info = state.lines[p][i];
            if (info.rotated || info.margin || state.removedLines.count({ p, i }))
            {
                continue;
            }
            left = std::min(left, info.left);
            top = std::min(top, lineTop(info));
            bottom = std::max(bottom, lineBottom(info));
            rights.push_back(info.right);
        }
        const OdtLayoutPage& page = state.pages[p];
        for (size_t j = 0; j < page.images.size(); ++j)
        {
            if (state.skippedPictures.count({ p, j }))
            {
                continue;
            }
            const QRectF clipped = imageRect(page.images[j]).intersected(pageRect(page));
            if (clipped.isEmpty())
            {
                continue;
            }
            left = std::min(left, clipped.left());
            top = std::min(top, clipped.top());
            bottom = std::max(bottom, clipped.bottom());
            picturesRight = std::max(picturesRight, clipped.right());
        }
    }
    double right = rights.empty() ? picturesRight : std::max(percentile(rights, 0.98), picturesRight);

    const double width = state.pages.empty() ? 612.0 : state.pages.front().width;
    const double height = state.pages.empty() ? 792.0 : state.pages.front().height;
    if (right < left || bottom < top)
    {
        left = std::min(72.0, width / 4.0);
        right = width - left;
        top = std::min(72.0, height / 4.0);
        bottom = height - top;
    }
    state.contentLeft = left;
    state.contentRight = right;
    state.contentTop = top;
    state.contentBottom = bottom;

    const double b = state.bodySize;
    document.pageWidth = width;
    document.pageHeight = height;
    document.marginLeft = std::max(9.0, std::min(left, width / 3.0));
    document.marginTop = std::max(9.0, std::min(top, height / 3.0));
    document.marginRight = std::max(9.0, std::min(width / 3.0, width - right - 1.2 * b));
    document.marginBottom = std::max(9.0, std::min(height / 3.0, height - bottom - 1.2 * b));

    if (!state.headerLines.empty() || !document.headerImages.empty())
    {
        double headerTop = Infinity;
        for (const LineKey& key : state.headerLines)
        {
            headerTop = std::min(headerTop, lineTop(state.line(key)));
        }
        headerTop = std::min(headerTop, top);
        const double newTop = std::max(9.0, std::min(document.marginTop, headerTop - 1.0));
        document.headerHeight = std::max(1.0, document.marginTop - newTop);
        document.marginTop = newTop;
    }
    if (!state.footerLines.empty())
    {
        double footerBottom = -Infinity;
        for (const LineKey& key : state.footerLines)
        {
            footerBottom = std::max(footerBottom, lineBottom(state.line(key)));
        }
        const double newBottom = std::max(9.0, std::min(document.marginBottom, height - footerBottom - 1.0));
        document.footerHeight = std::max(1.0, document.marginBottom - newBottom);
        document.marginBottom = newBottom;
    }
}

// Page number and page count printed in a header or footer become fields.
std::vector<OdtSpan> splitNumberFields(std::vector<OdtSpan> spans, int pageNumber, int pageCount)
{
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    std::vector<OdtSpan> result;
    for (OdtSpan& span : spans)
    {
        qsizetype position = 0;
        auto appendPiece = [&](const QString& text, int field)
        {
            if (text.isEmpty())
            {
                return;
            }
            OdtSpan piece;
            piece.text = text;
            piece.style = span.style;
            piece.field = field;
            result.push_back(std::move(piece));
        };
        for (auto it = digits.globalMatch(span.text); it.hasNext();)
        {
            const QRegularExpressionMatch match = it.next();
            bool ok = false;
            const qlonglong value = match.captured().toLongLong(&ok);
            int field = OdtSpan::Text;
            if (ok && value == pageNumber)
            {
                field = OdtSpan::PageNumber;
            }
            else if (ok && pageCount > 0 && value == pageCount)
            {
                field = OdtSpan::PageCount;
            }
            if (field == OdtSpan::Text)
            {
                continue;
            }
            appendPiece(span.text.mid(position, match.capturedStart() - position), OdtSpan::Text);
            appendPiece(match.captured(), field);
            position = match.capturedEnd();
        }
        appendPiece(span.text.mid(position), OdtSpan::Text);
    }
    return result;
}

// A paragraph most of whose letters are of a right to left script is
// written from right to left. Its start is then the right: its alignment is
// that of its lines seen in a mirror, and its margin and first-line indent
// are measured from the right edge.
// Tab stops, measured from the left, are left to Writer.
void setRightToLeft(ParagraphInfo& record, const std::vector<const LineInfo*>& group, const QString& text, double areaLeft, double areaRight)
{
    int right = 0;
    int left = 0;
    for (QChar c : text)
    {
        right += c.direction() == QChar::DirR || c.direction() == QChar::DirAL ? 1 : 0;
        left += c.direction() == QChar::DirL ? 1 : 0;
    }
    if (right <= left || record.rotated)
    {
        return;
    }
    OdtParagraph& paragraph = record.paragraph;
    paragraph.rightToLeft = true;
    // The alignment of the lines seen in a mirror, where they begin on the left.
    std::vector<LineInfo> mirrored;
    mirrored.reserve(group.size());
    for (const LineInfo* line : group)
    {
        mirrored.push_back(*line);
        mirrored.back().left = areaLeft + areaRight - line->right;
        mirrored.back().right = areaLeft + areaRight - line->left;
    }
    std::vector<const LineInfo*> lines;
    for (const LineInfo& line : mirrored)
    {
        lines.push_back(&line);
    }
    paragraph.alignment = classifyAlignment(lines, areaLeft, areaRight);
    paragraph.tabStops.clear();
    paragraph.marginLeft = 0.0;
    paragraph.textIndent = 0.0;
    if ((paragraph.alignment != OdtParagraph::Start && paragraph.alignment != OdtParagraph::Justify) || paragraph.bullet != QChar(0))
    {
        return;
    }
    const LineInfo& first = *group.front();
    double restRight = first.right;
    if (group.size() > 1)
    {
        restRight = group[1]->right;
        for (size_t i = 2; i < group.size(); ++i)
        {
            restRight = std::max(restRight, group[i]->right);
        }
    }
    double indent = restRight - first.right;
    double margin = areaRight - restRight;
    const double threshold = 0.4 * first.fontSize;
    if (margin < threshold)
    {
        indent += margin;
        margin = 0.0;
    }
    paragraph.marginLeft = std::max(0.0, margin);
    paragraph.textIndent = std::abs(indent) < threshold ? 0.0 : indent;
}

std::vector<OdtParagraph> makeHeaderFooterParagraphs(const BuildState& state, std::vector<LineKey> keys, int zone)
{
    std::stable_sort(keys.begin(), keys.end(),
                     [&state](const LineKey& a, const LineKey& b)
                     {
                         const LineInfo& la = state.line(a);
                         const LineInfo& lb = state.line(b);
                         return std::make_pair(odtRoundHalfAway(la.baseline), la.left) < std::make_pair(odtRoundHalfAway(lb.baseline), lb.left);
                     });
    std::vector<OdtParagraph> paragraphs;
    if (state.pageNumberZones.count(zone))
    {
        if (!keys.empty())
        {
            const LineInfo& info = state.line(keys.front());
            OdtParagraph paragraph;
            paragraph.alignment = OdtParagraph::Center;
            OdtSpan span;
            span.text = QString::number(state.pages[keys.front().first].pageNumber);
            span.style = makeTextStyle(info.styleIndex, *state.styles, info.fontSize);
            span.field = OdtSpan::PageNumber;
            paragraph.spans.push_back(std::move(span));
            paragraphs.push_back(std::move(paragraph));
        }
        return paragraphs;
    }
    for (const LineKey& key : keys)
    {
        const LineInfo& info = state.line(key);
        const std::vector<const LineInfo*> group{ &info };
        OdtParagraph paragraph;
        paragraph.alignment = classifyAlignment(group, state.contentLeft, state.contentRight);
        if (paragraph.alignment == OdtParagraph::Start)
        {
            paragraph.marginLeft = std::max(0.0, info.left - state.contentLeft);
            paragraph.tabStops = collectTabStops(state.contentLeft + paragraph.marginLeft, group);
        }
        QString text;
        std::vector<int> styleIndices;
        std::vector<double> fontSizes;
        joinLines(group, false, text, styleIndices, fontSizes, nullptr);
        paragraph.spans = splitNumberFields(buildSpans(text, styleIndices, fontSizes, *state.styles), state.pages[key.first].pageNumber,
                                            state.settings.pageCount);
        ParagraphInfo record;
        record.paragraph = std::move(paragraph);
        setRightToLeft(record, group, text, state.contentLeft, state.contentRight);
        paragraphs.push_back(std::move(record.paragraph));
    }
    return paragraphs;
}

// A paragraph of the lines of group, measured against the text area or the
// text column (areaLeft to areaRight) that holds them.
ParagraphInfo makeParagraph(const BuildState& state, const std::vector<const LineInfo*>& group, double areaLeft, double areaRight)
{
    const LineInfo& first = *group.front();
    const LineInfo& last = *group.back();
    ParagraphInfo record;
    OdtParagraph& paragraph = record.paragraph;
    paragraph.bullet = first.bullet;
    paragraph.alignment = classifyAlignment(group, areaLeft, areaRight);
    record.rotated = first.rotated;
    record.top = lineTop(first);
    record.bottom = lineBottom(last);
    record.firstBaseline = first.baseline;
    record.lastBaseline = last.baseline;
    record.firstFontSize = first.fontSize;
    record.lastFontSize = last.fontSize;
    record.lineCount = group.size();

    QString text;
    std::vector<int> styleIndices;
    std::vector<double> fontSizes;
    joinLines(group, paragraph.bullet != QChar(0), text, styleIndices, fontSizes, &state.vocabulary);
    paragraph.spans = buildSpans(text, styleIndices, fontSizes, *state.styles);
    record.fontSize = dominantSize(text, fontSizes, first.fontSize);
    record.boldRatio = boldShare(text, styleIndices, *state.styles);

    if (record.rotated)
    {
        return record;
    }
    if (paragraph.alignment == OdtParagraph::Start || paragraph.alignment == OdtParagraph::Justify)
    {
        if (paragraph.bullet == QChar(0))
        {
            double restLeft = first.left;
            if (group.size() > 1)
            {
                restLeft = group[1]->left;
                for (size_t i = 2; i < group.size(); ++i)
                {
                    restLeft = std::min(restLeft, group[i]->left);
                }
            }
            double indent = first.left - restLeft;
            double margin = restLeft - areaLeft;
            const double threshold = 0.4 * first.fontSize;
            if (margin < threshold)
            {
                indent += margin;
                margin = 0.0;
            }
            if (std::abs(indent) < threshold)
            {
                indent = 0.0;
            }
            paragraph.marginLeft = margin;
            paragraph.textIndent = indent;
        }
        else
        {
            paragraph.marginLeft = std::max(0.0, first.textLeft - areaLeft);
            paragraph.textIndent = std::min(0.0, first.left - first.textLeft);
        }
        paragraph.tabStops = collectTabStops(areaLeft + paragraph.marginLeft + std::min(paragraph.textIndent, 0.0), group);
    }
    setRightToLeft(record, group, text, areaLeft, areaRight);
    const auto pitch = state.pitches.find(halfPointKey(first.fontSize));
    if (pitch != state.pitches.end())
    {
        const double p = pitch->second;
        paragraph.lineHeight = (p >= 0.9 * first.fontSize && p <= 2.5 * first.fontSize) ? p : 1.2 * first.fontSize;
    }
    return record;
}

// Whether a line is code: all but a tenth of its glyphs, line numbers aside,
// in a typewriter font.
bool isCodeLine(const BuildState& state, const LineInfo& info)
{
    int all = 0;
    int monospaced = 0;
    for (size_t i = 0; i < info.text.styleIndices.size(); ++i)
    {
        const QChar c = info.text.text[qsizetype(i)];
        if (isSpace(c) || c.isDigit())
        {
            continue;
        }
        ++all;
        const int index = info.text.styleIndices[i];
        monospaced += index >= 0 && size_t(index) < state.styles->size() && isMonospacedFamily((*state.styles)[size_t(index)].fontFamily) ? 1 : 0;
    }
    return all > 0 && monospaced >= 0.9 * all;
}

// Whether prose set ragged right goes on from line P in line L though P stops
// short of the block's right edge (blockRight): P runs over most of the
// measure and ends in a word, L goes on with a word in lower case, and the
// block's lines end at many places.
bool goesOnRaggedRight(const BuildState& state, const LineInfo& p, const LineInfo& l, double blockRight)
{
    const QString previous = p.text.text.trimmed();
    const QString next = l.text.text.trimmed();
    if (previous.isEmpty() || next.isEmpty() || !isLowerLetter(next.front()) || isCodeLine(state, p) || isCodeLine(state, l))
    {
        return false;
    }
    // A word, not a variable of a display: two letters at least.
    if (next.size() < 2 || !isLowerLetter(next[1]))
    {
        return false;
    }
    if (!isLetter(previous.back()) || p.right - p.left < 0.6 * (blockRight - p.left))
    {
        return false;
    }
    // Rows of a table keep their cells apart, and a term of a list of
    // definitions is set in a face of its own: the sentence goes on in the
    // face it ended in.
    if (previous.contains(QChar('\t')) || next.contains(QChar('\t')) || p.text.styleIndices.empty() || l.text.styleIndices.empty())
    {
        return false;
    }
    // A key set apart from its description by more than a word space, as in
    // a list of abbreviations, is no word of a sentence.
    if (l.line != nullptr)
    {
        const auto& characters = l.line->characters;
        auto c = std::find_if(characters.begin(), characters.end(), [](const OdtLayoutCharacter& x) { return !isSpace(x.character); });
        while (c != characters.end() && std::next(c) != characters.end() && !isSpace(std::next(c)->character) &&
               std::next(c)->left - c->right < 0.25 * l.fontSize)
        {
            ++c;
        }
        const auto after = std::find_if(c == characters.end() ? c : std::next(c), characters.end(), [](const OdtLayoutCharacter& x) { return !isSpace(x.character); });
        if (c != characters.end() && after != characters.end() && after->left - c->right > 0.6 * l.fontSize)
        {
            return false;
        }
    }
    const qsizetype lastLetter = p.text.text.lastIndexOf(previous.back());
    const qsizetype firstLetter = l.text.text.indexOf(next.front());
    if (lastLetter < 0 || firstLetter < 0 || size_t(lastLetter) >= p.text.styleIndices.size() || size_t(firstLetter) >= l.text.styleIndices.size() ||
        p.text.styleIndices[size_t(lastLetter)] != l.text.styleIndices[size_t(firstLetter)])
    {
        return false;
    }
    // Ragged right: most lines of the block end short of its right edge; in
    // justified text a line that ends short ends its paragraph.
    for (const std::vector<LineInfo>& page : state.lines)
    {
        if (page.empty() || &l < &page.front() || &l > &page.back())
        {
            continue;
        }
        size_t lines = 0;
        size_t flush = 0;
        for (const LineInfo& other : page)
        {
            if (other.block == l.block && other.column == l.column && !other.rotated)
            {
                ++lines;
                flush += other.right >= blockRight - 1.0 ? 1 : 0;
            }
        }
        return lines >= 4 && double(flush) < 0.4 * double(lines);
    }
    return false;
}

// Whether P, set in further than L below it, is no first line of a paragraph
// but the head row of a table over L: L is a row of cells set apart by tabs
// and P holds none, but heads of several columns.
bool isHeadRowOver(const LineInfo& p, const LineInfo& l)
{
    return l.text.text.contains(QChar('\t')) && !p.text.text.contains(QChar('\t')) &&
           p.text.text.simplified().count(QChar(' ')) >= 2;
}

// Whether line L continues the paragraph whose last line is P.
// Gaps between the glyphs of a line wider than an em and a half: the space
// between the cells of a table's row, wider than any space between words
// (with a smaller share of an em, the spaces between words too).
std::vector<std::pair<double, double>> cellGaps(const LineInfo& info, double ems = 1.5)
{
    std::vector<std::pair<double, double>> gaps;
    if (info.line == nullptr)
    {
        return gaps;
    }
    const OdtLayoutCharacter* previous = nullptr;
    for (const OdtLayoutCharacter& character : info.line->characters)
    {
        if (isSpace(character.character))
        {
            continue;
        }
        if (previous != nullptr && character.left - previous->right > ems * usableSize(std::min(previous->fontSize, character.fontSize)))
        {
            gaps.emplace_back(previous->right, character.left);
        }
        previous = &character;
    }
    return gaps;
}

// Two lines that both have a cell gap, the gaps over one another, are rows
// of a table: each row is a paragraph of its own, never the lines of one.
bool areTableRows(const LineInfo& p, const LineInfo& l)
{
    for (const auto& [left, right] : cellGaps(p))
    {
        for (const auto& [otherLeft, otherRight] : cellGaps(l))
        {
            if (otherLeft < right && left < otherRight)
            {
                return true;
            }
        }
    }
    return false;
}

// A bold line starting left of a line in the regular face is no paragraph's
// run-on after an indented first line but a title of its own (a man page's
// "COPYRIGHT" under a one-line paragraph indented below "NOTES"), unless it
// goes on in lower case with words set bold for stress.
bool isOutdentedBoldLine(const LineInfo& p, const LineInfo& l)
{
    return l.boldRatio > 0.85 && p.boldRatio < 0.15 && !l.text.text.isEmpty() && !isLowerLetter(l.text.text.front());
}

// Whether P and L are rows of one table though only one of them shows a cell
// gap: a gap between the words of the other line lies in that cell gap and
// is an em wide or ends where the cell after the gap begins (a head row
// over its column, a row whose first cell fills the column), L stands
// wholly before the end of P's first cell gap (a row whose other cells are
// set on a baseline of their own), or L, a row under a line of text, ends
// well short of that line and of its block's right edge.
bool isRowBesideCells(const LineInfo& p, const LineInfo& l, double blockRight)
{
    auto wordGaps = [](const LineInfo& info) { return cellGaps(info, 0.2); };
    // Whether a gap of a line is three times as wide as the line's other
    // spaces (their lower median), never one of the stretched spaces of a
    // justified line.
    auto clear = [&](const LineInfo& info, double left, double right)
    {
        std::vector<double> widths;
        for (const auto& [otherLeft, otherRight] : wordGaps(info))
        {
            if (otherRight <= left || otherLeft >= right)
            {
                widths.push_back(otherRight - otherLeft);
            }
        }
        std::sort(widths.begin(), widths.end());
        return widths.empty() || right - left >= 3.0 * widths[(widths.size() - 1) / 2];
    };
    auto clearGaps = [&](const LineInfo& info)
    {
        std::vector<std::pair<double, double>> gaps = cellGaps(info);
        std::erase_if(gaps, [&](const std::pair<double, double>& gap) { return !clear(info, gap.first, gap.second); });
        return gaps;
    };
    auto meets = [&](const LineInfo& cells, const LineInfo& words)
    {
        if (!cellGaps(words).empty())
        {
            return false;
        }
        for (const auto& [left, right] : clearGaps(cells))
        {
            for (const auto& [wordLeft, wordRight] : wordGaps(words))
            {
                if (wordLeft < right && left < wordRight &&
                    ((wordRight - wordLeft >= words.fontSize && clear(words, wordLeft, wordRight)) || std::abs(wordRight - right) < 1.0))
                {
                    return true;
                }
            }
        }
        return false;
    };
    const std::vector<std::pair<double, double>> gaps = clearGaps(p);
    return meets(p, l) || meets(l, p) || (!gaps.empty() && cellGaps(l).empty() && l.right <= gaps.front().second) ||
           (!clearGaps(l).empty() && cellGaps(p).empty() && l.right < std::min(blockRight, p.right) - l.fontSize);
}

// Whether P ends in a leader, a run of dots to a fixed point, and a blank in
// brackets after it: a question of an exam ("· · · ( )") ends there.
bool endsAtLeader(const LineInfo& p)
{
    static const QRegularExpression leader(QStringLiteral("([.\u00B7\u22C5]\\s?){4,}\\s*[(\\[]\\s*[)\\]]\\s*$"));
    return leader.match(p.text.text).hasMatch();
}

// Whether line P, ending in a dash set off by a space, goes on in line L set
// in the same weight: a sentence or a title broken after its dash goes on
// ("Schoenberg —" over "The Origins of Serial Pitch Organization" in bold).
bool breaksAfterDash(const LineInfo& p, const LineInfo& l)
{
    const QString text = p.text.text.trimmed();
    return text.size() >= 3 && (text.back() == QChar(0x2014) || text.back() == QChar(0x2013)) && text[text.size() - 2].isSpace() &&
           text[text.size() - 3].isLetterOrNumber() && std::abs(p.boldRatio - l.boldRatio) < 0.2 && !l.text.text.trimmed().isEmpty();
}

// The line records of the page that holds L, or null for a record that is
// none of the pages' (one built for a test of its own).
const std::vector<LineInfo>* linesOfPageOf(const BuildState& state, const LineInfo& l)
{
    const auto page = std::find_if(state.lines.begin(), state.lines.end(), [&l](const std::vector<LineInfo>& lines)
                                   { return !lines.empty() && &l >= &lines.front() && &l <= &lines.back(); });
    return page == state.lines.end() ? nullptr : &*page;
}

// Whether L's block is a list of entries, one to a line, as the contents
// in a web page's side bar: four lines at least, each beginning with a
// capital or a digit and none ending in a stop, a comma or a hyphen, and
// set ragged, so that the longest line reaching the block's edge shows no
// full measure. Lines in another size (a title over its authors) are no
// entries of the list.
bool inListOfEntries(const BuildState& state, const LineInfo& l, double blockRight)
{
    const std::vector<LineInfo>* page = linesOfPageOf(state, l);
    if (page == nullptr)
    {
        return false;
    }
    size_t entries = 0;
    size_t reaching = 0;
    for (const LineInfo& other : *page)
    {
        if (other.block != l.block || other.column != l.column || other.rotated ||
            std::abs(other.fontSize - l.fontSize) > 0.12 * std::max(other.fontSize, l.fontSize))
        {
            continue;
        }
        const QString text = other.text.text.trimmed();
        if (text.isEmpty() || !(text.front().isUpper() || text.front().isDigit()) || QStringLiteral(".,;:!?").contains(text.back()) ||
            endsWithHyphen(text))
        {
            return false;
        }
        ++entries;
        reaching += other.right >= blockRight - 1.0 ? 1 : 0;
    }
    return entries >= 4 && double(reaching) < 0.4 * double(entries);
}

// Whether P and L, each the only line of its block, are lines of one
// paragraph set with wide line spacing (a word processor's one and a half or
// double spacing, where the text layout gives every line a block of its
// own): L follows P further than the text's line pitch allows, at up to two
// and a half times the size, and starts no further right; P is full,
// running over most of the text area to its right edge, where another line
// of its size on the page ends too (the measure), and ends in no stop.
bool goesOnInWideSpacing(const BuildState& state, const LineInfo& p, const LineInfo& l)
{
    const double dy = l.baseline - p.baseline;
    if (p.rotated || l.rotated || p.block == l.block || p.column >= 0 || l.column >= 0 || p.margin || l.margin ||
        dy <= 1.3 * lookupLinePitch(l.fontSize, state.pitches) + 0.5 || dy > 2.5 * l.fontSize || l.left > p.left + 1.0 ||
        std::abs(p.fontSize - l.fontSize) > 0.12 * std::max(p.fontSize, l.fontSize))
    {
        return false;
    }
    // P runs over most of the text area to its right edge, and ends in no
    // stop, where items set apart by the same spacing end; nor is it a
    // display with its number or a row of cells, set apart by a tab.
    const QString previous = p.text.text.trimmed();
    if (p.right < state.contentRight - p.fontSize || p.right - p.left < 0.6 * (state.contentRight - state.contentLeft) || previous.isEmpty() ||
        QStringLiteral(".!?:;\u3002\uFF01\uFF1F\uFF1A\uFF1B").contains(previous.back()) || previous.contains(QChar('\t')))
    {
        return false;
    }
    const std::vector<LineInfo>* page = linesOfPageOf(state, l);
    if (page == nullptr)
    {
        return false;
    }
    bool measure = false;
    for (const LineInfo& other : *page)
    {
        if (&other != &p && &other != &l && (other.block == p.block || other.block == l.block))
        {
            return false;
        }
        measure = measure || (&other != &p && std::abs(other.right - p.right) <= 1.0 && std::abs(other.fontSize - p.fontSize) < 0.12 * p.fontSize);
    }
    return measure;
}

// Whether a word broken at the end of P goes on at the start of L in the
// size it was broken in: the lines of a paragraph that mixes two sizes
// (small glosses after bold terms) may be set mostly in one or the other,
// yet a word broken by a hyphen joins them.
bool wordBrokenInOneSize(const LineInfo& p, const LineInfo& l)
{
    const QString& previous = p.text.text;
    if (!endsWithHyphen(previous) || previous.size() < 2 || !isLetter(previous[previous.size() - 2]) || l.text.text.isEmpty() ||
        !isLowerLetter(l.text.text.front()) || p.line == nullptr || l.line == nullptr || p.line->characters.size() < 2 ||
        l.line->characters.empty() || p.text.styleIndices.empty() || l.text.styleIndices.empty() ||
        p.text.styleIndices.back() != l.text.styleIndices.front())
    {
        return false;
    }
    const double before = p.line->characters[p.line->characters.size() - 2].fontSize;
    const double after = l.line->characters.front().fontSize;
    return std::abs(before - after) <= 0.05 * std::max(before, after);
}

// Whether line L goes on with the note in the margin whose last line is P,
// though P ends short or is set in bold over plain L. A note is set ragged
// in a narrow measure, where a line ends well short of it ("Yeah," over "I
// like"), and opens with its label in bold ("[2]" over "speaking of"): only
// the end of a sentence may end a paragraph of it.
bool noteRunsOn(const LineInfo& p, const LineInfo& l)
{
    static const QString sentenceEnds = QStringLiteral(".!?:;");
    const QString previous = p.text.text.trimmed();
    return p.margin && l.margin && l.bullet == QChar(0) && !previous.isEmpty() && !sentenceEnds.contains(previous.back());
}

// The line before P in its block when P ends its block and L, in the same
// column of the same page, opens the next: null otherwise, or when P is
// its block's only line.
const LineInfo* lineBeforeBlockEnd(const BuildState& state, const LineInfo& p, const LineInfo& l)
{
    const std::vector<LineInfo>* page = linesOfPageOf(state, p);
    if (p.block == l.block || p.rotated || l.rotated || p.column != l.column || page == nullptr || linesOfPageOf(state, l) != page)
    {
        return nullptr;
    }
    const LineInfo* before = nullptr;
    for (const LineInfo& other : *page)
    {
        if (&other == &p || &other == &l)
        {
            continue;
        }
        if ((other.block == p.block && other.column == p.column && &other > &p) || (other.block == l.block && &other < &l))
        {
            return nullptr;
        }
        before = other.block == p.block && other.column == p.column ? &other : before;
    }
    return before;
}

bool sameSize(double a, double b)
{
    return std::abs(a - b) <= 0.12 * std::max(a, b);
}

// Whether P, the last line of its block, is the first line of the
// paragraph that L's block holds: the text layout may keep the first line of
// a footnote, set smaller under the text, in the block of the text above it.
// P is set in L's size, smaller than the line before it in its block, no
// code, and L opens its block, starting at most a mark's width right of P
// (the next of a title's centred lines, shorter, starts further right).
bool firstLineInBlockAbove(const BuildState& state, const LineInfo& p, const LineInfo& l)
{
    if (l.left > p.left + 0.8 * l.fontSize || isCodeLine(state, p))
    {
        return false;
    }
    const LineInfo* before = lineBeforeBlockEnd(state, p, l);
    return before != nullptr && before->fontSize > p.fontSize && !sameSize(before->fontSize, p.fontSize) && sameSize(p.fontSize, l.fontSize);
}

// Whether L, opening its block, goes on with the paragraph that P ends the
// block before with: the text layout may begin a new block inside a
// paragraph (at a line that opens with a footnote mark). The lines are set
// in one size and face, no code, L starts at the left edge of P's block, and
// P runs to the right edge of both blocks, as a justified line does.
bool goesOnInNextBlock(const BuildState& state, const LineInfo& p, const LineInfo& l)
{
    const LineInfo* before = lineBeforeBlockEnd(state, p, l);
    if (before == nullptr || !sameSize(before->fontSize, p.fontSize) || !sameSize(p.fontSize, l.fontSize) || p.styleIndex != l.styleIndex ||
        isCodeLine(state, p) || isCodeLine(state, l))
    {
        return false;
    }
    double blockLeft = p.left;
    double right = l.right;
    for (const LineInfo& other : *linesOfPageOf(state, p))
    {
        const bool inBlocks = (other.block == p.block || other.block == l.block) && other.column == p.column && !other.rotated;
        blockLeft = inBlocks && other.block == p.block ? std::min(blockLeft, other.left) : blockLeft;
        right = inBlocks ? std::max(right, other.right) : right;
    }
    return std::abs(l.left - blockLeft) <= 0.5 * l.fontSize && right - p.right - 0.5 <= 0.5 * l.fontSize;
}

// Whether a line holds nothing but a number in brackets, "(5)" or "(2.6b)",
// or the stop that ends a display before it, ", (1)": the number of a
// display set under it or beside it, which no text goes on from.
bool holdsDisplayNumberOnly(const LineInfo& line)
{
    static const QRegularExpression number(QStringLiteral("^(?:[,.;:]\\s*)?") + displayNumberPattern() + QStringLiteral("$"));
    return number.match(line.text.text.trimmed()).hasMatch();
}

// Whether L, an entry's line set in under a hanging indent and ending in
// leaders to its page number, goes on with the title P opens: a title too
// long for one line ends short of the measure, where the leaders and the
// page number keep a margin of their own (up to three and a half sizes).
bool entryRunsOverUnderIndent(const LineInfo& p, const LineInfo& l, double blockRight)
{
    return !p.margin && !l.margin && l.left > p.left + 0.5 * l.fontSize && p.right >= blockRight - 3.5 * l.fontSize &&
           p.right - p.left > 0.5 * (blockRight - p.left) && tableOfContentsEntry().match(l.text.text).hasMatch() &&
           !tableOfContentsEntry().match(p.text.text).hasMatch() && !p.text.text.contains(QChar('\t'));
}

// Whether LINE ends in an index entry's page numbers set after its name
// without leaders, two at least ("\LenSqrt 8, 400, 415").
bool endsInPageNumbers(const LineInfo& line)
{
    static const QRegularExpression numbers(QStringLiteral("\\S\\s+\\d+(\\s*,\\s*\\d+([\\-\u2013]\\d+)?)+$"));
    return numbers.match(line.text.text.trimmed()).hasMatch();
}

// Whether LINE is an entry of a table of contents or an index: it ends in
// leaders to its page numbers, or in leaders to the first of numbers that
// run on to the next line after a comma ("\pathmax . . . . 9, 54,").
bool endsInLeadersToNumbers(const LineInfo& line)
{
    static const QRegularExpression runningOver(QStringLiteral("(\\.\\s?\\.|\u2026)\\s*\\d+(\\s*[,\\-\u2013]\\s*\\d+)*\\s*,$"));
    return tableOfContentsEntry().match(line.text.text).hasMatch() || runningOver.match(line.text.text.trimmed()).hasMatch();
}

// Whether LINE reads as an index entry of its own: a name of three words at
// most, then its page numbers, after leaders as short as one dot, after a
// comma or without either ("\ifL@HasEqualSign . 13, 38", "autodefine key,
// 30", "\L@Func 88, 97, 101"), or leaders whose numbers went to the next
// line ("\bool_if:NTF . . . . . ."). A line of prose holds more words than
// that before any numbers.
bool readsAsIndexEntry(const LineInfo& line)
{
    static const QRegularExpression entry(QStringLiteral("^[^\\s.\\d]\\S*(\\s+[^\\s.]\\S*){0,2}(\\s+((\\.\\s?)+\\s*\\d+(\\s*[,\\-\u2013]\\s*\\d+)*|"
                                                        "\\d+(\\s*,\\s*\\d+([\\-\u2013]\\d+)?)+|(\\.\\s?){3,})|,\\s*\\d+(\\s*[,\\-\u2013]\\s*\\d+)*)\\s*,?$"));
    return entry.match(line.text.text.trimmed()).hasMatch();
}

// Whether P, an entry whose leaders run to its page numbers and a word
// after them ("\\elconf . . . . 3 ff.", "\\foo . . . 2, 5 (note)"), ends
// before L, an entry of its own with leaders to its numbers that starts
// flush with P or further left: each entry is a paragraph.
bool leadersEntryOverNext(const LineInfo& p, const LineInfo& l)
{
    static const QRegularExpression entry(QStringLiteral("^[^\\s.]\\S*.*\\S\\s*(\\.\\s?){3,}\\s*\\d+\\b"));
    return !p.margin && !l.margin && l.left <= p.left + 0.8 * l.fontSize && entry.match(p.text.text.trimmed()).hasMatch() &&
           entry.match(l.text.text.trimmed()).hasMatch();
}

// Whether P ends an entry of an index whose page numbers follow its name
// without leaders (the line was too full for them, "\LenSqrt 8, 400, 415")
// or reads as an entry of its own ending in a number, and L, flush with it
// or further left (the next entry after a subentry) and ending in leaders to
// its page numbers or reading as an entry of its own, is the next entry; so
// is any line further left under a line that reads as an entry. Entries of
// a table of contents that open with the number of their division and end
// in their page number after a space ("1.3 Customization 7" over "1.4
// Issues 8") end before the next such numbered entry, wherever it starts.
bool endsEntryBeforeNext(const LineInfo& p, const LineInfo& l)
{
    static const QRegularExpression numberedEntry(QStringLiteral("^(\\d+|[A-Za-z](\\.\\d+)+)(\\.\\d+)*\\.?\\s+[^\\s\\d].*\\S\\s+\\d+$"));
    static const QRegularExpression subdivision(QStringLiteral("^(\\d+|[A-Za-z])(\\.\\d+)+\\.?\\s+[^\\s\\d]"));
    const QString following = l.text.text.trimmed();
    if (numberedEntry.match(p.text.text.trimmed()).hasMatch() && (subdivision.match(following).hasMatch() || numberedEntry.match(following).hasMatch()))
    {
        return true;
    }
    const bool entry = readsAsIndexEntry(p) && p.text.text.trimmed().back().isDigit();
    const bool next = l.left <= p.left + 0.8 * l.fontSize && (endsInLeadersToNumbers(l) || readsAsIndexEntry(l));
    return (endsInPageNumbers(p) || entry) && (next || (entry && l.left < p.left - 0.8 * l.fontSize));
}

// Whether P, a line ending in a number after its text with no room left
// for leaders ("\\@section: Added appendix name 17"), ends an entry of a
// list of entries: the number ends where the page numbers after the leaders
// of two other entries of its block end.
bool endsAtEntriesNumberEdge(const BuildState& state, const LineInfo& p)
{
    static const QRegularExpression number(QStringLiteral("[^\\s\\d]\\s+(\\.\\s+)?\\d+$"));
    const std::vector<LineInfo>* page = linesOfPageOf(state, p);
    if (page == nullptr || p.margin || !number.match(p.text.text.trimmed()).hasMatch())
    {
        return false;
    }
    int entries = 0;
    for (const LineInfo& other : *page)
    {
        const bool entry = &other != &p && other.block == p.block && other.column == p.column && !other.rotated &&
                           std::abs(other.right - p.right) <= 1.0 && tableOfContentsEntry().match(other.text.text).hasMatch();
        entries += entry ? 1 : 0;
    }
    return entries >= 2;
}

// The width of L's first word as it would have stood at the end of P.
// Chinese and Japanese break a line after any of their signs, so L's first
// sign is enough; after a Latin word or code that ends P, the signs that open
// L stand as one word up to the next space (a path set in the text, whose
// line the typesetter ended short rather than break before a sign).
double firstWordWidthAfter(const LineInfo& p, const LineInfo& l)
{
    const QString previous = p.text.text.trimmed();
    const bool afterLatin = !previous.isEmpty() && previous.back().isLetterOrNumber() && !isSetWithoutSpaces(previous.back());
    return afterLatin ? l.firstWordWidth : l.firstSignWidth;
}

// Whether L, a line of code under the paragraph GROUP, is code set apart
// from the prose: the paragraph is justified, all its lines before the last
// reaching the block's right edge (blockRight), the last stops short of it,
// as only the end of a paragraph does, however long the code is that
// follows ("in the source file:" over "\documentclass[sigplan,screen]{acmart}"),
// and L stands further below it than the paragraph's lines stand apart, as a
// display does; code run on in the sentence keeps the pitch (a long address
// that did not fit after "opened at").
bool codeDisplayAfterShortLine(const BuildState& state, const std::vector<const LineInfo*>& group, const LineInfo& l, double blockRight)
{
    const LineInfo& p = *group.back();
    if (group.size() < 2 || blockRight - p.right - 0.5 <= 0.3 * l.fontSize || isCodeLine(state, p) || !isCodeLine(state, l) ||
        (l.baseline - p.baseline) - (p.baseline - group[group.size() - 2]->baseline) <= 0.1 * l.fontSize)
    {
        return false;
    }
    return std::all_of(group.begin(), std::prev(group.end()), [blockRight](const LineInfo* line) { return line->right >= blockRight - 1.0; });
}

const OdtCharacterStyle* uniformFace(const BuildState& state, const LineInfo& line);

// Whether P, a paragraph's first line, is a numbered section title over
// text L: it opens with a section number and a capital ("8 CCS CONCEPTS AND
// USER-DEFINED KEYWORDS", "2.1 Template Styles") and is set wholly in a face
// other than L's, however near the edge it ends.
bool numberedTitleOverText(const BuildState& state, const LineInfo& p, const LineInfo& l)
{
    static const QRegularExpression title(QStringLiteral("^([0-9]+(\\.[0-9]+)*|[A-Z](\\.[0-9]+)+)\\.?\\s+\\p{Lu}\\p{L}[^.,;:]*$"));
    const OdtCharacterStyle* face = uniformFace(state, p);
    const OdtCharacterStyle* under = uniformFace(state, l);
    return face != nullptr && under != nullptr && (face->fontFamily != under->fontFamily || face->bold != under->bold || face->italic != under->italic) &&
           title.match(p.text.text.trimmed()).hasMatch();
}

// Whether prose line L under line of code P begins a paragraph after a
// display of code: L stands further below P than the text's pitch, as the
// space a display leaves under it, where a paragraph opening with code run
// on into its prose keeps the pitch.
bool proseSetApartUnderCode(const BuildState& state, const LineInfo& p, const LineInfo& l)
{
    return !state.monospacedBody && isCodeLine(state, p) && !isCodeLine(state, l) &&
           l.baseline - p.baseline - lookupLinePitch(l.fontSize, state.pitches) > 0.1 * l.fontSize;
}

// Whether L, a line of code, opens a listing under P, a line of prose that
// leads in to it with a colon, or ends its sentence over a listing of two
// lines or more, in the text font: the listing is a display of its own,
// however far P runs, not the rest of P's paragraph. A name in the
// typewriter font broken at a dot ("https://www.") goes on in the next
// line, and so does a sentence at an abbreviation ("e.g.") or one that a
// single name ends.
bool codeOpensAfterSentence(const BuildState& state, const LineInfo& p, const LineInfo& l)
{
    static const QRegularExpression sentenceEnd(QStringLiteral("(\\S*)([.:!?])[\"'\u2019\u201D)\\]]*\\s*$"));
    if (state.monospacedBody || !isCodeLine(state, l) || isCodeLine(state, p))
    {
        return false;
    }
    const QRegularExpressionMatch match = sentenceEnd.match(p.text.text);
    if (!match.hasMatch() || size_t(match.capturedStart(2)) >= p.text.styleIndices.size())
    {
        return false;
    }
    const int index = p.text.styleIndices[size_t(match.capturedStart(2))];
    if (index < 0 || size_t(index) >= state.styles->size() || isMonospacedFamily((*state.styles)[size_t(index)].fontFamily))
    {
        return false;
    }
    if (match.captured(2) == QStringLiteral(":"))
    {
        return true;
    }
    static const QStringList abbreviations{ QStringLiteral("cf"), QStringLiteral("etc"), QStringLiteral("vs"), QStringLiteral("al") };
    const QString word = match.captured(1);
    if (word.contains(QChar('.')) || abbreviations.contains(word.toLower()))
    {
        return false;
    }
    const std::vector<LineInfo>* page = linesOfPageOf(state, l);
    return page != nullptr && std::any_of(page->begin(), page->end(), [&](const LineInfo& next)
                                          { return next.block == l.block && next.column == l.column && next.baseline > l.baseline + 0.3 * l.fontSize &&
                                                   next.baseline <= l.baseline + 1.5 * l.fontSize && isCodeLine(state, next); });
}

bool holdsWordsOfProse(const QString& text);

// Whether a line holds a big operator: a sum, a product, an integral or a
// big union.
bool holdsBigOperator(const QString& text)
{
    static const QString bigOperators = QStringLiteral("\u2211\u220F\u2210\u222B\u222C\u222D\u222E\u22C0\u22C1\u22C2\u22C3\u2A01\u2A02\u2A04");
    return std::any_of(text.begin(), text.end(), [](QChar c) { return bigOperators.contains(c); });
}

// Whether L, set far right of the one line P above it, with a big operator
// and no words of prose, opens a display under P: it is no second line
// under a hanging first one.
bool opensDisplayUnder(const LineInfo& p, const LineInfo& l)
{
    return l.left - p.left > 6.0 * l.fontSize && holdsBigOperator(l.text.text) && !holdsWordsOfProse(l.text.text);
}

// Whether line L, a row of three cells or more, stands under a line P that
// ends a sentence or a label and is no row itself (a table's caption over
// its first row): the row opens a paragraph of its own. A dot set off by a
// space is a leader or an ellipsis, no stop.
bool rowUnderFinishedLine(const LineInfo& p, const LineInfo& l)
{
    const QString text = p.text.text.trimmed();
    return text.size() >= 2 && QStringLiteral(".:").contains(text.back()) && !text[text.size() - 2].isSpace() && cellGaps(p).empty() &&
           cellGaps(l).size() >= 2;
}

// Whether a line runs from right to left: its block's direction, or that
// of most of its letters where the block's is not known.
bool runsRightToLeft(const LineInfo& info)
{
    if (info.line && info.line->direction >= 0)
    {
        return info.line->direction == 1;
    }
    const QString& text = info.text.text;
    const auto right = std::count_if(text.begin(), text.end(), [](QChar c) { return c.direction() == QChar::DirR || c.direction() == QChar::DirAL; });
    const auto left = std::count_if(text.begin(), text.end(), [](QChar c) { return c.direction() == QChar::DirL; });
    return right > left;
}

// Whether line L goes on with the paragraph GROUP in right to left text,
// where lines begin on the right and end on the left: the last line P is
// the mirror of a line that goes on when it reaches the block's left edge,
// but for the first word of L (the one on its right end), and L begins on
// P's right edge, or further right under a first line indented on the right,
// or further left under a first line that hangs out.
bool continuesRightToLeft(const BuildState& state, const std::vector<const LineInfo*>& group, const LineInfo& l)
{
    const LineInfo& p = *group.back();
    double blockLeft = p.left;
    if (const std::vector<LineInfo>* lines = linesOfPageOf(state, l))
    {
        for (const LineInfo& other : *lines)
        {
            if (other.block == p.block && other.column == p.column && !other.margin && !other.rotated)
            {
                blockLeft = std::min(blockLeft, other.left);
            }
        }
    }
    double wordLeft = l.right;
    if (l.line)
    {
        const std::vector<OdtLayoutCharacter>& characters = l.line->characters;
        for (size_t i = characters.size(); i-- > 1;)
        {
            const OdtLayoutCharacter& c = characters[i];
            wordLeft = c.left;
            if (isSpace(characters[i - 1].character) || c.left - characters[i - 1].right > 0.13 * usableSize(c.fontSize))
            {
                break;
            }
        }
    }
    if (p.left - blockLeft - 0.5 > 0.3 * l.fontSize + (l.right - wordLeft))
    {
        return false;
    }
    const double tolerance = 0.8 * l.fontSize;
    return std::abs(l.right - p.right) <= tolerance || group.size() == 1;
}

// The line pitch in force where L stands: its page's own at L's size when
// that page is set a quarter wider or more than the document's text at
// that size (a thesis in one and a half or double spacing, whose title
// page and bibliography are single-spaced), the document's otherwise.
double linePitchAt(const BuildState& state, const LineInfo& l)
{
    const double pitch = lookupLinePitch(l.fontSize, state.pitches);
    const std::vector<LineInfo>* page = linesOfPageOf(state, l);
    const size_t index = page == nullptr ? state.pagePitches.size() : size_t(page - state.lines.data());
    if (index >= state.pagePitches.size())
    {
        return pitch;
    }
    const auto own = state.pagePitches[index].find(halfPointKey(l.fontSize));
    const bool wider = own != state.pagePitches[index].end() && own->second >= 1.25 * pitch && own->second <= 2.5 * l.fontSize;
    return wider ? own->second : pitch;
}

// Whether a line fills the text's measure, ending at the right edge of
// the text area, as the lines of justified prose do; a line of code or a
// table's row that runs past the edge is none.
bool fillsMeasure(const BuildState& state, const LineInfo& line)
{
    return line.right >= state.contentRight - line.fontSize && line.right <= state.contentRight + 0.3 * line.fontSize;
}

// Whether L follows P at the pitch of a page set wider than the rest of
// the document, P a full line of the text's measure and L in its size,
// starting under P's start or left of it (or under the text of P's
// bullet) and opening with no label of an item ("A.", "2)", "(b)"): lines
// of prose that fill the measure run on at that pitch, where entries of a
// list or a table that are spaced out end short of it, and the choices
// under a question begin items of their own.
bool goesOnAtPagePitch(const BuildState& state, const LineInfo& p, const LineInfo& l)
{
    static const QRegularExpression label(QStringLiteral("^(([A-Za-z]|[0-9]{1,2})[.)]\\s|[(\uFF08]([A-Za-z]|[0-9]{1,2})[)\uFF09])"));
    const double tolerance = 0.8 * l.fontSize;
    return p.column < 0 && l.column < 0 && halfPointKey(p.fontSize) == halfPointKey(l.fontSize) && fillsMeasure(state, p) &&
           (l.left <= p.left + tolerance || (p.bullet != QChar(0) && std::abs(l.left - p.textLeft) < tolerance)) &&
           !label.match(l.text.text.trimmed()).hasMatch() && l.baseline - p.baseline <= 1.3 * linePitchAt(state, l) + 0.5;
}

// Whether glyph C of LINE is set smaller than the line's text and raised,
// as a footnote's mark.
bool isRaisedMarkGlyph(const OdtLayoutCharacter& c, const LineInfo& line)
{
    return c.fontSize < 0.85 * line.fontSize && c.baseline < line.baseline - 0.2 * line.fontSize;
}

// Whether LINE opens with a glyph set smaller than its text and raised,
// as a footnote's mark.
bool opensWithRaisedMark(const LineInfo& line)
{
    if (line.line == nullptr)
    {
        return false;
    }
    const auto first = std::find_if(line.line->characters.begin(), line.line->characters.end(),
                                    [](const OdtLayoutCharacter& c) { return !isSpace(c.character); });
    return first != line.line->characters.end() && isRaisedMarkGlyph(*first, line);
}

// Whether P, the last line of its block, opens a note with its mark, and L,
// opening the next block, goes on with that note:
// where notes follow one another at the foot of a column, the text layout
// may keep each note's first line in the block of the note before and give
// the rest a block of its own ("2Available with ... http://authors." over
// "aps.org/revtex4/."). L is set in P's size, P is no code (L may be an
// address set in a typewriter face), and L starts where P does or where
// its mark ends, as when the mark hangs.
bool noteGoesOnInNextBlock(const BuildState& state, const LineInfo& p, const LineInfo& l)
{
    const std::vector<LineInfo>* page = linesOfPageOf(state, p);
    if (!opensWithRaisedMark(p) || p.block == l.block || p.rotated || l.rotated || p.column != l.column || page == nullptr || linesOfPageOf(state, l) != page ||
        !sameSize(p.fontSize, l.fontSize) || isCodeLine(state, p))
    {
        return false;
    }
    for (const LineInfo& other : *page)
    {
        if ((other.block == p.block && other.column == p.column && &other > &p) || (other.block == l.block && &other < &l))
        {
            return false;
        }
    }
    // Where the mark ends: its glyphs are set smaller and raised.
    double markRight = p.left;
    for (const OdtLayoutCharacter& c : p.line->characters)
    {
        if (!isSpace(c.character) && !isRaisedMarkGlyph(c, p))
        {
            break;
        }
        markRight = std::max(markRight, c.right);
    }
    return l.left >= p.left - 0.5 && l.left <= markRight + 0.2 * l.fontSize;
}

// Whether L opens a note of its own under the note that GROUP holds: notes
// set smaller than the text follow one another in one block, each opening
// with its raised mark at one left edge (a wider mark set out left of it),
// the first ending where its line is full ("4N. D. Birell ... 1982)." over
// "5G. P. Berman") or as short of the measure as it begins ("1long form"
// over "2long forms").
bool opensNoteAfterNote(const BuildState& state, const std::vector<const LineInfo*>& group, const LineInfo& l)
{
    const LineInfo& first = *group.front();
    return !l.rotated && !first.rotated && l.fontSize < 0.95 * state.bodySize && sameSize(first.fontSize, l.fontSize) &&
           l.left <= first.left + 0.15 * l.fontSize && l.left >= first.left - 0.8 * l.fontSize && opensWithRaisedMark(first) && opensWithRaisedMark(l);
}

// Whether P, the last line of its block, is the first line of the footnote
// that L's block goes on with: the text layout gives the first line of a
// footnote, which opens with its mark, a block of its own. P opens with a
// glyph set smaller than its text and raised (the mark; the numbers of a
// listing's lines or of a list stand on the baseline) and runs to the right
// edge of L's block, as a full line does, in L's size, no code, and L opens
// its block at most two sizes left of P (the first line's indent) and not
// right of it. P's block may hold the first lines of the footnotes above
// P's too, each opening with its mark, each the only line of its note there.
bool footnoteOpensAlone(const BuildState& state, const LineInfo& p, const LineInfo& l)
{
    const std::vector<LineInfo>* page = linesOfPageOf(state, p);
    const bool mark = opensWithRaisedMark(p);
    if (!mark || p.block == l.block || p.rotated || l.rotated || p.column != l.column || page == nullptr || linesOfPageOf(state, l) != page ||
        !sameSize(p.fontSize, l.fontSize) || isCodeLine(state, p) || isCodeLine(state, l) || l.left > p.left + 0.5 * l.fontSize ||
        l.left < p.left - 2.0 * l.fontSize)
    {
        return false;
    }
    double right = l.right;
    for (const LineInfo& other : *page)
    {
        const bool noteAbove = other.baseline < p.baseline - 0.5 * p.fontSize && opensWithRaisedMark(other);
        if ((&other != &p && other.block == p.block && other.column == p.column && !noteAbove) || (other.block == l.block && &other < &l))
        {
            return false;
        }
        right = other.block == l.block && other.column == l.column ? std::max(right, other.right) : right;
    }
    return right - p.right - 0.5 <= 0.5 * l.fontSize;
}

// Whether P, an entry's line ending in leaders or in a page number and a
// comma, leads to the page numbers that L, set in under it, holds and
// nothing else ("\L@Comma . . . . . ." or "\L@idx 43, 44, 62," over "90,
// 100, 104"), or P is such a line of numbers itself and L goes on flush
// under it: the entry goes on in L, however short of the measure P ends, as
// leaders end wherever their last dot falls and the numbers are set ragged.
// Leaders broken over the two lines end P in a dot as short as one after a
// space and open L before its numbers ("\@afterindenttrue ." over ". . . .
// 198, 254,").
bool numbersRunOnUnderEntry(const LineInfo& p, const LineInfo& l)
{
    static const QRegularExpression leaders(QStringLiteral("(\\S\\s*(\\.\\s?){3,}|\\d\\s*,|\\S\\s+\\.)$"));
    static const QRegularExpression numbers(QStringLiteral("^(\\.\\s?)*\\d+(\\s*[,\\-\u2013]\\s*\\d+)*\\s*,?$"));
    const QString previous = p.text.text.trimmed();
    const bool under = l.left > p.left + 0.8 * l.fontSize || (std::abs(l.left - p.left) <= 0.8 * l.fontSize && numbers.match(previous).hasMatch());
    return under && leaders.match(previous).hasMatch() && numbers.match(l.text.text.trimmed()).hasMatch();
}

// Whether L, starting a little left of the bullet of the list item whose
// first line P is, goes on with that item: a list whose items run back to
// the text's edge under their bullets ("• doublespacing – text has double
// line spacing. Please don't" over "submit papers in this format."). L
// begins with a small letter, or the lines after it down to the next item,
// whose bullet stands where P's does, start where L does at the line pitch:
// text between two items of a list at its line spacing is an item's.
bool itemRunsOnUnderBullet(const BuildState& state, const LineInfo& p, const LineInfo& l)
{
    const double tolerance = 0.8 * l.fontSize;
    if (p.bullet == QChar(0) || l.bullet != QChar(0) || l.left >= p.left - tolerance || l.left < p.left - 3.0 * l.fontSize)
    {
        return false;
    }
    const QString text = l.text.text.trimmed();
    if (text.isEmpty())
    {
        return false;
    }
    if (isLowerLetter(text.front()))
    {
        return true;
    }
    const std::vector<LineInfo>* page = linesOfPageOf(state, l);
    if (page == nullptr)
    {
        return false;
    }
    const double pitch = lookupLinePitch(l.fontSize, state.pitches);
    const LineInfo* above = &l;
    for (size_t i = size_t(&l - page->data()) + 1; i < page->size(); ++i)
    {
        const LineInfo& next = (*page)[i];
        if (state.removedLines.count({ size_t(page - state.lines.data()), i }))
        {
            continue;
        }
        const double dy = next.baseline - above->baseline;
        if (next.block != l.block || next.column != l.column || next.rotated || next.margin || dy <= 0.3 * l.fontSize ||
            dy > 1.3 * pitch + 0.5 || std::abs(next.fontSize - l.fontSize) > 0.12 * std::max(next.fontSize, l.fontSize))
        {
            return false;
        }
        if (next.bullet != QChar(0))
        {
            return next.bullet == p.bullet && std::abs(next.left - p.left) <= tolerance;
        }
        if (std::abs(next.left - l.left) > tolerance)
        {
            return false;
        }
        above = &next;
    }
    return false;
}

// The middle of a line across.
double centreOf(const LineInfo& line)
{
    return (line.left + line.right) / 2.0;
}

// Whether lines A and B are centred on one axis, within what setting text
// of SIZE in a measure lets two such lines part.
bool onOneAxis(const LineInfo& a, const LineInfo& b, double size)
{
    return std::abs(centreOf(a) - centreOf(b)) <= std::max(1.5, 0.15 * size);
}

// The widest line of LINE's block centred on LINE's axis, LINE too: a
// measure those lines are centred in holds it.
double widestOnAxis(const BuildState& state, const std::vector<LineInfo>& page, const LineInfo& line)
{
    const size_t pageIndex = size_t(&page - state.lines.data());
    double widest = line.right - line.left;
    for (const LineInfo& other : page)
    {
        if (!state.removedLines.count({ pageIndex, size_t(&other - page.data()) }) && other.block == line.block && other.column == line.column && !other.rotated && !other.margin &&
            onOneAxis(other, line, line.fontSize))
        {
            widest = std::max(widest, other.right - other.left);
        }
    }
    return widest;
}

bool holdsLetters(const QString& text, int count);

// Whether P and L, lines of one block of PAGE, stand centred one over the
// other: on one axis, beginning at different places, and neither where a
// line of the block off that axis begins, which shows an edge they are set
// flush to (an indented line of left-aligned text as far in from the right
// by chance).
bool centredOnOneAxis(const std::vector<LineInfo>& page, const LineInfo& p, const LineInfo& l)
{
    if (p.rotated || l.rotated || p.margin || l.margin || p.block != l.block || p.column != l.column || !onOneAxis(p, l, l.fontSize) ||
        std::abs(p.left - l.left) <= 0.8 * l.fontSize)
    {
        return false;
    }
    return std::none_of(page.begin(), page.end(), [&](const LineInfo& other)
                        { return other.block == p.block && other.column == p.column && !other.rotated && !onOneAxis(other, p, l.fontSize) &&
                                 (std::abs(other.left - p.left) <= 1.0 || std::abs(other.left - l.left) <= 1.0); });
}

// Whether P, a line centred over L on one axis, was ended where it is by
// its author: the measure they are centred in holds the widest line of the
// block on that axis, and L's first word would have stood on P within it
// ("Rajiv Gandhi University" over the wider "Doimukh, Arunachal Pradesh,
// India"). The right edge of a centred line stands only half its room short
// of the measure's, so the room is counted across the whole line. The
// lines of a centred paragraph wrapped in its measure leave no such room.
bool centredLineEndedShort(const BuildState& state, const LineInfo& p, const LineInfo& l)
{
    const std::vector<LineInfo>* page = linesOfPageOf(state, l);
    if (page == nullptr || !centredOnOneAxis(*page, p, l))
    {
        return false;
    }
    return widestOnAxis(state, *page, p) - (p.right - p.left) - 0.5 > 0.3 * l.fontSize + firstWordWidthAfter(p, l);
}

// Whether P, a line centred over L, is as full as the widest measure it can
// be centred in allows: L's first word would not have stood on it between
// the text area's edges nor between the lines beside P and L on their
// baselines. The measure ended it, not its author.
bool centredLineFilled(const BuildState& state, const std::vector<LineInfo>& page, const LineInfo& p, const LineInfo& l)
{
    const double axis = centreOf(p);
    double leftEdge = std::min(state.contentLeft, p.left);
    double rightEdge = std::max(state.contentRight, p.right);
    for (const LineInfo& other : page)
    {
        const bool beside = std::abs(other.baseline - p.baseline) <= 0.6 * p.fontSize || std::abs(other.baseline - l.baseline) <= 0.6 * l.fontSize;
        if (!beside || other.rotated || &other == &p || &other == &l)
        {
            continue;
        }
        if (other.right <= std::min(p.left, l.left))
        {
            leftEdge = std::max(leftEdge, other.right);
        }
        else if (other.left >= std::max(p.right, l.right))
        {
            rightEdge = std::min(rightEdge, other.left);
        }
    }
    const double widest = 2.0 * std::min(axis - leftEdge, rightEdge - axis);
    const double width = p.right - p.left;
    return width + 0.3 * l.fontSize + firstWordWidthAfter(p, l) > widest && width >= 0.8 * widest;
}

// Whether P is as wide as another line of its block on its axis, and as
// the widest of them: lines brought out to one measure, the full lines of a
// paragraph justified but for its centred last line.
bool fullLineOnAxis(const BuildState& state, const std::vector<LineInfo>& page, const LineInfo& p)
{
    const double width = p.right - p.left;
    if (widestOnAxis(state, page, p) - width > 0.5)
    {
        return false;
    }
    return std::any_of(page.begin(), page.end(), [&](const LineInfo& other)
                       { return &other != &p && other.block == p.block && other.column == p.column && !other.rotated &&
                                onOneAxis(other, p, p.fontSize) &&
                                std::abs(other.right - other.left - width) <= 0.5; });
}

// Whether L goes on with GROUP, whose lines and L stand centred one over
// another, or begins a paragraph of its own, where the lines beginning at
// different places do not tell. A centred line under one at least of its
// stack (a line of a title's or an author's block set in lines of their
// own) goes on only when the measure ended the line above it; the second
// line of a stack, as of a wrapped title, goes on. Gives no answer (-1)
// when the lines are not so centred.
int goesOnInCentredStack(const BuildState& state, const std::vector<const LineInfo*>& group, const LineInfo& l)
{
    const LineInfo& p = *group.back();
    const std::vector<LineInfo>* page = linesOfPageOf(state, l);
    if (page == nullptr || !centredOnOneAxis(*page, p, l) || !holdsLetters(p.text.text, 3) || !holdsLetters(l.text.text, 3))
    {
        return -1;
    }
    // The lines above in the paragraph stand on the axis too, where they
    // begin does not matter (the full lines of a wrapped title).
    for (size_t i = group.size() - 1; i > 0; --i)
    {
        if (!onOneAxis(*group[i - 1], p, l.fontSize))
        {
            return -1;
        }
    }
    // The line of the stack right above P, in a paragraph of its own.
    const size_t at = size_t(&p - page->data());
    const bool underStackLine = group.size() == 1 && at > 0 && (*page)[at - 1].baseline < p.baseline &&
                                p.baseline - (*page)[at - 1].baseline <= 1.3 * lookupLinePitch(p.fontSize, state.pitches) + 0.5 &&
                                (*page)[at - 1].block == p.block && !(*page)[at - 1].rotated &&
                                onOneAxis((*page)[at - 1], p, l.fontSize);
    if (group.size() == 1 && !underStackLine)
    {
        return -1;
    }
    return centredLineFilled(state, *page, p, l) || fullLineOnAxis(state, *page, p) ? 1 : 0;
}

bool continuesParagraph(const BuildState& state, const std::map<std::pair<int, int>, double>& blockRights,
                        const std::vector<const LineInfo*>& group, const LineInfo& l)
{
    const LineInfo& p = *group.back();
    const bool wideSpacing = goesOnInWideSpacing(state, p, l);
    if (!wideSpacing && (p.rotated || l.rotated || (p.block != l.block && !firstLineInBlockAbove(state, p, l) && !goesOnInNextBlock(state, p, l) && !footnoteOpensAlone(state, p, l) &&
                                                      !noteGoesOnInNextBlock(state, p, l)) || p.column != l.column))
    {
        return false;
    }
    if (std::abs(p.fontSize - l.fontSize) > 0.12 * std::max(p.fontSize, l.fontSize) && !wordBrokenInOneSize(p, l))
    {
        return false;
    }
    const double dy = l.baseline - p.baseline;
    if (!wideSpacing && !(dy > 0.3 * l.fontSize && (dy <= 1.3 * lookupLinePitch(l.fontSize, state.pitches) + 0.5 || goesOnAtPagePitch(state, p, l))))
    {
        return false;
    }
    // A word broken at the end of P goes on at the start of L in the same
    // face, wherever L begins and whatever else P is set in ("• Computer
    // systems organization; Re-" in bold but its last word plain, above
    // "dundancy").
    const QString& previous = p.text.text;
    const bool brokenWord = endsWithHyphen(previous) && previous.size() >= 2 && isLetter(previous[previous.size() - 2]) &&
                            !l.text.text.isEmpty() && isLowerLetter(l.text.text.front()) && !p.text.styleIndices.empty() &&
                            !l.text.styleIndices.empty() && p.text.styleIndices.back() == l.text.styleIndices.front();
    const bool inNote = noteRunsOn(p, l);
    if ((p.boldRatio > 0.85 && l.boldRatio < 0.5 && !brokenWord && !inNote) || (group.size() == 1 && numberedTitleOverText(state, p, l)))
    {
        return false;
    }
    if (l.bullet != QChar(0) || areTableRows(p, l) || endsAtLeader(p) || rowUnderFinishedLine(p, l) || opensNoteAfterNote(state, group, l) ||
        (!brokenWord && isRowBesideCells(p, l, blockRights.at({ p.block, p.column }))))
    {
        return false;
    }
    // An entry of a table of contents ends with its page number.
    if (tableOfContentsEntry().match(p.text.text).hasMatch() || endsEntryBeforeNext(p, l) || leadersEntryOverNext(p, l) ||
        endsAtEntriesNumberEdge(state, p))
    {
        return false;
    }
    // Code keeps its lines, in a text set in another font.
    if ((!state.monospacedBody && isCodeLine(state, p) && isCodeLine(state, l)) || proseSetApartUnderCode(state, p, l))
    {
        return false;
    }
    if (codeOpensAfterSentence(state, p, l))
    {
        return false;
    }
    if (runsRightToLeft(p) && runsRightToLeft(l))
    {
        return continuesRightToLeft(state, group, l);
    }
    if (!endsWithHyphen(p.text.text) && !breaksAfterDash(p, l))
    {
        const double blockRight = blockRights.at({ p.block, p.column });
        if (blockRight - p.right - 0.5 > 0.3 * l.fontSize + firstWordWidthAfter(p, l) && !goesOnRaggedRight(state, p, l, blockRight) && !inNote &&
            !entryRunsOverUnderIndent(p, l, blockRight) && !numbersRunOnUnderEntry(p, l))
        {
            return false;
        }
        if (inListOfEntries(state, l, blockRight) || codeDisplayAfterShortLine(state, group, l, blockRight) || centredLineEndedShort(state, p, l))
        {
            return false;
        }
    }
    if (brokenWord)
    {
        return true;
    }
    const double tolerance = 0.8 * l.fontSize;
    if (l.left >= p.left - tolerance && l.left <= p.left + tolerance)
    {
        return true;
    }
    const int stacked = goesOnInCentredStack(state, group, l);
    if (stacked >= 0)
    {
        return stacked == 1;
    }
    if (l.left < p.left - tolerance)
    {
        if (group.size() == 1 && itemRunsOnUnderBullet(state, p, l))
        {
            return true;
        }
        return group.size() == 1 && p.bullet == QChar(0) && !isHeadRowOver(p, l) && !isOutdentedBoldLine(p, l) && !holdsDisplayNumberOnly(p);
    }
    return (p.bullet != QChar(0) && std::abs(l.left - p.textLeft) < tolerance) || (group.size() == 1 && !opensDisplayUnder(p, l));
}

// Whether P, closing a text column, ends an entry of an index with its page
// numbers, and L, opening the next, is an entry of its own that ends in
// page numbers, with leaders or without ("\PathLengthC 9, 197, 445" over
// "\PathLengthQ 9, 164, 425"): the entries' lines fill the column's width
// as a paragraph's do.
bool entryEndsColumn(const LineInfo& p, const LineInfo& l)
{
    return endsInPageNumbers(p) && (endsInPageNumbers(l) || endsInLeadersToNumbers(l));
}

// Whether line L, the first of the next text column, goes on with the
// paragraph whose last line P closed the column before: P runs to its
// column's edge, L starts flush with its column's left edge (columnLeft) in
// the same size, and neither is a heading, a list item or an entry of a
// table of contents or an index.
bool continuesInNextColumn(const std::map<std::pair<int, int>, double>& blockRights, const std::vector<const LineInfo*>& group, const LineInfo& l,
                           double columnLeft)
{
    const LineInfo& p = *group.back();
    if (p.rotated || l.rotated || p.margin || l.margin || p.column < 0 || l.column != p.column + 1 || l.baseline >= p.baseline ||
        l.bullet != QChar(0) || group.front()->column != p.column)
    {
        return false;
    }
    // Entries of a table of contents or an index (leader dots) end where they stand.
    static const QRegularExpression leader(QStringLiteral("(\\.\\s?){4}"));
    if (std::abs(p.fontSize - l.fontSize) > 0.12 * std::max(p.fontSize, l.fontSize) || std::abs(p.boldRatio - l.boldRatio) > 0.5 ||
        tableOfContentsEntry().match(p.text.text).hasMatch() || p.text.text.contains(leader) || entryEndsColumn(p, l))
    {
        return false;
    }
    if (!endsWithHyphen(p.text.text) && blockRights.at({ p.block, p.column }) - p.right - 0.5 > 0.3 * l.fontSize + firstWordWidthAfter(p, l))
    {
        return false;
    }
    return std::abs(l.left - columnLeft) < 0.4 * l.fontSize;
}

// The face a line is wholly set in, names in a typewriter face aside, or
// none when it mixes faces or is mostly typewriter.
const OdtCharacterStyle* uniformFace(const BuildState& state, const LineInfo& line)
{
    const OdtCharacterStyle* face = nullptr;
    qsizetype typewriter = 0;
    qsizetype all = 0;
    for (qsizetype i = 0; i < line.text.text.size() && i < qsizetype(line.text.styleIndices.size()); ++i)
    {
        const int index = line.text.styleIndices[size_t(i)];
        if (line.text.text[i].isSpace() || index < 0 || size_t(index) >= state.styles->size())
        {
            continue;
        }
        const OdtCharacterStyle& style = (*state.styles)[size_t(index)];
        ++all;
        if (isMonospacedFamily(style.fontFamily))
        {
            ++typewriter;
        }
        else if (face == nullptr)
        {
            face = &style;
        }
        else if (style.fontFamily != face->fontFamily || style.bold != face->bold || style.italic != face->italic)
        {
            return nullptr;
        }
    }
    return 2 * typewriter < all ? face : nullptr;
}

// A short line opening a text column wholly in a face of its own, with the
// line under it in another face, is a title there, not the rest of the
// paragraph that closed the column before ("Column data vanished" in sans
// serif italic over roman text).
bool titleOpensColumn(const BuildState& state, const std::vector<const LineInfo*>& kept, const LineInfo* line, double columnRight)
{
    const auto at = std::find(kept.begin(), kept.end(), line);
    if (at == kept.end() || at + 1 == kept.end() || line->right > columnRight - 2.0 * line->fontSize)
    {
        return false;
    }
    const LineInfo& under = **(at + 1);
    const OdtCharacterStyle* face = uniformFace(state, *line);
    if (face == nullptr || under.column != line->column || under.margin || under.baseline <= line->baseline ||
        under.text.styleIndices.empty())
    {
        return false;
    }
    const OdtCharacterStyle* underFace = uniformFace(state, under);
    static const QRegularExpression word(QStringLiteral("\\p{L}{3,}"));
    const QString text = line->text.text.trimmed();
    return (underFace == nullptr || underFace->fontFamily != face->fontFamily || underFace->italic != face->italic || underFace->bold != face->bold) &&
           !text.isEmpty() && text.front().isUpper() && !QStringLiteral(".,;:").contains(text.back()) && word.match(text).hasMatch();
}

// Sets a one-line paragraph flush left at the indent of its line.
void setFlushAtIndent(OdtParagraph& paragraph, const LineInfo& line, double areaLeft)
{
    const double margin = line.left - areaLeft;
    paragraph.alignment = OdtParagraph::Start;
    paragraph.marginLeft = margin < 0.4 * line.fontSize ? 0.0 : margin;
    paragraph.textIndent = 0.0;
    paragraph.tabStops = collectTabStops(areaLeft + paragraph.marginLeft, { &line });
}

// Which one-line paragraphs only seem centred: a line as far from the left
// as from the right by chance stands flush at an indent where two lines at
// least of paragraphs of its column not centred start too (the one-line text
// under a tag or a head of a man page).
template <typename Area>
std::vector<bool> centredByChance(const std::vector<std::vector<const LineInfo*>>& groups, const Area& area)
{
    std::vector<int> alignments;
    for (const std::vector<const LineInfo*>& group : groups)
    {
        const auto [left, right] = area(group.front()->column);
        alignments.push_back(classifyAlignment(group, left, right));
    }
    std::vector<bool> result(groups.size(), false);
    for (size_t g = 0; g < groups.size(); ++g)
    {
        if (groups[g].size() != 1 || alignments[g] != OdtParagraph::Center)
        {
            continue;
        }
        const LineInfo& line = *groups[g].front();
        int alike = 0;
        for (size_t k = 0; k < groups.size(); ++k)
        {
            for (const LineInfo* other : groups[k])
            {
                alike += k != g && alignments[k] != OdtParagraph::Center && other->column == line.column && !other->rotated &&
                                 std::abs(other->left - line.left) <= 1.0
                             ? 1
                             : 0;
            }
        }
        result[g] = alike >= 2;
    }
    return result;
}

// A line that begins past the middle of its column, such as the number of a
// display or the end of a formula, is no line of running text: the text of
// the column does not run on from it into the next.
bool beginsPastMiddle(const LineInfo& line, const std::pair<double, double>& column)
{
    return line.left > (column.first + column.second) / 2.0;
}

// A line that ends in a number in brackets set apart from the rest, "(4)" or
// "(2.6b)", is a display with its number: no running text goes on from it
// into the next column.
bool endsInDisplayNumber(const LineInfo& line)
{
    static const QRegularExpression number(QStringLiteral("\\t") + displayNumberPattern() + QStringLiteral("$"));
    return number.match(line.text.text).hasMatch();
}

// Rotated text read ahead of or after all the text of a page, such as a
// watermark set slantwise across it, is placed by a turned-back baseline that
// says nothing of where it stands. At either end of the page it would part a
// paragraph that runs on from the page before, or on to the next page, from
// its other part: it stands inside the text instead, after the page's first
// paragraph or before its last. The first page's start and the last page's
// end part nothing.
void setRotatedInsideTheText(std::vector<ParagraphInfo>& pageRecords, bool firstPage, bool lastPage)
{
    size_t lead = 0;
    while (lead < pageRecords.size() && pageRecords[lead].rotated)
    {
        ++lead;
    }
    if (!firstPage && lead > 0 && lead < pageRecords.size() && !pageRecords[lead].isImage)
    {
        std::rotate(pageRecords.begin(), pageRecords.begin() + qsizetype(lead), pageRecords.begin() + qsizetype(lead + 1));
    }
    size_t tail = pageRecords.size();
    while (tail > 0 && pageRecords[tail - 1].rotated)
    {
        --tail;
    }
    if (!lastPage && tail < pageRecords.size() && tail > 1 && !pageRecords[tail - 1].isImage && !pageRecords[tail - 2].rotated)
    {
        std::rotate(pageRecords.begin() + qsizetype(tail - 1), pageRecords.begin() + qsizetype(tail), pageRecords.end());
    }
}

// Whether a line holds a sign of mathematics: a relation, an operator or a
// big operator such as a sum or an integral.
bool holdsMathSign(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Symbol_Math; });
}

// Whether a line reads as words of running text: three words at least of
// three letters or more.
bool holdsWordsOfProse(const QString& text)
{
    static const QRegularExpression word(QStringLiteral("^\\p{L}{3,}[.,;:]?$"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = text.split(blanks, Qt::SkipEmptyParts);
    return std::count_if(words.begin(), words.end(), [](const QString& w) { return word.match(w).hasMatch(); }) >= 3;
}

// Whether the pieces of a row open a bracket that none of them closes yet,
// as a big brace set on a raised baseline of its own before the terms it
// gathers: such a row is a formula though no piece holds a sign of
// mathematics so far.
bool opensUnclosedBracket(const std::vector<const LineInfo*>& group)
{
    int open = 0;
    for (const LineInfo* line : group)
    {
        for (QChar c : line->text.text)
        {
            open += c.category() == QChar::Punctuation_Open ? 1 : c.category() == QChar::Punctuation_Close ? -1 : 0;
        }
    }
    return open > 0;
}

// Whether L begins at the right of P, a lone opening bracket, on a baseline
// well below P's: a big brace or bracket of a display hangs from a baseline
// set high above the terms it gathers, by up to two and a half lines.
bool hangsFromBigBracket(const LineInfo& p, const LineInfo& l, double size)
{
    const QString bracket = p.text.text.trimmed();
    return bracket.size() == 1 && bracket.at(0).category() == QChar::Punctuation_Open && l.left <= p.right + 0.5 * size && l.baseline > p.baseline &&
           l.baseline - p.baseline <= 2.5 * size;
}

// Whether a piece of a row is the name of an operator that takes its limits
// under it in a display, as "lim" over "n→∞": such a row is a formula.
bool namesOperatorWithLimits(const QString& text)
{
    static const QStringList names{ QStringLiteral("lim"), QStringLiteral("lim sup"), QStringLiteral("lim inf"), QStringLiteral("max"),
                                    QStringLiteral("min"),  QStringLiteral("sup"),     QStringLiteral("inf"),     QStringLiteral("det"),
                                    QStringLiteral("gcd"),  QStringLiteral("Pr"),      QStringLiteral("arg max"), QStringLiteral("arg min") };
    return names.contains(text.simplified());
}

// Whether LINE is a lone opening bracket hanging from its raised baseline
// over the span from UPPER to LOWER, as a big parenthesis around a fraction
// spans its numerator and its denominator.
bool bracketHangsOver(const LineInfo& line, double upper, double lower, double size)
{
    const QString bracket = line.text.text.trimmed();
    return bracket.size() == 1 && bracket.at(0).category() == QChar::Punctuation_Open && line.baseline <= upper && line.baseline + 2.5 * size >= lower;
}

// Whether L, the number of a display, stands beside the row GROUP holds:
// right of all its pieces, flush with the column's right edge COLUMNRIGHT
// (a label further in opens the next item of a row), on a baseline within
// the span of theirs, as the number set on the axis of a row whose pieces
// hang above and below it, or up to a size above the lowest of them, as on
// the axis over a fraction's denominator.
bool standsBesideRow(const std::vector<const LineInfo*>& group, const LineInfo& l, double columnRight, double size)
{
    double right = -1e9;
    double upper = 1e9;
    double lower = -1e9;
    for (const LineInfo* line : group)
    {
        right = std::max(right, line->right);
        upper = std::min(upper, line->baseline);
        lower = std::max(lower, line->baseline);
    }
    return l.left >= right - 0.5 * size && l.right >= columnRight - size && l.baseline >= std::min(upper - 0.3 * size, lower - size) && l.baseline <= lower + 0.3 * size;
}

// The piece of a display's row GROUP that L stands over or under: the last
// piece that L overlaps across by half the narrower of the two, where no
// piece before that one reaches right past L's left edge, nor any after it
// out of its own extent, by more than KERN. It need not be the row's last
// piece, where the pieces after it are its own scripts and it holds no
// words of prose: a denominator stands under a sum apart from its limits.
const LineInfo* pieceAcrossFrom(const std::vector<const LineInfo*>& group, const LineInfo& l, double kern)
{
    for (size_t i = group.size(); i-- > 0;)
    {
        const LineInfo& q = *group[i];
        if (std::min(l.right, q.right) - std::max(l.left, q.left) < 0.5 * std::min(l.right - l.left, q.right - q.left))
        {
            continue;
        }
        double before = -1e9;
        bool within = !holdsWordsOfProse(q.text.text);   // the pieces after Q, within its extent
        for (size_t k = 0; k < group.size(); ++k)
        {
            before = k < i ? std::max(before, group[k]->right) : before;
            within = within && (k <= i || (group[k]->left >= q.left - kern && group[k]->right <= q.right + kern));
        }
        return l.left >= before - kern && (i + 1 == group.size() || within) ? &q : nullptr;
    }
    return nullptr;
}

// Whether L goes on with the row of a displayed formula that GROUP began.
// The text layout gives such a row in pieces of a glyph or a few, each on a
// baseline of its own: a sum apart from its limits, a numerator apart from
// its denominator. A piece goes on with the row when it begins right of all
// the row's pieces within a line of the row's baselines, or when it stands
// over or under the piece before it where that is a big operator or where
// the row's axis runs between the two, as in a fraction. A number in
// brackets set at the column's right beside the row or in the line under it is the row's;
// nothing goes on after it. The row holds a sign of mathematics, stands
// within four lines' height, and holds no code and no piece as wide as the
// column's text; a line of words, or one that runs on to the column's right
// edge without a tab before a number there, is running text, and so is a
// line that the next line goes on from (RUNNINGTEXT): a formula set in the
// running text and cut into pieces there.
bool goesOnInDisplayRow(const BuildState& state, const std::vector<const LineInfo*>& group, const LineInfo& l, const std::pair<double, double>& column,
                        const std::set<const LineInfo*>& runningText)
{
    const LineInfo& p = *group.back();
    const double width = column.second - column.first;
    const bool runsToEdge = l.right >= column.second - 0.5 * l.fontSize && l.right - l.left > 0.4 * width && !l.text.text.contains(QChar('\t'));
    if (width <= 0.0 || l.rotated || l.margin || l.column != p.column || l.bullet != QChar(0) || l.right - l.left > 0.75 * width || runsToEdge ||
        holdsWordsOfProse(l.text.text) || isCodeLine(state, l) ||
        endsInDisplayNumber(p) || holdsDisplayNumberOnly(p))
    {
        return false;
    }
    double minBaseline = l.baseline;
    double maxBaseline = -1e9;
    double size = l.fontSize;
    double rightOfOthers = -1e9;   // of the pieces before P
    bool math = false;
    for (size_t i = 0; i < group.size(); ++i)
    {
        const LineInfo& line = *group[i];
        if (line.rotated || line.margin || line.column != l.column || line.right - line.left > 0.75 * width || isCodeLine(state, line))
        {
            return false;
        }
        minBaseline = std::min(minBaseline, line.baseline);
        maxBaseline = std::max(maxBaseline, line.baseline);
        size = std::max(size, line.fontSize);
        math = math || holdsMathSign(line.text.text);
        if (i + 1 < group.size())
        {
            rightOfOthers = std::max(rightOfOthers, line.right);
        }
    }
    if (!(math || opensUnclosedBracket(group) || std::any_of(group.begin(), group.end(), [](const LineInfo* line) { return namesOperatorWithLimits(line->text.text); })) ||
        std::max(maxBaseline, l.baseline) - minBaseline > 4.0 * size)
    {
        return false;
    }
    if (holdsDisplayNumberOnly(l))
    {
        return l.left > (column.first + column.second) / 2.0 &&
               ((l.baseline > maxBaseline && l.baseline - maxBaseline <= 1.6 * size) || standsBesideRow(group, l, column.second, size));
    }
    if (runningText.count(&l))
    {
        return false;
    }
    const double kern = 0.5 * size;
    if (l.left >= std::max(rightOfOthers, p.right) - kern)
    {
        return (l.baseline >= minBaseline - 1.3 * size && l.baseline <= maxBaseline + 1.3 * size) || hangsFromBigBracket(p, l, size);
    }
    const LineInfo* q = pieceAcrossFrom(group, l, kern);
    if (q == nullptr || std::abs(l.baseline - q->baseline) > 3.5 * size)
    {
        return false;
    }
    if (holdsBigOperator(q->text.text) || namesOperatorWithLimits(q->text.text))
    {
        return true;
    }
    const double upper = std::min(q->baseline, l.baseline) - 0.5;
    const double lower = std::max(q->baseline, l.baseline) + 0.5;
    return std::any_of(group.begin(), group.end(), [&](const LineInfo* line)
                       { return line != q && ((line->baseline >= upper && line->baseline <= lower) || bracketHangsOver(*line, upper, lower, size)); });
}

// Whether TEXT holds COUNT letters at least: a line of running text does, a
// lone script of a formula such as a sum's lower limit does not.
bool holdsLetters(const QString& text, int count)
{
    return std::count_if(text.begin(), text.end(), [](QChar c) { return c.isLetter(); }) >= count;
}

// The lines outside the margins that the next such line goes on from as a
// paragraph, each line taken alone, the next beginning left of it: the
// first lines of their paragraphs.
std::set<const LineInfo*> linesTextGoesOnFrom(const BuildState& state, const std::map<std::pair<int, int>, double>& blockRights,
                                              const std::vector<const LineInfo*>& kept)
{
    std::set<const LineInfo*> lines;
    const LineInfo* previous = nullptr;
    for (const LineInfo* info : kept)
    {
        if (info->margin)
        {
            continue;
        }
        if (previous != nullptr && info->left < previous->left - 0.8 * info->fontSize && holdsLetters(previous->text.text, 3) &&
            continuesParagraph(state, blockRights, { previous }, *info))
        {
            lines.insert(previous);
        }
        previous = info;
    }
    return lines;
}

// Whether the paragraph of lines NOTE stands in the foot of P's text column:
// below P in the same column and set smaller, if only by a point (a note in
// 8 pt under text in 9 pt).
bool footMatterUnder(const LineInfo& p, const std::vector<const LineInfo*>& note)
{
    return std::all_of(note.begin(), note.end(), [&p](const LineInfo* line)
                       { return line->column == p.column && !line->margin && !line->rotated && line->baseline > p.baseline &&
                                line->fontSize <= 0.95 * p.fontSize; });
}

// Whether the paragraph of lines NOTE is a footnote under line P at the foot
// of P's text column: set smaller than P, below it in the same column, and
// opening with its mark (a figure, a sign such as "*" or "†", or a
// letter closed by a bracket, "a)Electronic mail").
bool footnoteUnder(const LineInfo& p, const std::vector<const LineInfo*>& note)
{
    static const QRegularExpression mark(QStringLiteral("^\\s*(\\d{1,3}|[*\u2217\u2020\u2021\u00a7\u00b6]|[a-z]\\))"));
    const LineInfo& first = *note.front();
    if (!mark.match(first.text.text).hasMatch())
    {
        return false;
    }
    return footMatterUnder(p, note);
}

// A paragraph cut at the foot of a text column over its footnotes goes on
// at the top of the next column: the notes stand between its two parts in
// the order the page is read, and parted it there. Its parts are one
// paragraph, and the notes follow it.
template <typename Area>
void joinOverFootnotes(const BuildState& state, const std::map<std::pair<int, int>, double>& blockRights, const std::vector<const LineInfo*>& kept,
                       std::vector<std::vector<const LineInfo*>>& groups, const Area& area)
{
    for (size_t g = 0; g + 2 < groups.size(); ++g)
    {
        const LineInfo& p = *groups[g].back();
        size_t next = g + 1;
        // Under the first note, all that is set smaller at the foot (the
        // copyright block of a paper's first page) stands apart too.
        while (next < groups.size() && (footnoteUnder(p, groups[next]) || (next > g + 1 && footMatterUnder(p, groups[next]))))
        {
            ++next;
        }
        if (next == g + 1 || next == groups.size())
        {
            continue;
        }
        const LineInfo* l = groups[next].front();
        if (!continuesInNextColumn(blockRights, groups[g], *l, area(l->column).first) || beginsPastMiddle(p, area(p.column)) ||
            endsInDisplayNumber(p) || titleOpensColumn(state, kept, l, area(l->column).second))
        {
            continue;
        }
        groups[g].insert(groups[g].end(), groups[next].begin(), groups[next].end());
        groups.erase(groups.begin() + qsizetype(next));
    }
}

// Whether the lines of GROUP, which the lines of GROUPS come before on the
// page, are a footnote at the foot of their text column: under the last
// line of the text, or under notes of their own size that are. A note ends
// at the column's foot; the top of the next column goes on with the text.
bool footnoteEndsColumn(const std::vector<std::vector<const LineInfo*>>& groups, const std::vector<const LineInfo*>& group)
{
    const LineInfo& first = *group.front();
    for (auto above = groups.rbegin(); above != groups.rend(); ++above)
    {
        const LineInfo& q = *above->back();
        if (q.column != first.column || q.baseline >= first.baseline)
        {
            return false;
        }
        if (footnoteUnder(q, group))
        {
            return true;
        }
        if (!sameSize(q.fontSize, first.fontSize))
        {
            return false;
        }
    }
    return false;
}

// Whether a note in the margin is read before the paragraph it stands
// beside: a note wholly left of the paragraph whose first line stands on
// the paragraph's first baseline, as the name of a command or an option set
// in the left margin beside its description. The eye meets it first on
// that line. So does it a note stacked under such a one, a line below the
// last line of it (ABOVE, its baseline, or a negative value if there is
// none), however far down the page it runs. A note right of the text, or
// one that begins lower down on its own, is read after the paragraph.
bool noteLeadsParagraph(const std::vector<const LineInfo*>& note, const std::vector<const LineInfo*>& paragraph, double above)
{
    if (note.empty() || paragraph.empty())
    {
        return false;
    }
    const LineInfo& first = *paragraph.front();
    const double size = std::min(note.front()->fontSize, first.fontSize);
    const double noteRight = (*std::max_element(note.begin(), note.end(), [](const LineInfo* a, const LineInfo* b) { return a->right < b->right; }))->right;
    const double y = note.front()->baseline;
    const bool stacked = above >= 0.0 && y > above && y - above <= 1.75 * note.front()->fontSize;
    return !first.rotated && noteRight <= first.left + 0.5 && (stacked || std::abs(y - first.baseline) < 0.5 * size);
}

void buildBody(BuildState& state, const OdtDocument& document, std::vector<ParagraphInfo>& records)
{
    for (size_t p = 0; p < state.pages.size(); ++p)
    {
        const OdtLayoutPage& page = state.pages[p];
        std::vector<const LineInfo*> kept;
        // Right edges of the blocks, a block cut by the columns counted per column.
        std::map<std::pair<int, int>, double> blockRights;
        std::map<std::pair<int, int>, std::vector<const LineInfo*>> blockLines;
        std::map<int, std::vector<double>> columnLefts;
        std::map<int, std::vector<double>> columnRights;
        for (size_t i = 0; i < state.lines[p].size(); ++i)
        {
            if (state.removedLines.count({ p, i }))
            {
                continue;
            }
            const LineInfo& info = state.lines[p][i];
            kept.push_back(&info);
            blockLines[{ info.block, info.column }].push_back(&info);
            if (info.column >= 0 && !info.rotated && !info.margin)
            {
                columnLefts[info.column].push_back(info.left);
                columnRights[info.column].push_back(info.right);
            }
        }
        // A block ends where its longest line does; but in justified text,
        // where most lines (three at least) end at one edge, a single line
        // that runs on past it into the margin or the gutter (TeX's overfull
        // line) is no measure of where the others end.
        for (auto& [key, lines] : blockLines)
        {
            std::sort(lines.begin(), lines.end(), [](const LineInfo* a, const LineInfo* b) { return a->right > b->right; });
            bool overrun = false;
            if (lines.size() >= 4 && lines[0]->right - lines[1]->right > lines[0]->fontSize)
            {
                const double edge = lines[1]->right - 0.5 * lines[1]->fontSize;
                const auto atEdge = std::count_if(lines.begin() + 1, lines.end(), [edge](const LineInfo* line) { return line->right >= edge; });
                overrun = size_t(atEdge) >= std::max<size_t>(3, lines.size() / 2);
            }
            blockRights[key] = lines[overrun ? 1 : 0]->right;
            // Notes in a margin are set ragged in a narrow measure, and
            // their labels and long words stick out past it: the measure is
            // where most of their lines end, not the longest.
            if (lines.front()->margin)
            {
                std::vector<double> rights;
                for (const LineInfo* line : lines)
                {
                    rights.push_back(line->right);
                }
                blockRights[key] = percentile(rights, 0.75);
            }
        }
        // A column's text runs from its leftmost line to the right edge of
        // nearly all its lines, as the text area does across the pages.
        auto area = [&](int column)
        {
            if (column < 0 || !columnLefts.count(column))
            {
                return std::make_pair(state.contentLeft, state.contentRight);
            }
            const std::vector<double>& lefts = columnLefts[column];
            return std::make_pair(*std::min_element(lefts.begin(), lefts.end()), percentile(columnRights[column], 0.98));
        };
        std::vector<std::pair<double, double>> extents;   // across, of each text record
        auto extentOf = [](const std::vector<const LineInfo*>& lines)
        {
            double first = lines.front()->left;
            double last = lines.front()->right;
            for (const LineInfo* line : lines)
            {
                first = std::min(first, line->left);
                last = std::max(last, line->right);
            }
            return std::make_pair(first, last);
        };
        auto finish = [&](const std::vector<const LineInfo*>& lines)
        {
            extents.push_back(extentOf(lines));
            const auto [left, right] = area(lines.front()->column);
            if (lines.back()->column == lines.front()->column)
            {
                return makeParagraph(state, lines, left, right);
            }
            // A paragraph that goes on in the next column is measured as if
            // all its lines stood in the first.
            std::vector<LineInfo> moved;
            moved.reserve(lines.size());
            for (const LineInfo* line : lines)
            {
                moved.push_back(*line);
                const double shift = line->column == lines.front()->column ? 0.0 : area(line->column).first - left;
                LineInfo& info = moved.back();
                info.left -= shift;
                info.right -= shift;
                info.textLeft -= shift;
                for (double& position : info.text.tabPositions)
                {
                    position -= shift;
                }
            }
            std::vector<const LineInfo*> pointers;
            for (const LineInfo& info : moved)
            {
                pointers.push_back(&info);
            }
            return makeParagraph(state, pointers, left, right);
        };

        std::vector<ParagraphInfo> pageRecords;
        // Notes in the margin follow the paragraph they begin beside, each
        // whole, in paragraphs of their own, set in their own width. The
        // notes of each side are read down the page, whatever their place
        // in the text's order.
        std::vector<const LineInfo*> noteLines;
        for (const LineInfo* info : kept)
        {
            if (info->margin)
            {
                noteLines.push_back(info);
            }
        }
        std::stable_sort(noteLines.begin(), noteLines.end(), [](const LineInfo* a, const LineInfo* b)
                         { return a->block != b->block ? a->block < b->block : a->baseline < b->baseline; });
        std::vector<std::vector<const LineInfo*>> notes;
        for (const LineInfo* note : noteLines)
        {
            if (notes.empty() || !continuesParagraph(state, blockRights, notes.back(), *note))
            {
                notes.emplace_back();
            }
            notes.back().push_back(note);
        }
        std::stable_sort(notes.begin(), notes.end(), [](const std::vector<const LineInfo*>& a, const std::vector<const LineInfo*>& b)
                         { return a.front()->baseline < b.front()->baseline; });
        std::vector<std::vector<const LineInfo*>> groups;
        std::vector<const LineInfo*> group;
        const std::set<const LineInfo*> runningText = linesTextGoesOnFrom(state, blockRights, kept);
        for (const LineInfo* info : kept)
        {
            if (info->margin)
            {
                continue;
            }
            if (!group.empty() && !continuesParagraph(state, blockRights, group, *info) && !goesOnInDisplayRow(state, group, *info, area(info->column), runningText) &&
                (!continuesInNextColumn(blockRights, group, *info, area(info->column).first) ||
                 beginsPastMiddle(*group.back(), area(group.back()->column)) || endsInDisplayNumber(*group.back()) ||
                 titleOpensColumn(state, kept, info, area(info->column).second) || footnoteEndsColumn(groups, group)))
            {
                groups.push_back(std::move(group));
                group.clear();
            }
            group.push_back(info);
        }
        if (!group.empty())
        {
            groups.push_back(std::move(group));
        }
        joinOverFootnotes(state, blockRights, kept, groups, area);
        // A note goes after the paragraph it begins beside (a label of it
        // before it); one that begins in a gap after the paragraph nearest
        // above it, and one above all of them after the first. The text's order of the paragraphs need
        // not run down the page.
        std::vector<std::vector<size_t>> notesAfter(groups.size());
        std::vector<std::vector<size_t>> notesBefore(groups.size());
        // Whether a note read after the paragraph begins beside it.
        std::vector<bool> besideAfter(groups.size(), false);
        // The paragraph the notes read before it last went to, and the
        // baseline of their last line.
        size_t leading = groups.size();
        double leadingBottom = -1.0;
        std::vector<size_t> notesAtEnd;
        for (size_t n = 0; n < notes.size(); ++n)
        {
            const double y = notes[n].front()->baseline;
            size_t beside = groups.size();
            size_t above = groups.size();
            for (size_t g = 0; g < groups.size() && beside == groups.size(); ++g)
            {
                const LineInfo& first = *groups[g].front();
                const LineInfo& last = *groups[g].back();
                if (first.rotated || (notes[n].front()->column >= 0 && first.column != notes[n].front()->column))
                {
                    continue;
                }
                if (y >= first.baseline - 0.93 * first.fontSize && y <= last.baseline + 0.5 * last.fontSize)
                {
                    beside = g;
                }
                else if (last.baseline < y && (above == groups.size() || last.baseline >= groups[above].back()->baseline))
                {
                    above = g;
                }
            }
            const size_t at = beside < groups.size() ? beside : (above < groups.size() ? above : 0);
            if (at == beside && beside < groups.size() && noteLeadsParagraph(notes[n], groups[beside], -1.0))
            {
                notesBefore[beside].push_back(n);
                leading = beside;
                leadingBottom = notes[n].back()->baseline;
                continue;
            }
            if (leading < groups.size() && noteLeadsParagraph(notes[n], groups[leading], leadingBottom))
            {
                notesBefore[leading].push_back(n);
                leadingBottom = notes[n].back()->baseline;
                continue;
            }
            if (at == beside && beside < groups.size())
            {
                besideAfter[beside] = true;
            }
            (at < groups.size() ? notesAfter[at] : notesAtEnd).push_back(n);
        }
        // Where notes further down stand beside a paragraph too, the one
        // beside its first line is one of its notes, not its label.
        for (size_t g = 0; g < groups.size(); ++g)
        {
            if (besideAfter[g] && !notesBefore[g].empty())
            {
                notesAfter[g].insert(notesAfter[g].end(), notesBefore[g].begin(), notesBefore[g].end());
                std::sort(notesAfter[g].begin(), notesAfter[g].end());
                notesBefore[g].clear();
            }
        }
        auto addNote = [&](size_t n)
        {
            extents.push_back(extentOf(notes[n]));
            pageRecords.push_back(makeParagraph(state, notes[n], extents.back().first, extents.back().second));
        };
        const std::vector<bool> flush = centredByChance(groups, area);
        for (size_t g = 0; g < groups.size(); ++g)
        {
            for (const size_t n : notesBefore[g])
            {
                addNote(n);
            }
            pageRecords.push_back(finish(groups[g]));
            if (flush[g])
            {
                setFlushAtIndent(pageRecords.back().paragraph, *groups[g].front(), area(groups[g].front()->column).first);
            }
            for (const size_t n : notesAfter[g])
            {
                addNote(n);
            }
        }
        for (const size_t n : notesAtEnd)
        {
            addNote(n);
        }

        // A rectangle of colour behind most of a paragraph's lines is its
        // background; one behind no text is left out.
        for (const OdtPlacedImage& fill : state.fills[p])
        {
            for (size_t k = 0; k < pageRecords.size(); ++k)
            {
                ParagraphInfo& record = pageRecords[k];
                const double overlap = std::min(record.bottom, fill.y + fill.height) - std::max(record.top, fill.y);
                const double height = std::min(record.bottom - record.top, fill.height);
                const double across = std::min(extents[k].second, fill.x + fill.width) - std::max(extents[k].first, fill.x);
                if (!record.rotated && !record.paragraph.backgroundColor.isValid() && height > 0.0 && overlap >= 0.5 * height &&
                    across >= 0.5 * (extents[k].second - extents[k].first))
                {
                    record.paragraph.backgroundColor = fill.fillColor;
                }
            }
        }

        std::vector<size_t> pictures;
        for (size_t j = 0; j < page.images.size(); ++j)
        {
            if (!state.skippedPictures.count({ p, j }))
            {
                pictures.push_back(j);
            }
        }
        std::stable_sort(pictures.begin(), pictures.end(), [&page](size_t a, size_t b) { return page.images[a].y < page.images[b].y; });
        const double maxWidth = std::max(36.0, document.pageWidth - document.marginLeft - document.marginRight);
        const double maxHeight = std::max(36.0, document.pageHeight - document.marginTop - document.marginBottom - document.headerHeight -
                                                    document.footerHeight - 2.0 * state.bodySize);
        for (size_t j : pictures)
        {
            const OdtPlacedImage& image = page.images[j];
            double width = image.width;
            double height = image.height;
            if (width > maxWidth)
            {
                height *= maxWidth / width;
                width = maxWidth;
            }
            if (height > maxHeight)
            {
                width *= maxHeight / height;
                height = maxHeight;
            }
            ParagraphInfo record;
            record.isImage = true;
            record.top = image.y;
            record.bottom = image.y + image.height;
            record.paragraph.imageIndex = image.imageIndex;
            record.paragraph.imageWidth = width;
            record.paragraph.imageHeight = height;
            const double centre = (state.contentLeft + state.contentRight) / 2.0;
            if (std::abs(image.x + image.width / 2.0 - centre) < 0.05 * (state.contentRight - state.contentLeft))
            {
                record.paragraph.alignment = OdtParagraph::Center;
            }
            else if (state.contentRight - (image.x + image.width) < 6.0 && image.x > centre)
            {
                record.paragraph.alignment = OdtParagraph::End;
            }
            else
            {
                record.paragraph.alignment = OdtParagraph::Start;
                record.paragraph.marginLeft = std::max(0.0, std::min(image.x - state.contentLeft, maxWidth - width));
            }
            auto position = std::find_if(pageRecords.begin(), pageRecords.end(), [&image](const ParagraphInfo& r)
                                         { return !r.isImage && !r.rotated && r.top > image.y - 1.0; });
            pageRecords.insert(position, std::move(record));
        }

        setRotatedInsideTheText(pageRecords, p == 0, p + 1 == state.pages.size());
        if (pageRecords.empty())
        {
            pageRecords.emplace_back();
        }
        else
        {
            ParagraphInfo& first = pageRecords.front();
            first.paragraph.marginTop = first.rotated ? 0.0 : roundToTenth(std::clamp(first.top - state.contentTop, 0.0, 72.0));
            for (size_t k = 1; k < pageRecords.size(); ++k)
            {
                const ParagraphInfo& previous = pageRecords[k - 1];
                ParagraphInfo& record = pageRecords[k];
                if (previous.rotated || record.rotated)
                {
                    record.paragraph.marginTop = 0.0;
                    continue;
                }
                double nextTop = record.top;
                if (!record.isImage)
                {
                    nextTop = record.paragraph.lineHeight > 0.0 ? record.firstBaseline - (record.paragraph.lineHeight - 0.28 * record.firstFontSize)
                                                                : record.firstBaseline - 0.95 * record.firstFontSize;
                }
                record.paragraph.marginTop = roundToTenth(std::clamp(nextTop - previous.bottom, 0.0, 72.0));
            }
        }
        if (p > 0)
        {
            pageRecords.front().paragraph.pageBreakBefore = true;
        }
        std::move(pageRecords.begin(), pageRecords.end(), std::back_inserter(records));
    }
}

// A section number opens the text: "3 Title", "2.1 Title", "A.2 Title"; a
// list item's "1." is none.
bool startsWithSectionNumber(const QString& text)
{
    static const QRegularExpression numbered(QStringLiteral("^(\\d{1,2}|(\\d{1,2}|[A-Z])(\\.\\d{1,2}){1,3}\\.?)\\s+\\S.*\\p{L}"));
    return numbered.match(text).hasMatch();
}

// Whether a lone word is a title in capitals ("ACKNOWLEDGMENTS",
// "REFERENCES"): four letters at least, none in lower case. A term of a
// description list is seldom set so.
bool isCapitalsTitleWord(const QString& text)
{
    static const QRegularExpression capitals(QStringLiteral("^\\p{Lu}{4,}$"));
    return capitals.match(text).hasMatch();
}

// How much of the space above a title set apart in a face of its own the
// space below it may be. A section number says more than the spacing does,
// so a numbered title needs only twice the space above (a journal's
// subsections in sans serif), and so does a lone word in capitals.
double setApartShare(const ParagraphInfo& paragraph)
{
    return startsWithSectionNumber(trimmedText(paragraph)) || isCapitalsTitleWord(trimmedText(paragraph)) ? 0.5 : 0.25;
}

// A centred line of the body size whose title after a section number is set
// bold or italic, with space above it ("1. Title" in an article's centred
// sections).
// A list item is never centred, nor is a displayed formula bold.
bool isCentredNumberedHeading(double bodySize, const ParagraphInfo& paragraph)
{
    const OdtParagraph& body = paragraph.paragraph;
    if (paragraph.isImage || paragraph.rotated || paragraph.lineCount != 1 || body.alignment != OdtParagraph::Center ||
        paragraph.fontSize < 0.9 * bodySize || paragraph.fontSize >= 1.15 * bodySize || (body.marginTop < 0.5 * bodySize && !body.pageBreakBefore))
    {
        return false;
    }
    static const QRegularExpression numbered(QStringLiteral("^([IVXLC]{1,6}(?:\\.\\d{1,2}){0,3}\\.|[A-Z](?:\\.\\d{1,2}){0,3}\\.|\\d{1,2}(\\.\\d{1,2}){0,3}\\.?)\\s+(\\S.*)$"));
    static const QRegularExpression word(QStringLiteral("\\p{L}{3,}"));
    QString all;
    for (const OdtSpan& span : body.spans)
    {
        all += span.text;
    }
    const QString text = all.trimmed();
    const QRegularExpressionMatch match = numbered.match(text);
    if (text.size() > 80 || !match.hasMatch() || !word.match(match.captured(3)).hasMatch() || !match.captured(3).front().isUpper() ||
        QStringLiteral(",;:").contains(text.back()) || text.contains(QChar('\t')) || tableOfContentsEntry().match(text).hasMatch())
    {
        return false;
    }
    // Every letter of the title is bold, or every one italic (a journal's
    // centred subsections).
    const qsizetype titleStart = all.indexOf(text) + match.capturedStart(3);
    qsizetype position = 0;
    bool bold = true;
    bool italic = true;
    for (const OdtSpan& span : body.spans)
    {
        for (qsizetype i = 0; i < span.text.size(); ++i)
        {
            if (position + i >= titleStart && span.text[i].isLetter())
            {
                bold = bold && span.style.bold;
                italic = italic && span.style.italic;
            }
        }
        position += span.text.size();
    }
    return bold || italic;
}

// A bold title of one line set more than a point larger than the body but
// below the size of the headings found by size, with space above it or at
// the top of a page (a slide's frame title in 12 pt over 11 pt text). A
// sentence ends in a stop, a label in a colon, and a lone word is as often
// a term; the text under it is set otherwise.
bool isBoldTitleLine(double bodySize, const ParagraphInfo& paragraph, const ParagraphInfo* next)
{
    const OdtParagraph& body = paragraph.paragraph;
    if (paragraph.isImage || paragraph.rotated || paragraph.lineCount != 1 || paragraph.boldRatio < 0.8 || paragraph.fontSize < bodySize + 0.9 ||
        paragraph.fontSize >= 1.15 * bodySize || (body.marginTop < 0.5 * bodySize && !body.pageBreakBefore) || next == nullptr ||
        (next->boldRatio >= 0.5 && halfPointKey(next->fontSize) == halfPointKey(paragraph.fontSize)))
    {
        return false;
    }
    static const QRegularExpression word(QStringLiteral("\\p{L}{3,}"));
    const QString text = trimmedText(paragraph);
    return text.size() >= 3 && text.size() <= 80 && (text.front().isUpper() || text.front().isDigit()) && !QStringLiteral(".,;:").contains(text.back()) &&
           text.contains(QChar(' ')) && !text.contains(QChar('\t')) && word.match(text).hasMatch() && !tableOfContentsEntry().match(text).hasMatch();
}

// Whether PARAGRAPH is a numbered title set a little larger than the body
// in a face whose weight the font does not tell (a bitmap font of its own
// size, "1.1 Description of the class" in 12 points over text in 11): one
// line, a space above it and text in a smaller size after it. A figure and
// lone capitals ("50 G", the labels and marks of a chart) are no title.
bool isNumberedHeadingInLargerSize(double bodySize, const ParagraphInfo& paragraph, const ParagraphInfo* next)
{
    if (paragraph.isImage || paragraph.rotated || paragraph.lineCount != 1 || paragraph.fontSize < bodySize + 0.9 ||
        paragraph.fontSize >= 1.15 * bodySize || paragraph.paragraph.marginTop < 0.5 * bodySize || next == nullptr || next->isImage ||
        next->fontSize > paragraph.fontSize - 0.5)
    {
        return false;
    }
    static const QRegularExpression numbered(QStringLiteral("^\\d{1,2}(\\.\\d{1,2}){0,3}\\.?\\s+\\p{Lu}\\p{L}+\\S*(\\s+\\S+){0,9}$"));
    const QString text = trimmedText(paragraph);
    return text.size() <= 80 && numbered.match(text).hasMatch() && !QStringLiteral(".,;:").contains(text.back()) &&
           !tableOfContentsEntry().match(text).hasMatch();
}

// Whether PARAGRAPH heads a group of an index: a capital letter or a word
// ("A", "Symbols") in bold on a line of its own over an entry. A letter
// centred in its column, with space above it or at the top of a page, over
// an entry that begins with that letter (after the backslash of a
// command's name) is one. So is a letter or a word of three letters or more
// over an entry that is a name of four words at most and its page numbers,
// perhaps with the pages following ("3 ff."); a row of figures under a
// letter in a chart ("0 20 60 100"), a name with a number of six figures or
// a sentence is no entry. Where such a head stands across is no sign: the
// index's columns need not be told apart from the page, so the entry under
// it in the text's order may be of another group.
bool isIndexGroupHead(double bodySize, const ParagraphInfo& paragraph, const ParagraphInfo* next)
{
    if (paragraph.isImage || paragraph.rotated || paragraph.lineCount != 1 || paragraph.boldRatio < 0.8 || next == nullptr || next->isImage ||
        next->rotated)
    {
        return false;
    }
    const OdtParagraph& body = paragraph.paragraph;
    const QString text = trimmedText(paragraph);
    const QString entry = trimmedText(*next);
    const bool letter = text.size() == 1 && text.front().isUpper();
    if (letter && body.alignment == OdtParagraph::Center && (body.marginTop >= 0.5 * bodySize || body.pageBreakBefore) &&
        next->paragraph.alignment != OdtParagraph::Center)
    {
        const auto first = std::find_if(entry.begin(), entry.end(), [](QChar c) { return c.isLetter(); });
        if (first != entry.end() && first - entry.begin() <= 2 && first->toUpper() == text.front())
        {
            return true;
        }
    }
    static const QRegularExpression word(QStringLiteral("^\\p{Lu}\\p{L}{2,11}$"));
    static const QRegularExpression numberedEntry(
        QStringLiteral("^[^\\s\\d.]\\S*(\\s+[^\\s\\d.]\\S*){0,3}(\\s*(\\.\\s?)+|[\\s,]+)\\d{1,4}(\\s*[,\\-\u2013]\\s*\\d{1,4})*(\\s+ff?\\.)?$"));
    return next->boldRatio < 0.5 && (letter || word.match(text).hasMatch()) && numberedEntry.match(entry).hasMatch();
}

// Whether a lone word in capitals is a title: not in bold, where a word
// is as often a label ("NOTE" in bold over the note).
bool isCapitalsTitleAlone(const ParagraphInfo& paragraph)
{
    return isCapitalsTitleWord(trimmedText(paragraph)) && paragraph.boldRatio < 0.5;
}

// An unnumbered title in the body size: one line wholly in a face of its own
// (italic or another family, not a typewriter one), with space above it at
// least four times that below it (a newsletter's section in sans serif
// italic). Bold alone is not enough: a bold line above a paragraph is as
// often a note's or a term's label.
bool isSetApartHeading(double bodySize, const QString& bodyFamily, const ParagraphInfo& paragraph, const ParagraphInfo* next)
{
    const OdtParagraph& body = paragraph.paragraph;
    if (paragraph.isImage || paragraph.rotated || paragraph.lineCount > 2 || paragraph.fontSize < 0.9 * bodySize ||
        paragraph.fontSize >= 1.15 * bodySize || body.marginTop < 0.35 * bodySize || next == nullptr || next->isImage || next->rotated ||
        next->paragraph.pageBreakBefore || next->paragraph.marginTop > setApartShare(paragraph) * body.marginTop)
    {
        return false;
    }
    const QString text = trimmedText(paragraph);
    static const QRegularExpression word(QStringLiteral("\\p{L}{3,}"));
    // Nor is a table's head row set in columns a title, nor a lone word: that
    // is as often the term of a description list.
    if (text.size() < 3 || text.size() > 80 || !(text.front().isUpper() || startsWithSectionNumber(text)) || QStringLiteral(".,;:").contains(text.back()) ||
        text.contains(QChar('\t')) || (!text.contains(QChar(' ')) && !isCapitalsTitleAlone(paragraph)) || !word.match(text).hasMatch() || !word.match(trimmedText(*next)).hasMatch() ||
        tableOfContentsEntry().match(text).hasMatch())
    {
        return false;
    }
    // Names of commands in a typewriter face may stand in the title
    // ("Fixed \\verb* and friends"), as long as most of it is in the face.
    auto face = [](const OdtParagraph& paragraph, bool* uniform) -> const OdtTextStyle*
    {
        const OdtTextStyle* first = nullptr;
        *uniform = true;
        qsizetype typewriter = 0;
        qsizetype all = 0;
        for (const OdtSpan& span : paragraph.spans)
        {
            const qsizetype length = span.text.trimmed().size();
            all += length;
            if (length == 0)
            {
                continue;
            }
            if (isMonospacedFamily(span.style.fontFamily))
            {
                typewriter += length;
                continue;
            }
            if (first == nullptr)
            {
                first = &span.style;
            }
            else if (span.style.bold != first->bold || span.style.italic != first->italic || span.style.fontFamily != first->fontFamily)
            {
                *uniform = false;
            }
        }
        *uniform = *uniform && 2 * typewriter < all;
        return first;
    };
    bool uniform = false;
    const OdtTextStyle* style = face(body, &uniform);
    if (style == nullptr || !uniform ||
        !(style->italic || (!style->fontFamily.isEmpty() && style->fontFamily != bodyFamily)))
    {
        return false;
    }
    // The text below is set otherwise: a run of such lines is a list.
    bool nextUniform = false;
    const OdtTextStyle* nextStyle = face(next->paragraph, &nextUniform);
    return nextStyle != nullptr &&
           (nextStyle->bold != style->bold || nextStyle->italic != style->italic || nextStyle->fontFamily != style->fontFamily);
}

// A numbered title right under a heading ("A.1 Part one" under "A
// METHODS") shares the space above that heading.
bool numberedUnderHeading(const ParagraphInfo* previous, const ParagraphInfo& paragraph)
{
    return previous != nullptr && previous->paragraph.headingLevel > 0 && startsWithSectionNumber(trimmedText(paragraph));
}

// A paragraph opening a text column or a page has no space above it to
// show, the column's top margin stands there, nor has a numbered title
// right under a heading: a title set apart is judged as if a blank line
// and more stood above it. A paragraph starting well above the end of the
// one before it on the page opens a column.
bool isSetApartHeadingAtColumnTop(double bodySize, const QString& bodyFamily, const ParagraphInfo* previous, const ParagraphInfo& paragraph,
                                  const ParagraphInfo* next)
{
    if (!paragraph.paragraph.pageBreakBefore && (previous == nullptr || previous->bottom - paragraph.top < 2.0 * bodySize) &&
        !numberedUnderHeading(previous, paragraph))
    {
        return false;
    }
    ParagraphInfo opening = paragraph;
    opening.paragraph.marginTop = std::max(opening.paragraph.marginTop, 2.0 * bodySize);
    return isSetApartHeading(bodySize, bodyFamily, opening, next);
}

// A numbered bold title naming a command in a typewriter face set smaller
// ("2.1.1 \\IfSubStr", the name in 8.5 pt under 10 pt text) takes its size
// from the characters outside the typewriter face.
bool isNumberedBoldHeadingWithCode(double bodySize, const ParagraphInfo& paragraph)
{
    std::map<int, qsizetype> counts;
    for (const OdtSpan& span : paragraph.paragraph.spans)
    {
        if (span.style.fontSize > 0.0 && !isMonospacedFamily(span.style.fontFamily))
        {
            counts[halfPointKey(span.style.fontSize)] += span.text.trimmed().size();
        }
    }
    const auto most = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    if (most == counts.end() || most->second == 0 || most->first == halfPointKey(paragraph.fontSize))
    {
        return false;
    }
    ParagraphInfo title = paragraph;
    title.fontSize = most->first * 0.5;
    return isNumberedBoldHeading(bodySize, title);
}

// A numbered bold title naming commands in a typewriter face of no weight
// ("2.2 \\termfile and \\termfile* macro", the names upright), more of it
// in the names than in bold: bold is what stands outside the names, and the
// line stands apart from the text above.
bool isNumberedBoldHeadingNamingCode(double bodySize, const ParagraphInfo& paragraph)
{
    if (paragraph.boldRatio >= 0.5 || (paragraph.paragraph.marginTop < 0.5 * bodySize && !paragraph.paragraph.pageBreakBefore))
    {
        return false;
    }
    qsizetype all = 0;
    qsizetype bold = 0;
    qsizetype code = 0;
    for (const OdtSpan& span : paragraph.paragraph.spans)
    {
        const qsizetype length = std::count_if(span.text.begin(), span.text.end(), [](QChar c) { return !isSpace(c); });
        if (isMonospacedFamily(span.style.fontFamily))
        {
            code += length;
            continue;
        }
        all += length;
        bold += span.style.bold ? length : 0;
    }
    if (code == 0 || all == 0 || bold < all)
    {
        return false;
    }
    ParagraphInfo title = paragraph;
    title.boldRatio = 1.0;
    return isNumberedBoldHeading(bodySize, title);
}

// The size that most of the text of each record's page is set in, where one
// size holds most of a page full of text; 0 for other pages. A collection of
// documents can set its parts in different sizes: where a page's text is set
// larger than the document's, its headings are judged against its own.
std::vector<double> pageBodySizes(const std::vector<ParagraphInfo>& records)
{
    std::vector<double> result(records.size(), 0.0);
    for (size_t start = 0; start < records.size();)
    {
        size_t end = start + 1;
        while (end < records.size() && !records[end].paragraph.pageBreakBefore)
        {
            ++end;
        }
        std::map<int, qsizetype> counts;
        qsizetype total = 0;
        for (size_t i = start; i < end; ++i)
        {
            if (!records[i].isImage && !records[i].rotated)
            {
                const qsizetype size = trimmedText(records[i]).size();
                counts[halfPointKey(records[i].fontSize)] += size;
                total += size;
            }
        }
        const auto most = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        if (most != counts.end() && total >= 600 && double(most->second) >= 0.6 * double(total))
        {
            std::fill(result.begin() + qsizetype(start), result.begin() + qsizetype(end), most->first * 0.5);
        }
        start = end;
    }
    return result;
}

// A manual page's section head: a bold line in capitals of the body size,
// flush with the left edge, over text indented a body size or more
// ("NAME", "SEE ALSO" over the indented text of a man page), in the text's
// colour: a label in white on a coloured box is none. A term of a
// description list stands at the indent of the text around it.
bool isManualSectionHead(double bodySize, const ParagraphInfo& paragraph, const ParagraphInfo* next)
{
    const OdtParagraph& body = paragraph.paragraph;
    if (paragraph.isImage || paragraph.rotated || paragraph.lineCount != 1 || paragraph.boldRatio < 0.8 || paragraph.fontSize < 0.9 * bodySize ||
        paragraph.fontSize >= 1.15 * bodySize || body.alignment == OdtParagraph::Center || body.marginLeft + body.textIndent > 0.5 * bodySize ||
        next == nullptr || next->isImage || next->paragraph.marginLeft < body.marginLeft + bodySize)
    {
        return false;
    }
    if (std::any_of(body.spans.begin(), body.spans.end(), [](const OdtSpan& span) { return span.style.color.isValid() && !span.text.trimmed().isEmpty(); }))
    {
        return false;
    }
    const QString text = trimmedText(paragraph);
    const auto letters = std::count_if(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
    return text.size() <= 40 && letters >= 3 && text.front().isLetter() && !text.contains(QChar('\t')) &&
           std::none_of(text.begin(), text.end(), [](QChar c) { return (c.isLetter() && !c.isUpper()) || c.isDigit() || QStringLiteral(".,;:").contains(c); });
}

// Whether the text is set indented under heads at the left edge, as a man
// page sets it: few paragraphs start at that edge. Where most do, a bold
// word at the edge over indented text is the term of a description list.
bool textIndentedUnderHeads(double bodySize, const std::vector<ParagraphInfo>& records)
{
    size_t all = 0;
    size_t atEdge = 0;
    for (const ParagraphInfo& record : records)
    {
        if (record.isImage || record.rotated)
        {
            continue;
        }
        ++all;
        atEdge += record.paragraph.marginLeft + std::min(0.0, record.paragraph.textIndent) <= 0.5 * bodySize ? 1 : 0;
    }
    return 4 * atEdge < all;
}

// A title and its subtitle parted by a dash, set bold in the body size over
// two lines with space above and plain text under them ("Schoenberg — / The
// Origins of Serial Pitch Organization"): the break after the dash is the
// title's own, no paragraph's.
bool isTitleBrokenAtDash(double bodySize, const ParagraphInfo& paragraph, const ParagraphInfo* next)
{
    const OdtParagraph& body = paragraph.paragraph;
    if (paragraph.isImage || paragraph.rotated || paragraph.lineCount != 2 || paragraph.boldRatio < 0.8 || paragraph.fontSize < 0.9 * bodySize ||
        paragraph.fontSize >= 1.15 * bodySize || (body.marginTop < 0.5 * bodySize && !body.pageBreakBefore) || next == nullptr || next->isImage ||
        next->boldRatio >= 0.5)
    {
        return false;
    }
    static const QRegularExpression titled(QStringLiteral("^\\p{Lu}[^\\t]*\\w [\\x{2013}\\x{2014}] \\p{L}[^\\t]*[^.,;:\\t]$"));
    const QString text = trimmedText(paragraph);
    return text.size() <= 100 && titled.match(text).hasMatch();
}

// The indent of a man page's text: where most of the text right under its
// section heads stands, by characters, in points from the left edge (the
// text under "NAME" and "DESCRIPTION", not that of the terms of lists).
double manualTextIndent(double bodySize, const std::vector<ParagraphInfo>& records)
{
    std::map<int, qsizetype> counts;
    for (size_t i = 1; i < records.size(); ++i)
    {
        if (isManualSectionHead(bodySize, records[i - 1], &records[i]))
        {
            counts[int(std::lround(records[i].paragraph.marginLeft + std::min(0.0, records[i].paragraph.textIndent)))] += trimmedText(records[i]).size();
        }
    }
    const auto most = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == counts.end() ? 0.0 : double(most->first);
}

// A man page's subsection head: a bold line of the body size set in from
// the section heads at the left edge but out from the indent of the text
// (textIndent), over text indented further ("Zero-address commands" half
// way in under "COMMAND SYNOPSIS"). A term of a list stands at the indent
// of the text or further in.
bool isManualSubsectionHead(double bodySize, double textIndent, const ParagraphInfo& paragraph, const ParagraphInfo* next)
{
    const OdtParagraph& body = paragraph.paragraph;
    const double indent = body.marginLeft + body.textIndent;
    if (paragraph.isImage || paragraph.rotated || paragraph.lineCount != 1 || paragraph.boldRatio < 0.8 || paragraph.fontSize < 0.9 * bodySize ||
        paragraph.fontSize >= 1.15 * bodySize || body.alignment == OdtParagraph::Center || indent <= 0.5 * bodySize ||
        indent > textIndent - 0.5 * bodySize || next == nullptr || next->isImage || next->boldRatio >= 0.5 ||
        next->paragraph.marginLeft + std::min(0.0, next->paragraph.textIndent) < indent + bodySize)
    {
        return false;
    }
    static const QRegularExpression word(QStringLiteral("\\p{L}{3,}"));
    const QString text = trimmedText(paragraph);
    return text.size() <= 60 && text.front().isUpper() && !text.contains(QChar('\t')) && !QStringLiteral(".,;:").contains(text.back()) &&
           word.match(text).hasMatch();
}

// A paragraph at the top of a column has no space measured above it: the
// paragraph before it ends further down, in the column before on the same
// page (a page's top line may be its running head).
bool opensColumn(double bodySize, const ParagraphInfo* previous, const ParagraphInfo& paragraph)
{
    return previous != nullptr && previous->bottom - paragraph.top >= 2.0 * bodySize && !paragraph.paragraph.pageBreakBefore;
}

// A centred numbered head at the top of a column.
bool isNumberedHeadingAtColumnTop(double bodySize, const ParagraphInfo* previous, const ParagraphInfo& paragraph)
{
    if (!opensColumn(bodySize, previous, paragraph))
    {
        return false;
    }
    ParagraphInfo opening = paragraph;
    opening.paragraph.marginTop = std::max(opening.paragraph.marginTop, 2.0 * bodySize);
    return isCentredNumberedHeading(bodySize, opening) || isCapitalsNumberedHeading(bodySize, opening);
}

// A bold numbered line of about the body size with space above it, or at
// the top of a column ("A. Journal Substyle" set flush left); an entry of
// a table of contents ends in its page number.
bool isSetApartNumberedBoldLine(double bodySize, const ParagraphInfo* previous, const ParagraphInfo& paragraph)
{
    const OdtParagraph& body = paragraph.paragraph;
    if (paragraph.isImage || paragraph.rotated || paragraph.lineCount != 1 || paragraph.boldRatio < 0.8 || paragraph.fontSize < 0.7 * bodySize ||
        paragraph.fontSize >= 1.15 * bodySize ||
        (body.marginTop < 0.5 * bodySize && !opensColumn(bodySize, previous, paragraph)))
    {
        return false;
    }
    static const QRegularExpression numbered(QStringLiteral("^\\S+\\.\\s+(\\p{Lu}.*)$"));
    static const QRegularExpression word(QStringLiteral("\\p{L}{3,}"));
    static const QRegularExpression page(QStringLiteral("\\s\\d+$"));
    const QString text = trimmedText(paragraph);
    const QRegularExpressionMatch match = numbered.match(text);
    return text.size() <= 80 && match.hasMatch() && word.match(match.captured(1)).hasMatch() && !text.contains(QChar('\t')) && !page.match(text).hasMatch() &&
           !QStringLiteral(",;").contains(text.back()) && !tableOfContentsEntry().match(text).hasMatch();
}

// Sections numbered in Roman figures ("II. METHODS") take lettered
// subsections ("A. Samples") and, under those, subsubsections numbered in
// figures ("1. Cleaning"); "II.3." numbers a subsection too. Fed the
// number of each head in turn, gives its depth in that scheme once a
// first section "I." has opened it, and 0 otherwise. Sections count up by
// one; a Roman figure of one letter ("C.", "D.") is a letter where it
// follows the lettered head before it ("B.").
struct RomanSections
{
    int roman = 0;
    QChar letter;

    int depth(const QString& number)
    {
        if (!number.endsWith(QChar('.')))
        {
            return 0;
        }
        const QStringList parts = number.split(QChar('.'), Qt::SkipEmptyParts);
        static const QRegularExpression figures(QStringLiteral("^\\d{1,2}$"));
        for (qsizetype i = 1; i < parts.size(); ++i)
        {
            if (!figures.match(parts[i]).hasMatch())
            {
                return 0;
            }
        }
        const QString& head = parts.front();
        const int value = head == head.toUpper() ? romanValue(head) : 0;
        const bool nextLetter = head.size() == 1 && !letter.isNull() && head.front().unicode() == letter.unicode() + 1;
        if (value > 0 && (parts.size() > 1 ? roman > 0 : (value == 1 || value == roman + 1) && !nextLetter))
        {
            if (parts.size() == 1)
            {
                roman = value;
                letter = QChar();
                return 1;
            }
            return roman > 0 ? int(parts.size()) : 0;
        }
        if (head.size() == 1 && head.front() >= QChar('A') && head.front() <= QChar('Z'))
        {
            letter = head.front();
            return roman > 0 ? 1 + int(parts.size()) : 0;
        }
        if (roman == 0)
        {
            return 0;
        }
        return figures.match(head).hasMatch() ? (letter.isNull() ? 1 : 2) + int(parts.size()) : 0;
    }
};

// A centred numbered head that the make-up of a full column set right under
// the text above it, without its space there: the space under it, a line's
// height or more, sets it apart from the text that follows, which is not
// centred.
bool isCentredNumberedHeadingWithoutSpaceAbove(double bodySize, const ParagraphInfo& paragraph, const ParagraphInfo* next)
{
    if (next == nullptr || next->isImage || next->rotated || next->paragraph.pageBreakBefore || next->paragraph.alignment == OdtParagraph::Center ||
        next->paragraph.marginTop < bodySize || paragraph.paragraph.alignment != OdtParagraph::Center || paragraph.lineCount != 1 ||
        paragraph.paragraph.marginTop >= 0.5 * bodySize || paragraph.paragraph.pageBreakBefore)
    {
        return false;
    }
    ParagraphInfo spaced = paragraph;
    spaced.paragraph.marginTop = next->paragraph.marginTop;
    return isCentredNumberedHeading(bodySize, spaced);
}

// For each paragraph, how many levels below the document's top numbered
// heads in the body size its number stands ("3.1.1." two below "3."), and
// in `heads` whether it is a centred or capitals numbered head. The
// number's depth gives the level only where those heads are numbered at
// more than one depth. A head numbered by a letter and a dot
// ("A. APPENDIX INFORMATION") is one only after a head numbered in Arabic
// figures: appendices follow the numbered sections, and a centred name at
// the top ("J. SMITH") is no head. Under sections numbered in Roman figures
// a letter numbers a subsection (RomanSections).
std::vector<int> numberedHeadSteps(const std::vector<double>& bodies, const std::vector<ParagraphInfo>& records, std::vector<bool>& heads)
{
    static const QRegularExpression number(QStringLiteral("^([IVXLC]{1,6}|[A-Z]|\\d{1,2})(\\.\\d{1,2}){0,3}\\.?$"));
    static const QRegularExpression figured(QStringLiteral("^\\d"));
    static const QRegularExpression lettered(QStringLiteral("^(?![IVXLC]\\.$)[A-Z](\\.\\d{1,2}){0,3}\\.$"));
    static const QRegularExpression space(QStringLiteral("\\s"));
    std::vector<int> depths(records.size(), 0);
    heads.assign(records.size(), false);
    std::set<int> used;
    bool afterFigured = false;
    RomanSections sections;
    std::vector<int> romanDepths(records.size(), 0);
    for (size_t i = 0; i < records.size(); ++i)
    {
        const QString first = trimmedText(records[i]).section(space, 0, 0);
        depths[i] = number.match(first).hasMatch() ? int(first.split(QChar('.'), Qt::SkipEmptyParts).size()) : 0;
        const bool centred = isCentredNumberedHeading(bodies[i], records[i]) || isCapitalsNumberedHeading(bodies[i], records[i]) ||
                             isCentredNumberedHeadingWithoutSpaceAbove(bodies[i], records[i], i + 1 < records.size() ? &records[i + 1] : nullptr) ||
                             isNumberedHeadingAtColumnTop(bodies[i], i > 0 ? &records[i - 1] : nullptr, records[i]);
        const bool setApart = centred || isSetApartNumberedBoldLine(bodies[i], i > 0 ? &records[i - 1] : nullptr, records[i]);
        if (setApart || isNumberedBoldHeading(bodies[i], records[i]))
        {
            romanDepths[i] = sections.depth(first);
            heads[i] = setApart && romanDepths[i] > 0;
        }
        if (!centred || romanDepths[i] > 0)
        {
            continue;
        }
        afterFigured = afterFigured || figured.match(first).hasMatch();
        heads[i] = afterFigured || !lettered.match(first).hasMatch();
        if (heads[i] && depths[i] > 0)
        {
            used.insert(depths[i]);
        }
    }
    std::vector<int> steps(records.size(), 0);
    for (size_t i = 0; i < records.size(); ++i)
    {
        steps[i] = romanDepths[i] > 0 ? romanDepths[i] - 1 : used.size() > 1 && depths[i] > 0 ? std::max(0, depths[i] - *used.begin()) : 0;
    }
    return steps;
}

// An unnumbered line set as the document's centred numbered sections are,
// centred and bold in their size (FACES, by half points), is a section head
// of theirs ("ACKNOWLEDGMENTS", "Appendix A: Appendixes" among sections
// "I. INTRODUCTION"): one line of words without a number, with space above
// it, nearer the text below, which is not centred nor a table's row.
bool isUnnumberedHeadInFaceOfSections(double bodySize, const ParagraphInfo& paragraph, const ParagraphInfo* next, const std::set<int>& faces)
{
    const OdtParagraph& body = paragraph.paragraph;
    if (paragraph.isImage || paragraph.rotated || paragraph.lineCount != 1 || body.alignment != OdtParagraph::Center || paragraph.boldRatio < 0.8 ||
        !faces.count(halfPointKey(paragraph.fontSize)) || (body.marginTop < 0.5 * bodySize && !body.pageBreakBefore) || next == nullptr ||
        next->isImage || next->rotated || next->paragraph.pageBreakBefore || next->paragraph.alignment == OdtParagraph::Center ||
        (!body.pageBreakBefore && next->paragraph.marginTop >= body.marginTop))
    {
        return false;
    }
    static const QRegularExpression word(QStringLiteral("\\p{L}{3,}"));
    static const QRegularExpression numbered(QStringLiteral("^([IVXLC]+|[A-Z]|\\d+)(\\.\\d+)*\\.?\\s"));
    const QString text = trimmedText(paragraph);
    return text.size() >= 3 && text.size() <= 80 && text.front().isUpper() && !numbered.match(text).hasMatch() && !QStringLiteral(".,;:").contains(text.back()) &&
           !text.contains(QChar('\t')) && word.match(text).hasMatch() && !tableOfContentsEntry().match(text).hasMatch() &&
           !trimmedText(*next).contains(QChar('\t'));
}

// A line in the face of the document's numbered heads set in bold capitals
// (FACES, by half points), its bold letters all capitals, is a head of
// theirs: unnumbered ("ABSTRACT", "REFERENCES" among "1. INTRODUCTION" set
// flush left), opening with a word ("APPENDIX A. THE VECTOR PRODUCT") or
// naming a file or a formula in another face ("5. REFERENCE FORMATTING WITH
// asmeconf.bst"). One line, most of its letters bold, with space above it
// or at the top of a page, nearer the text below, which is no table's row.
// A label in bold capitals runs on into its text ("NOTE: the ...").
bool isHeadInFaceOfCapitalsSections(double bodySize, const ParagraphInfo& paragraph, const ParagraphInfo* next, const std::set<int>& faces)
{
    const OdtParagraph& body = paragraph.paragraph;
    if (paragraph.isImage || paragraph.rotated || paragraph.lineCount != 1 || paragraph.boldRatio < 0.5 || !faces.count(halfPointKey(paragraph.fontSize)) ||
        (body.marginTop < 0.5 * bodySize && !body.pageBreakBefore) || next == nullptr || next->isImage || next->rotated ||
        next->paragraph.pageBreakBefore || (!body.pageBreakBefore && next->paragraph.marginTop >= body.marginTop))
    {
        return false;
    }
    const QString text = trimmedText(paragraph);
    if (text.isEmpty() || text.size() > 80 || text.contains(QChar('\t')) || QStringLiteral(".,;:").contains(text.back()) ||
        trimmedText(*next).contains(QChar('\t')))
    {
        return false;
    }
    // The names in a typewriter face and the symbols of a formula (italic,
    // or a letter alone: "u · ω = 0") keep their own case.
    QString all;
    for (const OdtSpan& span : body.spans)
    {
        all += span.text;
    }
    qsizetype letters = 0;
    qsizetype capitals = 0;
    qsizetype position = 0;
    for (const OdtSpan& span : body.spans)
    {
        for (qsizetype k = 0; k < span.text.size(); ++k)
        {
            const QChar c = span.text[k];
            const qsizetype at = position + k;
            const bool alone = (at == 0 || !all[at - 1].isLetter()) && (at + 1 >= all.size() || !all[at + 1].isLetter());
            if (!c.isLetter() || isMonospacedFamily(span.style.fontFamily) || span.style.italic || alone)
            {
                continue;
            }
            ++letters;
            if (span.style.bold)
            {
                if (!c.isUpper())
                {
                    return false;
                }
                ++capitals;
            }
        }
        position += span.text.size();
    }
    return capitals >= 4 && 5 * capitals >= 3 * letters;
}

// Whether PARAGRAPH stands apart as a title over NEXT, the paragraph after
// it: space above it of the body size or more, nearer the text below, which
// is text on the same page not set as the title is (TITLE does not match it).
bool setApartOverNext(double bodySize, const ParagraphInfo& paragraph, const ParagraphInfo* next, const QRegularExpression& title)
{
    return paragraph.paragraph.marginTop >= bodySize && next != nullptr && !next->isImage && !next->rotated && !next->paragraph.pageBreakBefore &&
           next->paragraph.marginTop < paragraph.paragraph.marginTop && !title.match(trimmedText(*next)).hasMatch();
}

// A subsection's title set flush in italic after its upright number
// ("2.1.1 Test for a subsection"), as the centred ones are judged: a
// number of two levels at least, no closing stop, space above it of the
// body size or more, nearer the text below, which is not so set in its turn.
bool isFlushNumberedItalicTitle(double bodySize, const ParagraphInfo& paragraph, const ParagraphInfo* next)
{
    const OdtParagraph& body = paragraph.paragraph;
    static const QRegularExpression numbered(QStringLiteral("^\\d{1,2}(\\.\\d{1,2}){1,3}\\.?\\s+\\p{Lu}"));
    if (paragraph.isImage || body.alignment == OdtParagraph::Center || paragraph.boldRatio >= 0.5 || !setApartOverNext(bodySize, paragraph, next, numbered) ||
        !numbered.match(trimmedText(paragraph)).hasMatch() || trimmedText(paragraph).endsWith(QChar('.')))
    {
        return false;
    }
    ParagraphInfo centred = paragraph;
    centred.paragraph.alignment = OdtParagraph::Center;
    return isCentredNumberedHeading(bodySize, centred);
}

// A subsection's title in small capitals of the body face whose text is in
// small letters ("2.1 a new section"): one line of words after a number of
// two levels at least, in one face, neither bold nor italic, without
// figures or a closing stop, space above it of the body size or more,
// nearer the text below, which is not so set in its turn. A line of text
// opens with a capital or runs on for more than a line.
bool isNumberedTitleInSmallLetters(double bodySize, const ParagraphInfo& paragraph, const ParagraphInfo* next)
{
    const OdtParagraph& body = paragraph.paragraph;
    static const QRegularExpression numbered(QStringLiteral("^\\d{1,2}(\\.\\d{1,2}){1,3}\\.?\\s+(\\p{Ll}+( \\p{Ll}+){0,7})$"));
    if (paragraph.isImage || paragraph.rotated || paragraph.lineCount != 1 || paragraph.boldRatio > 0.0 || paragraph.fontSize < 0.9 * bodySize ||
        paragraph.fontSize >= 1.15 * bodySize || !setApartOverNext(bodySize, paragraph, next, numbered))
    {
        return false;
    }
    const QString text = trimmedText(paragraph);
    const QRegularExpressionMatch match = numbered.match(text);
    return text.size() <= 60 && match.hasMatch() && match.captured(2).size() >= 4 &&
           std::none_of(body.spans.begin(), body.spans.end(), [](const OdtSpan& span) { return span.style.italic || isMonospacedFamily(span.style.fontFamily); });
}

void assignHeadings(const BuildState& state, OdtDocument& document, std::vector<ParagraphInfo>& records)
{
    const double b = state.bodySize;
    std::vector<double> bodies = pageBodySizes(records);
    for (double& body : bodies)
    {
        body = std::max(body, b);
    }
    std::vector<int> keys;
    for (size_t i = 0; i < records.size(); ++i)
    {
        if (isHeadingCandidate(bodies[i], records[i]))
        {
            keys.push_back(halfPointKey(records[i].fontSize));
        }
    }
    std::sort(keys.begin(), keys.end(), std::greater<int>());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::map<int, int> levels;
    int level = 1;
    int openingKey = keys.empty() ? 0 : keys.front();
    for (int key : keys)
    {
        if (level < 3 && key < openingKey - 2)
        {
            ++level;
            openingKey = key;
        }
        levels[key] = level;
    }
    // Numbered headings set bold in the body size (LaTeX's lowest levels)
    // rank below those set larger.
    const int numberedLevel = keys.empty() ? 1 : std::min(3, level + 1);

    const QString bodyFamily = document.levelStyles[0].style.fontFamily;
    const bool manualPage = textIndentedUnderHeads(b, records);
    const double manualIndent = manualPage ? manualTextIndent(b, records) : 0.0;
    std::vector<bool> numberedHeads;
    const std::vector<int> numberedSteps = numberedHeadSteps(bodies, records, numberedHeads);
    std::set<int> sectionFaces;   // of the centred bold heads of the top numbered level
    for (size_t i = 0; i < records.size(); ++i)
    {
        if (numberedHeads[i] && numberedSteps[i] == 0 && records[i].paragraph.alignment == OdtParagraph::Center && records[i].boldRatio >= 0.8)
        {
            sectionFaces.insert(halfPointKey(records[i].fontSize));
        }
    }
    std::set<int> capitalsFaces;   // of the bold numbered heads in capitals
    for (size_t i = 0; i < records.size(); ++i)
    {
        if (numberedHeads[i] && records[i].boldRatio >= 0.8 && isCapitalsNumberedHeading(bodies[i], records[i]))
        {
            capitalsFaces.insert(halfPointKey(records[i].fontSize));
        }
    }
    for (size_t i = 0; i < records.size(); ++i)
    {
        ParagraphInfo& record = records[i];
        const double body = bodies[i];
        const bool bySize = isHeadingCandidate(body, record);
        const bool subsection = manualPage && isManualSubsectionHead(body, manualIndent, record, i + 1 < records.size() ? &records[i + 1] : nullptr);
        if (!bySize && !isNumberedBoldHeading(body, record) && !numberedHeads[i] &&
            !isSetApartHeading(body, bodyFamily, record, i + 1 < records.size() ? &records[i + 1] : nullptr) &&
            !isBoldTitleLine(body, record, i + 1 < records.size() ? &records[i + 1] : nullptr) &&
            !isSetApartHeadingAtColumnTop(body, bodyFamily, i > 0 ? &records[i - 1] : nullptr, record, i + 1 < records.size() ? &records[i + 1] : nullptr) &&
            !isNumberedBoldHeadingWithCode(body, record) && !isNumberedBoldHeadingNamingCode(body, record) && !(manualPage && isManualSectionHead(body, record, i + 1 < records.size() ? &records[i + 1] : nullptr)) &&
            !isTitleBrokenAtDash(body, record, i + 1 < records.size() ? &records[i + 1] : nullptr) && !subsection &&
            !isUnnumberedHeadInFaceOfSections(body, record, i + 1 < records.size() ? &records[i + 1] : nullptr, sectionFaces) &&
            !isHeadInFaceOfCapitalsSections(body, record, i + 1 < records.size() ? &records[i + 1] : nullptr, capitalsFaces) &&
            !isFlushNumberedItalicTitle(body, record, i + 1 < records.size() ? &records[i + 1] : nullptr) &&
            !isNumberedTitleInSmallLetters(body, record, i + 1 < records.size() ? &records[i + 1] : nullptr) &&
            !isIndexGroupHead(body, record, i + 1 < records.size() ? &records[i + 1] : nullptr) &&
            !isNumberedHeadingInLargerSize(body, record, i + 1 < records.size() ? &records[i + 1] : nullptr))
        {
            continue;
        }
        const int headingLevel = bySize ? levels[halfPointKey(record.fontSize)] : std::min(3, numberedLevel + (subsection ? 1 : 0) + numberedSteps[i]);
        record.paragraph.headingLevel = headingLevel;
        record.paragraph.bullet = QChar(0);
        OdtLevelStyle& levelStyle = document.levelStyles[headingLevel];
        if (levelStyle.defined)
        {
            continue;
        }
        std::map<OdtTextStyle, qsizetype> counts;
        for (const OdtSpan& span : record.paragraph.spans)
        {
            counts[span.style] += span.text.size();
        }
        qsizetype bestCount = -1;
        for (const auto& [style, count] : counts)
        {
            if (count > bestCount)
            {
                bestCount = count;
                levelStyle.style = style;
            }
        }
        levelStyle.defined = true;
    }

    const double factors[4] = { 0.0, 1.6, 1.4, 1.2 };
    for (int i = 1; i <= 3; ++i)
    {
        if (document.levelStyles[i].defined)
        {
            continue;
        }
        OdtTextStyle style = document.levelStyles[0].style;
        style.bold = true;
        style.fontSize = halfPointKey(b * factors[i]) * 0.5;
        document.levelStyles[i].style = style;
    }
}

// A line number set beside a line of a listing, often smaller than the code
// and further off than a word space, is the start of that line: a number
// alone on its baseline goes with the next line of code to its right on it.
void joinLineNumbers(std::vector<OdtLayoutLine>& lines, const std::vector<OdtCharacterStyle>& styles)
{
    auto isCode = [&styles](const OdtLayoutLine& line)
    {
        const auto first = std::find_if(line.characters.begin(), line.characters.end(), [](const OdtLayoutCharacter& c) { return !isSpace(c.character); });
        return first != line.characters.end() && first->styleIndex >= 0 && size_t(first->styleIndex) < styles.size() &&
               isMonospacedFamily(styles[size_t(first->styleIndex)].fontFamily);
    };
    for (size_t i = 0; i < lines.size();)
    {
        const OdtLayoutLine& number = lines[i];
        QString text;
        for (const OdtLayoutCharacter& character : number.characters)
        {
            text += character.character;
        }
        text = text.trimmed();
        bool digits = !number.rotated && !text.isEmpty() && text.size() <= 5;
        for (const QChar c : text)
        {
            digits = digits && c >= QChar('0') && c <= QChar('9');
        }
        size_t target = lines.size();
        double best = std::numeric_limits<double>::infinity();
        for (size_t j = 0; digits && j < lines.size(); ++j)
        {
            const OdtLayoutLine& line = lines[j];
            if (j == i || line.rotated || line.characters.empty() || !isCode(line))
            {
                continue;
            }
            const double size = usableSize(line.fontSize());
            const double gap = line.characters.front().left - number.right();
            if (std::abs(line.baseline() - number.baseline()) < 0.2 * std::min(size, usableSize(number.fontSize())) && gap > -0.5 &&
                gap < 12.0 * size && gap < best)
            {
                best = gap;
                target = j;
            }
        }
        if (target == lines.size())
        {
            ++i;
            continue;
        }
        auto& characters = lines[target].characters;
        characters.insert(characters.begin(), number.characters.begin(), number.characters.end());
        lines.erase(lines.begin() + qsizetype(i));
    }
}

// The text layout cuts a row of a table where its cells change size, such as
// the glyphs and the small codes of a font table: the next line of the same
// The baseline of a line's letters: the median baseline of its glyphs of its
// largest size, an accent set smaller below them (a comma below) aside.
double lettersBaseline(const OdtLayoutLine& line)
{
    double largest = 0.0;
    for (const OdtLayoutCharacter& character : line.characters)
    {
        largest = isSpace(character.character) ? largest : std::max(largest, character.fontSize);
    }
    std::vector<double> baselines;
    for (const OdtLayoutCharacter& character : line.characters)
    {
        if (!isSpace(character.character) && character.fontSize >= 0.95 * largest)
        {
            baselines.push_back(character.baseline);
        }
    }
    return baselines.empty() ? line.baseline() : percentile(std::move(baselines), 0.5);
}

// Whether line b goes on line a after a superscript and a subscript set
// over one another ("r_0^3", "A^{ml}_{1,39}", the figures of a fraction set
// in the line): the text layout cuts the line where the second script is
// moved back under the first. The last glyph of a and the first of b are
// both scripts, set smaller or off the baseline, on levels apart, and b
// begins no further back than the scripts that end a.
bool goesOnUnderScript(const OdtLayoutLine& a, const OdtLayoutLine& b)
{
    auto isGlyph = [](const OdtLayoutCharacter& character) { return !isSpace(character.character); };
    const auto last = std::find_if(a.characters.rbegin(), a.characters.rend(), isGlyph);
    const auto first = std::find_if(b.characters.begin(), b.characters.end(), isGlyph);
    if (last == a.characters.rend() || first == b.characters.end())
    {
        return false;
    }
    const double sizeA = usableSize(a.fontSize());
    const double sizeB = usableSize(b.fontSize());
    auto isScript = [](const OdtLayoutCharacter& character, double size, double baseline)
    { return character.fontSize <= 0.85 * size || std::abs(character.baseline - baseline) >= 0.15 * size; };
    const double baselineA = lettersBaseline(a);
    if (!isScript(*last, sizeA, baselineA) || !isScript(*first, sizeB, lettersBaseline(b)))
    {
        return false;
    }
    double scriptsLeft = last->left;
    for (auto it = last; it != a.characters.rend() && isGlyph(*it) && isScript(*it, sizeA, baselineA); ++it)
    {
        scriptsLeft = std::min(scriptsLeft, it->left);
    }
    const double scriptSize = usableSize(std::min(last->fontSize, first->fontSize));
    return first->left >= scriptsLeft - 0.5 && first->left < last->right && std::abs(first->baseline - last->baseline) >= 0.3 * scriptSize;
}

// block on the very same baseline, to the right, is the rest of the row. A
// cell whose letters stand on that baseline, their accents set smaller
// below it, is on it too.
void joinRowsCutBySize(std::vector<OdtLayoutLine>& lines)
{
    for (size_t k = 1; k < lines.size();)
    {
        OdtLayoutLine& a = lines[k - 1];
        const OdtLayoutLine& b = lines[k];
        if (a.rotated || b.rotated || a.characters.empty() || b.characters.empty() || a.block != b.block ||
            (std::abs(a.baseline() - b.baseline()) >= 0.1 * std::min(usableSize(a.fontSize()), usableSize(b.fontSize())) &&
             std::abs(lettersBaseline(a) - lettersBaseline(b)) >= 0.1 * std::min(usableSize(a.fontSize()), usableSize(b.fontSize()))) ||
            (b.characters.front().left < a.right() - 0.5 && !goesOnUnderScript(a, b)))
        {
            ++k;
            continue;
        }
        a.characters.insert(a.characters.end(), b.characters.begin(), b.characters.end());
        lines.erase(lines.begin() + qsizetype(k));
    }
}

// Whether two lines hold the same glyphs at nearly the same place: text
// drawn again over itself with a small offset, for a shadow, an outline or
// a poor man's bold (a logo drawn in eleven layers), which shows once.
bool redrawnLine(const OdtLayoutLine& line, const OdtLayoutLine& other)
{
    if (line.rotated != other.rotated || line.characters.size() != other.characters.size() || line.characters.empty())
    {
        return false;
    }
    const double size = usableSize(std::max(line.fontSize(), other.fontSize()));
    const double near = 0.25 * size;
    if (std::abs(line.baseline() - other.baseline()) > near || std::abs(line.characters.front().left - other.characters.front().left) > near ||
        std::abs(line.right() - other.right()) > near || std::abs(line.fontSize() - other.fontSize()) > 0.1 * size)
    {
        return false;
    }
    for (size_t k = 0; k < line.characters.size(); ++k)
    {
        if (line.characters[k].character != other.characters[k].character)
        {
            return false;
        }
    }
    return true;
}

// Drops the lines that repeat an earlier line over itself.
void dropRedrawnLines(std::vector<OdtLayoutLine>& lines)
{
    for (size_t j = lines.size(); j-- > 1;)
    {
        for (size_t i = 0; i < j; ++i)
        {
            if (redrawnLine(lines[i], lines[j]))
            {
                lines.erase(lines.begin() + qsizetype(j));
                break;
            }
        }
    }
}

// Whether a paragraph's text is a web or mail address alone, such as the
// author's address under the author's name on a title page: a line of its
// own, never the next words of a title.
bool isAddressAlone(const QString& text)
{
    static const QRegularExpression address(QStringLiteral("^(\\S+://\\S+|www\\.\\S+|\\S+@\\S+\\.\\S+)$"));
    return address.match(text).hasMatch();
}

// Puts the lines of paragraph LINE at the end of paragraph ABOVE, after a space.
void appendLinesOf(ParagraphInfo& above, const ParagraphInfo& line)
{
    OdtSpan space;
    space.text = QStringLiteral(" ");
    space.style = above.paragraph.spans.back().style;
    above.paragraph.spans.push_back(space);
    above.paragraph.spans.insert(above.paragraph.spans.end(), line.paragraph.spans.begin(), line.paragraph.spans.end());
    above.bottom = line.bottom;
    above.lastBaseline = line.lastBaseline;
    above.lastFontSize = line.lastFontSize;
    above.lineCount += line.lineCount;
}

// A title set on several centred lines of one size ("Developer's Guide" /
// "to" / "the PARI library" on a title page) is one heading: a centred
// heading that begins with a small letter goes on from the centred heading
// of its level right above it. A title stays short: the join stops at
// three lines and 80 letters, past which the lines are more likely an
// author block or a sentence set large than one title.
void joinCentredTitleLines(std::vector<ParagraphInfo>& records)
{
    constexpr int maxTitleLines = 3;
    constexpr qsizetype maxTitleLength = 80;
    for (size_t i = records.size(); i-- > 1;)
    {
        ParagraphInfo& above = records[i - 1];
        const ParagraphInfo& line = records[i];
        const QString text = trimmedText(line);
        const QString before = trimmedText(above);
        if (line.isImage || above.isImage || line.rotated || above.rotated || line.paragraph.headingLevel <= 0 ||
            line.paragraph.headingLevel != above.paragraph.headingLevel || line.paragraph.alignment != OdtParagraph::Center ||
            above.paragraph.alignment != OdtParagraph::Center || line.paragraph.pageBreakBefore || text.isEmpty() || before.isEmpty() ||
            !isLowerLetter(text.front()) || isAddressAlone(text) || QStringLiteral(".:;!?").contains(before.back()) ||
            std::abs(line.fontSize - above.fontSize) > 0.05 * std::max(line.fontSize, above.fontSize) ||
            line.top - above.bottom > 3.0 * std::max(line.fontSize, above.fontSize) ||
            above.lineCount + line.lineCount > maxTitleLines || before.size() + 1 + text.size() > maxTitleLength)
        {
            continue;
        }
        appendLinesOf(above, line);
        records.erase(records.begin() + qsizetype(i));
    }
}

// The left edge of a document's text: where the text block of half of its
// pages or more starts (on each page, where the lines without wide gaps that
// cross the middle of such lines start, all but a few outliers). A note in
// the left margin starts left of it; the tags of a man page's list, its text
// further in on that page, stand at or right of it, inside the text.
double documentTextLeft(const std::vector<OdtLayoutPage>& pages)
{
    std::vector<double> pageLefts;
    for (const OdtLayoutPage& page : pages)
    {
        std::vector<double> lefts;
        std::vector<double> rights;
        for (const OdtLayoutLine& line : page.lines)
        {
            bool gap = line.rotated;
            const OdtLayoutCharacter* first = nullptr;
            const OdtLayoutCharacter* last = nullptr;
            for (const OdtLayoutCharacter& character : line.characters)
            {
                if (!isSpace(character.character))
                {
                    gap = gap || (last && character.left - last->right > 0.8 * std::max(usableSize(character.fontSize), usableSize(last->fontSize)));
                    first = first ? first : &character;
                    last = &character;
                }
            }
            if (last && !gap)
            {
                lefts.push_back(first->left);
                rights.push_back(line.right());
            }
        }
        const double middle = (percentile(lefts, 0.5) + percentile(rights, 0.5)) / 2.0;
        std::vector<double> across;
        for (size_t i = 0; i < lefts.size(); ++i)
        {
            if (lefts[i] < middle && rights[i] > middle)
            {
                across.push_back(lefts[i]);
            }
        }
        if (across.size() >= 5)
        {
            pageLefts.push_back(percentile(across, 0.05));
        }
    }
    if (pageLefts.empty())
    {
        return std::numeric_limits<double>::infinity();
    }
    // Of two pages, or of a tie, the edge further left.
    std::sort(pageLefts.begin(), pageLefts.end());
    return pageLefts[(pageLefts.size() - 1) / 2];
}

// A displayed formula whose symbols carry a superscript over a subscript
// ("x" with "b" over "a"): the text layout makes each such stack a block of
// two lines, the superscript above and the subscript with what follows it on
// the row below, and the row falls apart into lines of a glyph or a few.
// Blocks of one or two lines that each touch the row before them, their
// lines within a fraction of the first symbol's size of its baseline and the
// two of a stack starting together, the upper raised and smaller, are one
// line: each block's lines in turn, the upper one first, a space before the
// lower one of a stack.
void joinStackedScripts(std::vector<OdtLayoutLine>& lines)
{
    auto usable = [](const OdtLayoutLine& line) { return !line.rotated && !line.characters.empty(); };
    // Runs of consecutive lines of one block, as [begin, end).
    std::vector<std::pair<size_t, size_t>> spans;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (spans.empty() || lines[i].block != lines[spans.back().first].block)
        {
            spans.emplace_back(i, i + 1);
        }
        else
        {
            spans.back().second = i + 1;
        }
    }
    std::vector<std::pair<size_t, size_t>> rows;   // of spans, [begin, end)
    for (size_t s = 0; s < spans.size();)
    {
        const OdtLayoutLine& base = lines[spans[s].first];
        if (spans[s].second - spans[s].first != 1 || !usable(base))
        {
            ++s;
            continue;
        }
        const double size = usableSize(base.fontSize());
        const double baseline = base.baseline();
        double right = base.right();
        bool stack = false;
        size_t t = s + 1;
        for (; t < spans.size(); ++t)
        {
            const auto [begin, end] = spans[t];
            if (end - begin > 2 || std::any_of(lines.begin() + qsizetype(begin), lines.begin() + qsizetype(end), [&](const OdtLayoutLine& line)
                                               { return !usable(line) || line.fontSize() > 1.05 * size || std::abs(line.baseline() - baseline) > 0.7 * size; }))
            {
                break;
            }
            double left = lines[begin].characters.front().left;
            double spanRight = lines[begin].right();
            if (end - begin == 2)
            {
                const OdtLayoutLine& upper = lines[begin];
                const OdtLayoutLine& lower = lines[begin + 1];
                if (std::abs(upper.characters.front().left - lower.characters.front().left) > 0.2 * size || upper.fontSize() > 0.8 * size ||
                    upper.baseline() > baseline - 0.2 * size || lower.baseline() < baseline - 0.05 * size)
                {
                    break;
                }
                left = std::min(left, lower.characters.front().left);
                spanRight = std::max(spanRight, lower.right());
                stack = true;
            }
            if (left < right - 0.5 || left > right + 0.2 * size)
            {
                break;
            }
            right = spanRight;
        }
        if (stack)
        {
            rows.emplace_back(s, t);
        }
        s = std::max(t, s + 1);
    }
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
    {
        const size_t first = spans[row->first].first;
        const size_t last = spans[row->second - 1].second;
        OdtLayoutLine joined = lines[first];
        double right = joined.right();
        for (size_t i = first + 1; i < last; ++i)
        {
            const std::vector<OdtLayoutCharacter>& characters = lines[i].characters;
            if (characters.front().left < right - 0.5)
            {
                OdtLayoutCharacter space = characters.front();
                space.character = QChar(' ');
                space.right = space.left;
                joined.characters.push_back(space);
            }
            joined.characters.insert(joined.characters.end(), characters.begin(), characters.end());
            right = lines[i].right();
        }
        lines[first] = std::move(joined);
        lines.erase(lines.begin() + qsizetype(first + 1), lines.begin() + qsizetype(last));
    }
}

// A formula's superscripts and subscripts set beside their symbols
// ("R" then a raised "-a", then "(1 - e" and a raised "-R"): the text layout
// gives each a line of its own, in the block of the symbol or in a small
// block of its own, and the formula falls apart into lines of a symbol or
// two. A line that starts where the one before it ends, close up or after
// a space of a formula, on a baseline within a fraction of the size of the
// row's first line, the one or the other set smaller off that baseline (no
// more than half as small: no speck of text in a picture), or the one before
// ending in such a script, goes on in that line; so does a script set under
// or over the one that ends the line, after a space.
void joinScriptsBesideSymbols(std::vector<OdtLayoutLine>& lines)
{
    auto usable = [](const OdtLayoutLine& line) { return !line.rotated && !line.characters.empty(); };
    for (size_t k = 0; k < lines.size(); ++k)
    {
        if (!usable(lines[k]))
        {
            continue;
        }
        // A symbol with its script ("E" and a raised "2") may count as a line
        // of the script's size: the row is at least of its first glyph's size.
        const auto first = std::find_if(lines[k].characters.begin(), lines[k].characters.end(),
                                        [](const OdtLayoutCharacter& c) { return !isSpace(c.character); });
        const double size = std::max(usableSize(lines[k].fontSize()), first == lines[k].characters.end() ? 0.0 : usableSize(first->fontSize));
        const double baseline = lines[k].baseline();
        auto scriptAt = [&](double fontSize, double at) { return fontSize <= 0.8 * size && fontSize >= 0.45 * size && std::abs(at - baseline) >= 0.2 * size; };
        auto isScript = [&](const OdtLayoutLine& line) { return scriptAt(line.fontSize(), line.baseline()); };
        auto lastScript = [&](const OdtLayoutLine& line) -> const OdtLayoutCharacter*
        {
            const auto last = std::find_if(line.characters.rbegin(), line.characters.rend(), [](const OdtLayoutCharacter& c) { return !isSpace(c.character); });
            return last != line.characters.rend() && scriptAt(last->fontSize, last->baseline) ? &*last : nullptr;
        };
        size_t end = k + 1;
        const OdtLayoutLine* previous = &lines[k];
        double right = lines[k].right();
        std::set<size_t> stacked;   // lines set under or over the script that ends the line before
        for (; end < lines.size(); ++end)
        {
            const OdtLayoutLine& next = lines[end];
            const double gap = usable(next) ? next.characters.front().left - right : -1.0;
            const OdtLayoutCharacter* script = lastScript(*previous);
            const bool under = usable(next) && script && isScript(next) && next.characters.front().left >= script->left - 0.1 * size &&
                               next.characters.front().left < script->right && (next.baseline() - baseline) * (script->baseline - baseline) < 0.0;
            if (!usable(next) || (!under && (gap < -0.1 * size || gap > 0.4 * size)) || next.fontSize() > 1.05 * size ||
                std::abs(next.baseline() - baseline) > 0.7 * size || !(isScript(next) || isScript(*previous) || script))
            {
                break;
            }
            if (under)
            {
                stacked.insert(end);
            }
            right = std::max(right, next.right());
            previous = &next;
        }
        if (end == k + 1)
        {
            continue;
        }
        for (size_t i = k + 1; i < end; ++i)
        {
            if (stacked.count(i))
            {
                OdtLayoutCharacter space = lines[i].characters.front();
                space.character = QChar(' ');
                space.right = space.left;
                lines[k].characters.push_back(space);
            }
            lines[k].characters.insert(lines[k].characters.end(), lines[i].characters.begin(), lines[i].characters.end());
        }
        lines.erase(lines.begin() + qsizetype(k + 1), lines.begin() + qsizetype(end));
    }
}

// Whether a line holds nothing but dots: full stops or middle dots.
bool holdsDotsOnly(const OdtLayoutLine& line)
{
    static const QString dots = QStringLiteral(".\u00B7\u2219\u22C5");
    bool dot = false;
    for (const OdtLayoutCharacter& character : line.characters)
    {
        if (!isSpace(character.character) && !dots.contains(character.character))
        {
            return false;
        }
        dot = dot || !isSpace(character.character);
    }
    return dot;
}

// A line of dots taken out of a page while its columns are looked for, and
// the x and baseline of the last glyph of the line it followed.
struct DotLine
{
    OdtLayoutLine line;
    std::optional<std::pair<double, double>> after;
};

// Takes the lines that hold nothing but dots out of the page's lines: the
// dots of a rule drawn down a gutter, set one above another as glyphs, would
// keep the gutter from being seen.
std::vector<DotLine> takeOutDotLines(std::vector<OdtLayoutLine>& lines)
{
    std::vector<DotLine> taken;
    std::vector<OdtLayoutLine> kept;
    for (OdtLayoutLine& line : lines)
    {
        if (line.rotated || !holdsDotsOnly(line))
        {
            kept.push_back(std::move(line));
            continue;
        }
        DotLine dots{ std::move(line), std::nullopt };
        // The last glyph of ink before it: spaces at the ends of a line cut
        // at a gutter are left out.
        for (auto before = kept.rbegin(); before != kept.rend() && !dots.after; ++before)
        {
            const auto last = std::find_if(before->characters.rbegin(), before->characters.rend(),
                                           [](const OdtLayoutCharacter& c) { return !isSpace(c.character); });
            if (last != before->characters.rend())
            {
                dots.after = std::make_pair(last->left, last->baseline);
            }
        }
        taken.push_back(std::move(dots));
    }
    lines = std::move(kept);
    return taken;
}

// The gutters between the columns of a page: from the right edge of the
// text of the column left of each to the left edge of the text of the
// column right of it, lines of dots left out.
std::vector<std::pair<double, double>> gutterSpaces(const std::vector<OdtLayoutLine>& lines, const std::vector<int>& columns)
{
    std::map<int, std::vector<double>> lefts;
    std::map<int, std::vector<double>> rights;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (columns[i] >= 0 && !lines[i].rotated && !lines[i].characters.empty() && !holdsDotsOnly(lines[i]))
        {
            lefts[columns[i]].push_back(lines[i].characters.front().left);
            rights[columns[i]].push_back(lines[i].right());
        }
    }
    std::vector<std::pair<double, double>> spaces;
    for (const auto& [column, ends] : rights)
    {
        const auto next = lefts.find(column + 1);
        if (next != lefts.end())
        {
            spaces.emplace_back(percentile(ends, 0.9) - 0.5, percentile(next->second, 0.1) + 0.5);
        }
    }
    return spaces;
}

// Whether a line of dots stands wholly inside one of the gutters: the dots
// of a rule drawn down it, set one above another as glyphs. Leaders run
// along a line of text, never down a gutter; no word stands there alone.
bool dotsInGutter(const OdtLayoutLine& line, const std::vector<std::pair<double, double>>& spaces)
{
    return !line.rotated && holdsDotsOnly(line) && std::any_of(spaces.begin(), spaces.end(), [&line](const std::pair<double, double>& space)
                                                               { return line.characters.front().left >= space.first && line.right() <= space.second; });
}

// Puts the lines of dots back after the lines they followed, in their
// column, but for those in a gutter.
void putBackDotLines(std::vector<OdtLayoutLine>& lines, std::vector<int>& columns, std::vector<DotLine> dots)
{
    const std::vector<std::pair<double, double>> spaces = gutterSpaces(lines, columns);
    std::map<std::pair<double, double>, size_t> putAfter;   // lines of dots put back after each glyph
    size_t atStart = 0;
    for (DotLine& dot : dots)
    {
        if (dotsInGutter(dot.line, spaces))
        {
            continue;
        }
        size_t at = lines.size();
        int column = -1;
        if (dot.after)
        {
            const auto holds = std::find_if(lines.begin(), lines.end(), [&](const OdtLayoutLine& line)
                                            { return std::any_of(line.characters.begin(), line.characters.end(), [&](const OdtLayoutCharacter& c)
                                                                 { return c.left == dot.after->first && c.baseline == dot.after->second; }); });
            if (holds != lines.end())
            {
                const size_t index = size_t(holds - lines.begin());
                at = index + 1 + putAfter[*dot.after]++;
                column = columns[index];
            }
        }
        else
        {
            at = atStart++;
        }
        at = std::min(at, lines.size());
        lines.insert(lines.begin() + qsizetype(at), std::move(dot.line));
        columns.insert(columns.begin() + qsizetype(at), column);
    }
}

// Arranges the columns of a page as arrangeColumns does, with the dots of a
// rule drawn down a gutter left out: where they kept the columns from being
// found, they are looked for again without the page's lines of dots.
std::vector<int> arrangeColumnsPastDots(std::vector<OdtLayoutLine>& lines, double pageWidth)
{
    const bool dots = std::any_of(lines.begin(), lines.end(), [](const OdtLayoutLine& line) { return !line.rotated && holdsDotsOnly(line); });
    std::vector<OdtLayoutLine> original;
    if (dots)
    {
        original = lines;
    }
    std::vector<int> columns = arrangeColumns(lines, pageWidth);
    if (!dots)
    {
        return columns;
    }
    if (std::any_of(columns.begin(), columns.end(), [](int column) { return column >= 0; }))
    {
        const std::vector<std::pair<double, double>> spaces = gutterSpaces(lines, columns);
        std::vector<OdtLayoutLine> kept;
        std::vector<int> keptColumns;
        for (size_t i = 0; i < lines.size(); ++i)
        {
            if (!dotsInGutter(lines[i], spaces))
            {
                kept.push_back(std::move(lines[i]));
                keptColumns.push_back(columns[i]);
            }
        }
        lines = std::move(kept);
        return keptColumns;
    }
    std::vector<DotLine> taken = takeOutDotLines(original);
    std::vector<int> without = arrangeColumns(original, pageWidth);
    if (std::all_of(without.begin(), without.end(), [](int column) { return column < 0; }))
    {
        return columns;
    }
    putBackDotLines(original, without, std::move(taken));
    lines = std::move(original);
    return without;
}

// A title that the page's content paints after the text beside it, such as
// the name of a section set large in a frame of its own left of the text's
// top, is read first: a block of up to three lines, larger than the lines
// it stands beside, its top level with the top of the text painted before
// it, and wholly left of the lines that share its height. It goes before
// the first of those lines that does not stand above it. On a page in
// columns (the column of each line given) the title and those lines are of
// one column, such as a frame of names that widens the first column.
void readTitleBesideTextFirst(std::vector<OdtLayoutLine>& lines, std::vector<int>* columns = nullptr)
{
    for (size_t start = 1, end = 1; start < lines.size(); start = end)
    {
        end = start + 1;
        while (end < lines.size() && lines[end].block == lines[start].block)
        {
            ++end;
        }
        if (lines[start].block == lines[start - 1].block || end - start > 3)
        {
            continue;
        }
        // The title's box and its smallest size.
        QRectF title;
        double titleSize = std::numeric_limits<double>::infinity();
        bool usable = true;
        for (size_t i = start; i < end; ++i)
        {
            const double size = usableSize(lines[i].fontSize());
            usable = usable && !lines[i].rotated && !lines[i].characters.empty();
            if (usable)
            {
                const QRectF box(QPointF(lines[i].characters.front().left, lines[i].baseline() - size),
                                 QPointF(lines[i].right(), lines[i].baseline() + 0.25 * size));
                title = title.isNull() ? box : title.united(box);
                titleSize = std::min(titleSize, size);
            }
        }
        double textTop = std::numeric_limits<double>::infinity();
        size_t place = start;
        bool beside = false;
        for (size_t i = 0; i < start && usable; ++i)
        {
            if (lines[i].rotated || lines[i].characters.empty())
            {
                continue;
            }
            const double size = usableSize(lines[i].fontSize());
            const double lineTop = lines[i].baseline() - size;
            const double lineBottom = lines[i].baseline() + 0.25 * size;
            textTop = std::min(textTop, lineTop);
            place = place == start && lineBottom > title.top() ? i : place;
            if (lineTop < title.bottom() && lineBottom > title.top())
            {
                usable = lines[i].characters.front().left >= title.right() + size && titleSize > 1.2 * size;
                beside = true;
            }
        }
        const bool oneColumn = !columns || std::all_of(columns->begin() + qsizetype(std::min(place, start)), columns->begin() + qsizetype(end),
                                                       [&](int column) { return column == (*columns)[start]; });
        if (usable && beside && oneColumn && place < start && std::abs(title.top() - textTop) <= 0.5 * titleSize)
        {
            std::rotate(lines.begin() + qsizetype(place), lines.begin() + qsizetype(start), lines.begin() + qsizetype(end));
            if (columns)
            {
                std::rotate(columns->begin() + qsizetype(place), columns->begin() + qsizetype(start), columns->begin() + qsizetype(end));
            }
        }
    }
}

// The text layout may cut the lines that stood beside numbers counting the
// lines into blocks of a line each, with at most the pieces of a formula or
// a raised mark beside it, which no paragraph runs on across. A run of such
// blocks, each block's longest line on the baseline of a number, is read as
// one block, as a page without the numbers is: each longest line in the
// size of the one above, a line's space under it, and starting or ending
// where it does or standing within its width, under a line of running text
// (no display with its number or row of a table set apart). Pieces of a
// line in blocks of their own keep them, to be joined on their baseline.
void readBesideNumbersAsOneBlock(std::vector<OdtLayoutLine>& lines, const std::vector<double>& baselines)
{
    std::map<int, std::pair<const OdtLayoutLine*, int>> blocks;   // longest line, lines
    for (const OdtLayoutLine& line : lines)
    {
        if (!line.characters.empty())
        {
            auto& [longest, count] = blocks[line.block];
            longest = longest == nullptr || line.characters.size() > longest->characters.size() ? &line : longest;
            ++count;
        }
    }
    auto beside = [&baselines](const OdtLayoutLine& line)
    {
        const double baseline = line.baseline();
        return std::any_of(baselines.begin(), baselines.end(), [&](double at) { return std::abs(at - baseline) <= 0.25 * line.fontSize(); });
    };
    struct Row   // the line above, pieces on its baseline taken together
    {
        double left, right, baseline, size, apart;
    };
    auto rowOf = [](const OdtLayoutLine& line)
    {
        Row row{ line.characters.front().left, line.right(), line.baseline(), line.fontSize(), 0.0 };
        for (size_t c = 1; c < line.characters.size(); ++c)
        {
            row.apart = std::max(row.apart, line.characters[c].left - line.characters[c - 1].right);
        }
        return row;
    };
    auto goesOn = [](const Row& above, const Row& line)
    {
        const double size = line.size;
        const double gap = line.baseline - above.baseline;
        const bool aligned = std::abs(line.left - above.left) <= size ||
                             (std::abs(line.right - above.right) <= size && 2.0 * (above.right - above.left) >= line.right - line.left) ||
                             (line.left >= above.left && line.right <= above.right);
        return std::abs(size - above.size) <= 0.12 * std::max(size, above.size) && gap > 0.0 && gap <= 1.35 * size && aligned && above.apart <= 2.5 * size;
    };
    std::map<int, int> runOf;   // block, the block its run is read as
    std::optional<Row> above;
    int run = -1;
    for (const OdtLayoutLine& line : lines)
    {
        if (line.characters.empty() || runOf.count(line.block))
        {
            continue;
        }
        const auto [longest, count] = blocks[line.block];
        if (line.rotated || count > 3 || !beside(*longest))
        {
            above.reset();
            continue;
        }
        const Row row = rowOf(*longest);
        if (above && std::abs(row.baseline - above->baseline) <= 0.25 * row.size)
        {
            above->apart = std::max({ above->apart, row.apart, std::max(row.left, above->left) - std::min(row.right, above->right) });
            above->left = std::min(above->left, row.left);
            above->right = std::max(above->right, row.right);
            runOf[line.block] = line.block;
            continue;
        }
        run = above && goesOn(*above, row) ? run : line.block;
        runOf[line.block] = run;
        above = row;
    }
    for (OdtLayoutLine& line : lines)
    {
        const auto it = runOf.find(line.block);
        line.block = it == runOf.end() ? line.block : it->second;
    }
}

// Numbers that count the lines of a page in its margin, as a draft or a
// paper under review carries them, belong to the page's lines, not to the
// text that flows from them: they are dropped. They are lines of a number
// alone, five at least on one side of all the page's other text, one under
// the other at one edge, beside lines of the text and counting up down the
// page. Numbers beside the lines of a listing are its own and stay. Gives
// the baselines of the numbers dropped.
std::vector<double> dropMarginLineNumbers(std::vector<OdtLayoutLine>& lines, const std::vector<OdtCharacterStyle>& styles)
{
    std::vector<double> baselines;
    static const QRegularExpression number(QStringLiteral("^\\d{1,5}$"));
    std::vector<size_t> numbers;
    double textLeft = std::numeric_limits<double>::max();
    double textRight = std::numeric_limits<double>::lowest();
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const OdtLayoutLine& line = lines[i];
        if (line.rotated || line.characters.empty())
        {
            continue;
        }
        QString text;
        for (const OdtLayoutCharacter& c : line.characters)
        {
            text.append(c.character);
        }
        if (number.match(text.trimmed()).hasMatch())
        {
            numbers.push_back(i);
            continue;
        }
        textLeft = std::min(textLeft, line.characters.front().left);
        textRight = std::max(textRight, line.right());
    }
    const auto prose = [&styles](const OdtLayoutLine& line)
    {
        const auto first = std::find_if(line.characters.begin(), line.characters.end(), [](const OdtLayoutCharacter& c) { return !isSpace(c.character); });
        return first != line.characters.end() && first->styleIndex >= 0 && size_t(first->styleIndex) < styles.size() &&
               !isMonospacedFamily(styles[size_t(first->styleIndex)].fontFamily);
    };
    const auto besideText = [&lines, &prose](const OdtLayoutLine& numberLine)
    {
        const double baseline = numberLine.baseline();
        return std::any_of(lines.begin(), lines.end(), [&](const OdtLayoutLine& other)
                           { return &other != &numberLine && !other.characters.empty() && std::abs(other.baseline() - baseline) <= 0.25 * other.fontSize() &&
                                    prose(other); });
    };
    for (const bool leftSide : { true, false })
    {
        std::vector<size_t> side;
        for (size_t i : numbers)
        {
            const OdtLayoutLine& line = lines[i];
            const double gap = 0.5 * line.fontSize();
            if (leftSide ? line.right() < textLeft - gap : line.characters.front().left > textRight + gap)
            {
                side.push_back(i);
            }
        }
        if (side.size() < 5)
        {
            continue;
        }
        std::sort(side.begin(), side.end(), [&lines](size_t a, size_t b) { return lines[a].baseline() < lines[b].baseline(); });
        const double edge = leftSide ? lines[side.front()].right() : lines[side.front()].characters.front().left;
        size_t beside = 0;
        bool counting = true;
        for (size_t k = 0; k < side.size() && counting; ++k)
        {
            const OdtLayoutLine& line = lines[side[k]];
            const double at = leftSide ? line.right() : line.characters.front().left;
            counting = std::abs(at - edge) <= 0.6 * line.fontSize();
            beside += besideText(line) ? 1 : 0;
        }
        std::vector<int> values;
        for (size_t i : side)
        {
            QString text;
            for (const OdtLayoutCharacter& c : lines[i].characters)
            {
                text.append(c.character);
            }
            values.push_back(text.trimmed().toInt());
        }
        counting = counting && std::is_sorted(values.begin(), values.end()) && std::adjacent_find(values.begin(), values.end()) == values.end();
        if (!counting || 2 * beside < side.size())
        {
            continue;
        }
        for (size_t i : side)
        {
            baselines.push_back(lines[i].baseline());
            lines[i].characters.clear();
        }
    }
    return baselines;
}

// Whether line L plainly goes on with the sentence that P breaks off: P
// ends in a hyphen, L opens with a small letter, or P ends in a Chinese or
// Japanese sign that is no punctuation (their sentences break anywhere).
bool goesOnWithSentence(const LineInfo& p, const LineInfo& l)
{
    const QString previous = p.text.text.trimmed();
    const QString next = l.text.text.trimmed();
    return !previous.isEmpty() && !next.isEmpty() &&
           (endsWithHyphen(previous) || isLowerLetter(next.front()) || (isSetWithoutSpaces(previous.back()) && previous.back().isLetterOrNumber()));
}

// Each page's own line pitch of each size, from the steps inside its
// paragraphs that nothing else can be: between lines of one block and one
// size, the upper one running to the right edge of the text area and the
// lower going on with its sentence. Two such steps at least make a page's
// pitch; the middle one counts.
void buildPagePitchTables(BuildState& state)
{
    for (const auto& page : state.lines)
    {
        std::map<int, std::vector<double>> samples;
        for (size_t i = 1; i < page.size(); ++i)
        {
            const LineInfo& previous = page[i - 1];
            const LineInfo& current = page[i];
            const int key = halfPointKey(current.fontSize);
            const double dy = current.baseline - previous.baseline;
            if (previous.block == current.block && !previous.rotated && !current.rotated && !previous.margin && !current.margin &&
                previous.column < 0 && halfPointKey(previous.fontSize) == key && fillsMeasure(state, previous) &&
                goesOnWithSentence(previous, current) && dy > 0.5 * current.fontSize && dy < 3.0 * current.fontSize)
            {
                samples[key].push_back(dy);
            }
        }
        LinePitchTable pitches;
        for (const auto& [key, values] : samples)
        {
            if (values.size() >= 2)
            {
                pitches[key] = percentile(values, 0.5);
            }
        }
        state.pagePitches.push_back(std::move(pitches));
    }
}

// A short piece of a displayed formula that the page's content paints after
// the text under the display, such as a fraction's numerator or the
// display's number set last, comes in right after a line of its column
// that stands well below it. It is read where it stands: before the nearest
// piece right of it on its row, where that row holds a sign of mathematics
// (a number beside the row only before the row's first piece, never inside
// it); a number in brackets under the end of a display, with nothing right
// of it, after the last line of its column that does not stand below it. A
// piece holds up to eight signs and no word, in a block of its own.
void readLateDisplayPiecesInPlace(std::vector<OdtLayoutLine>& lines, std::vector<int>& columns)
{
    static const QRegularExpression word(QStringLiteral("\\p{L}{3,}"));
    static const QRegularExpression number(QStringLiteral("^") + displayNumberPattern() + QStringLiteral("$"));
    auto usable = [](const OdtLayoutLine& line) { return !line.rotated && !line.characters.empty(); };
    auto formula = [](const OdtLayoutLine& line)
    {
        const QString text = OdtLayoutBuilder::getLineText(line).text.trimmed();
        return holdsMathSign(text) ||
               (text.size() == 1 && (text.front().category() == QChar::Punctuation_Open || text.front().category() == QChar::Punctuation_Close));
    };
    auto inRow = [](const OdtLayoutLine& line, double baseline, double size)
    { return std::abs(line.baseline() - baseline) <= 1.5 * std::max(size, usableSize(line.fontSize())); };
    for (size_t i = 1; i < lines.size() && i < columns.size(); ++i)
    {
        const OdtLayoutLine& piece = lines[i];
        const QString text = usable(piece) ? OdtLayoutBuilder::getLineText(piece).text.trimmed() : QString();
        if (text.isEmpty() || text.size() > 8 || word.match(text).hasMatch() || piece.block == lines[i - 1].block)
        {
            continue;
        }
        const double size = usableSize(piece.fontSize());
        const double baseline = piece.baseline();
        // The lines of its column before it in the order.
        std::vector<size_t> before;
        for (size_t j = 0; j < i; ++j)
        {
            if (columns[j] == columns[i] && usable(lines[j]))
            {
                before.push_back(j);
            }
        }
        if (before.empty() || lines[before.back()].baseline() <= baseline + 3.0 * size)
        {
            continue;
        }
        const bool numbered = number.match(text).hasMatch();
        size_t place = i;
        // A piece inside a line's extent on its row is a sign that line overprints, no piece of its own.
        bool row = std::none_of(before.begin(), before.end(), [&](size_t j)
                                { return std::abs(lines[j].baseline() - baseline) <= 0.5 * size &&
                                         std::min(lines[j].right(), piece.right()) - std::max(lines[j].characters.front().left, piece.characters.front().left) >
                                             0.5 * (piece.right() - piece.characters.front().left); });
        bool formulaRow = false;
        for (size_t k = 0; k < before.size(); ++k)
        {
            const OdtLayoutLine& other = lines[before[k]];
            const double reach = std::max(size, usableSize(other.fontSize()));
            if (!inRow(other, baseline, size))
            {
                continue;
            }
            formulaRow = formulaRow || formula(other);
            const double left = other.characters.front().left;
            const bool opensRow = std::none_of(before.begin(), before.begin() + qsizetype(k), [&](size_t j) { return inRow(lines[j], baseline, size); });
            if (std::abs(other.baseline() - baseline) <= reach && left >= piece.right() - 0.5 * size && (!numbered || opensRow) &&
                (place == i || left < lines[place].characters.front().left))
            {
                place = before[k];
            }
        }
        if (!row || !formulaRow)
        {
            place = i;
        }
        // A number under a display's end: after the last line that does not stand below it.
        size_t last = before.size();
        while (last > 0 && lines[before[last - 1]].baseline() - usableSize(lines[before[last - 1]].fontSize()) > baseline)
        {
            --last;
        }
        if (place == i && numbered && last > 0 && last < before.size())
        {
            const OdtLayoutLine& above = lines[before[last - 1]];
            const bool underDisplay = std::any_of(before.begin(), before.begin() + qsizetype(last), [&](size_t j)
                                                  { return lines[j].baseline() < baseline && lines[j].baseline() >= baseline - 3.0 * size && formula(lines[j]); });
            if (underDisplay && baseline - above.baseline() <= 2.5 * size && piece.right() >= above.right() - size)
            {
                place = before[last - 1] + 1;
            }
        }
        if (place < i)
        {
            std::rotate(lines.begin() + qsizetype(place), lines.begin() + qsizetype(i), lines.begin() + qsizetype(i + 1));
            std::rotate(columns.begin() + qsizetype(place), columns.begin() + qsizetype(i), columns.begin() + qsizetype(i + 1));
        }
    }
}

// A centred head that runs on to a second line (a journal's section title
// broken by hand, "I. FIRST-LEVEL HEADING:" over "THE LINE BREAK WAS
// FORCED") is one heading: a centred line right under a centred heading of
// one line, at the pitch of the head's lines, in its size and as bold,
// goes on with it. A head stays within two lines and 80 letters.
void joinSecondLinesOfCentredHeads(std::vector<ParagraphInfo>& records)
{
    static const QRegularExpression word(QStringLiteral("\\p{L}{3,}"));
    for (size_t i = records.size(); i-- > 1;)
    {
        ParagraphInfo& head = records[i - 1];
        const ParagraphInfo& line = records[i];
        const QString text = trimmedText(line);
        if (head.isImage || line.isImage || head.rotated || line.rotated || head.paragraph.headingLevel <= 0 || line.paragraph.headingLevel > 0 ||
            head.paragraph.alignment != OdtParagraph::Center || line.paragraph.alignment != OdtParagraph::Center || line.paragraph.pageBreakBefore ||
            head.lineCount != 1 || line.lineCount != 1 || head.boldRatio < 0.8 || line.boldRatio < 0.8 ||
            std::abs(line.fontSize - head.fontSize) > 0.05 * std::max(line.fontSize, head.fontSize) ||
            line.firstBaseline - head.lastBaseline > 1.5 * std::max(line.fontSize, head.fontSize) || !word.match(text).hasMatch() ||
            text.contains(QChar('\t')) || trimmedText(head).size() + 1 + text.size() > 80)
        {
            continue;
        }
        appendLinesOf(head, line);
        records.erase(records.begin() + qsizetype(i));
    }
}

// A chapter's number set large on a line of its own ("1", "A") over or
// beside its title set smaller ("INTRODUCTION" in spaced capitals): the
// number alone became the heading, the title a paragraph. The title, one
// line right under the number, without figures or a closing stop, joins
// the number's heading and gives it its place on the line. An index's
// letter over its entries is no such number: an entry holds its pages.
void joinTitlesToChapterNumbers(std::vector<ParagraphInfo>& records)
{
    static const QRegularExpression number(QStringLiteral("^(\\d{1,2}|[A-Z])$"));
    static const QRegularExpression word(QStringLiteral("\\p{L}{3,}"));
    for (size_t i = records.size(); i-- > 1;)
    {
        ParagraphInfo& head = records[i - 1];
        const ParagraphInfo& title = records[i];
        const QString text = trimmedText(title);
        if (head.isImage || title.isImage || head.rotated || title.rotated || head.paragraph.headingLevel <= 0 || title.paragraph.headingLevel > 0 ||
            title.paragraph.pageBreakBefore || head.lineCount != 1 || title.lineCount != 1 || !number.match(trimmedText(head)).hasMatch() ||
            title.fontSize >= head.fontSize || text.isEmpty() || text.size() > 60 || !text.front().isUpper() || !word.match(text).hasMatch() ||
            QStringLiteral(".,;:").contains(text.back()) || text.contains(QChar('\t')) ||
            std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); }) || title.top - head.bottom > 2.0 * head.fontSize)
        {
            continue;
        }
        appendLinesOf(head, title);
        head.paragraph.alignment = title.paragraph.alignment;
        head.paragraph.marginLeft = title.paragraph.marginLeft;
        head.paragraph.textIndent = title.paragraph.textIndent;
        records.erase(records.begin() + qsizetype(i));
    }
}

}   // namespace

OdtDocument OdtLayoutBuilder::build(std::vector<OdtLayoutPage> pages, const std::vector<OdtCharacterStyle>& characterStyles,
                                    std::vector<OdtImage> images, const Settings& settings)
{
    OdtDocument document;
    document.pageWidth = 612.0;
    document.pageHeight = 792.0;
    document.marginLeft = document.marginRight = document.marginTop = document.marginBottom = 72.0;
    document.title = settings.title;
    document.images = std::move(images);

    BuildState state;
    state.pages = std::move(pages);
    state.styles = &characterStyles;
    state.settings = settings;

    state.lines.resize(state.pages.size());
    state.fills.resize(state.pages.size());
    const double textLeft = documentTextLeft(state.pages);
    for (size_t p = 0; p < state.pages.size(); ++p)
    {
        OdtLayoutPage& page = state.pages[p];
        // Rectangles of colour are no pictures: at most backgrounds of paragraphs.
        const auto fillsBegin = std::stable_partition(page.images.begin(), page.images.end(),
                                                      [](const OdtPlacedImage& image) { return !image.fillColor.isValid(); });
        state.fills[p].assign(fillsBegin, page.images.end());
        page.images.erase(fillsBegin, page.images.end());
        dropRedrawnLines(page.lines);
        const std::vector<double> lineNumbers = dropMarginLineNumbers(page.lines, characterStyles);
        joinLineNumbers(page.lines, characterStyles);
        joinRowsCutBySize(page.lines);
        joinStackedScripts(page.lines);
        joinScriptsBesideSymbols(page.lines);
        mergeLinesOnBaseline(page.lines);
        readBesideNumbersAsOneBlock(page.lines, lineNumbers);
        readFootBoxInPlace(page.lines);
        std::vector<int> columns = arrangeColumnsPastDots(page.lines, page.width);
        if (std::all_of(columns.begin(), columns.end(), [](int column) { return column < 0; }))
        {
            readLateBoxInPlace(page.lines);
            readTitleBesideTextFirst(page.lines);
        }
        else
        {
            readTitleBesideTextFirst(page.lines, &columns);
        }
        readLateDisplayPiecesInPlace(page.lines, columns);
        const std::vector<bool> notes = separateMarginNotes(page.lines, columns, textLeft);
        for (size_t i = 0; i < page.lines.size(); ++i)
        {
            if (!page.lines[i].characters.empty())
            {
                state.lines[p].push_back(makeLineInfo(page.lines[i], characterStyles));
                state.lines[p].back().column = columns[i];
                state.lines[p].back().margin = notes[i];
                // In a listing set in a typewriter face "* " and "- " are code,
                // kept as they stand: no list item.
                LineInfo& info = state.lines[p].back();
                const int style = info.text.styleIndices.empty() ? -1 : info.text.styleIndices.front();
                if ((info.bullet == QChar('*') || info.bullet == QChar('-')) && style >= 0 && size_t(style) < characterStyles.size() &&
                    isMonospacedFamily(characterStyles[size_t(style)].fontFamily))
                {
                    info.bullet = QChar(0);
                    info.textLeft = info.left;
                }
            }
        }
    }

    collectVocabulary(state);
    findBodyStyle(state, document);
    buildLinePitchTable(state);
    if (settings.moveHeadersAndFooters && state.pages.size() >= 2)
    {
        detectHeadersAndFooters(state, document);
    }
    measurePageGeometry(state, document);
    buildPagePitchTables(state);
    document.headerParagraphs = makeHeaderFooterParagraphs(state, state.headerLines, 1);
    document.footerParagraphs = makeHeaderFooterParagraphs(state, state.footerLines, 2);

    std::vector<ParagraphInfo> records;
    buildBody(state, document, records);
    assignHeadings(state, document, records);
    joinSecondLinesOfCentredHeads(records);
    joinCentredTitleLines(records);
    joinTitlesToChapterNumbers(records);
    document.bodyParagraphs.reserve(records.size());
    for (ParagraphInfo& record : records)
    {
        document.bodyParagraphs.push_back(std::move(record.paragraph));
    }
    return document;
}

}   // namespace pdfplugin
