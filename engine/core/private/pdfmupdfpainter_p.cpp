// SPDX-License-Identifier: AGPL-3.0-or-later
// MuPDF devices for vector output onto a QPainter. MuPDF reports errors by
// longjmp: the MuPDF calls that can throw run in fz_try blocks of their own
// that hold no C++ object.
#include "private/pdfmupdfpainter_p.h"

#include "private/pdftruetype_p.h"

#include <QtCore/QThread>
#include <QtCore/QtMath>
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
#include <cmath>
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
    // Whether what the painter device rasterises in bands of its own counts
    // too; inside Type 3 glyphs it always does.
    bool strict;
};

void markInexpressible(fz_device* device)
{
    *reinterpret_cast<ProbeDevice*>(device)->expressible = false;
}

// What the painter device draws in a band of its own where it stands.
void markBanded(fz_device* dev)
{
    const ProbeDevice* device = reinterpret_cast<ProbeDevice*>(dev);
    if (device->strict || device->depth > 0)
    {
        markInexpressible(dev);
    }
}

// Text whose glyphs cannot be drawn as outlines.
bool hasOutlinelessSpan(fz_context* ctx, const fz_text* text, bool type3Too)
{
    for (const fz_text_span* span = text->head; span; span = span->next)
    {
        const bool type3 = fz_font_t3_procs(ctx, span->font);
        if ((type3 && type3Too) || (!type3 && !fz_font_ft_face(ctx, span->font)))
        {
            return true;
        }
    }
    return false;
}

void probeText(fz_context* ctx, fz_device* device, const fz_text* text)
{
    if (hasOutlinelessSpan(ctx, text, true))
    {
        markBanded(device);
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
                markBanded(dev);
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
    markBanded(device);
}

void probeClipImageMask(fz_context*, fz_device* device, fz_image*, fz_matrix, fz_rect)
{
    markBanded(device);
}

void probeBeginMask(fz_context*, fz_device* device, fz_rect, int, fz_colorspace*, const float*, fz_color_params)
{
    markBanded(device);
}

// A group that only isolates normal painting draws the same without it.
bool isPlainGroup(int knockout, int blendmode, float alpha)
{
    return !knockout && blendmode == FZ_BLEND_NORMAL && alpha >= 1.0f;
}

void probeBeginGroup(fz_context*, fz_device* device, fz_rect, fz_colorspace*, int, int knockout, int blendmode, float alpha)
{
    if (!isPlainGroup(knockout, blendmode, alpha))
    {
        markBanded(device);
    }
}

int probeBeginTile(fz_context*, fz_device* device, fz_rect, fz_rect, float, float, fz_matrix, int)
{
    markBanded(device);
    return 0;
}

// Strict, images count too: drawn again under a small area they would be
// stored again whole.
void probeFillImage(fz_context*, fz_device* device, fz_image*, fz_matrix, float, fz_color_params)
{
    markInexpressible(device);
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
    // Everything drawn so far outside Type 3 glyphs, as MuPDF's calls: the
    // backdrop that blend modes and bands are computed from. Null on the
    // devices that draw recorded drawing again.
    fz_display_list* history;
    fz_device* historyWriter;
    struct Stretch* stretch;  // being recorded, or null
    QList<bool>* groups;      // the plain groups open: whether each is isolated over drawing
    QTransform toPixels;      // MuPDF's coordinates to the device's pixels
    // Colours are multiplied by tint and their alpha by alpha: the backdrop
    // beneath a multiplying blend, or the content of a transparent group.
    float tint[3];
    float alpha;
    bool replaying;    // drawing recorded drawing: nothing is recorded again
    bool multiplying;  // what is painted multiplies the backdrop beneath it
    // While a group is drawn element by element: per painting call, what the
    // later calls cover (MuPDF's coordinates), which it must leave alone.
    const QList<QPainterPath>* exclusions;
    int element;
    QRectF cull;  // when not empty: only what reaches into it is drawn (MuPDF's coordinates)
    int painted;  // painting calls so far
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

bool isTinted(const PainterDevice* device)
{
    return device->tint[0] != 1.0f || device->tint[1] != 1.0f || device->tint[2] != 1.0f;
}

QColor paintColor(fz_context* ctx, const PainterDevice* device, fz_colorspace* colorSpace, const float* color, float alpha, fz_color_params params)
{
    // The text's colour is tinted already.
    if (device->glyphColor)
    {
        return *device->glyphColor;
    }
    QColor result = toColor(ctx, colorSpace, color, alpha, params);
    if (isTinted(device) || device->alpha != 1.0f)
    {
        result = QColor::fromRgbF(result.redF() * device->tint[0], result.greenF() * device->tint[1], result.blueF() * device->tint[2],
                                  result.alphaF() * device->alpha);
    }
    return result;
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

// Adds the glyph outlines of a span in MuPDF's coordinates (before ctm);
// with within, only those of the glyphs that reach into it.
void addSpanPath(fz_context* ctx, PainterDevice* device, const fz_text_span* span, QPainterPath* result, const QRectF* within = nullptr)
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
            if (!within || glyphMatrix.mapRect(outline.boundingRect()).intersects(*within))
            {
                result->addPath(glyphMatrix.map(outline));
            }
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

// Draws a span as text in its print font; false when it has none. With
// within, only the glyphs that reach into it (MuPDF's coordinates, before ctm).
bool drawSpanAsText(fz_context* ctx, PainterDevice* device, const fz_text_span* span, fz_matrix ctm, const QRectF* within = nullptr)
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
        if (item.gid >= 0 && within)
        {
            const QTransform glyphMatrix(span->trm.a, span->trm.b, span->trm.c, span->trm.d, item.x, item.y);
            if (!glyphMatrix.mapRect(glyphOutline(ctx, device, span->font, item.gid).boundingRect()).intersects(*within))
            {
                continue;
            }
        }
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

// ---------------------------------------------------------------------------
// Drawing a QPainter cannot show as it stands (blend modes, transparent or
// knockout groups, soft masks, shadings, tiling patterns, image-mask clips,
// Type 3 glyphs as clips or strokes) is recorded whole from the call that
// opens it to the one that closes it. Then it is drawn in vectors another
// way where that is exact; else that stretch alone is rasterised, at the
// device's resolution, in a band over its own extent.

// Bands larger than this are rasterised at a lower resolution.
constexpr qint64 MAX_BAND_PIXELS = qint64(64) * 1024 * 1024;

struct Stretch
{
    fz_display_list* list = nullptr;
    fz_device* writer = nullptr;
    int open = 0;  // containers open in it
    // Opened by a group with these:
    bool group = false;
    bool knockout = false;
    int blendmode = FZ_BLEND_NORMAL;
    float alpha = 1.0f;
};

// Runs a MuPDF call that may throw; false when it did.
template <typename Call>
bool tryCall(fz_context* ctx, Call call)
{
    bool failed = false;
    fz_try(ctx)
    {
        call();
    }
    fz_catch(ctx)
    {
        failed = true;
    }
    return !failed;
}

// Hands a call to the stretch being recorded (true: it is not painted now),
// else to the history.
template <typename Call>
bool record(fz_context* ctx, PainterDevice* device, Call call)
{
    if (device->replaying || device->depth > 0)
    {
        return false;
    }
    fz_device* target = device->stretch ? device->stretch->writer : device->historyWriter;
    if (target)
    {
        tryCall(ctx, [&] { call(target); });
    }
    return device->stretch != nullptr;
}

// Whether a call that cannot be painted as it stands opens a stretch here.
bool canRecord(const PainterDevice* device)
{
    return !device->replaying && device->depth == 0 && !device->stretch && device->historyWriter;
}

void startStretch(fz_context* ctx, PainterDevice* device, const Stretch& opening)
{
    Stretch* stretch = new Stretch(opening);
    if (!tryCall(ctx, [&] {
            stretch->list = fz_new_display_list(ctx, fz_infinite_rect);
            stretch->writer = fz_new_list_device(ctx, stretch->list);
        }))
    {
        fz_drop_display_list(ctx, stretch->list);
        delete stretch;
        return;
    }
    device->stretch = stretch;
}

// What a recorded group draws: whether it can be drawn element by element.
struct GroupContent
{
    bool drawable = true;  // paths, outline text, images, clips, plain groups only
    bool images = false;
    bool clips = false;      // elements clipped differently
    bool opaque = true;      // every element without transparency
    bool pathsOnly = true;
    QList<QRectF> bounds;    // per element
    QList<QPainterPath> shapes;  // per element while pathsOnly

    bool disjoint() const
    {
        for (int i = 0; i < bounds.size(); ++i)
        {
            for (int j = i + 1; j < bounds.size(); ++j)
            {
                if (bounds[i].intersects(bounds[j]))
                {
                    return false;
                }
            }
        }
        return true;
    }
};

struct GroupCheckDevice
{
    fz_device super;
    GroupContent* content;
    int groups;  // open groups, the recorded group itself included
    // The clips open, by number, and those the first element was drawn in.
    QList<int>* clips;
    QList<int>* firstClips;
    int clipCount;
};

constexpr int MAX_EXCLUDED_ELEMENTS = 16;

GroupContent* groupContent(fz_device* dev)
{
    return reinterpret_cast<GroupCheckDevice*>(dev)->content;
}

QRectF toRectF(fz_rect rect)
{
    return fz_is_empty_rect(rect) ? QRectF() : QRectF(rect.x0, rect.y0, rect.x1 - rect.x0, rect.y1 - rect.y0);
}

void addElement(fz_device* dev, fz_rect bounds, float alpha, const QPainterPath* shape)
{
    GroupCheckDevice* device = reinterpret_cast<GroupCheckDevice*>(dev);
    GroupContent* content = device->content;
    if (content->bounds.isEmpty())
    {
        *device->firstClips = *device->clips;
    }
    else if (*device->firstClips != *device->clips)
    {
        content->clips = true;
    }
    content->bounds.append(toRectF(bounds));
    content->opaque = content->opaque && alpha >= 1.0f;
    if (shape && content->pathsOnly && content->shapes.size() < MAX_EXCLUDED_ELEMENTS)
    {
        content->shapes.append(*shape);
    }
    else
    {
        content->pathsOnly = false;
    }
}

void checkFillPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_colorspace*, const float*, float alpha,
                   fz_color_params)
{
    const QPainterPath shape = toTransform(ctm).map(toPath(ctx, path, evenOdd));
    addElement(dev, fz_bound_path(ctx, path, nullptr, ctm), alpha, &shape);
}

void checkStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm, fz_colorspace*,
                     const float*, float alpha, fz_color_params)
{
    const QPainterPath shape = toTransform(ctm).map(strokeOutline(toPath(ctx, path, false), stroke));
    addElement(dev, fz_bound_path(ctx, path, stroke, ctm), alpha, &shape);
}

void checkText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm, float alpha)
{
    if (hasOutlinelessSpan(ctx, text, true))
    {
        groupContent(dev)->drawable = false;
    }
    addElement(dev, fz_bound_text(ctx, text, stroke, ctm), alpha, nullptr);
}

