// SPDX-License-Identifier: AGPL-3.0-or-later
// MuPDF devices for vector output onto a QPainter. MuPDF reports errors by
// longjmp: the MuPDF calls that can throw run in fz_try blocks of their own
// that hold no C++ object.
#include "private/pdfmupdfpainter_p.h"

#include "private/pdftruetype_p.h"

#include <QtCore/QThread>
#include <QtGui/QFontDatabase>
#include <QtGui/QGlyphRun>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPainterPathStroker>

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

namespace pdf::render
{

namespace
{

// ---------------------------------------------------------------------------
// Probe

// Text a reader of the printed file can use: neither controls nor private use.
bool isReadableText(unsigned long ucs)
{
    return ucs > 0x20 && ucs < 0xFFFF && !(ucs >= 0xE000 && ucs <= 0xF8FF);
}

// Type 3 glyphs that draw Type 3 text are followed this deep at most.
constexpr int MAX_TYPE3_DEPTH = 4;

struct ProbeDevice
{
    fz_device super;
    bool* expressible;
    FontUnicode* unicode;
    QSet<std::pair<const fz_font*, int>>* type3Glyphs;  // probed already
    int depth;
};

void markInexpressible(fz_device* device)
{
    *reinterpret_cast<ProbeDevice*>(device)->expressible = false;
}

void probeText(fz_context* ctx, fz_device* device, const fz_text* text)
{
    for (const fz_text_span* span = text->head; span; span = span->next)
    {
        if (fz_font_t3_procs(ctx, span->font) || !fz_font_ft_face(ctx, span->font))
        {
            markInexpressible(device);
            return;
        }
    }
}

// Filled Type 3 text is drawn glyph by glyph from the glyphs' own drawing,
// which is probed in turn.
void probeFillText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix, fz_colorspace*, const float*, float, fz_color_params)
{
    ProbeDevice* device = reinterpret_cast<ProbeDevice*>(dev);
    for (const fz_text_span* span = text->head; span; span = span->next)
    {
        if (!fz_font_t3_procs(ctx, span->font))
        {
            if (!fz_font_ft_face(ctx, span->font))
            {
                markInexpressible(dev);
            }
            continue;
        }
        if (device->depth >= MAX_TYPE3_DEPTH)
        {
            markInexpressible(dev);
            continue;
        }
        ++device->depth;
        for (int i = 0; i < span->len; ++i)
        {
            const int gid = span->items[i].gid;
            if (gid >= 0 && !device->type3Glyphs->contains({ span->font, gid }))
            {
                device->type3Glyphs->insert({ span->font, gid });
                fz_run_t3_glyph(ctx, span->font, gid, fz_identity, dev);
            }
        }
        --device->depth;
    }
    FontUnicode* unicode = device->unicode;
    if (!unicode)
    {
        return;
    }
    for (const fz_text_span* span = text->head; span; span = span->next)
    {
        FontText& fontText = (*unicode)[span->font];
        for (int i = 0; i < span->len; ++i)
        {
            const fz_text_item& item = span->items[i];
            if (item.gid < 0)
            {
                continue;
            }
            // A ligature's glyph comes with its first character, the others
            // follow without glyphs: its own name tells its text better.
            const bool ligature = i + 1 < span->len && span->items[i + 1].gid < 0;
            const char32_t ucs = !ligature && isReadableText(unsigned(item.ucs)) ? char32_t(item.ucs) : 0;
            char32_t& shown = fontText.glyphs[item.gid];
            if (!shown)
            {
                shown = ucs;
            }
            if (ucs && !fontText.unicode.contains(ucs))
            {
                fontText.unicode.insert(ucs, item.gid);
            }
        }
    }
}

void probeStrokeText(fz_context* ctx, fz_device* device, const fz_text* text, const fz_stroke_state*, fz_matrix, fz_colorspace*, const float*, float,
                     fz_color_params)
{
    probeText(ctx, device, text);
}

void probeClipText(fz_context* ctx, fz_device* device, const fz_text* text, fz_matrix, fz_rect)
{
    probeText(ctx, device, text);
}

void probeClipStrokeText(fz_context* ctx, fz_device* device, const fz_text* text, const fz_stroke_state*, fz_matrix, fz_rect)
{
    probeText(ctx, device, text);
}

void probeDrop(fz_context*, fz_device* dev)
{
    ProbeDevice* device = reinterpret_cast<ProbeDevice*>(dev);
    delete device->type3Glyphs;
    device->type3Glyphs = nullptr;
}

void probeShade(fz_context*, fz_device* device, fz_shade*, fz_matrix, float, fz_color_params)
{
    markInexpressible(device);
}

void probeClipImageMask(fz_context*, fz_device* device, fz_image*, fz_matrix, fz_rect)
{
    markInexpressible(device);
}

void probeBeginMask(fz_context*, fz_device* device, fz_rect, int, fz_colorspace*, const float*, fz_color_params)
{
    markInexpressible(device);
}

void probeBeginGroup(fz_context*, fz_device* device, fz_rect, fz_colorspace*, int, int knockout, int blendmode, float alpha)
{
    // A group that only isolates normal painting draws the same without it.
    if (knockout || blendmode != FZ_BLEND_NORMAL || alpha < 1.0f)
    {
        markInexpressible(device);
    }
}

int probeBeginTile(fz_context*, fz_device* device, fz_rect, fz_rect, float, float, fz_matrix, int)
{
    markInexpressible(device);
    return 0;
}

// ---------------------------------------------------------------------------
// Painter

// A coloured image mask: the image, the colour and the size it was decoded at.
using MaskKey = std::pair<std::pair<const fz_image*, QRgb>, std::pair<int, int>>;

struct PainterDevice
{
    fz_device super;
    QPainter* painter;
    QTransform base;   // the painter's world transform when the device was made
    int saves;         // clips pushed with QPainter::save
    bool smoothImages;
    // Each glyph's outline at the unit text matrix, by font and glyph: pages
    // repeat few glyphs many times, and loading an outline is the slow part.
    QHash<std::pair<const fz_font*, int>, QPainterPath>* glyphs;
    PrintFonts* fonts;            // null: text as outlines
    const FontUnicode* unicode;   // the page's text per font, or null
    QHash<const fz_font*, const PrintFont*>* pageFonts;  // fonts' lookups on this page
    // The text's colour while an uncoloured Type 3 glyph is drawn: the
    // glyph's own colours are no part of it then.
    const QColor* glyphColor;
    int depth;  // Type 3 glyphs being drawn
    QHash<MaskKey, QImage>* masks;  // coloured image masks of this page
};

PainterDevice* painterDevice(fz_device* device)
{
    return reinterpret_cast<PainterDevice*>(device);
}

QTransform toTransform(fz_matrix matrix)
{
    return QTransform(matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f);
}

QPainterPath toPath(fz_context* ctx, const fz_path* path, bool evenOdd)
{
    fz_path_walker walker = {};
    walker.moveto = [](fz_context*, void* arg, float x, float y) { static_cast<QPainterPath*>(arg)->moveTo(x, y); };
    walker.lineto = [](fz_context*, void* arg, float x, float y) { static_cast<QPainterPath*>(arg)->lineTo(x, y); };
    walker.curveto = [](fz_context*, void* arg, float x1, float y1, float x2, float y2, float x3, float y3) {
        static_cast<QPainterPath*>(arg)->cubicTo(x1, y1, x2, y2, x3, y3);
    };
    walker.closepath = [](fz_context*, void* arg) { static_cast<QPainterPath*>(arg)->closeSubpath(); };
    QPainterPath result;
    result.setFillRule(evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    fz_walk_path(ctx, path, &walker, &result);
    return result;
}

QColor toColor(fz_context* ctx, fz_colorspace* colorSpace, const float* color, float alpha, fz_color_params params)
{
    float rgb[3] = { 0.0f, 0.0f, 0.0f };
    bool failed = false;
    fz_try(ctx)
    {
        fz_convert_color(ctx, colorSpace, color, fz_device_rgb(ctx), rgb, nullptr, params);
    }
    fz_catch(ctx)
    {
        failed = true;
    }
    if (failed)
    {
        return QColor(0, 0, 0, qBound(0, int(alpha * 255.0f + 0.5f), 255));
    }
    return QColor::fromRgbF(qBound(0.0f, rgb[0], 1.0f), qBound(0.0f, rgb[1], 1.0f), qBound(0.0f, rgb[2], 1.0f), qBound(0.0f, alpha, 1.0f));
}

QColor paintColor(fz_context* ctx, const PainterDevice* device, fz_colorspace* colorSpace, const float* color, float alpha, fz_color_params params)
{
    return device->glyphColor ? *device->glyphColor : toColor(ctx, colorSpace, color, alpha, params);
}

QPen toPen(const fz_stroke_state* stroke, const QColor& color)
{
    QPen pen(color);
    // Width 0 is the thinnest line the device can draw, as in Qt.
    const qreal width = stroke->linewidth;
    pen.setWidthF(width);
    switch (stroke->start_cap)
    {
        case FZ_LINECAP_ROUND:
            pen.setCapStyle(Qt::RoundCap);
            break;
        case FZ_LINECAP_SQUARE:
            pen.setCapStyle(Qt::SquareCap);
            break;
        default:
            pen.setCapStyle(Qt::FlatCap);
            break;
    }
    switch (stroke->linejoin)
    {
        case FZ_LINEJOIN_ROUND:
            pen.setJoinStyle(Qt::RoundJoin);
            break;
        case FZ_LINEJOIN_BEVEL:
            pen.setJoinStyle(Qt::BevelJoin);
            break;
        default:
            pen.setJoinStyle(Qt::SvgMiterJoin);
            pen.setMiterLimit(stroke->miterlimit);
            break;
    }
    if (stroke->dash_len > 0)
    {
        // Qt's dashes are in units of the pen's width and come in pairs.
        const qreal unit = width > 0 ? width : 1.0;
        QList<qreal> pattern;
        bool anyLength = false;
        for (int i = 0; i < stroke->dash_len; ++i)
        {
            pattern.append(qMax<qreal>(stroke->dash_list[i] / unit, 1e-3));
            anyLength = anyLength || stroke->dash_list[i] > 0;
        }
        if (pattern.size() % 2 == 1)
        {
            pattern.append(pattern);
        }
        if (anyLength)
        {
            pen.setDashPattern(pattern);
            pen.setDashOffset(stroke->dash_phase / unit);
        }
    }
    return pen;
}

// Null for a glyph without an outline, or when it cannot be loaded.
fz_path* outlineGlyph(fz_context* ctx, fz_font* font, int glyph, fz_matrix matrix)
{
    fz_path* outline = nullptr;
    fz_var(outline);
    fz_try(ctx)
    {
        outline = fz_outline_glyph(ctx, font, glyph, matrix);
    }
    fz_catch(ctx)
    {
        return nullptr;
    }
    return outline;
}

// The outline of a glyph at the unit text matrix; empty when it has none.
const QPainterPath& glyphOutline(fz_context* ctx, PainterDevice* device, fz_font* font, int glyph)
{
    const std::pair<const fz_font*, int> key(font, glyph);
    auto found = device->glyphs->constFind(key);
    if (found == device->glyphs->constEnd())
    {
        QPainterPath path;
        if (fz_path* outline = outlineGlyph(ctx, font, glyph, fz_identity))
        {
            path = toPath(ctx, outline, false);
            fz_drop_path(ctx, outline);
        }
        found = device->glyphs->insert(key, path);
    }
    return *found;
}

// Adds the glyph outlines of a span in MuPDF's coordinates (before ctm).
void addSpanPath(fz_context* ctx, PainterDevice* device, const fz_text_span* span, QPainterPath* result)
{
    for (int i = 0; i < span->len; ++i)
    {
        const fz_text_item& item = span->items[i];
        if (item.gid < 0)
        {
            continue;
        }
        const QPainterPath& outline = glyphOutline(ctx, device, span->font, item.gid);
        if (!outline.isEmpty())
        {
            const QTransform glyphMatrix(span->trm.a, span->trm.b, span->trm.c, span->trm.d, item.x, item.y);
            result->addPath(glyphMatrix.map(outline));
        }
    }
}

// The glyph outlines of the text in MuPDF's coordinates (before ctm).
QPainterPath textPath(fz_context* ctx, PainterDevice* device, const fz_text* text)
{
    QPainterPath result;
    result.setFillRule(Qt::WindingFill);
    for (const fz_text_span* span = text->head; span; span = span->next)
    {
        addSpanPath(ctx, device, span, &result);
    }
    return result;
}

const PrintFont* printFont(fz_context* ctx, PainterDevice* device, fz_font* font)
{
    auto found = device->pageFonts->constFind(font);
    if (found == device->pageFonts->constEnd())
    {
        const FontText text = device->unicode ? device->unicode->value(font) : FontText();
        found = device->pageFonts->insert(font, device->fonts->font(ctx, font, text));
    }
    return *found;
}

// Draws a span as text in its print font; false when it has none.
bool drawSpanAsText(fz_context* ctx, PainterDevice* device, const fz_text_span* span, fz_matrix ctm)
{
    const PrintFont* font = printFont(ctx, device, span->font);
    if (!font)
    {
        return false;
    }
    // Qt draws a glyph upright at the font's pixel size, y down: this maps
    // that onto the span's text matrix.
    const qreal size = PrintFonts::PIXEL_SIZE;
    const QTransform glyphSpace(span->trm.a / size, span->trm.b / size, -span->trm.c / size, -span->trm.d / size, 0.0, 0.0);
    bool invertible = false;
    const QTransform toGlyphSpace = glyphSpace.inverted(&invertible);
    if (!invertible)
    {
        return true;  // a flat text matrix shows nothing
    }
    QList<int> glyphs;
    QList<QPointF> positions;
    glyphs.reserve(span->len);
    positions.reserve(span->len);
    for (int i = 0; i < span->len; ++i)
    {
        const fz_text_item& item = span->items[i];
        if (item.gid >= 0)
        {
            glyphs.append(item.gid);
            positions.append(toGlyphSpace.map(QPointF(item.x, item.y)));
        }
    }
    if (glyphs.isEmpty())
    {
        return true;
    }
    const QList<QGlyphRun> runs = font->glyphRuns(glyphs, positions);
    if (runs.isEmpty())
    {
        return false;
    }
    device->painter->setTransform(glyphSpace * toTransform(ctm) * device->base);
    for (const QGlyphRun& run : runs)
    {
        device->painter->drawGlyphRun(QPointF(0.0, 0.0), run);
    }
    return true;
}

void setTransform(PainterDevice* device, fz_matrix ctm)
{
    device->painter->setTransform(toTransform(ctm) * device->base);
}

void pushClip(PainterDevice* device, const QPainterPath& path, fz_matrix ctm)
{
    device->painter->save();
    ++device->saves;
    setTransform(device, ctm);
    device->painter->setClipPath(path, Qt::IntersectClip);
}

QPainterPath strokeOutline(const QPainterPath& path, const fz_stroke_state* stroke)
{
    const QPen pen = toPen(stroke, Qt::black);
    QPainterPathStroker stroker(pen);
    if (pen.widthF() <= 0)
    {
        stroker.setWidth(0.01);
    }
    return stroker.createStroke(path);
}

void paintFillPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_colorspace* colorSpace, const float* color,
                   float alpha, fz_color_params params)
{
    PainterDevice* device = painterDevice(dev);
    setTransform(device, ctm);
    device->painter->fillPath(toPath(ctx, path, evenOdd), paintColor(ctx, device, colorSpace, color, alpha, params));
}

void paintStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm, fz_colorspace* colorSpace,
                     const float* color, float alpha, fz_color_params params)
{
    PainterDevice* device = painterDevice(dev);
    setTransform(device, ctm);
    device->painter->strokePath(toPath(ctx, path, false), toPen(stroke, paintColor(ctx, device, colorSpace, color, alpha, params)));
}

void paintClipPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_rect)
{
    pushClip(painterDevice(dev), toPath(ctx, path, evenOdd), ctm);
}

void paintClipStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm, fz_rect)
{
    pushClip(painterDevice(dev), strokeOutline(toPath(ctx, path, false), stroke), ctm);
}

bool runType3Glyph(fz_context* ctx, fz_font* font, int glyph, fz_matrix trm, fz_device* dev)
{
    bool failed = false;
    fz_try(ctx)
    {
        fz_run_t3_glyph(ctx, font, glyph, trm, dev);
    }
    fz_catch(ctx)
    {
        failed = true;
    }
    return !failed;
}

// A Type 3 span is drawn from its glyphs' own drawing, through this device;
// an uncoloured glyph takes the text's colour.
void drawType3Span(fz_context* ctx, fz_device* dev, const fz_text_span* span, fz_matrix ctm, const QColor& fill)
{
    PainterDevice* device = painterDevice(dev);
    fz_font* font = span->font;
    if (device->depth >= MAX_TYPE3_DEPTH)
    {
        return;
    }
    const QColor* outer = device->glyphColor;
    ++device->depth;
    for (int i = 0; i < span->len; ++i)
    {
        const fz_text_item& item = span->items[i];
        if (item.gid < 0 || item.gid > 255)
        {
            continue;
        }
        const bool uncoloured = font->t3flags && (font->t3flags[item.gid] & FZ_DEVFLAG_MASK);
        device->glyphColor = uncoloured ? &fill : outer;
        fz_matrix trm = span->trm;
        trm.e = item.x;
        trm.f = item.y;
        runType3Glyph(ctx, font, item.gid, fz_concat(trm, ctm), dev);
    }
    device->glyphColor = outer;
    --device->depth;
}

