// SPDX-License-Identifier: AGPL-3.0-or-later
// MuPDF devices for vector output onto a QPainter. MuPDF reports errors by
// longjmp: the MuPDF calls that can throw run in fz_try blocks of their own
// that hold no C++ object.
#include "private/pdfmupdfpainter_p.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPainterPathStroker>

#include <QtCore/QHash>

#include <utility>
#include <vector>

namespace pdf::render
{

namespace
{

// ---------------------------------------------------------------------------
// Probe

struct ProbeDevice
{
    fz_device super;
    bool* expressible;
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

void probeFillText(fz_context* ctx, fz_device* device, const fz_text* text, fz_matrix, fz_colorspace*, const float*, float, fz_color_params)
{
    probeText(ctx, device, text);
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

// The glyph outlines of the text in MuPDF's coordinates (before ctm).
QPainterPath textPath(fz_context* ctx, PainterDevice* device, const fz_text* text)
{
    QPainterPath result;
    result.setFillRule(Qt::WindingFill);
    for (const fz_text_span* span = text->head; span; span = span->next)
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
                result.addPath(glyphMatrix.map(outline));
            }
        }
    }
    return result;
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
    device->painter->fillPath(toPath(ctx, path, evenOdd), toColor(ctx, colorSpace, color, alpha, params));
}

void paintStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm, fz_colorspace* colorSpace,
                     const float* color, float alpha, fz_color_params params)
{
    PainterDevice* device = painterDevice(dev);
    setTransform(device, ctm);
    device->painter->strokePath(toPath(ctx, path, false), toPen(stroke, toColor(ctx, colorSpace, color, alpha, params)));
}

void paintClipPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_rect)
{
    pushClip(painterDevice(dev), toPath(ctx, path, evenOdd), ctm);
}

void paintClipStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm, fz_rect)
{
    pushClip(painterDevice(dev), strokeOutline(toPath(ctx, path, false), stroke), ctm);
}

void paintFillText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* colorSpace, const float* color, float alpha,
                   fz_color_params params)
{
    PainterDevice* device = painterDevice(dev);
    setTransform(device, ctm);
    device->painter->fillPath(textPath(ctx, device, text), toColor(ctx, colorSpace, color, alpha, params));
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

void drawImage(PainterDevice* device, const QImage& image, fz_matrix ctm, float alpha)
{
    if (image.isNull())
    {
        return;
    }
    QPainter* painter = device->painter;
    // An image fills the unit square, its first row at the top.
    painter->setTransform(QTransform::fromScale(1.0 / image.width(), 1.0 / image.height()) * toTransform(ctm) * device->base);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, device->smoothImages);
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
    const QColor fill = toColor(ctx, colorSpace, color, 1.0f, params);
    QImage coloured(mask.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < mask.height(); ++y)
    {
        const uchar* coverage = mask.constScanLine(y);
        QRgb* line = reinterpret_cast<QRgb*>(coloured.scanLine(y));
        for (int x = 0; x < mask.width(); ++x)
        {
            const int a = coverage[x];
            line[x] = qRgba(fill.red() * a / 255, fill.green() * a / 255, fill.blue() * a / 255, a);
        }
    }
    drawImage(painterDevice(dev), coloured, ctm, alpha);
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
}

}   // namespace

fz_device* newVectorProbeDevice(fz_context* ctx, bool* expressible)
{
    ProbeDevice* device = fz_new_derived_device(ctx, ProbeDevice);
    device->expressible = expressible;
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

fz_device* newPainterDevice(fz_context* ctx, QPainter* painter, bool smoothImages)
{
    PainterDevice* device = fz_new_derived_device(ctx, PainterDevice);
    device->painter = painter;
    new (&device->base) QTransform(painter->worldTransform());
    device->saves = 0;
    device->smoothImages = smoothImages;
    device->glyphs = new QHash<std::pair<const fz_font*, int>, QPainterPath>();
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

}   // namespace pdf::render