void checkFillText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace*, const float*, float alpha, fz_color_params)
{
    checkText(ctx, dev, text, nullptr, ctm, alpha);
}

void checkStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm, fz_colorspace*,
                     const float*, float alpha, fz_color_params)
{
    checkText(ctx, dev, text, stroke, ctm, alpha);
}

void checkClip(fz_device* dev)
{
    GroupCheckDevice* device = reinterpret_cast<GroupCheckDevice*>(dev);
    device->clips->append(++device->clipCount);
}

void checkPopClip(fz_context*, fz_device* dev)
{
    GroupCheckDevice* device = reinterpret_cast<GroupCheckDevice*>(dev);
    if (!device->clips->isEmpty())
    {
        device->clips->removeLast();
    }
}

void checkClipPath(fz_context*, fz_device* dev, const fz_path*, int, fz_matrix, fz_rect)
{
    checkClip(dev);
}

void checkClipStrokePath(fz_context*, fz_device* dev, const fz_path*, const fz_stroke_state*, fz_matrix, fz_rect)
{
    checkClip(dev);
}

void checkClipText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix, fz_rect)
{
    checkClip(dev);
    if (hasOutlinelessSpan(ctx, text, true))
    {
        groupContent(dev)->drawable = false;
    }
}

void checkClipStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state*, fz_matrix ctm, fz_rect scissor)
{
    checkClipText(ctx, dev, text, ctm, scissor);
}

void checkImage(fz_device* dev, fz_matrix ctm)
{
    groupContent(dev)->images = true;
    // An image may hold transparency of its own.
    addElement(dev, fz_transform_rect(fz_unit_rect, ctm), 0.0f, nullptr);
}

void checkFillImage(fz_context*, fz_device* dev, fz_image*, fz_matrix ctm, float, fz_color_params)
{
    checkImage(dev, ctm);
}

void checkFillImageMask(fz_context*, fz_device* dev, fz_image*, fz_matrix ctm, fz_colorspace*, const float*, float, fz_color_params)
{
    checkImage(dev, ctm);
}

void checkUndrawable(fz_device* dev)
{
    groupContent(dev)->drawable = false;
}

void checkBeginGroup(fz_context*, fz_device* dev, fz_rect, fz_colorspace*, int, int knockout, int blendmode, float alpha)
{
    GroupCheckDevice* device = reinterpret_cast<GroupCheckDevice*>(dev);
    if (device->groups++ > 0 && !isPlainGroup(knockout, blendmode, alpha))
    {
        checkUndrawable(dev);
    }
}

void checkEndGroup(fz_context*, fz_device* dev)
{
    --reinterpret_cast<GroupCheckDevice*>(dev)->groups;
}

GroupContent checkGroup(fz_context* ctx, fz_display_list* list)
{
    GroupContent content;
    GroupCheckDevice* device = nullptr;
    if (!tryCall(ctx, [&] { device = fz_new_derived_device(ctx, GroupCheckDevice); }))
    {
        content.drawable = false;
        return content;
    }
    QList<int> clips;
    QList<int> firstClips;
    device->content = &content;
    device->groups = 0;
    device->clips = &clips;
    device->firstClips = &firstClips;
    device->clipCount = 0;
    device->super.pop_clip = checkPopClip;
    device->super.fill_path = checkFillPath;
    device->super.stroke_path = checkStrokePath;
    device->super.clip_path = checkClipPath;
    device->super.clip_stroke_path = checkClipStrokePath;
    device->super.fill_text = checkFillText;
    device->super.stroke_text = checkStrokeText;
    device->super.clip_text = checkClipText;
    device->super.clip_stroke_text = checkClipStrokeText;
    device->super.fill_image = checkFillImage;
    device->super.fill_image_mask = checkFillImageMask;
    device->super.begin_group = checkBeginGroup;
    device->super.end_group = checkEndGroup;
    // Shadings, image-mask clips, soft masks and tiles are rasterised.
    device->super.fill_shade = [](fz_context*, fz_device* d, fz_shade*, fz_matrix, float, fz_color_params) { checkUndrawable(d); };
    device->super.clip_image_mask = [](fz_context*, fz_device* d, fz_image*, fz_matrix, fz_rect) { checkUndrawable(d); };
    device->super.begin_mask = [](fz_context*, fz_device* d, fz_rect, int, fz_colorspace*, const float*, fz_color_params) { checkUndrawable(d); };
    device->super.begin_tile = [](fz_context*, fz_device* d, fz_rect, fz_rect, float, float, fz_matrix, int) {
        checkUndrawable(d);
        return 0;
    };
    fz_device* dev = &device->super;
    if (!tryCall(ctx, [&] {
            fz_run_display_list(ctx, list, dev, fz_identity, fz_infinite_rect, nullptr);
            fz_close_device(ctx, dev);
        }))
    {
        content.drawable = false;
    }
    fz_drop_device(ctx, dev);
    return content;
}

fz_device* createPainterDevice(fz_context* ctx, QPainter* painter, bool smoothImages, PrintFonts* fonts, const FontUnicode* unicode, bool recording);

