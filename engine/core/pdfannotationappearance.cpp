// SPDX-License-Identifier: AGPL-3.0-or-later
// Drawing annotation appearance streams as PDF content.
#include "pdfannotationappearance.h"

#include "pdfannotation.h"
#include "pdfdataloader.h"

#include <mupdf/fitz.h>

#include <QtCore/QRegularExpression>

#include <array>
#include <cmath>
#include <map>
#include <mutex>

namespace pdf
{

namespace
{

// Pairs a standard font's base name with the short name used for it in content streams and
// resource dictionaries. Both sides must come from the same entry, because the name given to Tf is
// looked up in the Font resources.
struct FontName
{
    const char* baseFont;
    // Held without the leading slash; code that writes it into a content stream adds the slash
    // itself.
    const char* resourceName;
};

// The order matters at one point: the first entry is what fontName() returns for a name it does
// not know.
constexpr std::array<FontName, 4> FONTS = { {
    { "Helvetica", "Helv" },
    { "Times-Roman", "TiRo" },
    { "Courier", "Cour" },
    { "Helvetica-Bold", "HeBo" },
} };

// The code points 0x80 to 0x9F of WinAnsiEncoding (0: unused).
constexpr std::array<char16_t, 32> WIN_ANSI_HIGH = { {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
} };

// Returns 0 for codes that have no character: control codes, 0x7F and the unused slots of the
// table. Codes from 0xA0 up equal their Unicode values, so only the middle range needs a lookup.
// For example 0x80 gives 0x20AC and 0x81 gives 0.
char16_t winAnsiToUnicode(int code)
{
    if (code >= 0x80 && code <= 0x9F)
    {
        return WIN_ANSI_HIGH[size_t(code - 0x80)];
    }
    return (code >= 0x20 && code != 0x7F) ? char16_t(code) : 0;
}

// The match is exact and case-sensitive. An unknown or empty name falls back to Helvetica, so
// callers always get a usable entry. The reference points into a constant table and never expires.
const FontName& fontName(const QByteArray& baseFont)
{
    for (const FontName& font : FONTS)
    {
        if (baseFont == font.baseFont)
        {
            return font;
        }
    }
    return FONTS[0];
}

// Advance widths (1/1000 em) of the 256 WinAnsi codes of each font, measured
// once from MuPDF's built-in base-14 fonts.
const std::array<double, 256>& widthTable(const QByteArray& baseFont)
{
    // The lock covers both lookup and measuring, so concurrent callers cannot change the map at
    // the same time or measure a font twice. The returned reference stays valid after unlocking
    // because std::map does not move its elements and entries are never erased or altered here.
    static std::mutex mutex;
    static std::map<QByteArray, std::array<double, 256>> tables;
    std::lock_guard lock(mutex);
    auto it = tables.find(baseFont);
    if (it != tables.end())
    {
        return it->second;
    }
    std::array<double, 256> widths;
    // Codes without a character keep this width, and so does the whole table if no context can be
    // created or the font fails to load. The result is cached either way, so a failure is not
    // retried.
    widths.fill(556.0);
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_UNLIMITED);
    if (ctx)
    {
        fz_font* font = nullptr;
        // MuPDF's exceptions use setjmp and longjmp. Without this mark the value assigned inside
        // the try block could be lost by the time the always block drops the font.
        fz_var(font);
        fz_try(ctx)
        {
            font = fz_new_base14_font(ctx, fontName(baseFont).baseFont);
            for (int code = 0; code < 256; ++code)
            {
                const char16_t unicode = winAnsiToUnicode(code);
                if (unicode)
                {
                    const int glyph = fz_encode_character(ctx, font, unicode);
                    // MuPDF gives the advance as a fraction of the em, so an advance of 0.5 is
                    // stored as 500. The last argument asks for horizontal writing.
                    widths[size_t(code)] = 1000.0 * fz_advance_glyph(ctx, font, glyph, 0);
                }
            }
        }
        fz_always(ctx)
        {
            fz_drop_font(ctx, font);
        }
        fz_catch(ctx)
        {
            // The defaults stay: text is then only placed less exactly.
        }
        fz_drop_context(ctx);
    }
    return tables.emplace(baseFont, widths).first->second;
}

QByteArray number(double value)
{
    // Infinity and NaN have no PDF notation and would break the content stream, so they are
    // written as 0.
    if (!std::isfinite(value))
    {
        value = 0.0;
    }
    QByteArray text = QByteArray::number(value, 'f', 3);
    // Testing for the decimal point first protects the zeros of whole numbers: once "10." has lost
    // its point, the loop stops and does not go on to "1".
    while (text.contains('.') && (text.endsWith('0') || text.endsWith('.')))
    {
        text.chop(1);
    }
    // A tiny negative value such as -0.0001 rounds to "-0.000" and is trimmed to "-0", which is
    // turned into a plain zero here.
    return text == "-0" ? QByteArray("0") : text;
}

QByteArray point(const QPointF& p)
{
    return number(p.x()) + ' ' + number(p.y());
}

// Expects bytes that are already encoded for the font. Parentheses and backslashes get a
// backslash, since an unbalanced parenthesis would otherwise end the string early or run on into
// the following operators: a(b becomes (a\(b).
QByteArray literalString(const QByteArray& bytes)
{
    QByteArray result = "(";
    for (char c : bytes)
    {
        if (c == '(' || c == ')' || c == '\\')
        {
            result += '\\';
        }
        result += c;
    }
    return result + ')';
}

// Four Bézier segments of an ellipse in the rectangle.
QByteArray ellipsePath(const QRectF& rect)
{
    // Control points lie this fraction of the radius away from the end points of each quarter.
    // With rx = 10 the horizontal offset is about 5.523. The path starts at the largest x and runs
    // through the largest y, the smallest x and the smallest y back to its start.
    constexpr double k = 0.5522847498;
    const double cx = rect.center().x();
    const double cy = rect.center().y();
    const double rx = rect.width() / 2.0;
    const double ry = rect.height() / 2.0;
    QByteArray path;
    path += point(QPointF(cx + rx, cy)) + " m\n";
    path += point(QPointF(cx + rx, cy + k * ry)) + ' ' + point(QPointF(cx + k * rx, cy + ry)) + ' ' + point(QPointF(cx, cy + ry)) + " c\n";
    path += point(QPointF(cx - k * rx, cy + ry)) + ' ' + point(QPointF(cx - rx, cy + k * ry)) + ' ' + point(QPointF(cx - rx, cy)) + " c\n";
    path += point(QPointF(cx - rx, cy - k * ry)) + ' ' + point(QPointF(cx - k * rx, cy - ry)) + ' ' + point(QPointF(cx, cy - ry)) + " c\n";
    path += point(QPointF(cx + k * rx, cy - ry)) + ' ' + point(QPointF(cx + rx, cy - k * ry)) + ' ' + point(QPointF(cx + rx, cy)) + " c\n";
    return path;
}

// Builds the path alone; the caller must append a painting operator. No points give an empty
// result, and closing is skipped for fewer than three points because there is no area to enclose.
QByteArray polylinePath(const QPolygonF& points, bool close)
{
    QByteArray path;
    for (int i = 0; i < points.size(); ++i)
    {
        path += point(points[i]) + (i == 0 ? " m\n" : " l\n");
    }
    if (close && points.size() > 2)
    {
        path += "h\n";
    }
    return path;
}

// Arrow heads and other line endings at `tip`, the line coming from `from`.
QByteArray lineEnding(const QByteArray& style, const QPointF& tip, const QPointF& from, double width, bool canFill)
{
    const QLineF line(tip, from);
    // Two identical points give no direction, and leaving here also avoids the division by the
    // length below.
    if (line.length() <= 0.0 || style.isEmpty() || style == "None")
    {
        return QByteArray();
    }
    // Endings grow with the line but stay visible on thin ones: a width of 1 gives size 6, a width
    // of 4 gives size 12.
    const double size = std::max(3.0 * width, 6.0);
    // The unit vector points from the tip back along the line, so adding it moves into the line
    // and an arrow head never reaches beyond the tip.
    const QPointF direction = (from - tip) / line.length();
    const QPointF normal(-direction.y(), direction.x());
    if (style == "OpenArrow" || style == "ClosedArrow")
    {
        // With width 1, tip (100, 0) and from (0, 0), the base centre is (91, 0) and the two
        // corners lie 3.6 above and below it.
        const QPointF base = tip + direction * size * 1.5;
        const QPolygonF head({ base + normal * size * 0.6, tip, base - normal * size * 0.6 });
        const bool closed = style == "ClosedArrow";
        // B fills with the colour already set in the stream, the interior colour of the
        // annotation, so canFill must be true only if that colour was written before.
        return polylinePath(head, closed) + (closed ? (canFill ? "B\n" : "s\n") : "S\n");
    }
    if (style == "Circle")
    {
        const QRectF rect(tip.x() - size / 2, tip.y() - size / 2, size, size);
        return ellipsePath(rect) + (canFill ? "B\n" : "S\n");
    }
    if (style == "Square")
    {
        return point(tip - QPointF(size / 2, size / 2)) + ' ' + number(size) + ' ' + number(size) + " re " + (canFill ? "B\n" : "S\n");
    }
    if (style == "Butt")
    {
        return point(tip + normal * size / 2) + " m " + point(tip - normal * size / 2) + " l S\n";
    }
    // Any other style name draws nothing, which leaves a plain line end.
    return QByteArray();
}

// Collects what drawContent() produces. The stream holds the operators, while the other fields
// tell update() which resources those operators need.
struct Content
{
    QByteArray stream;
    // Cannot be expressed by a colour operator, so update() turns it into a graphics state that
    // applies to the whole stream.
    double opacity = 1.0;
    // Selects the Multiply blend mode, which keeps dark text readable beneath a coloured area.
    bool multiply = false;
    QByteArray font;   // base font of text, empty for none
};

// Draws every quadrilateral in turn, with sizes derived from its own height, so text of different
// sizes gets matching lines. Positions are computed from the corner vectors and not from the axes,
// which makes rotated text work too. Redactions also come through here and take the default
// branch, which strokes the outline.
void textMarkup(Content& content, const PDFTextMarkupAnnotation& annotation, const std::vector<double>& color)
{
    const AnnotationType type = annotation.getType();
    if (type == AnnotationType::Highlight)
    {
        content.multiply = true;
        content.stream += PDFAnnotationAppearance::colorOperator(color, false) + '\n';
    }
    else
    {
        content.stream += PDFAnnotationAppearance::colorOperator(color, true) + '\n';
    }
    for (const QPolygonF& quad : annotation.getQuadrilaterals())
    {
        // Stored order: upper left, upper right, lower left, lower right.
        const QPointF upperLeft = quad[0];
        const QPointF upperRight = quad[1];
        const QPointF lowerLeft = quad[2];
        const QPointF lowerRight = quad[3];
        const double height = QLineF(upperLeft, lowerLeft).length();
        // A quad 14 units high gets a line of width 1; below a height of 7 the minimum of 0.5
        // applies.
        const double lineWidth = std::max(height / 14.0, 0.5);
        switch (type)
        {
            case AnnotationType::Highlight:
                // The lower corners are swapped against the stored order so that the path runs
                // around the perimeter. In stored order it would cross itself like a bow tie.
                content.stream += polylinePath(QPolygonF({ upperLeft, upperRight, lowerRight, lowerLeft }), true) + "f\n";
                break;
            case AnnotationType::Underline:
            {
                // Moves the line up from the lower edge by exactly its own width. For a height of
                // 14 the factor is 1/14, so the shift is 1 unit long. The lower bound on the
                // divisor prevents a division by zero for flat quads.
                const QPointF shift = (upperLeft - lowerLeft) * (lineWidth / std::max(height, 1e-6));
                content.stream += number(lineWidth) + " w " + point(lowerLeft + shift) + " m " + point(lowerRight + shift) + " l S\n";
                break;
            }
            case AnnotationType::StrikeOut:
            {
                const QPointF left = (upperLeft + lowerLeft) / 2.0;
                const QPointF right = (upperRight + lowerRight) / 2.0;
                content.stream += number(lineWidth) + " w " + point(left) + " m " + point(right) + " l S\n";
                break;
            }
            case AnnotationType::Squiggly:
            {
                const QLineF base(lowerLeft, lowerRight);
                const double length = base.length();
                // Without a base line there is no direction to follow. The break leaves the
                // switch, and the loop goes on with the next quad.
                if (length <= 0.0)
                {
                    break;
                }
                const QPointF along = (lowerRight - lowerLeft) / length;
                const QPointF up = (upperLeft - lowerLeft) / std::max(height, 1e-6);
                // The minimum keeps the step positive, without which the loop below would not end
                // for a quad of height zero.
                const double step = std::max(height / 6.0, 1.0);
                const double amplitude = std::max(height / 10.0, 0.75);
                QPolygonF wave;
                int i = 0;
                for (double x = 0.0; x <= length; x += step, ++i)
                {
                    // Points alternate between one and two amplitudes above the lower edge. At a
                    // height of 12 the step is 2 and the amplitude 1.2, so the wave swings between
                    // 1.2 and 2.4.
                    wave << lowerLeft + along * x + up * (amplitude + ((i % 2) ? amplitude : 0.0));
                }
                content.stream += number(lineWidth) + " w 1 J 1 j\n" + polylinePath(wave, false) + "S\n";
                break;
            }
            default:
                content.stream += polylinePath(QPolygonF({ upperLeft, upperRight, lowerRight, lowerLeft }), true) + "S\n";
                break;
        }
    }
}

// The sticky-note symbol: a sheet of paper with lines of text.
void stickyNote(Content& content, const QRectF& rect, const std::vector<double>& color)
{
    // The inset leaves room for the outline: a stroke of width 1 reaches half a unit beyond its
    // path and would otherwise be cut by the form's box.
    const QRectF sheet = rect.adjusted(1, 1, -1, -1);
    content.stream += PDFAnnotationAppearance::colorOperator(color, false) + "\n0.3 0.3 0.3 RG 1 w 1 j\n";
    const double fold = sheet.width() * 0.3;
    // Page space: bottom() of a QRectF is the larger y, the top edge of the symbol.
    const QPolygonF outline({ QPointF(sheet.left(), sheet.bottom()), QPointF(sheet.right(), sheet.bottom()), QPointF(sheet.right(), sheet.top() + fold),
                          QPointF(sheet.right() - fold, sheet.top()), QPointF(sheet.left(), sheet.top()) });
    content.stream += polylinePath(outline, true) + "B\n";
    // Draws the two inner edges of the folded corner, which sits at the lower right because top()
    // is the smaller y.
    content.stream += point(QPointF(sheet.right(), sheet.top() + fold)) + " m " + point(QPointF(sheet.right() - fold, sheet.top() + fold)) + " l " +
                      point(QPointF(sheet.right() - fold, sheet.top())) + " l S\n";
    const double margin = sheet.width() * 0.2;
    for (int i = 1; i <= 3; ++i)
    {
        const double y = sheet.bottom() - i * sheet.height() / 4.5;
        // The third line is shortened by another fifth of the width. On a sheet 18 units high the
        // lines lie 4, 8 and 12 units below the upper edge.
        const double right = sheet.right() - margin - (i == 3 ? sheet.width() * 0.2 : 0.0);
        content.stream += point(QPointF(sheet.left() + margin, y)) + " m " + point(QPointF(right, y)) + " l S\n";
    }
}

// Draws wrapped text in page space. Justification 1 centres and 2 aligns right; any other value
// aligns left. Setting content.font is what makes update() add the font resource that the Tf
// operator refers to.
void textLines(Content& content, const QByteArray& baseFont, double fontSize, const QColor& color, const QRectF& box, const QString& text,
               int justification)
{
    content.font = baseFont;
    const QStringList lines = PDFAnnotationAppearance::breakLines(baseFont, text, fontSize, box.width());
    const double leading = fontSize * 1.15;
    // The box becomes the clipping path, so lines running past its lower edge or words wider than
    // it are cut off. The clip ends with the Q after the last line.
    content.stream += "q " + point(box.topLeft()) + ' ' + number(box.width()) + ' ' + number(box.height()) + " re W n\nBT\n/" +
                      fontName(baseFont).resourceName + ' ' + number(fontSize) + " Tf\n" +
                      PDFAnnotationAppearance::colorOperator(PDFAnnotationAppearance::colorArray(color), false) + '\n';
    // The first baseline lies 0.9 font sizes below the upper edge and each further one 1.15 lower.
    // At size 10 that is 9 units, then steps of 11.5.
    double y = box.bottom() - fontSize * 0.9;
    for (const QString& line : lines)
    {
        const double width = PDFAnnotationAppearance::getTextWidth(baseFont, line, fontSize);
        double x = box.left();
        if (justification == 1)
        {
            x += (box.width() - width) / 2.0;
        }
        else if (justification == 2)
        {
            x += box.width() - width;
        }
        // Tm sets the text matrix outright, so each line has an absolute position and does not
        // depend on the one before.
        content.stream += "1 0 0 1 " + point(QPointF(x, y)) + " Tm " + literalString(PDFAnnotationAppearance::encodeWinAnsi(line)) + " Tj\n";
        y -= leading;
    }
    content.stream += "ET Q\n";
}

// Returns false only for types it cannot draw, in which case update() leaves the annotation alone.
// True with little or nothing in the stream is a valid result and still yields an appearance that
// shows nothing. The casts rely on getType() matching the actual class.
bool drawContent(Content& content, const PDFAnnotation& annotation, const PDFDictionary* dictionary, const PDFObjectStorage& storage)
{
    const QRectF rect = annotation.getRectangle();
    std::vector<double> color = annotation.getColor();
    const double width = annotation.getBorderWidth();
    const PDFMarkupAnnotation* markup = annotation.asMarkupAnnotation();
    content.opacity = markup ? markup->getOpacity() : 1.0;
    const QByteArray widthOperator = number(width) + " w 1 J 1 j\n";

    switch (annotation.getType())
    {
        case AnnotationType::Text:
            if (annotation.isReplyTo())
            {
                // Replies and review states live in the comment list, not on the page.
                return true;
            }
            if (color.empty())
            {
                color = { 1.0, 0.84, 0.0 };
            }
            stickyNote(content, rect, color);
            return true;

        case AnnotationType::FreeText:
        {
            const auto* freeText = static_cast<const PDFFreeTextAnnotation*>(&annotation);
            const PDFAnnotationAppearance::DefaultAppearance appearance = PDFAnnotationAppearance::parseDefaultAppearance(freeText->getDefaultAppearance());
            if (!color.empty())
            {
                // For this type the annotation colour is the background; text and border take
                // their colour from the default appearance string.
                content.stream += PDFAnnotationAppearance::colorOperator(color, false) + ' ' + point(rect.topLeft()) + ' ' + number(rect.width()) + ' ' +
                                  number(rect.height()) + " re f\n";
            }
            if (width > 0.0)
            {
                // A stroke is centred on its path, so the rectangle is inset by half the width.
                // With width 2 a box of 100 by 40 is drawn as 98 by 38 and the outer edge of the
                // border meets the annotation's rectangle.
                content.stream += PDFAnnotationAppearance::colorOperator(PDFAnnotationAppearance::colorArray(appearance.color), true) + ' ' +
                                  number(width) + " w " + point(rect.topLeft() + QPointF(width / 2, width / 2)) + ' ' +
                                  number(rect.width() - width) + ' ' + number(rect.height() - width) + " re S\n";
            }
            const double padding = width + 2.0;
            textLines(content, appearance.baseFont, appearance.fontSize, appearance.color, rect.adjusted(padding, padding, -padding, -padding),
                      annotation.getContents(), freeText->getJustification());
            return true;
        }

        case AnnotationType::Line:
        case AnnotationType::PolyLine:
        case AnnotationType::Polygon:
        case AnnotationType::Square:
        case AnnotationType::Circle:
        {
            const auto* geometry = static_cast<const PDFGeometryAnnotation*>(&annotation);
            const std::vector<double>& interior = geometry->getInteriorColor();
            const bool fill = !interior.empty();
            // Both conditions are needed: in PDF a line of width 0 is still painted as a hairline,
            // so a missing border has to be left out altogether.
            const bool stroke = !color.empty() && width > 0.0;
            if (!fill && !stroke)
            {
                return true;
            }
            content.stream += widthOperator;
            if (stroke)
            {
                content.stream += PDFAnnotationAppearance::colorOperator(color, true) + '\n';
            }
            if (fill)
            {
                content.stream += PDFAnnotationAppearance::colorOperator(interior, false) + '\n';
            }
            // The early return above guarantees that fill or stroke is set, so S is reached only
            // when there is a stroke.
            const QByteArray paint = fill && stroke ? "B\n" : (fill ? "f\n" : "S\n");
            const QPolygonF vertices(QList<QPointF>(geometry->getVertices().begin(), geometry->getVertices().end()));
            switch (annotation.getType())
            {
                case AnnotationType::Square:
                    content.stream += point(rect.topLeft() + QPointF(width / 2, width / 2)) + ' ' + number(rect.width() - width) + ' ' +
                                      number(rect.height() - width) + " re " + paint;
                    break;
                case AnnotationType::Circle:
                    content.stream += ellipsePath(rect.adjusted(width / 2, width / 2, -width / 2, -width / 2)) + paint;
                    break;
                case AnnotationType::Polygon:
                    content.stream += polylinePath(vertices, true) + paint;
                    break;
                default:
                    // Lines and polylines have no area, so an interior colour alone draws nothing.
                    // Two vertices are also required because the endings below read the neighbour
                    // of each end point.
                    if (vertices.size() < 2 || !stroke)
                    {
                        return true;
                    }
                    content.stream += polylinePath(vertices, false) + "S\n";
                    content.stream += lineEnding(geometry->getStartLineEnding(), vertices.front(), vertices[1], width, fill);
                    // The second to last vertex supplies the direction, so the ending follows the
                    // final segment and not the overall course of the polyline.
                    content.stream += lineEnding(geometry->getEndLineEnding(), vertices.back(), vertices[vertices.size() - 2], width, fill);
                    break;
            }
            return true;
        }

        case AnnotationType::Highlight:
        case AnnotationType::Underline:
        case AnnotationType::Squiggly:
        case AnnotationType::StrikeOut:
            if (color.empty())
            {
                color = annotation.getType() == AnnotationType::Highlight ? std::vector<double>{ 1.0, 1.0, 0.0 } : std::vector<double>{ 1.0, 0.0, 0.0 };
            }
            textMarkup(content, static_cast<const PDFTextMarkupAnnotation&>(annotation), color);
            return true;

        case AnnotationType::Ink:
        {
            if (color.empty() || width <= 0.0)
            {
                return true;
            }
            content.stream += widthOperator + PDFAnnotationAppearance::colorOperator(color, true) + '\n';
            for (const QPolygonF& path : static_cast<const PDFInkAnnotation&>(annotation).getInkPaths())
            {
                // A single point is drawn as a dot.
                content.stream += polylinePath(path.size() == 1 ? QPolygonF({ path[0], path[0] }) : path, false) + "S\n";
            }
            return true;
        }

        case AnnotationType::Stamp:
        {
            const auto* stamp = static_cast<const PDFStampAnnotation*>(&annotation);
            if (color.empty())
            {
                color = { 0.75, 0.1, 0.1 };
            }
            const int index = PDFStampAnnotation::getStandardStampIndex(stamp->getStampName());
            // A name that is not a standard stamp has a negative index and is itself shown as the
            // text.
            const QString text = (index >= 0 ? PDFStampAnnotation::getText(index, true) : QString::fromLatin1(stamp->getStampName())).toUpper();
            // A stamp 48 units high gets a border of 4; at 24 or below the minimum of 2 applies.
            // The frame is inset by a full border, and the text keeps three borders free on each
            // side.
            const double border = std::max(2.0, rect.height() / 12.0);
            content.stream += PDFAnnotationAppearance::colorOperator(color, true) + ' ' + number(border) + " w 1 j " +
                              point(rect.topLeft() + QPointF(border, border)) + ' ' + number(rect.width() - 2 * border) + ' ' +
                              number(rect.height() - 2 * border) + " re S\n";
            const QByteArray font = "Helvetica-Bold";
            const double available = rect.width() - 6 * border;
            double size = rect.height() * 0.5;
            const double textWidth = PDFAnnotationAppearance::getTextWidth(font, text, size);
            if (textWidth > available && textWidth > 0.0)
            {
                // Text width is proportional to font size, so a single scaling is enough. Text 200
                // wide at size 24 with 100 available ends at size 12.
                size *= available / textWidth;
            }
            content.font = font;
            const double x = rect.center().x() - PDFAnnotationAppearance::getTextWidth(font, text, size) / 2.0;
            const double y = rect.center().y() - size * 0.35;
            // The resource name is fixed here and must stay the one that FONTS holds for
            // Helvetica-Bold, since update() derives the dictionary key from content.font.
            content.stream += "BT /HeBo " + number(size) + " Tf " + PDFAnnotationAppearance::colorOperator(color, false) + " 1 0 0 1 " +
                              point(QPointF(x, y)) + " Tm " + literalString(PDFAnnotationAppearance::encodeWinAnsi(text)) + " Tj ET\n";
            return true;
        }

        case AnnotationType::Caret:
        {
            if (color.empty())
            {
                color = { 0.0, 0.0, 1.0 };
            }
            content.stream += PDFAnnotationAppearance::colorOperator(color, false) + ' ' +
                              polylinePath(QPolygonF({ rect.topLeft(), QPointF(rect.center().x(), rect.bottom()), rect.topRight() }), true) + "f\n";
            return true;
        }

        case AnnotationType::Redact:
        {
            if (color.empty())
            {
                color = { 1.0, 0.0, 0.0 };
            }
            textMarkup(content, static_cast<const PDFTextMarkupAnnotation&>(annotation), color);
            // Without quadrilaterals textMarkup() has drawn nothing, so the annotation's rectangle
            // is outlined in their place.
            if (static_cast<const PDFTextMarkupAnnotation&>(annotation).getQuadrilaterals().empty())
            {
                content.stream += PDFAnnotationAppearance::colorOperator(color, true) + ' ' + point(rect.topLeft()) + ' ' + number(rect.width()) + ' ' +
                                  number(rect.height()) + " re S\n";
            }
            return true;
        }

        default:
            Q_UNUSED(dictionary);
            Q_UNUSED(storage);
            return false;
    }
}

}   // namespace

