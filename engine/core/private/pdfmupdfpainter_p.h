// SPDX-License-Identifier: AGPL-3.0-or-later
// MuPDF devices for drawing pages onto a QPainter as vector output: a probe
// that tells whether everything a page draws maps onto a QPainter, and the
// device that draws it (paths, clips, glyph outlines, images).
#pragma once

extern "C" {
#include <mupdf/fitz.h>
}

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtGui/QRawFont>

class QPainter;

namespace pdf::render
{

// Per font of a page, the Unicode text of its glyphs (code point to glyph).
using FontUnicode = QHash<const fz_font*, QMap<char32_t, int>>;

// The fonts of one print job, handed to Qt so that text is printed as text
// with embedded fonts instead of glyph outlines, which are many times larger
// and slower to write. Each font MuPDF loads becomes a TrueType font of our
// own under a family name of its own (embedded subsets often share one).
// Fonts are only built on the application's thread, which owns Qt's font
// database; elsewhere text goes as outlines.
class PrintFonts
{
public:
    PrintFonts();
    ~PrintFonts();
    PrintFonts(const PrintFonts&) = delete;
    PrintFonts& operator=(const PrintFonts&) = delete;

    // The pixel size of the fonts returned.
    static constexpr int PIXEL_SIZE = 100;

    // Qt's font for MuPDF's font, whose glyph ids are MuPDF's; built the
    // first time, with unicode as its character map. Invalid when the font
    // cannot be built (Type 3, too many glyphs, or Qt refuses it).
    QRawFont font(fz_context* ctx, fz_font* font, const QMap<char32_t, int>& unicode);

private:
    bool m_usable = false;
    QHash<QByteArray, QRawFont> m_fonts;
    QList<int> m_applicationFonts;
};

// *expressible turns false when the page uses what the painter device cannot
// draw: Type 3 glyphs that draw blend modes, knockout or transparent groups,
// soft masks, shadings, tiling patterns, image-mask clips or stroked or
// clipping Type 3 text. Strict, any of these anywhere counts, and images.
// When unicode is given, it receives the text of the glyphs each font shows.
fz_device* newVectorProbeDevice(fz_context* ctx, bool* expressible, FontUnicode* unicode = nullptr, bool strict = false);

// Draws onto the painter through its current world transform; MuPDF's
// coordinates are the painter's logical ones. The painter's state is the
// same again once the device is dropped. With fonts, filled text is drawn as
// text in those fonts (unicode as gathered by the probe), else as outlines.
// Multiplying blends and transparent or knockout groups are drawn in vectors
// where that is exact; what a QPainter cannot express otherwise (soft masks,
// shadings, other blend modes...) is rasterised over its own extent only, at
// the device's resolution, in an image over the page drawn so far.
fz_device* newPainterDevice(fz_context* ctx, QPainter* painter, bool smoothImages, PrintFonts* fonts = nullptr,
                            const FontUnicode* unicode = nullptr);

}   // namespace pdf::render