// Whether the history under area (MuPDF's coordinates) is all drawn as it
// stands, without images: drawn again for a highlight over a scan, the scan
// would be stored again whole; that area is rasterised instead.
bool isPlainBackdrop(fz_context* ctx, PainterDevice* device, const QRectF& area)
{
    bool plain = true;
    fz_device* probe = nullptr;
    const fz_rect scissor = fz_make_rect(float(area.left()), float(area.top()), float(area.right()), float(area.bottom()));
    const bool ran = tryCall(ctx, [&] {
        probe = newVectorProbeDevice(ctx, &plain, nullptr, true);
        fz_run_display_list(ctx, device->history, probe, fz_identity, scissor, nullptr);
        fz_close_device(ctx, probe);
    });
    fz_drop_device(ctx, probe);
    return ran && plain;
}

// Draws the history under area again, its colours multiplied by factor.
// Its text is drawn as text again: readers of the printed file take text
// drawn twice in the same place for one.
void drawTintedBackdrop(fz_context* ctx, PainterDevice* device, const QRectF& area, const QColor& factor)
{
    fz_device* replay = nullptr;
    const fz_rect scissor = fz_make_rect(float(area.left()), float(area.top()), float(area.right()), float(area.bottom()));
    if (!tryCall(ctx, [&] { replay = createPainterDevice(ctx, device->painter, device->smoothImages, device->fonts, device->unicode, false); }))
    {
        return;
    }
    PainterDevice* tinted = painterDevice(replay);
    tinted->cull = area;
    tinted->tint[0] = device->tint[0] * float(factor.redF());
    tinted->tint[1] = device->tint[1] * float(factor.greenF());
    tinted->tint[2] = device->tint[2] * float(factor.blueF());
    tryCall(ctx, [&] {
        fz_run_display_list(ctx, device->history, replay, fz_identity, scissor, nullptr);
        fz_close_device(ctx, replay);
    });
    fz_drop_device(ctx, replay);
}

// Paints shape (ctm maps it to MuPDF's coordinates) in a multiplying blend:
// there the backdrop's colours come out multiplied by the colour. The
// backdrop is white paper under the history, so drawing the colour and the
// history multiplied by it gives the same.
void multiplyBackdrop(fz_context* ctx, PainterDevice* device, const QPainterPath& shape, fz_matrix ctm, const QColor& color)
{
    // A colour c at opacity a multiplies by 1 - a (1 - c).
    const qreal a = color.alphaF() * device->alpha;
    const QColor factor = QColor::fromRgbF(1.0 - a * (1.0 - color.redF()), 1.0 - a * (1.0 - color.greenF()), 1.0 - a * (1.0 - color.blueF()));
    QPainter* painter = device->painter;
    painter->save();
    setTransform(device, ctm);
    painter->setClipPath(shape, Qt::IntersectClip);
    painter->fillPath(shape, factor);
    painter->setTransform(device->base);
    drawTintedBackdrop(ctx, device, toTransform(ctm).map(shape).boundingRect(), factor);
    painter->restore();
}

// The extent of recorded drawing in MuPDF's coordinates, clips applied.
QRectF extentOf(fz_context* ctx, fz_display_list* list)
{
    fz_rect bounds = fz_empty_rect;
    fz_device* bbox = nullptr;
    const bool ran = tryCall(ctx, [&] {
        bbox = fz_new_bbox_device(ctx, &bounds);
        fz_run_display_list(ctx, list, bbox, fz_identity, fz_infinite_rect, nullptr);
        fz_close_device(ctx, bbox);
    });
    fz_drop_device(ctx, bbox);
    return ran ? toRectF(bounds) : QRectF();
}

struct BlendCheckDevice
{
    fz_device super;
    QList<bool>* groups;  // whether each open group is isolated
    int masks;            // soft masks being defined, each isolated
    bool* needsBackdrop;
};

void blendCheckBeginGroup(fz_context*, fz_device* dev, fz_rect, fz_colorspace*, int isolated, int, int blendmode, float)
{
    BlendCheckDevice* device = reinterpret_cast<BlendCheckDevice*>(dev);
    if (blendmode != FZ_BLEND_NORMAL && device->masks == 0 && !device->groups->contains(true))
    {
        *device->needsBackdrop = true;
    }
    device->groups->append(isolated);
}

// Whether recorded drawing blends with what lies beneath it other than by
// normal compositing: a blend mode outside every isolated group.
bool needsBackdrop(fz_context* ctx, fz_display_list* list)
{
    bool result = false;
    QList<bool> groups;
    BlendCheckDevice* device = nullptr;
    const bool ran = tryCall(ctx, [&] {
        device = fz_new_derived_device(ctx, BlendCheckDevice);
        device->groups = &groups;
        device->masks = 0;
        device->needsBackdrop = &result;
        device->super.begin_group = blendCheckBeginGroup;
        device->super.end_group = [](fz_context*, fz_device* d) {
            QList<bool>* open = reinterpret_cast<BlendCheckDevice*>(d)->groups;
            if (!open->isEmpty())
            {
                open->removeLast();
            }
        };
        device->super.begin_mask = [](fz_context*, fz_device* d, fz_rect, int, fz_colorspace*, const float*, fz_color_params) {
            ++reinterpret_cast<BlendCheckDevice*>(d)->masks;
        };
        device->super.end_mask = [](fz_context*, fz_device* d) { --reinterpret_cast<BlendCheckDevice*>(d)->masks; };
        fz_run_display_list(ctx, list, &device->super, fz_identity, fz_infinite_rect, nullptr);
        fz_close_device(ctx, &device->super);
    });
    if (device)
    {
        fz_drop_device(ctx, &device->super);
    }
    return !ran || result;
}

// The pixels MuPDF draws of the stretch through matrix: over the history on
// white paper, or alone on transparency; null when it fails.
QImage rasterise(fz_context* ctx, PainterDevice* device, fz_display_list* stretch, fz_matrix matrix, QSize size, bool alone)
{
    fz_pixmap* pixmap = nullptr;
    fz_device* draw = nullptr;
    const fz_rect scissor = fz_make_rect(0.0f, 0.0f, float(size.width()), float(size.height()));
    const bool ran = tryCall(ctx, [&] {
        pixmap = fz_new_pixmap(ctx, fz_device_rgb(ctx), size.width(), size.height(), nullptr, alone ? 1 : 0);
        if (alone)
        {
            fz_clear_pixmap(ctx, pixmap);
        }
        else
        {
            fz_clear_pixmap_with_value(ctx, pixmap, 255);
        }
        draw = fz_new_draw_device(ctx, fz_identity, pixmap);
        if (!device->smoothImages)
        {
            fz_enable_device_hints(ctx, draw, FZ_DONT_INTERPOLATE_IMAGES);
        }
        if (!alone)
        {
            fz_run_display_list(ctx, device->history, draw, matrix, scissor, nullptr);
        }
        fz_run_display_list(ctx, stretch, draw, matrix, scissor, nullptr);
        // The history ends inside the clips and groups around the stretch.
        while (draw->container_len > 0)
        {
            switch (draw->container[draw->container_len - 1].type)
            {
                case fz_device_container_stack_is_group:
                    fz_end_group(ctx, draw);
                    break;
                case fz_device_container_stack_is_tile:
                    fz_end_tile(ctx, draw);
                    break;
                default:
                    fz_pop_clip(ctx, draw);
                    break;
            }
        }
        fz_close_device(ctx, draw);
    });
    fz_drop_device(ctx, draw);
    QImage result;
    if (ran)
    {
        // MuPDF's alpha is premultiplied.
        result = QImage(pixmap->samples, pixmap->w, pixmap->h, int(pixmap->stride), alone ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGB888)
                     .copy();
    }
    fz_drop_pixmap(ctx, pixmap);
    return result;
}

