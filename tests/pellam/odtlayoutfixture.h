// SPDX-License-Identifier: AGPL-3.0-or-later
// Hand-made text lines for the layout builder's tests.
#pragma once

#include "odtlayout.h"

#include <QtCore/QString>

namespace pellamtest
{

// A line of glyphs set side by side without gaps, each `advance` wide
// (half the size when 0); spaces in the text become space glyphs.
inline pdfplugin::OdtLayoutLine makeLine(const QString& text, double x, double baseline, double size = 11.0, int block = 0, int style = 0,
                                         double advance = 0.0)
{
    if (advance <= 0.0)
    {
        advance = 0.5 * size;
    }
    pdfplugin::OdtLayoutLine line;
    line.block = block;
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        pdfplugin::OdtLayoutCharacter character;
        character.character = text[i];
        character.left = x + double(i) * advance;
        character.right = character.left + advance;
        character.baseline = baseline;
        character.fontSize = size;
        character.styleIndex = style;
        line.characters.push_back(character);
    }
    return line;
}

// The text of the line as the builder reads it.
inline QString lineText(const pdfplugin::OdtLayoutLine& line)
{
    return pdfplugin::OdtLayoutBuilder::getLineText(line).text;
}

inline QString paragraphText(const pdfplugin::OdtParagraph& paragraph)
{
    QString text;
    for (const pdfplugin::OdtSpan& span : paragraph.spans)
    {
        text += span.text;
    }
    return text;
}

inline pdfplugin::OdtLayoutPage makePage(std::vector<pdfplugin::OdtLayoutLine> lines, int pageNumber = 1, double width = 612.0, double height = 792.0)
{
    pdfplugin::OdtLayoutPage page;
    page.width = width;
    page.height = height;
    page.pageNumber = pageNumber;
    page.lines = std::move(lines);
    return page;
}

}   // namespace pellamtest
