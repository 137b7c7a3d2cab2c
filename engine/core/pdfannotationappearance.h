// SPDX-License-Identifier: AGPL-3.0-or-later
// Normal appearance streams (/AP /N) drawn from an annotation's own entries, so it looks the same everywhere.
#pragma once

#include "pdfdocumentbuilder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>
#include <QtGui/QColor>

namespace pdf
{

class VANTORCORE_EXPORT PDFAnnotationAppearance
{
public:
    // Draws the look of the annotation stored at the reference from its
    // subtype, /Rect, colours, opacity (/CA), border and geometry, and stores
    // it as its /AP /N (replacing any other appearance). Links, pop-ups,
    // widgets and media have no look of their own and are left alone (false).
    static bool update(PDFDocumentBuilder* builder, PDFObjectReference annotation);

    // Fonts of free text: the base-14 families (regular faces).
    static QStringList getFreeTextFonts();
    // Width of the text set in a base-14 font (points); characters outside
    // the font's encoding count as a question mark, as they are written.
    static double getTextWidth(const QByteArray& baseFont, const QString& text, double fontSize);
    // Lines of the text broken at line feeds and between words so that each
    // fits the width (a word longer than the width gets a line of its own).
    static QStringList breakLines(const QByteArray& baseFont, const QString& text, double fontSize, double width);

    // "/Helv 12 Tf 0 0 1 rg": the resource name of the font (Helv, TiRo, Cour...),
    // its size and the fill colour.
    static QByteArray createDefaultAppearance(const QByteArray& baseFont, double fontSize, const QColor& color);
    struct DefaultAppearance
    {
        QByteArray baseFont = "Helvetica";
        double fontSize = 12.0;
        QColor color = Qt::black;
    };
    // Reads a /DA made by createDefaultAppearance or a similar one; what is
    // missing or unknown keeps the defaults.
    static DefaultAppearance parseDefaultAppearance(const QByteArray& defaultAppearance);

    // Text as WinAnsi bytes (the encoding of the fonts written here).
    static QByteArray encodeWinAnsi(const QString& text);
    // The colour operator for a colour array (1, 3 or 4 components): "0 0 1 rg" or "... RG".
    static QByteArray colorOperator(const std::vector<double>& color, bool stroke);
    static std::vector<double> colorArray(const QColor& color);
    // A number for a content stream: at most three decimals, never "-0".
    static QByteArray formatNumber(double value);
    // "(text)" with the parentheses and backslashes escaped.
    static QByteArray formatLiteralString(const QByteArray& bytes);
    // The resource name used for a base-14 font here (Helv, TiRo, Cour, HeBo); Helv for others.
    static QByteArray getFontResourceName(const QByteArray& baseFont);
    // "BT /Helv 12 Tf x y Td (text) Tj ET": one line of text in a base-14 font's resource.
    static QByteArray createTextLine(const QByteArray& resourceName, double fontSize, double x, double y, const QString& text);
    // The dictionary of a base-14 font with WinAnsi encoding (what encodeWinAnsi writes).
    static PDFDictionary createFontDictionary(const QByteArray& baseFont);
    // Where a line of text starts in a box from left with the width: alignment
    // 0 left, 1 centred, 2 right.
    static double getAlignedTextX(const QByteArray& baseFont, const QString& text, double fontSize, double left, double width, int alignment);
    // Four Bézier segments of the ellipse in the rectangle, as a path ("m" and "c" operators).
    static QByteArray createEllipsePath(const QRectF& rect);
};

}   // namespace pdf