// Draws first and changes the document afterwards, so each return of false leaves the document as
// it was. On success the old streams are removed, the new one is added and the annotation's
// dictionary is replaced.
bool PDFAnnotationAppearance::update(PDFDocumentBuilder* builder, PDFObjectReference annotationReference)
{
    if (!builder)
    {
        return false;
    }
    const PDFObjectStorage& storage = builder->getStorage();
    PDFAnnotationPtr annotation = PDFAnnotation::parse(&storage, annotationReference);
    const PDFDictionary* dictionary = storage.getDictionaryFromObject(storage.getObject(annotationReference));
    if (!annotation || !dictionary || !storage.getObject(annotationReference).isDictionary())
    {
        return false;
    }
    QRectF rect = annotation->getRectangle();
    // A rectangle without width or height cannot serve as the form's box, so such annotations are
    // refused.
    if (rect.isEmpty())
    {
        return false;
    }

    Content content;
    if (!drawContent(content, *annotation, dictionary, storage))
    {
        return false;
    }

    PDFDictionary resources;
    if (content.opacity < 1.0 || content.multiply)
    {
        PDFDictionary state;
        state.setEntry("Type", PDFObject::createName("ExtGState"));
        state.setEntry("CA", PDFObject::createReal(content.opacity));
        // CA applies to strokes and ca to fills and text. Both are set so that border, background
        // and text fade alike.
        state.setEntry("ca", PDFObject::createReal(content.opacity));
        if (content.multiply)
        {
            state.setEntry("BM", PDFObject::createName("Multiply"));
        }
        PDFDictionary states;
        states.setEntry("GS0", PDFObject::createDictionary(std::move(state)));
        resources.setEntry("ExtGState", PDFObject::createDictionary(std::move(states)));
        // Prepended before the q below is, so the finished stream reads q, then gs, then the
        // drawing and finally Q.
        content.stream.prepend("/GS0 gs\n");
    }
    if (!content.font.isEmpty())
    {
        PDFDictionary font;
        font.setEntry("Type", PDFObject::createName("Font"));
        font.setEntry("Subtype", PDFObject::createName("Type1"));
        font.setEntry("BaseFont", PDFObject::createName(fontName(content.font).baseFont));
        font.setEntry("Encoding", PDFObject::createName("WinAnsiEncoding"));
        PDFDictionary fonts;
        // The key must equal the name written after the slash in the stream; both are taken from
        // the same table entry.
        fonts.setEntry(fontName(content.font).resourceName, PDFObject::createDictionary(std::move(font)));
        resources.setEntry("Font", PDFObject::createDictionary(std::move(fonts)));
    }

    // The form is drawn in page space: its box is the annotation's rectangle
    // and its matrix the identity, so the content needs no transformation.
    PDFDictionary form;
    form.setEntry("Type", PDFObject::createName("XObject"));
    form.setEntry("Subtype", PDFObject::createName("Form"));
    form.setEntry("BBox", PDFDocumentBuilder::createRectangle(rect));
    form.setEntry("Resources", PDFObject::createDictionary(std::move(resources)));
    content.stream.prepend("q\n");
    content.stream += "Q\n";

    // Replace any earlier appearance stream instead of leaving it behind.
    PDFDocumentDataLoaderDecorator loader(&storage);
    if (const PDFDictionary* oldAppearance = loader.getDictionary(dictionary->get("AP")))
    {
        for (const char* key : { "N", "R", "D" })
        {
            const PDFObject& old = oldAppearance->get(key);
            if (old.isReference() && storage.getObject(old).isStream())
            {
                builder->removeObject(old.getReference());
            }
        }
    }
    const PDFObjectReference stream = builder->addStream(std::move(form), content.stream, true);
    PDFDictionary appearance;
    appearance.setEntry("N", PDFObject::createReference(stream));
    // Read again from storage, not through the earlier pointer, because the builder has altered
    // the storage since. The copy keeps all other entries of the annotation.
    PDFDictionary newDictionary = *storage.getDictionaryFromObject(storage.getObject(annotationReference));
    newDictionary.setEntry("AP", PDFObject::createDictionary(std::move(appearance)));
    // AS picks one state out of several normal appearances. N is now a single stream, so there is
    // nothing left to pick.
    newDictionary.removeEntry("AS");
    builder->setObject(annotationReference, PDFObject::createDictionary(std::move(newDictionary)));
    return true;
}