void paintFillText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* colorSpace, const float* color, float alpha,
                   fz_color_params params)
{
    PainterDevice* device = painterDevice(dev);
    const QColor fill = paintColor(ctx, device, colorSpace, color, alpha, params);
    QPainterPath outlines;
    outlines.setFillRule(Qt::WindingFill);
    for (const fz_text_span* span = text->head; span; span = span->next)
    {
        if (fz_font_t3_procs(ctx, span->font))
        {
            drawType3Span(ctx, dev, span, ctm, fill);
        }
        else
        {
            // Qt draws text with the pen; a Type 3 glyph may have set another.
            device->painter->setPen(QPen(fill));
            if (!device->fonts || !drawSpanAsText(ctx, device, span, ctm))
            {
                addSpanPath(ctx, device, span, &outlines);
            }
        }
    }
    if (!outlines.isEmpty())
    {
        setTransform(device, ctm);
        device->painter->fillPath(outlines, fill);
    }
}

void paintStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm, fz_colorspace* colorSpace,
                     const float* color, float alpha, fz_color_params params)
{
    PainterDevice* device = painterDevice(dev);
    setTransform(device, ctm);
    device->painter->strokePath(textPath(ctx, device, text), toPen(stroke, toColor(ctx, colorSpace, color, alpha, params)));
}

