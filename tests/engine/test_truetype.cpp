// SPDX-License-Identifier: AGPL-3.0-or-later
// TrueType fonts built from glyph outlines: Qt and FreeType load them, and
// their glyphs, advances, character map and names are the ones given.
#include "private/pdftruetype_p.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QRawFont>
#include <QtTest/QtTest>

#include <limits>

using namespace pdf::render;

namespace
{

constexpr int PIXELS = 256;

// The outlines in em units, y up, as the printing hands them over.
std::vector<TrueTypeGlyph> sampleGlyphs()
{
    std::vector<TrueTypeGlyph> glyphs(5);
    glyphs[0].advance = 0.5;  // no outline, as a space or .notdef
    glyphs[1].outline.addRect(0.1, 0.0, 0.5, 0.7);
    glyphs[1].advance = 0.7;
    glyphs[2].outline.addEllipse(QRectF(0.05, -0.2, 0.8, 0.9));
    glyphs[2].advance = 0.9;
    // A ring: the inner contour runs the other way, and stays a hole.
    glyphs[3].outline.addEllipse(QRectF(0.0, 0.0, 0.8, 0.8));
    QPainterPath inner;
    inner.addEllipse(QRectF(0.2, 0.2, 0.4, 0.4));
    glyphs[3].outline.addPath(inner.toReversed());
    glyphs[3].advance = 0.85;
    // Long cubic curves, as Type 1 and CFF glyphs have them.
    glyphs[4].outline.moveTo(0.0, 0.0);
    glyphs[4].outline.cubicTo(0.0, 1.2, 1.0, -0.4, 1.0, 0.8);
    glyphs[4].outline.lineTo(0.9, 0.0);
    glyphs[4].outline.closeSubpath();
    glyphs[4].advance = 1.1;
    return glyphs;
}

// A glyph as filled pixels, y down, its origin at (32, 192).
QImage paint(const QPainterPath& path)
{
    QImage image(320, 320, QImage::Format_Grayscale8);
    image.fill(255);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.translate(32, 192);
    QPainterPath winding = path;
    winding.setFillRule(Qt::WindingFill);
    painter.fillPath(winding, Qt::black);
    return image;
}

// The farthest any point of one outline lies from the other, both sampled densely.
qreal farthest(const QPainterPath& from, const QPainterPath& to)
{
    QList<QPointF> target;
    for (int i = 0; i <= 4000; ++i)
    {
        target.append(to.pointAtPercent(i / 4000.0));
    }
    qreal result = 0;
    for (int i = 0; i <= 400; ++i)
    {
        const QPointF point = from.pointAtPercent(i / 400.0);
        qreal nearest = std::numeric_limits<qreal>::max();
        for (const QPointF& candidate : target)
        {
            nearest = qMin(nearest, QLineF(point, candidate).length());
        }
        result = qMax(result, nearest);
    }
    return result;
}

int differentPixels(const QImage& a, const QImage& b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
    {
        for (int x = 0; x < a.width(); ++x)
        {
            count += a.pixelColor(x, y) != b.pixelColor(x, y);
        }
    }
    return count;
}

}   // namespace

class TrueTypeTest : public QObject
{
    Q_OBJECT

private slots:
    void glyphsMatchTheirOutlines_data();
    void glyphsMatchTheirOutlines();
    void characterMapAndNames();
    void registersUnderItsOwnFamily();
    void nothingToBuild();
};

void TrueTypeTest::glyphsMatchTheirOutlines_data()
{
    QTest::addColumn<int>("glyph");
    QTest::newRow("empty") << 0;
    QTest::newRow("lines") << 1;
    QTest::newRow("ellipse") << 2;
    QTest::newRow("ring with a hole") << 3;
    QTest::newRow("long cubic") << 4;
}