// Helvetica-Bold is left out although parseDefaultAppearance() recognises it.
QStringList PDFAnnotationAppearance::getFreeTextFonts()
{
    return { QStringLiteral("Helvetica"), QStringLiteral("Times-Roman"), QStringLiteral("Courier") };
}

double PDFAnnotationAppearance::getTextWidth(const QByteArray& baseFont, const QString& text, double fontSize)
{
    // Mapping the name first limits the cache to the fonts of the table; unknown names share
    // Helvetica's entry.
    const std::array<double, 256>& widths = widthTable(fontName(baseFont).baseFont);
    double total = 0.0;
    for (char c : encodeWinAnsi(text))
    {
        // The cast is needed because char may be signed, and codes from 0x80 up would then give a
        // negative index. Widths of 500 and 250 at size 12 add up to 9 units.
        total += widths[uchar(c)];
    }
    return total * fontSize / 1000.0;
}

// Breaks greedily at spaces and keeps line breaks of the text. Runs of spaces shrink to one and
// leading spaces vanish. With enough width, "a  b", an empty line and "c" give "a b", "" and "c".
// Empty text yields one empty line.
QStringList PDFAnnotationAppearance::breakLines(const QByteArray& baseFont, const QString& text, double fontSize, double width)
{
    QStringList lines;
    // The pair of carriage return and line feed must be replaced first, or each would count as two
    // line breaks.
    const QStringList paragraphs = QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n')).split(QLatin1Char('\n'));
    for (const QString& paragraph : paragraphs)
    {
        const QStringList words = paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QString line;
        for (const QString& word : words)
        {
            const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            // The check for an empty line lets a word wider than the box stand alone on its line;
            // it is not split.
            if (!line.isEmpty() && getTextWidth(baseFont, candidate, fontSize) > width)
            {
                lines << line;
                line = word;
            }
            else
            {
                line = candidate;
            }
        }
        lines << line;
    }
    return lines;
}