void paintClipText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect)
{
    PainterDevice* device = painterDevice(dev);
    pushClip(device, textPath(ctx, device, text), ctm);
}

void paintClipStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm, fz_rect)
{
    PainterDevice* device = painterDevice(dev);
    pushClip(device, strokeOutline(textPath(ctx, device, text), stroke), ctm);
}

void paintPopClip(fz_context*, fz_device* dev)
{
    PainterDevice* device = painterDevice(dev);
    if (device->saves > 0)
    {
        device->painter->restore();
        --device->saves;
    }
}

// The image decoded at the resolution it is shown at, as RGB with alpha when it has one.
QImage decodeImage(fz_context* ctx, fz_image* image, fz_matrix ctm, bool mask)
{
    fz_pixmap* pixmap = nullptr;
    fz_pixmap* converted = nullptr;
    fz_var(pixmap);
    fz_var(converted);
    fz_try(ctx)
    {
        fz_matrix local = ctm;
        int width = 0;
        int height = 0;
        pixmap = fz_get_pixmap_from_image(ctx, image, nullptr, &local, &width, &height);
        if (!mask && pixmap->colorspace && pixmap->colorspace != fz_device_rgb(ctx))
        {
            converted = fz_convert_pixmap(ctx, pixmap, fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params, 1);
            fz_drop_pixmap(ctx, pixmap);
            pixmap = converted;
            converted = nullptr;
        }
    }
    fz_catch(ctx)
    {
        fz_drop_pixmap(ctx, converted);
        fz_drop_pixmap(ctx, pixmap);
        return QImage();
    }

    QImage result;
    const int n = pixmap->n;
    if (mask && n == 1)
    {
        result = QImage(pixmap->samples, pixmap->w, pixmap->h, int(pixmap->stride), QImage::Format_Alpha8).copy();
    }
    else if (!mask && n == 4 && pixmap->alpha)
    {
        result = QImage(pixmap->samples, pixmap->w, pixmap->h, int(pixmap->stride), QImage::Format_RGBA8888_Premultiplied).copy();
    }
    else if (!mask && n == 3 && !pixmap->alpha)
    {
        result = QImage(pixmap->samples, pixmap->w, pixmap->h, int(pixmap->stride), QImage::Format_RGB888).copy();
    }
    fz_drop_pixmap(ctx, pixmap);
    return result;
}