// Rasterises the stretch in a band over its extent, at the device's
// resolution, and draws it where the painter clips. Drawing that composites
// normally goes alone, with its transparency, over the vectors beneath;
// other blending is rasterised with the page drawn so far beneath it.
void drawBand(fz_context* ctx, PainterDevice* device, fz_display_list* stretch)
{
    QPainter* painter = device->painter;
    QRectF area = device->toPixels.mapRect(extentOf(ctx, stretch));
    if (painter->hasClipping())
    {
        area &= painter->deviceTransform().mapRect(painter->clipBoundingRect());
    }
    const QRect pixels = area.toAlignedRect();
    if (pixels.isEmpty())
    {
        return;
    }
    const qint64 count = qint64(pixels.width()) * pixels.height();
    const qreal scale = count > MAX_BAND_PIXELS ? std::sqrt(double(MAX_BAND_PIXELS) / double(count)) : 1.0;
    const QSize size(qMax(1, qCeil(pixels.width() * scale)), qMax(1, qCeil(pixels.height() * scale)));
    const QTransform toBand = device->toPixels * QTransform::fromTranslate(-pixels.x(), -pixels.y()) * QTransform::fromScale(scale, scale);
    const QImage band = rasterise(ctx, device, stretch,
                                  fz_make_matrix(float(toBand.m11()), float(toBand.m12()), float(toBand.m21()), float(toBand.m22()),
                                                 float(toBand.dx()), float(toBand.dy())),
                                  size, !needsBackdrop(ctx, stretch));
    if (band.isNull())
    {
        return;
    }
    painter->save();
    // Logical coordinates become the device's pixels.
    const QTransform view = painter->worldTransform().inverted() * painter->deviceTransform();
    painter->setTransform(view.inverted());
    painter->setRenderHint(QPainter::SmoothPixmapTransform, scale != 1.0);
    painter->setRenderHint(QPainter::LosslessImageRendering, false);
    painter->drawImage(QRectF(QPointF(pixels.topLeft()), QSizeF(size) / scale), band);
    painter->restore();
}

// A group drawn element by element: each element's alpha times the group's,
// each leaving alone what later elements cover when they must replace it.
QList<QPainterPath> exclusionsOf(const GroupContent& content)
{
    QList<QPainterPath> result(content.shapes.size());
    QPainterPath later;
    later.setFillRule(Qt::WindingFill);
    for (qsizetype i = content.shapes.size() - 1; i >= 0; --i)
    {
        result[i] = later;
        later = later.united(content.shapes[i]);
    }
    return result;
}

void replayStretch(fz_context* ctx, PainterDevice* device, fz_display_list* list, float alpha, bool multiplying,
                   const QList<QPainterPath>* exclusions)
{
    const float outerAlpha = device->alpha;
    device->replaying = true;
    device->multiplying = multiplying;
    device->alpha = outerAlpha * alpha;
    device->exclusions = exclusions;
    device->element = 0;
    const int saves = device->saves;
    tryCall(ctx, [&] { fz_run_display_list(ctx, list, &device->super, fz_identity, fz_infinite_rect, nullptr); });
    while (device->saves > saves)
    {
        device->painter->restore();
        --device->saves;
    }
    device->replaying = false;
    device->multiplying = false;
    device->alpha = outerAlpha;
    device->exclusions = nullptr;
}

// Inside an isolated group over other drawing, whose blending does not
// reach what is beneath.
bool insideIsolatedGroup(const PainterDevice* device)
{
    return device->groups->contains(true);
}

// Draws a recorded group in vectors where that gives what the group shows;
// false when it must be rasterised.
bool drawGroupInVectors(fz_context* ctx, PainterDevice* device, const Stretch& stretch)
{
    if (!stretch.group)
    {
        return false;
    }
    const GroupContent content = checkGroup(ctx, stretch.list);
    if (!content.drawable || content.bounds.isEmpty())
    {
        return content.drawable;  // an empty group shows nothing
    }
    const bool disjoint = content.disjoint();
    if (stretch.blendmode == FZ_BLEND_MULTIPLY)
    {
        // Each element multiplies the backdrop before the group; an opaque
        // later element replaces an earlier one, as in the group. Inside an
        // isolated group the backdrop is not the page's.
        QRectF extent;
        for (const QRectF& bounds : content.bounds)
        {
            extent |= bounds;
        }
        if (content.images || !(content.opaque || disjoint) || insideIsolatedGroup(device) || !isPlainBackdrop(ctx, device, extent))
        {
            return false;
        }
        replayStretch(ctx, device, stretch.list, stretch.alpha, true, nullptr);
        return true;
    }
    if (stretch.blendmode != FZ_BLEND_NORMAL)
    {
        return false;
    }
    // Normal blending: without overlaps the elements draw what the group
    // does, its alpha theirs; overlapping opaque elements (or any in a
    // knockout group) show the topmost one, so each leaves out what the
    // later ones cover.
    if (disjoint)
    {
        replayStretch(ctx, device, stretch.list, stretch.alpha, false, nullptr);
        return true;
    }
    if ((stretch.knockout || content.opaque) && content.pathsOnly && !content.clips && content.shapes.size() == content.bounds.size())
    {
        const QList<QPainterPath> exclusions = exclusionsOf(content);
        replayStretch(ctx, device, stretch.list, stretch.alpha, false, &exclusions);
        return true;
    }
    return false;
}

// A soft mask drawn in vectors: the luminosity of one axial shading in grey,
// extended on both sides so that it covers the whole mask, over fills of
// plain colour. Each fill then shows its colour with its alpha times the
// shading's grey, in the 256 steps MuPDF samples the shading's function at.
// (Gradients with alpha in Qt's PDF output come out opaque.)
struct MaskFill
{
    QPainterPath path;  // in MuPDF's coordinates
    QColor color;
};

struct MaskCheckDevice
{
    fz_device super;
    enum Phase { Start, Mask, Content, Done } phase;
    bool failed;
    QRectF area;                 // of the mask
    QList<QPainterPath> clips;   // clips inside the mask's definition
    int groups;                  // plain groups open inside the mask
    int clipDepth;               // clips open inside the mask
    bool shaded;
    QPointF start, end;          // of the shading's axis, in its coordinates
    float grey[256];             // the shading's steps along its axis
    QTransform shadeToPage;
    QList<MaskFill> fills;
};

MaskCheckDevice* maskCheck(fz_device* device)
{
    return reinterpret_cast<MaskCheckDevice*>(device);
}

void maskCheckFail(fz_device* device)
{
    maskCheck(device)->failed = true;
}

void maskCheckShade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha, fz_color_params)
{
    MaskCheckDevice* device = maskCheck(dev);
    if (device->phase != MaskCheckDevice::Mask || device->shaded || alpha < 1.0f || shade->type != FZ_LINEAR || !shade->use_function ||
        fz_colorspace_n(ctx, shade->colorspace) != 1 || fz_colorspace_type(ctx, shade->colorspace) != FZ_COLORSPACE_GRAY ||
        !shade->u.l_or_r.extend[0] || !shade->u.l_or_r.extend[1])
    {
        device->failed = true;
        return;
    }
    const QPointF start(shade->u.l_or_r.coords[0][0], shade->u.l_or_r.coords[0][1]);
    const QPointF end(shade->u.l_or_r.coords[1][0], shade->u.l_or_r.coords[1][1]);
    if (start == end)
    {
        device->failed = true;
        return;
    }
    device->shaded = true;
    device->start = start;
    device->end = end;
    for (int i = 0; i < 256; ++i)
    {
        device->grey[i] = qBound(0.0f, shade->function[i][0], 1.0f);
    }
    device->shadeToPage = toTransform(fz_concat(shade->matrix, ctm));
}

void maskCheckBeginMask(fz_context* ctx, fz_device* dev, fz_rect area, int luminosity, fz_colorspace* colorSpace, const float*, fz_color_params)
{
    MaskCheckDevice* device = maskCheck(dev);
    if (device->phase != MaskCheckDevice::Start || !luminosity || (colorSpace && fz_colorspace_type(ctx, colorSpace) != FZ_COLORSPACE_GRAY))
    {
        device->failed = true;
        return;
    }
    device->phase = MaskCheckDevice::Mask;
    device->area = toRectF(area);
}