// Writes a form that parseDefaultAppearance() reads back, for example "/Helv 12 Tf 0 0 0 rg" for
// black Helvetica at size 12.
QByteArray PDFAnnotationAppearance::createDefaultAppearance(const QByteArray& baseFont, double fontSize, const QColor& color)
{
    return '/' + QByteArray(fontName(baseFont).resourceName) + ' ' + number(fontSize) + " Tf " + colorOperator(colorArray(color), false);
}

// Reads the string as PDF does, with operands before their operator: numbers are collected until
// an operator uses them. Later operators override earlier ones, and whatever is missing or not
// understood keeps the default of the result. In "/Helv 12 Tf 1 0 0 rg" the name and 12 set the
// font, then three numbers set red.
PDFAnnotationAppearance::DefaultAppearance PDFAnnotationAppearance::parseDefaultAppearance(const QByteArray& defaultAppearance)
{
    DefaultAppearance result;
    const QList<QByteArray> tokens = defaultAppearance.simplified().split(' ');
    std::vector<double> operands;
    QByteArray lastName;
    for (const QByteArray& token : tokens)
    {
        bool ok = false;
        const double value = token.toDouble(&ok);
        if (ok)
        {
            operands.push_back(value);
            continue;
        }
        if (token.startsWith('/'))
        {
            lastName = token.mid(1);
            operands.clear();
            continue;
        }
        if (token == "Tf" && !operands.empty())
        {
            for (const FontName& font : FONTS)
            {
                // Accepts the full base name as well as the short resource name. An unknown font
                // leaves the default font in place, while the size is still read.
                if (lastName == font.resourceName || lastName == font.baseFont)
                {
                    result.baseFont = font.baseFont;
                }
            }
            // Size 0 means "fit"; the editor's default is used instead.
            if (operands.back() > 0.0 && operands.back() < 1000.0)
            {
                result.fontSize = operands.back();
            }
        }
        else if (token == "g" && operands.size() == 1)
        {
            result.color = QColor::fromRgbF(float(operands[0]), float(operands[0]), float(operands[0]));
        }
        else if (token == "rg" && operands.size() == 3)
        {
            result.color = QColor::fromRgbF(float(operands[0]), float(operands[1]), float(operands[2]));
        }
        else if (token == "k" && operands.size() == 4)
        {
            result.color = QColor::fromCmykF(float(operands[0]), float(operands[1]), float(operands[2]), float(operands[3])).toRgb();
        }
        // Every operator uses up its operands, even an unknown one, so stray numbers cannot be
        // counted towards the next colour.
        operands.clear();
    }
    return result;
}