// Lossless: kept exact by printers that would compress it lossily, as
// masks filled with one colour must be.
void drawImage(PainterDevice* device, const QImage& image, fz_matrix ctm, float alpha, bool lossless = false)
{
    if (image.isNull())
    {
        return;
    }
    QPainter* painter = device->painter;
    // An image fills the unit square, its first row at the top.
    painter->setTransform(QTransform::fromScale(1.0 / image.width(), 1.0 / image.height()) * toTransform(ctm) * device->base);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, device->smoothImages);
    painter->setRenderHint(QPainter::LosslessImageRendering, lossless);
    const qreal opacity = painter->opacity();
    painter->setOpacity(opacity * qBound(0.0f, alpha, 1.0f));
    painter->drawImage(QPointF(0, 0), image);
    painter->setOpacity(opacity);
}

void paintFillImage(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha, fz_color_params)
{
    drawImage(painterDevice(dev), decodeImage(ctx, image, ctm, false), ctm, alpha);
}

void paintFillImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* colorSpace, const float* color, float alpha,
                        fz_color_params params)
{
    const QImage mask = decodeImage(ctx, image, ctm, true);
    if (mask.isNull())
    {
        return;
    }
    // The mask's coverage becomes the alpha of the fill colour.
    PainterDevice* device = painterDevice(dev);
    QColor fill = paintColor(ctx, device, colorSpace, color, alpha, params);
    alpha = float(fill.alphaF());
    fill.setAlpha(255);
    // A bitmap glyph of a Type 3 font comes again and again: drawing the same
    // image lets the printer's output hold it once.
    const MaskKey key{ { image, fill.rgb() }, { mask.width(), mask.height() } };
    auto found = device->masks->constFind(key);
    if (found == device->masks->constEnd())
    {
        // The colour is the same under every pixel, not premultiplied: a
        // printer that compresses colour lossily would smear the black of
        // uncovered pixels into the edges otherwise.
        QImage coloured(mask.size(), QImage::Format_ARGB32);
        for (int y = 0; y < mask.height(); ++y)
        {
            const uchar* coverage = mask.constScanLine(y);
            QRgb* line = reinterpret_cast<QRgb*>(coloured.scanLine(y));
            for (int x = 0; x < mask.width(); ++x)
            {
                line[x] = qRgba(fill.red(), fill.green(), fill.blue(), coverage[x]);
            }
        }
        found = device->masks->insert(key, coloured);
    }
    drawImage(device, *found, ctm, alpha, true);
}

