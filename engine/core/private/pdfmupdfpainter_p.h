// SPDX-License-Identifier: AGPL-3.0-or-later
// MuPDF devices for drawing pages onto a QPainter as vector output: a probe
// that tells whether everything a page draws maps onto a QPainter, and the
// device that draws it (paths, clips, glyph outlines, images).
#pragma once

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtGui/QGlyphRun>
#include <QtGui/QRawFont>

#include <map>
#include <memory>

class QPainter;

namespace pdf::render
{

// What a page fills in one font: every glyph shown, with the character it
// stands for (0 when none is readable), and the characters with the first
// glyph that shows each. The document's description of the font, when it
// is known, tells the text of all its glyphs.
struct FontText
{
    QHash<int, char32_t> glyphs;
    QMap<char32_t, int> unicode;
    pdf_font_desc* description = nullptr;
};

// Per font of a page, its text.
using FontUnicode = QHash<const fz_font*, FontText>;

// One font of a print job as Qt prints it. A font small enough is built
// whole under MuPDF's glyph ids, with the text of its first page, of the
// document's description of it and of the font itself as its character map.
// A larger one (whole CJK fonts) is built in parts: the first holds the
// glyphs its description names when they are few (an embedded subset's),
// and each page adds a font of the glyphs it shows first in the job,
// numbered from 1, so that every glyph is built and embedded once. Glyphs
// of a whole font that a later page gives a text the whole font cannot
// tell go to parts too.
class PrintFont
{
public:
    // The glyphs (MuPDF's ids) at their positions, as one run for each font
    // that holds some of them; empty when a glyph is in none.
    QList<QGlyphRun> glyphRuns(const QList<int>& glyphs, const QList<QPointF>& positions) const;

private:
    friend class PrintFonts;
    struct Place
    {
        int font = 0;
        quint32 glyph = 0;
    };
    bool m_whole = true;  // the first font is the whole font
    bool m_failed = false;
    QList<QRawFont> m_fonts;
    QHash<int, Place> m_places;  // the glyphs in parts
    // The text a reader takes for each glyph of the whole font: the first
    // character its map gives the glyph.
    QHash<int, char32_t> m_wholeText;
    QHash<int, char32_t> m_faceText;  // the text the font itself gives its glyphs
    bool m_faceTextRead = false;
};

// The fonts of one print job, handed to Qt so that text is printed as text
// with embedded fonts instead of glyph outlines, which are many times larger
// and slower to write. Each font MuPDF loads becomes TrueType fonts of our
// own, each under a family name of its own (embedded subsets often share
// one), that live as long as the job.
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

    // The job's font for MuPDF's font, made ready for the glyphs of a page
    // (text, whose characters become the character map). Null when the font
    // cannot be built (Type 3, or Qt refuses it).
    const PrintFont* font(fz_context* ctx, fz_font* font, const FontText& text);

private:
    QRawFont addFont(const QByteArray& data, const QString& family);
    bool addPart(fz_context* ctx, fz_font* font, PrintFont* target, const FontText& text);

    bool m_usable = false;
    std::map<QByteArray, std::unique_ptr<PrintFont>> m_fonts;
    QList<int> m_applicationFonts;
};

// *expressible turns false when the page uses what the painter device cannot
// draw: Type 3 glyphs that draw blend modes, knockout or transparent groups,
// soft masks, shadings, tiling patterns, image-mask clips or stroked or
// clipping Type 3 text. Strict, any of these anywhere counts, and images.
// When unicode is given, it receives the text of the glyphs each font shows.
fz_device* newVectorProbeDevice(fz_context* ctx, bool* expressible, FontUnicode* unicode = nullptr, bool strict = false);

// Gives the fonts of the resources, and of the forms they draw, their
// descriptions in the document, whose character maps tell the text of all
// their glyphs. The descriptions are held until dropDocumentFonts.
void addDocumentFonts(fz_context* ctx, pdf_document* doc, pdf_obj* resources, FontUnicode* unicode, QList<pdf_font_desc*>* held);
void dropDocumentFonts(fz_context* ctx, QList<pdf_font_desc*>* held);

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
