// SPDX-License-Identifier: AGPL-3.0-or-later
// Writes a TrueType font (glyf outlines, no hinting) from glyph outlines.
#include "private/pdftruetype_p.h"

#include <QtCore/QtEndian>
#include <QtCore/QtMath>

#include <algorithm>
#include <cmath>

namespace pdf::render
{

namespace
{

// Outlines and advances come in em and are multiplied by this, so 0.5 em becomes 1024 units. The
// default metrics in the OS/2 and post tables are shares of it too.
constexpr int UNITS_PER_EM = 2048;
// Largest distance, in font units, between a cubic curve and the quadratic
// pieces that stand in for it.
constexpr qreal CURVE_TOLERANCE = 0.5;
// Sixteen pieces hold the tolerance up to a one-quadratic error of 0.5 * 16^3 = 2048 units. Past
// that the cap wins and the curve is drawn less exactly.
constexpr int MAX_CURVE_PIECES = 16;

// Grows a byte buffer in the big-endian order that font files use. Values are cut to the width of
// the field without a check, so callers must keep them in range first.
class Writer
{
public:
    void u8(int value) { m_data.append(char(quint8(value))); }
    void u16(int value)
    {
        const quint16 v = quint16(value);
        u8(v >> 8);
        u8(v & 0xFF);
    }
    // Negative values are stored as two's complement: -1 is written as FF FF.
    void i16(int value) { u16(quint16(qint16(value))); }
    void u32(quint32 value)
    {
        u16(int(value >> 16));
        u16(int(value & 0xFFFF));
    }
    void bytes(const QByteArray& data) { m_data.append(data); }
    void pad4()
    {
        while (m_data.size() % 4 != 0)
        {
            u8(0);
        }
    }
    int size() const { return int(m_data.size()); }
    const QByteArray& data() const { return m_data; }

private:
    QByteArray m_data;
};

// A contour point in font units. One that is off the curve is the control point of a quadratic
// piece between its neighbours.
struct Point
{
    int x = 0;
    int y = 0;
    bool onCurve = true;
};

// One encoded glyf entry with the figures the font-wide tables need. Empty data marks a glyph
// without an outline, such as a space; its box and counts are then zero and must not enter the
// font's extremes.
struct GlyphData
{
    QByteArray data;
    int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    int points = 0;
    int contours = 0;
};

// Points stay within half of the 16-bit range, so that the deltas between
// them fit in 16 bits too; a glyph reaching 8 em from its origin is absurd.
constexpr int MAX_COORDINATE = 16383;

// Rounds first, then bounds, so the result is a whole unit within the limit on both sides. Two
// such values differ by at most 32766, which a signed 16-bit delta holds.
int clampUnits(qreal units)
{
    return int(qBound<qreal>(-MAX_COORDINATE, std::round(units), MAX_COORDINATE));
}

int toUnits(qreal value)
{
    return clampUnits(value * UNITS_PER_EM);
}

QPointF lerp(const QPointF& a, const QPointF& b, qreal t)
{
    return a + (b - a) * t;
}

// Appends quadratic pieces for the cubic p0 c1 c2 p3 (in font units); p0 is
// already in the contour.
void addCubic(std::vector<Point>* contour, QPointF p0, QPointF c1, QPointF c2, QPointF p3)
{
    // The one-quadratic error is at most sqrt(3)/36 |p3 - 3 c2 + 3 c1 - p0|
    // and falls with the cube of the number of equal pieces.
    const QPointF third = p3 - 3.0 * c2 + 3.0 * c1 - p0;
    const qreal error = std::sqrt(3.0) / 36.0 * std::hypot(third.x(), third.y());
    // An error of 4 units gives cbrt(4 / 0.5) = 2 pieces, each then off by 4 / 8 = 0.5. An error
    // of zero would give no pieces, so the lower bound of 1 keeps the end point in the contour.
    const int pieces = qBound(1, int(std::ceil(std::cbrt(error / CURVE_TOLERANCE))), MAX_CURVE_PIECES);
    for (int i = 0; i < pieces; ++i)
    {
        // The piece from t0 to 1 of what is left, split at its own parameter.
        const qreal t = 1.0 / qreal(pieces - i);
        // De Casteljau's construction: p0, a, ab, end is the piece cut off, and end, bc, c, p3 is
        // the rest. With three pieces t runs 1/3, 1/2, 1, which makes them equal in the original
        // parameter, and the last one ends on p3.
        const QPointF a = lerp(p0, c1, t), b = lerp(c1, c2, t), c = lerp(c2, p3, t);
        const QPointF ab = lerp(a, b, t), bc = lerp(b, c, t);
        const QPointF end = lerp(ab, bc, t);
        // The control point of the quadratic closest to the cubic piece p0, a, ab, end. When the
        // cubic is really a raised quadratic, this gives back its control point exactly.
        const QPointF control = (3.0 * (a + ab) - p0 - end) / 4.0;
        contour->push_back({ clampUnits(control.x()), clampUnits(control.y()), false });
        contour->push_back({ clampUnits(end.x()), clampUnits(end.y()), true });
        // The next piece starts from the unrounded end, so rounding to whole units does not add up
        // along the curve.
        p0 = end;
        c1 = bc;
        c2 = c;
    }
}

// Works in two steps: the path elements become contours of rounded points, then the usable
// contours are joined into one point list and encoded as a simple glyph. A path that leaves no
// usable contour yields empty data.
GlyphData buildGlyph(const QPainterPath& outline)
{
    std::vector<std::vector<Point>> contours;
    QPointF current;
    for (int i = 0; i < outline.elementCount(); ++i)
    {
        const QPainterPath::Element element = outline.elementAt(i);
        const QPointF point(element.x * UNITS_PER_EM, element.y * UNITS_PER_EM);
        switch (element.type)
        {
            case QPainterPath::MoveToElement:
                contours.emplace_back();
                contours.back().push_back({ toUnits(element.x), toUnits(element.y), true });
                break;
            case QPainterPath::LineToElement:
                if (contours.empty())
                {
                    contours.emplace_back();
                }
                contours.back().push_back({ toUnits(element.x), toUnits(element.y), true });
                break;
            case QPainterPath::CurveToElement:
                if (i + 2 < outline.elementCount() && !contours.empty())
                {
                    const QPainterPath::Element second = outline.elementAt(i + 1);
                    const QPainterPath::Element end = outline.elementAt(i + 2);
                    // The curve starts at the unrounded current point, and its control points are
                    // handed over unrounded too; addCubic rounds only what it stores.
                    addCubic(&contours.back(), current, point, QPointF(second.x, second.y) * UNITS_PER_EM, QPointF(end.x, end.y) * UNITS_PER_EM);
                    // The pen moves to the curve's end. The continue below must skip the common
                    // update after the switch, which would set it to the first control point
                    // instead.
                    current = QPointF(end.x, end.y) * UNITS_PER_EM;
                    i += 2;
                    continue;
                }
                break;
            case QPainterPath::CurveToDataElement:
                break;
        }
        current = point;
    }

    GlyphData glyph;
    std::vector<Point> points;
    std::vector<int> ends;
    for (std::vector<Point>& contour : contours)
    {
        // A contour is closed by itself: a last point on the first is dropped.
        if (contour.size() > 1 && contour.back().onCurve && contour.back().x == contour.front().x && contour.back().y == contour.front().y)
        {
            contour.pop_back();
        }
        // A single point encloses nothing, as left by a move with no drawing after it. Dropping it
        // here also keeps it out of the glyph's box.
        if (contour.size() < 2)
        {
            continue;
        }
        points.insert(points.end(), contour.begin(), contour.end());
        // The format wants the index of each contour's last point, counted through the whole
        // glyph: two triangles give 2 and 5.
        ends.push_back(int(points.size()) - 1);
    }
    // End indices are unsigned 16-bit and the contour count is signed 16-bit, where a negative
    // count would mark a composite glyph. A glyph over these limits becomes blank but keeps its
    // place and advance.
    if (points.empty() || points.size() > 0xFFFF || ends.size() > 0x7FFF)
    {
        return glyph;
    }
    glyph.xMin = glyph.xMax = points.front().x;
    glyph.yMin = glyph.yMax = points.front().y;
    // Control points count as well, so the box can be larger than the visible shape but never
    // smaller.
    for (const Point& point : points)
    {
        glyph.xMin = qMin(glyph.xMin, point.x);
        glyph.xMax = qMax(glyph.xMax, point.x);
        glyph.yMin = qMin(glyph.yMin, point.y);
        glyph.yMax = qMax(glyph.yMax, point.y);
    }
    glyph.points = int(points.size());
    glyph.contours = int(ends.size());

    Writer writer;
    writer.i16(int(ends.size()));
    writer.i16(glyph.xMin);
    writer.i16(glyph.yMin);
    writer.i16(glyph.xMax);
    writer.i16(glyph.yMax);
    for (const int end : ends)
    {
        writer.u16(end);
    }
    writer.u16(0);  // no instructions
    for (const Point& point : points)
    {
        // Only the on-curve bit is set. Without the short, same and repeat bits, a reader expects
        // one flag for each point and a full 16-bit delta for each coordinate, which is what
        // follows.
        writer.u8(point.onCurve ? 0x01 : 0x00);
    }
    // Coordinates as 16-bit deltas.
    int last = 0;
    for (const Point& point : points)
    {
        writer.i16(point.x - last);
        last = point.x;
    }
    last = 0;
    for (const Point& point : points)
    {
        writer.i16(point.y - last);
        last = point.y;
    }
    glyph.data = writer.data();
    return glyph;
}

// The largest power of two not above count, and its exponent, for the
// binary-search fields of the font's directories.
int searchPower(int count, int* log)
{
    // For a count of 10 this ends at power 8 and exponent 3. The count must be at least 1, or the
    // returned power would exceed it.
    int power = 1;
    *log = 0;
    while (power * 2 <= count)
    {
        power *= 2;
        ++*log;
    }
    return power;
}

// Builds the records and the string storage side by side. The records stay in ascending order of
// name id, as the table format requires, so a new name has to be inserted in its place.
QByteArray nameTable(const QString& family)
{
    const QString unique = family + QStringLiteral(" Regular");
    const QList<std::pair<int, QString>> names = {
        { 1, family }, { 2, QStringLiteral("Regular") }, { 3, unique }, { 4, unique }, { 6, family },
    };
    Writer strings;
    Writer records;
    for (const auto& [id, text] : names)
    {
        QByteArray utf16;
        for (const QChar c : text)
        {
            utf16.append(char(c.unicode() >> 8));
            utf16.append(char(c.unicode() & 0xFF));
        }
        records.u16(3);      // Windows
        records.u16(1);      // Unicode BMP
        records.u16(0x409);  // English
        records.u16(id);
        records.u16(int(utf16.size()));
        // The offset counts from the start of the string storage, so it must be taken before the
        // text is appended. A family of two characters puts "Regular" at offset 4.
        records.u16(strings.size());
        strings.bytes(utf16);
    }
    Writer table;
    table.u16(0);
    table.u16(int(names.size()));
    // The storage begins after the 6-byte header and the 12-byte records; five names make it 66.
    table.u16(6 + records.size());
    table.bytes(records.data());
    table.bytes(strings.data());
    return table.data();
}

// Format 4, one segment per run of consecutive code points.
QByteArray cmapTable(const QMap<char32_t, int>& cmap)
{
    struct Segment
    {
        int start, end, delta;
    };
    std::vector<Segment> segments;
    for (auto it = cmap.cbegin(); it != cmap.cend(); ++it)
    {
        const int code = int(it.key());
        // The map is sorted, so nothing after this point fits in 16 bits either. U+FFFF itself is
        // reserved for the closing segment.
        if (code >= 0xFFFF)
        {
            break;
        }
        // The delta is kept modulo 65536, as readers add it: code 0x41 with glyph 3 gives 0xFFC2,
        // and 0x41 + 0xFFC2 wraps back to 3.
        const int delta = (it.value() - code) & 0xFFFF;
        // A run goes on only while the glyph indices rise in step with the codes. Consecutive
        // codes with scattered glyphs each start a segment of their own.
        if (!segments.empty() && segments.back().end + 1 == code && segments.back().delta == delta)
        {
            segments.back().end = code;
        }
        else
        {
            segments.push_back({ code, code, delta });
        }
    }
    // The format requires a last segment ending at 0xFFFF. Its delta of 1 wraps that code to glyph
    // 0, the missing glyph.
    segments.push_back({ 0xFFFF, 0xFFFF, 1 });

    const int count = int(segments.size());
    int log = 0;
    const int power = searchPower(count, &log);
    Writer sub;
    sub.u16(4);
    sub.u16(16 + 8 * count);
    sub.u16(0);
    sub.u16(count * 2);
    sub.u16(power * 2);
    sub.u16(log);
    sub.u16(count * 2 - power * 2);
    for (const Segment& segment : segments)
    {
        sub.u16(segment.end);
    }
    sub.u16(0);
    for (const Segment& segment : segments)
    {
        sub.u16(segment.start);
    }
    for (const Segment& segment : segments)
    {
        sub.u16(segment.delta);
    }
    for (int i = 0; i < count; ++i)
    {
        // A zero range offset tells the reader to find the glyph by the delta alone, so no glyph
        // index array follows.
        sub.u16(0);
    }
    Writer table;
    table.u16(0);
    table.u16(1);
    table.u16(3);
    table.u16(1);
    table.u32(12);
    table.bytes(sub.data());
    return table.data();
}

// The sum of the big-endian 32-bit words, wrapping on overflow. Zero padding is added to a copy,
// so data of any length can be summed.
quint32 checksum(const QByteArray& data)
{
    quint32 sum = 0;
    QByteArray padded = data;
    while (padded.size() % 4 != 0)
    {
        padded.append('\0');
    }
    for (qsizetype i = 0; i < padded.size(); i += 4)
    {
        sum += qFromBigEndian<quint32>(padded.constData() + i);
    }
    return sum;
}

}   // namespace

// Encodes the glyphs in one pass that also gathers the font-wide extremes, writes the fixed tables
// from those, then assembles directory and tables and patches the overall checksum last. A glyph's
// position in the vector is its index, and the values of cmap refer to it. Returns empty bytes for
// no glyphs, more than 65535, or an empty family name.
QByteArray buildTrueTypeFont(const QString& family, const std::vector<TrueTypeGlyph>& glyphs, const QMap<char32_t, int>& cmap)
{
    if (glyphs.empty() || glyphs.size() > 0xFFFF || family.isEmpty())
    {
        return QByteArray();
    }
    const int count = int(glyphs.size());

    Writer glyf;
    Writer loca;
    Writer hmtx;
    int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    bool anyBox = false;
    int maxPoints = 0, maxContours = 0, maxAdvance = 0;
    int minLeft = 0, minRight = 0, maxExtent = 0;
    qint64 advanceSum = 0;
    for (const TrueTypeGlyph& source : glyphs)
    {
        const GlyphData glyph = buildGlyph(source.outline);
        const int advance = qBound(0, int(std::round(source.advance * UNITS_PER_EM)), 0xFFFF);
        // The offset is noted before the glyph is appended. A blank glyph adds no bytes, so its
        // entry equals the next one, which is how the format marks an empty outline.
        loca.u32(quint32(glyf.size()));
        glyf.bytes(glyph.data);
        glyf.pad4();
        hmtx.u16(advance);
        hmtx.i16(glyph.data.isEmpty() ? 0 : glyph.xMin);
        maxAdvance = qMax(maxAdvance, advance);
        advanceSum += advance;
        if (!glyph.data.isEmpty())
        {
            const int right = advance - glyph.xMax;
            // The first outlined glyph seeds the extremes. Starting from the zeros would pull them
            // to the origin: a font whose shapes all begin at x = 100 would report 0.
            if (!anyBox)
            {
                xMin = glyph.xMin, yMin = glyph.yMin, xMax = glyph.xMax, yMax = glyph.yMax;
                minLeft = glyph.xMin, minRight = right, maxExtent = glyph.xMax;
                anyBox = true;
            }
            xMin = qMin(xMin, glyph.xMin), yMin = qMin(yMin, glyph.yMin), xMax = qMax(xMax, glyph.xMax), yMax = qMax(yMax, glyph.yMax);
            minLeft = qMin(minLeft, glyph.xMin), minRight = qMin(minRight, right), maxExtent = qMax(maxExtent, glyph.xMax);
            maxPoints = qMax(maxPoints, glyph.points);
            maxContours = qMax(maxContours, glyph.contours);
        }
    }
    // One entry more than there are glyphs, since a glyph's length is the difference between two
    // neighbouring offsets.
    loca.u32(quint32(glyf.size()));
    // The ascent is kept from falling below the baseline and the descent from rising above it.
    // Without any outline they default to 1638 and -409 units.
    const int ascent = anyBox ? qMax(yMax, 0) : UNITS_PER_EM * 8 / 10;
    const int descent = anyBox ? qMin(yMin, 0) : -UNITS_PER_EM * 2 / 10;

    Writer head;
    head.u32(0x00010000);
    head.u32(0x00010000);
    head.u32(0);  // checkSumAdjustment, set below
    head.u32(0x5F0F3CF5);
    head.u16(0x000B);
    head.u16(UNITS_PER_EM);
    head.u32(0), head.u32(0), head.u32(0), head.u32(0);  // created, modified
    head.i16(xMin), head.i16(yMin), head.i16(xMax), head.i16(yMax);
    head.u16(0);  // macStyle
    head.u16(8);
    head.i16(2);
    head.i16(1);  // long offsets in loca
    head.i16(0);

    Writer hhea;
    hhea.u32(0x00010000);
    hhea.i16(ascent), hhea.i16(descent), hhea.i16(0);
    hhea.u16(maxAdvance);
    hhea.i16(minLeft), hhea.i16(minRight), hhea.i16(maxExtent);
    hhea.i16(1), hhea.i16(0), hhea.i16(0);
    for (int i = 0; i < 4; ++i)
    {
        hhea.i16(0);
    }
    hhea.i16(0);
    // The number of full entries in hmtx. It equals the glyph count because the loop above writes
    // an advance and a bearing for every glyph, repeated advances included.
    hhea.u16(count);

    Writer maxp;
    maxp.u32(0x00010000);
    maxp.u16(count);
    maxp.u16(maxPoints), maxp.u16(maxContours);
    // Glyphs are written neither as composites nor with instructions, so the limits for those stay
    // zero here and in the loop below.
    maxp.u16(0), maxp.u16(0);
    maxp.u16(2);
    for (int i = 0; i < 8; ++i)
    {
        maxp.u16(0);
    }

    Writer os2;
    os2.u16(4);
    os2.i16(int(advanceSum / count));
    os2.u16(400), os2.u16(5);
    os2.u16(0);  // fsType: installable, so it may be embedded
    const int em = UNITS_PER_EM;
    os2.i16(em * 65 / 100), os2.i16(em * 6 / 10), os2.i16(0), os2.i16(em * 7 / 100);      // subscript
    os2.i16(em * 65 / 100), os2.i16(em * 6 / 10), os2.i16(0), os2.i16(em * 35 / 100);     // superscript
    os2.i16(em * 5 / 100), os2.i16(em * 26 / 100);                                          // strikeout
    os2.i16(0);
    for (int i = 0; i < 10; ++i)
    {
        os2.u8(0);  // panose
    }
    os2.u32(1), os2.u32(0), os2.u32(0), os2.u32(0);
    // This field is exactly four bytes wide; a text of another length would shift every field
    // after it.
    os2.bytes("TARN");
    os2.u16(0x40);  // regular
    // The fields hold 16 bits, so larger code points are capped: 0x1F600 is stored as 0xFFFF,
    // where plain truncation would give 0xF600.
    const int first = cmap.isEmpty() ? 0 : int(qMin<char32_t>(cmap.firstKey(), 0xFFFF));
    const int last = cmap.isEmpty() ? 0 : int(qMin<char32_t>(cmap.lastKey(), 0xFFFF));
    os2.u16(first), os2.u16(last);
    os2.i16(ascent), os2.i16(descent), os2.i16(0);
    // These two fields are unsigned, and the descent is given as a positive distance below the
    // baseline, hence the changed sign.
    os2.u16(qBound(0, ascent, 0xFFFF)), os2.u16(qBound(0, -descent, 0xFFFF));
    os2.u32(1), os2.u32(0);
    os2.i16(em / 2), os2.i16(em * 7 / 10);
    os2.u16(0), os2.u16(0x20), os2.u16(1);

    Writer post;
    post.u32(0x00030000);
    post.u32(0);
    post.i16(-em / 10), post.i16(em / 20);
    post.u32(0), post.u32(0), post.u32(0), post.u32(0), post.u32(0);

    // Tags in ascending order, as the directory wants them.
    const QList<std::pair<const char*, QByteArray>> tables = {
        { "OS/2", os2.data() }, { "cmap", cmapTable(cmap) }, { "glyf", glyf.data() }, { "head", head.data() },      { "hhea", hhea.data() },
        { "hmtx", hmtx.data() }, { "loca", loca.data() },   { "maxp", maxp.data() }, { "name", nameTable(family) }, { "post", post.data() },
    };
    const int tableCount = int(tables.size());
    int log = 0;
    const int power = searchPower(tableCount, &log);
    Writer font;
    font.u32(0x00010000);
    font.u16(tableCount);
    // The directory's entries take 16 bytes each. Ten tables give 128, 3 and 32 for the three
    // search fields.
    font.u16(power * 16);
    font.u16(log);
    font.u16(tableCount * 16 - power * 16);
    // Tables start after the 12-byte header and the directory, at 172 for ten tables, which is
    // already a multiple of 4.
    int offset = 12 + 16 * tableCount;
    int headOffset = 0;
    for (const auto& [tag, data] : tables)
    {
        font.bytes(QByteArray(tag, 4));
        font.u32(checksum(data));
        font.u32(quint32(offset));
        font.u32(quint32(data.size()));
        if (QByteArray(tag) == "head")
        {
            headOffset = offset;
        }
        // Must round up just as pad4 does in the loop below, or the directory would point beside
        // the tables: 33 bytes of data advance the offset by 36.
        offset += int((data.size() + 3) / 4 * 4);
    }
    for (const auto& table : tables)
    {
        font.bytes(table.second);
        font.pad4();
    }
    QByteArray result = font.data();
    // The adjustment sits 8 bytes into head and was zero while both the table's and the whole
    // font's checksums were taken, as the format prescribes. It can be set only once all the other
    // bytes are final.
    qToBigEndian<quint32>(0xB1B0AFBAu - checksum(result), result.data() + headOffset + 8);
    return result;
}

}   // namespace pdf::render