void maskCheckEndMask(fz_context*, fz_device* dev)
{
    MaskCheckDevice* device = maskCheck(dev);
    if (device->phase != MaskCheckDevice::Mask || device->groups != 0 || device->clipDepth != 0 || !device->shaded)
    {
        device->failed = true;
        return;
    }
    device->phase = MaskCheckDevice::Content;
}

void maskCheckClipPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_rect)
{
    MaskCheckDevice* device = maskCheck(dev);
    if (device->phase != MaskCheckDevice::Mask)
    {
        device->failed = true;
        return;
    }
    ++device->clipDepth;
    device->clips.append(toTransform(ctm).map(toPath(ctx, path, evenOdd)));
}

void maskCheckPopClip(fz_context*, fz_device* dev)
{
    MaskCheckDevice* device = maskCheck(dev);
    if (device->phase == MaskCheckDevice::Mask && device->clipDepth > 0)
    {
        --device->clipDepth;
    }
    else if (device->phase == MaskCheckDevice::Content)
    {
        device->phase = MaskCheckDevice::Done;  // the mask ends
    }
    else
    {
        device->failed = true;
    }
}

void maskCheckBeginGroup(fz_context*, fz_device* dev, fz_rect, fz_colorspace*, int, int knockout, int blendmode, float alpha)
{
    MaskCheckDevice* device = maskCheck(dev);
    if (device->phase != MaskCheckDevice::Mask || !isPlainGroup(knockout, blendmode, alpha))
    {
        device->failed = true;
        return;
    }
    ++device->groups;
}

void maskCheckEndGroup(fz_context*, fz_device* dev)
{
    MaskCheckDevice* device = maskCheck(dev);
    if (device->phase != MaskCheckDevice::Mask || device->groups == 0)
    {
        device->failed = true;
        return;
    }
    --device->groups;
}

void maskCheckFillPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_colorspace* colorSpace, const float* color,
                       float alpha, fz_color_params params)
{
    MaskCheckDevice* device = maskCheck(dev);
    if (device->phase != MaskCheckDevice::Content)
    {
        device->failed = true;
        return;
    }
    device->fills.append({ toTransform(ctm).map(toPath(ctx, path, evenOdd)), toColor(ctx, colorSpace, color, alpha, params) });
}

// Paints a fill under the mask's shading: its colour in a row of one pixel
// per step, stretched along the axis and clipped to the fill. Strips side by
// side would let the page show through their antialiased seams, and layers
// of them would add up the rounding of every layer's alpha. Beyond the
// axis, the first and last steps extend as plain fills.
void paintMaskedFill(PainterDevice* device, const MaskCheckDevice& mask, const MaskFill& fill)
{
    // Along the axis u runs from 0 at its start to 1 at its end, v across it.
    const QPointF along = mask.end - mask.start;
    const QTransform axis = QTransform(along.x(), along.y(), -along.y(), along.x(), mask.start.x(), mask.start.y()) * mask.shadeToPage;
    bool invertible = false;
    const QTransform fromPage = axis.inverted(&invertible);
    if (!invertible)
    {
        return;
    }
    const QRectF within = fromPage.mapRect(fill.path.boundingRect());
    // Step k covers u from (k - 1/2) / 255 to (k + 1/2) / 255.
    constexpr int steps = 256;
    const auto edge = [](int k) { return (k - 0.5) / (steps - 1); };
    const auto colorOf = [&](int k) {
        QColor color = fill.color;
        color.setAlpha(qRound(fill.color.alphaF() * mask.grey[k] * 255.0f));
        return color;
    };
    const int first = qBound(0, int(std::floor(within.left() * (steps - 1) + 0.5)), steps - 1);
    const int last = qBound(0, int(std::floor(within.right() * (steps - 1) + 0.5)), steps - 1);
    QPainter* painter = device->painter;
    painter->save();
    painter->setTransform(device->base);
    painter->setClipPath(fill.path, Qt::IntersectClip);
    painter->setTransform(axis * device->base);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->setRenderHint(QPainter::LosslessImageRendering, true);
    if (within.left() < edge(0))
    {
        painter->fillRect(QRectF(QPointF(within.left(), within.top()), QPointF(edge(0), within.bottom())), colorOf(0));
    }
    if (within.right() > edge(steps))
    {
        painter->fillRect(QRectF(QPointF(edge(steps), within.top()), QPointF(within.right(), within.bottom())), colorOf(steps - 1));
    }
    QImage row(last - first + 1, 1, QImage::Format_ARGB32);
    for (int k = first; k <= last; ++k)
    {
        row.setPixel(k - first, 0, colorOf(k).rgba());
    }
    painter->drawImage(QRectF(QPointF(edge(first), within.top()), QPointF(edge(last + 1), within.bottom())), row);
    painter->restore();
}

// Draws a recorded soft mask over plain fills as gradient fills where that
// shows what the mask does; false when it must be rasterised.
bool drawSoftMaskInVectors(fz_context* ctx, PainterDevice* device, const Stretch& stretch)
{
    if (stretch.group)
    {
        return false;
    }
    MaskCheckDevice* check = nullptr;
    const bool ran = tryCall(ctx, [&] {
        check = fz_new_derived_device(ctx, MaskCheckDevice);
        check->phase = MaskCheckDevice::Start;
        check->failed = false;
        check->groups = 0;
        check->clipDepth = 0;
        check->shaded = false;
        new (&check->area) QRectF();
        new (&check->clips) QList<QPainterPath>();
        new (&check->start) QPointF();
        new (&check->end) QPointF();
        new (&check->shadeToPage) QTransform();
        new (&check->fills) QList<MaskFill>();
        fz_device* d = &check->super;
        d->fill_path = maskCheckFillPath;
        d->stroke_path = [](fz_context*, fz_device* to, const fz_path*, const fz_stroke_state*, fz_matrix, fz_colorspace*, const float*, float,
                            fz_color_params) { maskCheckFail(to); };
        d->clip_path = maskCheckClipPath;
        d->clip_stroke_path = [](fz_context*, fz_device* to, const fz_path*, const fz_stroke_state*, fz_matrix, fz_rect) { maskCheckFail(to); };
        d->fill_text = [](fz_context*, fz_device* to, const fz_text*, fz_matrix, fz_colorspace*, const float*, float, fz_color_params) {
            maskCheckFail(to);
        };
        d->stroke_text = [](fz_context*, fz_device* to, const fz_text*, const fz_stroke_state*, fz_matrix, fz_colorspace*, const float*, float,
                            fz_color_params) { maskCheckFail(to); };
        d->clip_text = [](fz_context*, fz_device* to, const fz_text*, fz_matrix, fz_rect) { maskCheckFail(to); };
        d->clip_stroke_text = [](fz_context*, fz_device* to, const fz_text*, const fz_stroke_state*, fz_matrix, fz_rect) { maskCheckFail(to); };
        d->ignore_text = [](fz_context*, fz_device* to, const fz_text*, fz_matrix) { maskCheckFail(to); };
        d->fill_shade = maskCheckShade;
        d->fill_image = [](fz_context*, fz_device* to, fz_image*, fz_matrix, float, fz_color_params) { maskCheckFail(to); };
        d->fill_image_mask = [](fz_context*, fz_device* to, fz_image*, fz_matrix, fz_colorspace*, const float*, float, fz_color_params) {
            maskCheckFail(to);
        };
        d->clip_image_mask = [](fz_context*, fz_device* to, fz_image*, fz_matrix, fz_rect) { maskCheckFail(to); };
        d->pop_clip = maskCheckPopClip;
        d->begin_mask = maskCheckBeginMask;
        d->end_mask = maskCheckEndMask;
        d->begin_group = maskCheckBeginGroup;
        d->end_group = maskCheckEndGroup;
        d->begin_tile = [](fz_context*, fz_device* to, fz_rect, fz_rect, float, float, fz_matrix, int) {
            maskCheckFail(to);
            return 0;
        };
        d->end_tile = [](fz_context*, fz_device* to) { maskCheckFail(to); };
        fz_run_display_list(ctx, stretch.list, d, fz_identity, fz_infinite_rect, nullptr);
        fz_close_device(ctx, d);
    });
    if (!check)
    {
        return false;
    }
    bool drawable = ran && !check->failed && check->phase == MaskCheckDevice::Done;
    // Outside the mask's area and clips the mask is its backdrop, not the
    // shading: the fills must lie within them.
    QRectF extent;
    for (const MaskFill& fill : check->fills)
    {
        extent |= fill.path.boundingRect();
    }
    if (drawable && !extent.isEmpty())
    {
        drawable = check->area.contains(extent);
        for (const QPainterPath& clip : check->clips)
        {
            drawable = drawable && clip.contains(extent);
        }
    }
    if (drawable && !extent.isEmpty())
    {
        for (const MaskFill& fill : check->fills)
        {
            paintMaskedFill(device, *check, fill);
        }
    }
    check->fills.~QList<MaskFill>();
    check->shadeToPage.~QTransform();
    check->clips.~QList<QPainterPath>();
    check->area.~QRectF();
    fz_drop_device(ctx, &check->super);
    return drawable;
}