void paintDrop(fz_context*, fz_device* dev)
{
    PainterDevice* device = painterDevice(dev);
    while (device->saves > 0)
    {
        device->painter->restore();
        --device->saves;
    }
    device->painter->setTransform(device->base);
    delete device->glyphs;
    device->glyphs = nullptr;
    delete device->pageFonts;
    device->pageFonts = nullptr;
    delete device->masks;
    device->masks = nullptr;
}

}   // namespace

fz_device* newVectorProbeDevice(fz_context* ctx, bool* expressible, FontUnicode* unicode)
{
    ProbeDevice* device = fz_new_derived_device(ctx, ProbeDevice);
    device->expressible = expressible;
    device->unicode = unicode;
    device->type3Glyphs = new QSet<std::pair<const fz_font*, int>>();
    device->depth = 0;
    device->super.drop_device = probeDrop;
    device->super.fill_text = probeFillText;
    device->super.stroke_text = probeStrokeText;
    device->super.clip_text = probeClipText;
    device->super.clip_stroke_text = probeClipStrokeText;
    device->super.fill_shade = probeShade;
    device->super.clip_image_mask = probeClipImageMask;
    device->super.begin_mask = probeBeginMask;
    device->super.begin_group = probeBeginGroup;
    device->super.begin_tile = probeBeginTile;
    return &device->super;
}

fz_device* newPainterDevice(fz_context* ctx, QPainter* painter, bool smoothImages, PrintFonts* fonts, const FontUnicode* unicode)
{
    PainterDevice* device = fz_new_derived_device(ctx, PainterDevice);
    device->painter = painter;
    new (&device->base) QTransform(painter->worldTransform());
    device->saves = 0;
    device->smoothImages = smoothImages;
    device->glyphs = new QHash<std::pair<const fz_font*, int>, QPainterPath>();
    device->fonts = fonts;
    device->unicode = unicode;
    device->pageFonts = new QHash<const fz_font*, const PrintFont*>();
    device->glyphColor = nullptr;
    device->depth = 0;
    device->masks = new QHash<MaskKey, QImage>();
    device->super.drop_device = paintDrop;
    device->super.fill_path = paintFillPath;
    device->super.stroke_path = paintStrokePath;
    device->super.clip_path = paintClipPath;
    device->super.clip_stroke_path = paintClipStrokePath;
    device->super.fill_text = paintFillText;
    device->super.stroke_text = paintStrokeText;
    device->super.clip_text = paintClipText;
    device->super.clip_stroke_text = paintClipStrokeText;
    device->super.fill_image = paintFillImage;
    device->super.fill_image_mask = paintFillImageMask;
    device->super.pop_clip = paintPopClip;
    return &device->super;
}

// ---------------------------------------------------------------------------
// Print fonts

