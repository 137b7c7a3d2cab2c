// SPDX-License-Identifier: AGPL-3.0-or-later
// Rules of the layout builder, shared by its source file and its tests only.
#pragma once

#include "odtlayout.h"

#include <map>
#include <set>

namespace pdfplugin::odtlayout
{

using LineInfo = OdtLayoutBuilder::LineInfo;
using ParagraphInfo = OdtLayoutBuilder::ParagraphInfo;
using LinePitchTable = std::map<int, double>;

// A size counted in half points: 2 x size, rounded half away from zero.
int halfPointKey(double size);
// The value at index (n - 1) x p + 0.5 of the sorted values; 0 when empty.
double percentile(std::vector<double> values, double p);

LineInfo makeLineInfo(const OdtLayoutLine& line, const std::vector<OdtCharacterStyle>& styles);

// An OdtParagraph::Alignment for the lines of one paragraph in a text area.
int classifyAlignment(const std::vector<const LineInfo*>& lines, double contentLeft, double contentRight);
// Tab stops of a paragraph relative to origin.
std::vector<double> collectTabStops(double origin, const std::vector<const LineInfo*>& lines);
double lookupLinePitch(double fontSize, const LinePitchTable& table);

// Joins line texts into one, mending words split at line ends.
void joinLines(const std::vector<const LineInfo*>& lines, bool stripBullet, QString& text, std::vector<int>& styleIndices,
               std::vector<double>& fontSizes, const std::set<QString>* vocabulary);
OdtTextStyle makeTextStyle(int styleIndex, const std::vector<OdtCharacterStyle>& styles, double fontSize);
std::vector<OdtSpan> buildSpans(const QString& text, const std::vector<int>& styleIndices, const std::vector<double>& fontSizes,
                                const std::vector<OdtCharacterStyle>& styles);

bool isHeadingCandidate(double bodySize, const ParagraphInfo& paragraph);
// A one-line paragraph in bold, about the body size, that starts with a
// section number: a heading although it is not set larger.
bool isNumberedBoldHeading(double bodySize, const ParagraphInfo& paragraph);
// A one-line paragraph of capitals (small capitals read as such), about the
// body size, that starts with a section number and is centred or set apart:
// the section heads of IEEE and APS papers ("II. RELATED WORK").
bool isCapitalsNumberedHeading(double bodySize, const ParagraphInfo& paragraph);

}   // namespace pdfplugin::odtlayout