void finishStretch(fz_context* ctx, PainterDevice* device)
{
    Stretch* stretch = device->stretch;
    device->stretch = nullptr;
    const bool closed = tryCall(ctx, [&] { fz_close_device(ctx, stretch->writer); });
    fz_drop_device(ctx, stretch->writer);
    stretch->writer = nullptr;
    if (closed)
    {
        if (!drawGroupInVectors(ctx, device, *stretch) && !drawSoftMaskInVectors(ctx, device, *stretch))
        {
            drawBand(ctx, device, stretch->list);
        }
        ++device->painted;
        // What follows is drawn over it.
        if (device->historyWriter)
        {
            tryCall(ctx, [&] { fz_run_display_list(ctx, stretch->list, device->historyWriter, fz_identity, fz_infinite_rect, nullptr); });
        }
    }
    fz_drop_display_list(ctx, stretch->list);
    delete stretch;
}

// After a call that opened a container was recorded into the stretch.
void openedInStretch(PainterDevice* device)
{
    ++device->stretch->open;
}

// After a call that closed a container was recorded into the stretch.
void closedInStretch(fz_context* ctx, PainterDevice* device)
{
    if (--device->stretch->open <= 0)
    {
        finishStretch(ctx, device);
    }
}

// A single call that cannot be painted as it stands: a stretch of its own.
template <typename Call>
void recordAlone(fz_context* ctx, PainterDevice* device, Call call)
{
    startStretch(ctx, device, Stretch());
    if (record(ctx, device, call))
    {
        finishStretch(ctx, device);
    }
}

// While a group is drawn element by element: clips the next painting call
// to what the later ones leave. True when it pushed a clip to take back.
bool beginElement(PainterDevice* device)
{
    if (!device->exclusions)
    {
        return false;
    }
    const int index = device->element++;
    if (index >= device->exclusions->size() || device->exclusions->at(index).isEmpty())
    {
        return false;
    }
    QPainterPath everything;
    everything.addRect(QRectF(-1e7, -1e7, 2e7, 2e7));
    device->painter->save();
    device->painter->setTransform(device->base);
    device->painter->setClipPath(everything.subtracted(device->exclusions->at(index)), Qt::IntersectClip);
    return true;
}

void endElement(PainterDevice* device, bool excluded)
{
    if (excluded)
    {
        device->painter->restore();
    }
}

// The start of a painting call: true when it is taken care of, recorded
// or painted as a multiplying blend of its shape.
template <typename Call, typename Shape>
bool paintedElsewhere(fz_context* ctx, PainterDevice* device, Call call, Shape shape, fz_matrix ctm, fz_colorspace* colorSpace, const float* color,
                      float alpha, fz_color_params params)
{
    if (record(ctx, device, call))
    {
        return true;
    }
    ++device->painted;
    if (device->multiplying)
    {
        multiplyBackdrop(ctx, device, shape(), ctm, toColor(ctx, colorSpace, color, alpha, params));
        return true;
    }
    return false;
}

void paintFillPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_colorspace* colorSpace, const float* color,
                   float alpha, fz_color_params params)
{
    PainterDevice* device = painterDevice(dev);
    if (paintedElsewhere(
            ctx, device, [&](fz_device* to) { fz_fill_path(ctx, to, path, evenOdd, ctm, colorSpace, color, alpha, params); },
            [&] { return toPath(ctx, path, evenOdd); }, ctm, colorSpace, color, alpha, params))
    {
        return;
    }
    const bool excluded = beginElement(device);
    setTransform(device, ctm);
    device->painter->fillPath(toPath(ctx, path, evenOdd), paintColor(ctx, device, colorSpace, color, alpha, params));
    endElement(device, excluded);
}

void paintStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm, fz_colorspace* colorSpace,
                     const float* color, float alpha, fz_color_params params)
{
    PainterDevice* device = painterDevice(dev);
    if (paintedElsewhere(
            ctx, device, [&](fz_device* to) { fz_stroke_path(ctx, to, path, stroke, ctm, colorSpace, color, alpha, params); },
            [&] { return strokeOutline(toPath(ctx, path, false), stroke); }, ctm, colorSpace, color, alpha, params))
    {
        return;
    }
    const bool excluded = beginElement(device);
    setTransform(device, ctm);
    device->painter->strokePath(toPath(ctx, path, false), toPen(stroke, paintColor(ctx, device, colorSpace, color, alpha, params)));
    endElement(device, excluded);
}

void paintClipPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_rect scissor)
{
    PainterDevice* device = painterDevice(dev);
    if (record(ctx, device, [&](fz_device* to) { fz_clip_path(ctx, to, path, evenOdd, ctm, scissor); }))
    {
        openedInStretch(device);
        return;
    }
    pushClip(device, toPath(ctx, path, evenOdd), ctm);
}

void paintClipStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm, fz_rect scissor)
{
    PainterDevice* device = painterDevice(dev);
    if (record(ctx, device, [&](fz_device* to) { fz_clip_stroke_path(ctx, to, path, stroke, ctm, scissor); }))
    {
        openedInStretch(device);
        return;
    }
    pushClip(device, strokeOutline(toPath(ctx, path, false), stroke), ctm);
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
    if (paintedElsewhere(
            ctx, device, [&](fz_device* to) { fz_fill_text(ctx, to, text, ctm, colorSpace, color, alpha, params); },
            [&] { return textPath(ctx, device, text); }, ctm, colorSpace, color, alpha, params))
    {
        return;
    }
    const bool excluded = beginElement(device);
    const QColor fill = paintColor(ctx, device, colorSpace, color, alpha, params);
    QPainterPath outlines;
    outlines.setFillRule(Qt::WindingFill);
    // Text drawn again under a small area: a whole page of it often comes
    // in one call.
    QRectF within;
    if (!device->cull.isEmpty())
    {
        within = toTransform(ctm).inverted().mapRect(device->cull);
    }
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
            if (!device->fonts || !drawSpanAsText(ctx, device, span, ctm, within.isEmpty() ? nullptr : &within))
            {
                addSpanPath(ctx, device, span, &outlines, within.isEmpty() ? nullptr : &within);
            }
        }
    }
    if (!outlines.isEmpty())
    {
        setTransform(device, ctm);
        device->painter->fillPath(outlines, fill);
    }
    endElement(device, excluded);
}

void paintStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm, fz_colorspace* colorSpace,
                     const float* color, float alpha, fz_color_params params)
{
    PainterDevice* device = painterDevice(dev);
    const auto call = [&](fz_device* to) { fz_stroke_text(ctx, to, text, stroke, ctm, colorSpace, color, alpha, params); };
    // Type 3 glyphs have no outline to stroke.
    if (canRecord(device) && hasOutlinelessSpan(ctx, text, true))
    {
        recordAlone(ctx, device, call);
        return;
    }
    if (paintedElsewhere(ctx, device, call, [&] { return strokeOutline(textPath(ctx, device, text), stroke); }, ctm, colorSpace, color, alpha, params))
    {
        return;
    }
    const bool excluded = beginElement(device);
    setTransform(device, ctm);
    device->painter->strokePath(textPath(ctx, device, text), toPen(stroke, paintColor(ctx, device, colorSpace, color, alpha, params)));
    endElement(device, excluded);
}