// Produces one byte per UTF-16 unit, so the result is as long as the text. Characters outside the
// encoding become a question mark, and one stored as a surrogate pair becomes two. Line breaks are
// replaced as well, so text should be split into lines beforehand.
QByteArray PDFAnnotationAppearance::encodeWinAnsi(const QString& text)
{
    QByteArray result;
    result.reserve(text.size());
    for (QChar c : text)
    {
        const char16_t unicode = c.unicode();
        if ((unicode >= 0x20 && unicode < 0x7F) || (unicode >= 0xA0 && unicode <= 0xFF))
        {
            result += char(unicode);
            continue;
        }
        char code = '?';
        for (size_t i = 0; i < WIN_ANSI_HIGH.size(); ++i)
        {
            // Unused slots hold 0 and are skipped, since a null character would otherwise match
            // one of them. The euro sign 0x20AC is found at index 0 and gives code 0x80.
            if (WIN_ANSI_HIGH[i] && WIN_ANSI_HIGH[i] == unicode)
            {
                code = char(0x80 + i);
            }
        }
        if (unicode == '\t')
        {
            code = ' ';
        }
        result += code;
    }
    return result;
}

// The number of components selects grey, RGB or CMYK, and upper case operators set the stroke
// colour. { 1, 0, 0 } gives "1 0 0 RG" or "1 0 0 rg". Any other count, including an empty colour,
// gives black, so callers test for empty first when nothing should be drawn. No line end is added.
QByteArray PDFAnnotationAppearance::colorOperator(const std::vector<double>& color, bool stroke)
{
    QByteArray result;
    for (double component : color)
    {
        result += number(component) + ' ';
    }
    switch (color.size())
    {
        case 1:
            return result + (stroke ? "G" : "g");
        case 3:
            return result + (stroke ? "RG" : "rg");
        case 4:
            return result + (stroke ? "K" : "k");
        default:
            return stroke ? "0 G" : "0 g";
    }
}

