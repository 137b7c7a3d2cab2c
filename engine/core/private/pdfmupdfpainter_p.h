// SPDX-License-Identifier: AGPL-3.0-or-later
// MuPDF devices for drawing pages onto a QPainter as vector output: a probe
// that tells whether everything a page draws maps onto a QPainter, and the
// device that draws it (paths, clips, glyph outlines, images).
#pragma once

extern "C" {
#include <mupdf/fitz.h>
}

class QPainter;

namespace pdf::render
{

// *expressible turns false when the page uses what a QPainter cannot draw:
// blend modes, knockout or transparent groups, soft masks, shadings, tiling
// patterns, image-mask clips, glyphs without outlines (Type 3 fonts).
fz_device* newVectorProbeDevice(fz_context* ctx, bool* expressible);

// Draws onto the painter through its current world transform; MuPDF's
// coordinates are the painter's logical ones. The painter's state is the
// same again once the device is dropped.
fz_device* newPainterDevice(fz_context* ctx, QPainter* painter, bool smoothImages);

}   // namespace pdf::render