// Type 3 glyphs have no outline to clip with: a stretch to rasterise.
void startOutlinelessClip(fz_context* ctx, PainterDevice* device, const fz_text* text)
{
    if (canRecord(device) && hasOutlinelessSpan(ctx, text, true))
    {
        startStretch(ctx, device, Stretch());
    }
}

void paintClipText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor)
{
    PainterDevice* device = painterDevice(dev);
    startOutlinelessClip(ctx, device, text);
    if (record(ctx, device, [&](fz_device* to) { fz_clip_text(ctx, to, text, ctm, scissor); }))
    {
        openedInStretch(device);
        return;
    }
    pushClip(device, textPath(ctx, device, text), ctm);
}

void paintClipStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm, fz_rect scissor)
{
    PainterDevice* device = painterDevice(dev);
    startOutlinelessClip(ctx, device, text);
    if (record(ctx, device, [&](fz_device* to) { fz_clip_stroke_text(ctx, to, text, stroke, ctm, scissor); }))
    {
        openedInStretch(device);
        return;
    }
    pushClip(device, strokeOutline(textPath(ctx, device, text), stroke), ctm);
}

void paintPopClip(fz_context* ctx, fz_device* dev)
{
    PainterDevice* device = painterDevice(dev);
    if (record(ctx, device, [&](fz_device* to) { fz_pop_clip(ctx, to); }))
    {
        closedInStretch(ctx, device);
        return;
    }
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

// The image's colours multiplied by the device's tint.
QImage tinted(const PainterDevice* device, QImage image)
{
    if (image.isNull() || !isTinted(device))
    {
        return image;
    }
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
    {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
        {
            const QRgb pixel = line[x];
            line[x] = qRgba(int(qRed(pixel) * device->tint[0] + 0.5f), int(qGreen(pixel) * device->tint[1] + 0.5f),
                            int(qBlue(pixel) * device->tint[2] + 0.5f), qAlpha(pixel));
        }
    }
    return image;
}

void paintFillImage(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha, fz_color_params params)
{
    PainterDevice* device = painterDevice(dev);
    if (record(ctx, device, [&](fz_device* to) { fz_fill_image(ctx, to, image, ctm, alpha, params); }))
    {
        return;
    }
    ++device->painted;
    const bool excluded = beginElement(device);
    drawImage(device, tinted(device, decodeImage(ctx, image, ctm, false)), ctm, alpha * device->alpha);
    endElement(device, excluded);
}

void paintFillImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* colorSpace, const float* color, float alpha,
                        fz_color_params params)
{
    PainterDevice* device = painterDevice(dev);
    if (record(ctx, device, [&](fz_device* to) { fz_fill_image_mask(ctx, to, image, ctm, colorSpace, color, alpha, params); }))
    {
        return;
    }
    ++device->painted;
    const QImage mask = decodeImage(ctx, image, ctm, true);
    if (mask.isNull())
    {
        return;
    }
    // The mask's coverage becomes the alpha of the fill colour.
    const bool excluded = beginElement(device);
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
    endElement(device, excluded);
}

void paintFillShade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha, fz_color_params params)
{
    PainterDevice* device = painterDevice(dev);
    const auto call = [&](fz_device* to) { fz_fill_shade(ctx, to, shade, ctm, alpha, params); };
    if (canRecord(device))
    {
        recordAlone(ctx, device, call);
        return;
    }
    record(ctx, device, call);
}

void paintClipImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect scissor)
{
    PainterDevice* device = painterDevice(dev);
    if (canRecord(device))
    {
        startStretch(ctx, device, Stretch());
    }
    if (record(ctx, device, [&](fz_device* to) { fz_clip_image_mask(ctx, to, image, ctm, scissor); }))
    {
        openedInStretch(device);
        return;
    }
    // Never reached outside a stretch but on failure: keep the clips paired.
    device->painter->save();
    ++device->saves;
}

void paintBeginMask(fz_context* ctx, fz_device* dev, fz_rect area, int luminosity, fz_colorspace* colorSpace, const float* backdrop,
                    fz_color_params params)
{
    PainterDevice* device = painterDevice(dev);
    if (canRecord(device))
    {
        startStretch(ctx, device, Stretch());
    }
    // The mask becomes a clip that pop_clip ends.
    if (record(ctx, device, [&](fz_device* to) { fz_begin_mask(ctx, to, area, luminosity, colorSpace, backdrop, params); }))
    {
        openedInStretch(device);
        return;
    }
    device->painter->save();
    ++device->saves;
}

void paintEndMask(fz_context* ctx, fz_device* dev)
{
    record(ctx, painterDevice(dev), [&](fz_device* to) { fz_end_mask(ctx, to); });
}

void paintBeginGroup(fz_context* ctx, fz_device* dev, fz_rect area, fz_colorspace* colorSpace, int isolated, int knockout, int blendmode, float alpha)
{
    PainterDevice* device = painterDevice(dev);
    if (canRecord(device) && !isPlainGroup(knockout, blendmode, alpha))
    {
        Stretch opening;
        opening.group = true;
        opening.knockout = knockout;
        opening.blendmode = blendmode;
        opening.alpha = alpha;
        startStretch(ctx, device, opening);
    }
    if (record(ctx, device, [&](fz_device* to) { fz_begin_group(ctx, to, area, colorSpace, isolated, knockout, blendmode, alpha); }))
    {
        openedInStretch(device);
        return;
    }
    // An isolated group over the white paper blends as the page does.
    device->groups->append(isolated && device->painted > 0);
}

void paintEndGroup(fz_context* ctx, fz_device* dev)
{
    PainterDevice* device = painterDevice(dev);
    if (record(ctx, device, [&](fz_device* to) { fz_end_group(ctx, to); }))
    {
        closedInStretch(ctx, device);
        return;
    }
    if (!device->groups->isEmpty())
    {
        device->groups->removeLast();
    }
}

int paintBeginTile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep, float ystep, fz_matrix ctm, int id)
{
    PainterDevice* device = painterDevice(dev);
    if (canRecord(device))
    {
        startStretch(ctx, device, Stretch());
    }
    if (record(ctx, device, [&](fz_device* to) { fz_begin_tile_id(ctx, to, area, view, xstep, ystep, ctm, id); }))
    {
        openedInStretch(device);
    }
    // The tile's content is recorded once, never taken from a cache.
    return 0;
}

void paintEndTile(fz_context* ctx, fz_device* dev)
{
    PainterDevice* device = painterDevice(dev);
    if (record(ctx, device, [&](fz_device* to) { fz_end_tile(ctx, to); }))
    {
        closedInStretch(ctx, device);
    }
}

