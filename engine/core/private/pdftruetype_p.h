// SPDX-License-Identifier: AGPL-3.0-or-later
// A minimal TrueType font built from glyph outlines, so that fonts Qt cannot
// load by themselves (or that share a family name) can be handed to it.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtGui/QPainterPath>

#include <vector>

namespace pdf::render
{

struct TrueTypeGlyph
{
    QPainterPath outline;  // in em units, y up; filled with the winding rule
    qreal advance = 0.0;   // in em units
};

// The font's glyph ids are the indices into glyphs. cmap maps Unicode code
// points (below 0x10000) to glyph ids. Empty when the font cannot be built.
QByteArray buildTrueTypeFont(const QString& family, const std::vector<TrueTypeGlyph>& glyphs, const QMap<char32_t, int>& cmap);

}   // namespace pdf::render