// Always returns three components, rounded to the precision that number() writes: 128 of 255
// becomes 0.502. An invalid colour counts as black.
std::vector<double> PDFAnnotationAppearance::colorArray(const QColor& color)
{
    const QColor rgb = color.isValid() ? color.toRgb() : QColor(Qt::black);
    return { std::round(rgb.redF() * 1000.0) / 1000.0, std::round(rgb.greenF() * 1000.0) / 1000.0, std::round(rgb.blueF() * 1000.0) / 1000.0 };
}

QByteArray PDFAnnotationAppearance::formatNumber(double value)
{
    return number(value);
}

QByteArray PDFAnnotationAppearance::formatLiteralString(const QByteArray& bytes)
{
    return literalString(bytes);
}

// BT resets the text position, so the Td offset acts as an absolute position of the baseline
// start. The caller must provide a font under resourceName, given without the slash, and the
// widths assume nothing about it here.
QByteArray PDFAnnotationAppearance::createTextLine(const QByteArray& resourceName, double fontSize, double x, double y, const QString& text)
{
    return "BT /" + resourceName + ' ' + formatNumber(fontSize) + " Tf " + formatNumber(x) + ' ' + formatNumber(y) + " Td " +
           formatLiteralString(encodeWinAnsi(text)) + " Tj ET\n";
}