void paintDrop(fz_context* ctx, fz_device* dev)
{
    PainterDevice* device = painterDevice(dev);
    if (device->stretch)
    {
        fz_drop_device(ctx, device->stretch->writer);
        fz_drop_display_list(ctx, device->stretch->list);
        delete device->stretch;
        device->stretch = nullptr;
    }
    fz_drop_device(ctx, device->historyWriter);
    device->historyWriter = nullptr;
    fz_drop_display_list(ctx, device->history);
    device->history = nullptr;
    delete device->groups;
    device->groups = nullptr;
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

fz_device* newVectorProbeDevice(fz_context* ctx, bool* expressible, FontUnicode* unicode, bool strict)
{
    ProbeDevice* device = fz_new_derived_device(ctx, ProbeDevice);
    device->expressible = expressible;
    device->unicode = unicode;
    device->type3Glyphs = new QSet<std::pair<const fz_font*, int>>();
    device->depth = 0;
    device->strict = strict;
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
    if (strict)
    {
        device->super.fill_image = probeFillImage;
    }
    return &device->super;
}

namespace
{

fz_device* createPainterDevice(fz_context* ctx, QPainter* painter, bool smoothImages, PrintFonts* fonts, const FontUnicode* unicode, bool recording)
{
    fz_display_list* history = nullptr;
    fz_device* historyWriter = nullptr;
    if (recording)
    {
        fz_var(history);
        fz_var(historyWriter);
        fz_try(ctx)
        {
            history = fz_new_display_list(ctx, fz_infinite_rect);
            historyWriter = fz_new_list_device(ctx, history);
        }
        fz_catch(ctx)
        {
            fz_drop_display_list(ctx, history);
            fz_rethrow(ctx);
        }
    }
    PainterDevice* device = nullptr;
    fz_var(device);
    fz_try(ctx)
    {
        device = fz_new_derived_device(ctx, PainterDevice);
    }
    fz_catch(ctx)
    {
        fz_drop_device(ctx, historyWriter);
        fz_drop_display_list(ctx, history);
        fz_rethrow(ctx);
    }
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
    device->history = history;
    device->historyWriter = historyWriter;
    device->stretch = nullptr;
    device->groups = new QList<bool>();
    new (&device->toPixels) QTransform(painter->deviceTransform());
    device->tint[0] = device->tint[1] = device->tint[2] = 1.0f;
    device->alpha = 1.0f;
    device->replaying = false;
    device->multiplying = false;
    device->exclusions = nullptr;
    device->element = 0;
    new (&device->cull) QRectF();
    device->painted = 0;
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
    device->super.fill_shade = paintFillShade;
    device->super.clip_image_mask = paintClipImageMask;
    device->super.begin_mask = paintBeginMask;
    device->super.end_mask = paintEndMask;
    device->super.begin_group = paintBeginGroup;
    device->super.end_group = paintEndGroup;
    device->super.begin_tile = paintBeginTile;
    device->super.end_tile = paintEndTile;
    return &device->super;
}

}   // namespace

fz_device* newPainterDevice(fz_context* ctx, QPainter* painter, bool smoothImages, PrintFonts* fonts, const FontUnicode* unicode)
{
    return createPainterDevice(ctx, painter, smoothImages, fonts, unicode, true);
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

// Character codes and CIDs beyond this are read from no map: no font has
// more glyphs, and a map's ranges may claim far more.
constexpr unsigned MAX_DECLARED_CODE = 0xFFFF;

// What the document's description of a font tells of its glyphs' text (its
// ToUnicode map, else the text of its character collection): each glyph
// with the single character it stands for, in the order of its codes.
QList<std::pair<int, char32_t>> declaredText(fz_context* ctx, pdf_font_desc* description)
{
    QList<std::pair<int, char32_t>> result;
    const auto add = [&](unsigned code, int ucs) {
        if (ucs > 0 && isReadableText(unsigned(ucs)))
        {
            result.append({ pdf_font_cid_to_gid(ctx, description, int(code)), char32_t(ucs) });
        }
    };
    if (pdf_cmap* cmap = description->to_unicode)
    {
        const auto addRange = [&](unsigned low, unsigned high) {
            for (unsigned code = low; code <= qMin(high, MAX_DECLARED_CODE); ++code)
            {
                int out[8] = {};
                if (pdf_lookup_cmap_full(cmap, code, out) == 1)
                {
                    add(code, out[0]);
                }
            }
        };
        for (int i = 0; i < cmap->rlen; ++i)
        {
            addRange(cmap->ranges[i].low, cmap->ranges[i].high);
        }
        for (int i = 0; i < cmap->xlen; ++i)
        {
            addRange(cmap->xranges[i].low, cmap->xranges[i].high);
        }
        for (int i = 0; i < cmap->mlen; ++i)
        {
            addRange(cmap->mranges[i].low, cmap->mranges[i].low);
        }
    }
    else if (description->cid_to_ucs)
    {
        for (size_t code = 0; code < qMin(description->cid_to_ucs_len, size_t(MAX_DECLARED_CODE) + 1); ++code)
        {
            add(unsigned(code), description->cid_to_ucs[code]);
        }
    }
    return result;
}

// The text of the page first, then what the document tells of the font's
// glyphs, then what the font itself tells, so that glyphs first shown on
// later pages can be read back too.
QMap<char32_t, int> fontCharacters(fz_context* ctx, fz_font* font, const FontText& text)
{
    QMap<char32_t, int> result = text.unicode;
    std::vector<bool> mapped(size_t(font->glyph_count), false);
    for (const int glyph : text.unicode)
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
    if (text.description && text.description->font == font)
    {
        for (const auto& [glyph, ucs] : declaredText(ctx, text.description))
        {
            add(ucs, unsigned(glyph));
        }
    }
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
        const QMap<char32_t, int> characters = fontCharacters(ctx, font, FontText{ {}, {}, text.description });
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
            const QMap<char32_t, int> cmap = fontCharacters(ctx, font, text);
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
        else if (text.description && text.description->font == font)
        {
            // An embedded subset keeps the glyph ids of the whole font, but
            // its description names the few glyphs the document shows: those
            // are built as the first part at once, and later pages need
            // parts only for what it does not name.
            FontText named = text;
            for (const auto& [glyph, ucs] : declaredText(ctx, text.description))
            {
                if (glyph > 0 && glyph < font->glyph_count && !named.glyphs.contains(glyph))
                {
                    named.glyphs.insert(glyph, ucs);
                }
            }
            if (named.glyphs.size() <= MAX_WHOLE_PRINT_FONT_GLYPHS)
            {
                addPart(ctx, font, entry.get(), named);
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

namespace
{

// Forms within forms deeper than this are not searched for fonts.
constexpr int MAX_FORM_DEPTH = 8;

void addResourceFonts(fz_context* ctx, pdf_document* doc, pdf_obj* resources, FontUnicode* unicode, QList<pdf_font_desc*>* held,
                      QSet<int>* visited, int depth)
{
    pdf_obj* fonts = pdf_dict_get(ctx, resources, PDF_NAME(Font));
    for (int i = 0; i < pdf_dict_len(ctx, fonts); ++i)
    {
        pdf_obj* font = pdf_dict_get_val(ctx, fonts, i);
        if (!pdf_is_dict(ctx, font) || pdf_name_eq(ctx, pdf_dict_get(ctx, font, PDF_NAME(Subtype)), PDF_NAME(Type3)))
        {
            continue;
        }
        pdf_font_desc* description = nullptr;
        fz_var(description);
        fz_try(ctx)
        {
            description = pdf_load_font(ctx, doc, resources, font);
        }
        fz_catch(ctx)
        {
            // The page draws such a font as it can; its text comes from the page alone.
            description = nullptr;
        }
        if (!description)
        {
            continue;
        }
        if (description->font && !(*unicode)[description->font].description)
        {
            (*unicode)[description->font].description = description;
            held->append(description);
        }
        else
        {
            pdf_drop_font(ctx, description);
        }
    }
    if (depth >= MAX_FORM_DEPTH)
    {
        return;
    }
    pdf_obj* objects = pdf_dict_get(ctx, resources, PDF_NAME(XObject));
    for (int i = 0; i < pdf_dict_len(ctx, objects); ++i)
    {
        pdf_obj* object = pdf_dict_get_val(ctx, objects, i);
        const int number = pdf_to_num(ctx, object);
        if (!pdf_name_eq(ctx, pdf_dict_get(ctx, object, PDF_NAME(Subtype)), PDF_NAME(Form)) || (number > 0 && visited->contains(number)))
        {
            continue;
        }
        visited->insert(number);
        if (pdf_obj* inner = pdf_dict_get(ctx, object, PDF_NAME(Resources)); inner && inner != resources)
        {
            addResourceFonts(ctx, doc, inner, unicode, held, visited, depth + 1);
        }
    }
}

}   // namespace

void addDocumentFonts(fz_context* ctx, pdf_document* doc, pdf_obj* resources, FontUnicode* unicode, QList<pdf_font_desc*>* held)
{
    QSet<int> visited;
    fz_try(ctx)
    {
        addResourceFonts(ctx, doc, resources, unicode, held, &visited, 0);
    }
    fz_catch(ctx)
    {
        // Broken resources: the fonts found so far keep their descriptions.
    }
}

void dropDocumentFonts(fz_context* ctx, QList<pdf_font_desc*>* held)
{
    for (pdf_font_desc* description : std::as_const(*held))
    {
        pdf_drop_font(ctx, description);
    }
    held->clear();
}

}   // namespace pdf::render