namespace
{

// Fonts up to this many glyphs are built whole, as one font in the output.
// Larger ones (whole CJK fonts, or fonts whose glyphs FreeType must run the
// hinting program to load) would cost far more to build whole than the job
// shows of them: they are built in parts of the glyphs shown, each part one
// more font in the output.
constexpr int MAX_WHOLE_PRINT_FONT_GLYPHS = 4096;

// Family names stay unique across print jobs: Qt's font cache may still
// hold an engine of an earlier job's font by its name.
std::atomic<int> printFontSerial{ 0 };

// What decides a font's outlines: its program, and the synthetic styling
// and widths MuPDF gives substitutes for fonts a document does not embed.
bool fontKey(fz_context* ctx, fz_font* font, QByteArray* key)
{
    unsigned char digest[16] = {};
    bool failed = false;
    fz_try(ctx)
    {
        fz_font_digest(ctx, font, digest);
    }
    fz_catch(ctx)
    {
        failed = true;
    }
    if (failed)
    {
        return false;
    }
    const fz_font_flags_t* flags = fz_font_flags(font);
    key->append(reinterpret_cast<const char*>(digest), sizeof(digest));
    const int styling[] = { font->glyph_count, int(flags->ft_substitute), int(flags->ft_stretch), int(flags->fake_bold), int(flags->fake_italic),
                            font->width_count, font->width_default };
    key->append(reinterpret_cast<const char*>(styling), sizeof(styling));
    if (font->width_table && font->width_count > 0)
    {
        key->append(reinterpret_cast<const char*>(font->width_table), qsizetype(font->width_count) * qsizetype(sizeof(short)));
    }
    return true;
}

// The text of the page first, then what the font itself tells of its
// glyphs, so that glyphs first shown on later pages can be read back too.
QMap<char32_t, int> fontCharacters(fz_context* ctx, fz_font* font, const QMap<char32_t, int>& unicode)
{
    QMap<char32_t, int> result = unicode;
    std::vector<bool> mapped(size_t(font->glyph_count), false);
    for (const int glyph : unicode)
    {
        if (glyph >= 0 && glyph < font->glyph_count)
        {
            mapped[size_t(glyph)] = true;
        }
    }
    const auto add = [&](unsigned long ucs, unsigned glyph) {
        if (glyph < unsigned(font->glyph_count) && !mapped[glyph] && isReadableText(ucs) && !result.contains(char32_t(ucs)))
        {
            result.insert(char32_t(ucs), int(glyph));
            mapped[glyph] = true;
        }
    };
    FT_Face face = static_cast<FT_Face>(fz_font_ft_face(ctx, font));
    // MuPDF chose the face's charmap for the document's encoding: it is
    // switched to a Unicode one only while that is read.
    const FT_CharMap chosen = face->charmap;
    for (int i = 0; i < face->num_charmaps; ++i)
    {
        if (face->charmaps[i]->encoding == FT_ENCODING_UNICODE && FT_Set_Charmap(face, face->charmaps[i]) == 0)
        {
            FT_UInt glyph = 0;
            for (FT_ULong code = FT_Get_First_Char(face, &glyph); glyph != 0; code = FT_Get_Next_Char(face, code, &glyph))
            {
                add(code, glyph);
            }
            break;
        }
    }
    if (chosen)
    {
        FT_Set_Charmap(face, chosen);
    }
    if (FT_HAS_GLYPH_NAMES(face))
    {
        char name[64];
        for (int glyph = 0; glyph < font->glyph_count; ++glyph)
        {
            if (!mapped[size_t(glyph)] && FT_Get_Glyph_Name(face, FT_UInt(glyph), name, sizeof(name)) == 0)
            {
                add(unsigned(qMax(0, fz_unicode_from_glyph_name(name))), unsigned(glyph));
            }
        }
    }
    return result;
}

bool glyphAdvance(fz_context* ctx, fz_font* font, int glyph, float* advance)
{
    bool failed = false;
    fz_try(ctx)
    {
        *advance = fz_advance_glyph(ctx, font, glyph, 0);
    }
    fz_catch(ctx)
    {
        failed = true;
    }
    return !failed;
}

TrueTypeGlyph trueTypeGlyph(fz_context* ctx, fz_font* font, int gid)
{
    TrueTypeGlyph glyph;
    if (fz_path* outline = outlineGlyph(ctx, font, gid, fz_identity))
    {
        glyph.outline = toPath(ctx, outline, false);
        fz_drop_path(ctx, outline);
    }
    float advance = 0.0f;
    if (glyphAdvance(ctx, font, gid, &advance))
    {
        glyph.advance = advance;
    }
    return glyph;
}

}   // namespace

QList<QGlyphRun> PrintFont::glyphRuns(const QList<int>& glyphs, const QList<QPointF>& positions) const
{
    if (m_fonts.isEmpty() || glyphs.size() != positions.size())
    {
        return {};
    }
    // One run per font, in the order the fonts first come: glyphs are placed
    // one by one, and a run for every change of font would cost the output
    // far more than the glyphs themselves.
    QList<int> order;
    QList<QList<quint32>> indexes(m_fonts.size());
    QList<QList<QPointF>> points(m_fonts.size());
    for (qsizetype i = 0; i < glyphs.size(); ++i)
    {
        Place place{ 0, quint32(glyphs[i]) };
        const auto found = m_places.constFind(glyphs[i]);
        if (found != m_places.constEnd())
        {
            place = *found;
        }
        else if (!m_whole)
        {
            return {};
        }
        if (indexes[place.font].isEmpty())
        {
            order.append(place.font);
        }
        indexes[place.font].append(place.glyph);
        points[place.font].append(positions[i]);
    }
    QList<QGlyphRun> runs;
    for (const int font : std::as_const(order))
    {
        QGlyphRun run;
        run.setRawFont(m_fonts[font]);
        run.setGlyphIndexes(indexes[font]);
        run.setPositions(points[font]);
        runs.append(run);
    }
    return runs;
}

PrintFonts::PrintFonts()
{
    const QCoreApplication* application = QCoreApplication::instance();
    m_usable = qobject_cast<const QGuiApplication*>(application) && QThread::currentThread() == application->thread();
}

PrintFonts::~PrintFonts()
{
    for (const int id : std::as_const(m_applicationFonts))
    {
        QFontDatabase::removeApplicationFont(id);
    }
}

QRawFont PrintFonts::addFont(const QByteArray& data, const QString& family)
{
    const int id = data.isEmpty() ? -1 : QFontDatabase::addApplicationFontFromData(data);
    if (id < 0)
    {
        return QRawFont();
    }
    m_applicationFonts.append(id);
    QFont request(family);
    request.setPixelSize(PIXEL_SIZE);
    request.setStyleStrategy(QFont::NoFontMerging);
    const QRawFont raw = QRawFont::fromFont(request);
    // Anything but our own font would draw the wrong glyphs.
    if (raw.isValid() && raw.familyName() == family && QFontDatabase::applicationFontFamilies(id).contains(family))
    {
        return raw;
    }
    return QRawFont();
}

