// SPDX-License-Identifier: AGPL-3.0-or-later
// Layout analysis of the ODT export: positioned characters of pages in, an
// OdtDocument with paragraphs, headings, lists, page header and footer out.
#pragma once

#include "odtdocument.h"

#include <QtCore/QChar>
#include <QtCore/QString>
#include <QtGui/QColor>

#include <vector>

namespace pdfplugin
{

// One character of a text line. Page coordinates in points: x from the left
// edge of the crop box, y from its top edge downwards, after page rotation.
struct OdtLayoutCharacter
{
    QChar character;
    double left = 0.0;       ///< origin on the baseline
    double right = 0.0;      ///< left plus advance
    double baseline = 0.0;
    double fontSize = 0.0;
    int styleIndex = 0;      ///< into the export's character styles
    bool shapedApart = false;   ///< a joining letter whose glyph is shaped not to join the letter read after it
};

struct OdtLayoutLine
{
    std::vector<OdtLayoutCharacter> characters;   ///< sorted by left
    int block = 0;                                ///< text block of the page
    bool rotated = false;                         ///< turned back from a rotated block
    int direction = -1;                           ///< 1 right to left, 0 left to right, -1 by its own letters

    // Largest right edge (from 0).
    double right() const;
    // Median baseline of the characters.
    double baseline() const;
    // Most frequent size of the non-whitespace characters, by half points.
    double fontSize() const;
};

struct OdtLayoutPage
{
    double width = 0.0;
    double height = 0.0;
    int pageNumber = 0;    ///< 1-based, in the source document
    std::vector<OdtLayoutLine> lines;
    std::vector<OdtPlacedImage> images;
};

struct OdtCharacterStyle
{
    QString fontFamily;   ///< empty = none
    bool bold = false;
    bool italic = false;
    QColor color;         ///< invalid = automatic
    bool raised = false;  ///< a mark set above the line, such as a footnote number

    bool operator==(const OdtCharacterStyle& other) const
    {
        return fontFamily == other.fontFamily && bold == other.bold && italic == other.italic && color == other.color && raised == other.raised;
    }
};

class OdtLayoutBuilder
{
public:
    struct Settings
    {
        bool moveHeadersAndFooters = true;
        int pageCount = 0;     ///< pages of the source document
        QString title;
    };

    // A line's text with spaces and tabs put back into the gaps; the two
    // lists have one entry per character of text.
    struct LineText
    {
        QString text;
        std::vector<int> styleIndices;
        std::vector<double> fontSizes;
        std::vector<double> tabPositions;   ///< left of the glyph after each tab
    };

    // Measurements of one line that every later step reads.
    struct LineInfo
    {
        const OdtLayoutLine* line = nullptr;
        LineText text;
        double left = 0.0;
        double right = 0.0;
        double baseline = 0.0;
        double fontSize = 11.0;
        double textLeft = 0.0;
        double firstWordWidth = 0.0;
        double firstSignWidth = 0.0;   ///< up to the first place a Chinese or Japanese line may break
        int block = 0;
        bool rotated = false;
        int styleIndex = 0;
        double boldRatio = 0.0;
        QChar bullet = QChar(0);
        int column = -1;   ///< text column of the page, -1 on a page of one column or across columns
        bool margin = false;   ///< a note in the page's margin, beside the text block
    };

    // One paragraph or picture of the body while it is being built.
    struct ParagraphInfo
    {
        OdtParagraph paragraph;
        bool isImage = false;
        bool rotated = false;
        double top = 0.0;
        double bottom = 0.0;
        double firstBaseline = 0.0;
        double lastBaseline = 0.0;
        double firstFontSize = 11.0;
        double lastFontSize = 11.0;
        double fontSize = 11.0;
        double boldRatio = 0.0;
        size_t lineCount = 0;
    };

    static OdtDocument build(std::vector<OdtLayoutPage> pages, const std::vector<OdtCharacterStyle>& characterStyles,
                             std::vector<OdtImage> images, const Settings& settings);

    // Joins lone list markers to their items and one-line blocks that continue
    // each other on one baseline.
    static void mergeLinesOnBaseline(std::vector<OdtLayoutLine>& lines);
    // Joins a line that the text layout cut at a raised footnote mark into
    // a new block: the mark and the rest of the line go back to the line
    // before, and the rest of that block to its block.
    static void joinLinesCutAtMarks(std::vector<OdtLayoutLine>& lines);
    static LineText getLineText(const OdtLayoutLine& line, const std::vector<OdtCharacterStyle>* styles = nullptr);
    static bool startsWithBullet(const QString& text, QChar* bullet);
};

}   // namespace pdfplugin