// The base font is entered as given, without the fallback of fontName(). The encoding has to match
// encodeWinAnsi(), whose bytes the font will be asked to show.
PDFDictionary PDFAnnotationAppearance::createFontDictionary(const QByteArray& baseFont)
{
    PDFDictionary font;
    font.setEntry("Type", PDFObject::createName("Font"));
    font.setEntry("Subtype", PDFObject::createName("Type1"));
    font.setEntry("BaseFont", PDFObject::createName(baseFont));
    font.setEntry("Encoding", PDFObject::createName("WinAnsiEncoding"));
    return font;
}

// Uses the same codes as textLines(). With left 10, width 100 and text 40 wide the result is 10,
// 40 when centred and 70 when aligned right. Text wider than the space starts left of it in the
// last two cases.
double PDFAnnotationAppearance::getAlignedTextX(const QByteArray& baseFont, const QString& text, double fontSize, double left, double width, int alignment)
{
    switch (alignment)
    {
        case 1:
            return left + (width - getTextWidth(baseFont, text, fontSize)) / 2;
        case 2:
            return left + width - getTextWidth(baseFont, text, fontSize);
        default:
            return left;
    }
}

// An unknown font gives the resource name of Helvetica, in line with the widths that
// getTextWidth() uses for it.
QByteArray PDFAnnotationAppearance::getFontResourceName(const QByteArray& baseFont)
{
    return fontName(baseFont).resourceName;
}

// Returns the path without a painting operator, so the caller decides whether it is filled,
// stroked or both, and must inset the rectangle itself to keep a stroke inside.
QByteArray PDFAnnotationAppearance::createEllipsePath(const QRectF& rect)
{
    return ellipsePath(rect);
}

}   // namespace pdf