// The glyphs of the page the font has in no part yet (of a whole font:
// those whose text it would tell wrong) go into a new part: glyph 0 stays
// empty, the others follow in MuPDF's order from 1.
bool PrintFonts::addPart(fz_context* ctx, fz_font* font, PrintFont* target, const FontText& text)
{
    QList<int> added;
    for (auto it = text.glyphs.cbegin(); it != text.glyphs.cend(); ++it)
    {
        if (it.key() >= font->glyph_count || target->m_places.contains(it.key()) ||
            (target->m_whole && (!it.value() || target->m_wholeText.value(it.key()) == it.value())))
        {
            continue;
        }
        added.append(it.key());
    }
    if (added.isEmpty())
    {
        return true;
    }
    std::sort(added.begin(), added.end());
    if (added.size() >= 0xFFFF)
    {
        return false;
    }
    if (!target->m_faceTextRead)
    {
        target->m_faceTextRead = true;
        const QMap<char32_t, int> characters = fontCharacters(ctx, font, {});
        for (auto it = characters.cbegin(); it != characters.cend(); ++it)
        {
            if (!target->m_faceText.contains(it.value()))
            {
                target->m_faceText.insert(it.value(), it.key());
            }
        }
    }
    std::vector<TrueTypeGlyph> glyphs;
    glyphs.reserve(size_t(added.size()) + 1);
    glyphs.emplace_back();
    QMap<char32_t, int> cmap;
    for (qsizetype i = 0; i < added.size(); ++i)
    {
        const int gid = added[i];
        glyphs.push_back(trueTypeGlyph(ctx, font, gid));
        // The document's text first, what the font tells second; a
        // character a part maps already stays with its first glyph.
        char32_t ucs = text.glyphs.value(gid);
        if (!ucs)
        {
            ucs = target->m_faceText.value(gid);
        }
        if (ucs && !cmap.contains(ucs))
        {
            cmap.insert(ucs, int(i + 1));
        }
    }
    const QString family = QStringLiteral("TarnPrint-%1").arg(++printFontSerial);
    const QRawFont part = addFont(buildTrueTypeFont(family, glyphs, cmap), family);
    if (!part.isValid())
    {
        return false;
    }
    const int index = int(target->m_fonts.size());
    target->m_fonts.append(part);
    for (qsizetype i = 0; i < added.size(); ++i)
    {
        target->m_places.insert(added[i], PrintFont::Place{ index, quint32(i + 1) });
    }
    return true;
}

const PrintFont* PrintFonts::font(fz_context* ctx, fz_font* font, const FontText& text)
{
    if (!m_usable || !font || QThread::currentThread() != QCoreApplication::instance()->thread() || fz_font_t3_procs(ctx, font) ||
        !fz_font_ft_face(ctx, font) || font->glyph_count <= 0)
    {
        return nullptr;
    }
    QByteArray key;
    if (!fontKey(ctx, font, &key))
    {
        return nullptr;
    }
    std::unique_ptr<PrintFont>& entry = m_fonts[key];
    if (entry)
    {
        if (entry->m_failed)
        {
            return nullptr;
        }
    }
    else
    {
        entry = std::make_unique<PrintFont>();
        entry->m_whole = font->glyph_count <= MAX_WHOLE_PRINT_FONT_GLYPHS;
        if (entry->m_whole)
        {
            // Glyph ids stay MuPDF's: glyph n of the new font is glyph n of this one.
            std::vector<TrueTypeGlyph> glyphs;
            glyphs.reserve(size_t(font->glyph_count));
            for (int gid = 0; gid < font->glyph_count; ++gid)
            {
                glyphs.push_back(trueTypeGlyph(ctx, font, gid));
            }
            const QString family = QStringLiteral("TarnPrint-%1").arg(++printFontSerial);
            const QMap<char32_t, int> cmap = fontCharacters(ctx, font, text.unicode);
            const QRawFont whole = addFont(buildTrueTypeFont(family, glyphs, cmap), family);
            if (!whole.isValid())
            {
                entry->m_failed = true;
                return nullptr;
            }
            entry->m_fonts.append(whole);
            for (auto it = cmap.cbegin(); it != cmap.cend(); ++it)
            {
                if (!entry->m_wholeText.contains(it.value()))
                {
                    entry->m_wholeText.insert(it.value(), it.key());
                }
            }
        }
    }
    if (!addPart(ctx, font, entry.get(), text))
    {
        // What the earlier parts hold still prints as text; glyphs of no
        // part go as outlines.
        return entry->m_fonts.isEmpty() ? nullptr : entry.get();
    }
    return entry.get();
}

}   // namespace pdf::render