void TrueTypeTest::glyphsMatchTheirOutlines()
{
    QFETCH(int, glyph);
    const std::vector<TrueTypeGlyph> glyphs = sampleGlyphs();
    const QByteArray data = buildTrueTypeFont(QStringLiteral("Outline Test"), glyphs, {});
    QVERIFY(!data.isEmpty());
    const QRawFont font(data, PIXELS, QFont::PreferNoHinting);
    QVERIFY(font.isValid());

    const QList<QPointF> advances = font.advancesForGlyphIndexes({ quint32(glyph) }, QRawFont::UseDesignMetrics);
    QCOMPARE(advances.size(), 1);
    QVERIFY2(qAbs(advances[0].x() - glyphs[size_t(glyph)].advance * PIXELS) < 0.5, qPrintable(QString::number(advances[0].x())));

    // Qt's glyph paths are y down; the outline is y up.
    const QPainterPath expected = QTransform::fromScale(PIXELS, -PIXELS).map(glyphs[size_t(glyph)].outline);
    const QPainterPath actual = font.pathForGlyph(quint32(glyph));
    QCOMPARE(actual.isEmpty(), expected.isEmpty());
    const QImage wanted = paint(expected);
    const QImage got = paint(actual);
    // Rounding to font units and the quadratic curves move edges by under a pixel.
    int edge = 0;
    for (int y = 0; y < wanted.height(); ++y)
    {
        for (int x = 0; x < wanted.width(); ++x)
        {
            edge += wanted.pixelColor(x, y) != wanted.pixelColor(qMin(x + 1, wanted.width() - 1), y);
        }
    }
    const int different = differentPixels(wanted, got);
    QVERIFY2(different <= qMax(4, edge), qPrintable(QStringLiteral("%1 pixels differ, %2 on edges").arg(different).arg(edge)));
    if (!expected.isEmpty())
    {
        // Within a font unit or so (an eighth of a pixel here) of the outline, both ways.
        const qreal away = qMax(farthest(actual, expected), farthest(expected, actual));
        QVERIFY2(away < 0.25, qPrintable(QString::number(away)));
    }
}

void TrueTypeTest::characterMapAndNames()
{
    const QMap<char32_t, int> cmap = { { U'A', 1 }, { U'B', 2 }, { U'C', 3 }, { U'E', 4 }, { U'\u00e9', 2 }, { U'\u20ac', 4 } };
    const QByteArray data = buildTrueTypeFont(QStringLiteral("TarnPrint-Test"), sampleGlyphs(), cmap);
    const QRawFont font(data, PIXELS, QFont::PreferNoHinting);
    QVERIFY(font.isValid());
    QCOMPARE(font.familyName(), QStringLiteral("TarnPrint-Test"));
    QCOMPARE(font.styleName(), QStringLiteral("Regular"));
    QCOMPARE(font.glyphIndexesForString(QStringLiteral("ABCE\u00e9\u20ac")), QList<quint32>({ 1, 2, 3, 4, 2, 4 }));
    // What is not in the map has no glyph.
    QCOMPARE(font.glyphIndexesForString(QStringLiteral("D")), QList<quint32>({ 0 }));
}

void TrueTypeTest::registersUnderItsOwnFamily()
{
    const QByteArray data = buildTrueTypeFont(QStringLiteral("TarnPrint-Registered"), sampleGlyphs(), { { U'A', 1 } });
    const int id = QFontDatabase::addApplicationFontFromData(data);
    QVERIFY(id >= 0);
    QCOMPARE(QFontDatabase::applicationFontFamilies(id), QStringList({ QStringLiteral("TarnPrint-Registered") }));
    QFont request(QStringLiteral("TarnPrint-Registered"));
    request.setPixelSize(PIXELS);
    const QRawFont font = QRawFont::fromFont(request);
    QCOMPARE(font.familyName(), QStringLiteral("TarnPrint-Registered"));
    // Embedding in a PDF is allowed.
    const QByteArray os2 = font.fontTable("OS/2");
    QVERIFY(os2.size() >= 10);
    QCOMPARE(int(quint8(os2[8])) << 8 | int(quint8(os2[9])), 0);
    QVERIFY(QFontDatabase::removeApplicationFont(id));
}

void TrueTypeTest::nothingToBuild()
{
    QVERIFY(buildTrueTypeFont(QStringLiteral("Empty"), {}, {}).isEmpty());
    QVERIFY(buildTrueTypeFont(QString(), sampleGlyphs(), {}).isEmpty());
    // Outlines far beyond the em square are clamped, not wrapped.
    std::vector<TrueTypeGlyph> huge(2);
    huge[1].outline.addRect(-100.0, -100.0, 200.0, 200.0);
    huge[1].outline.addEllipse(QRectF(-90.0, -90.0, 180.0, 180.0));
    huge[1].advance = 1000.0;
    const QRawFont font(buildTrueTypeFont(QStringLiteral("Huge"), huge, {}), PIXELS, QFont::PreferNoHinting);
    QVERIFY(font.isValid());
    const QRectF bounds = font.pathForGlyph(1).boundingRect();
    QVERIFY2(bounds.left() < 0 && bounds.right() > 0 && bounds.top() < 0 && bounds.bottom() > 0, qPrintable(QString::number(bounds.width())));
}

QTEST_MAIN(TrueTypeTest)
#include "test_truetype.moc"
