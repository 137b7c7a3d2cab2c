// SPDX-License-Identifier: AGPL-3.0-or-later
// In-memory model of the text document that the ODT export produces. The layout
// builder fills it, OdtWriter reads it. It holds no XML and no ODF names: style
// names, frame numbers and elements are made by the writer.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QChar>
#include <QtCore/QString>
#include <QtGui/QColor>

#include <vector>

namespace pdfplugin
{

// Character style; also the key of the writer's text-style registry.
struct OdtTextStyle
{
    QString fontFamily;     ///< empty = not set
    double fontSize = 0.0;  ///< points; 0 or less = not set
    bool bold = false;
    bool italic = false;
    QColor color;           ///< invalid = not set
    bool raised = false;    ///< superscript

    // Strict weak ordering: family, size in rounded tenths of a point, bold, italic,
    // raised, ARGB value (invalid colour as 0), then an invalid colour before a valid one.
    bool operator<(const OdtTextStyle& other) const;
};

// A run of text with one style.
struct OdtSpan
{
    enum Field
    {
        Text = 0,
        PageNumber = 1,
        PageCount = 2
    };

    QString text;         ///< UTF-16, may hold tab and line-feed characters
    OdtTextStyle style;   ///< full values as found on the page, not a difference
    int field = Text;     ///< an OdtSpan::Field; other values produce no content
};

// One paragraph, heading or list item.
struct OdtParagraph
{
    enum Alignment
    {
        Start = 0,
        Center = 1,
        End = 2,
        Justify = 3
    };

    std::vector<OdtSpan> spans;
    int headingLevel = 0;        ///< 1..3 heading, anything else body text
    QChar bullet = QChar(0);     ///< U+0000 = not a list item
    int alignment = Start;       ///< an OdtParagraph::Alignment, clamped when written
    double marginLeft = 0.0;
    double textIndent = 0.0;     ///< relative to marginLeft, may be negative
    double marginTop = 0.0;
    bool pageBreakBefore = false;
    double lineHeight = 0.0;     ///< 0 or less = not set
    std::vector<double> tabStops;
    int imageIndex = -1;         ///< picture in the text line at the start; -1 = none
    double imageWidth = 0.0;
    double imageHeight = 0.0;
    QColor backgroundColor;      ///< invalid = none
    bool rightToLeft = false;    ///< written from right to left: its start, marginLeft and textIndent are then on the right
};

// One picture file of the package.
struct OdtImage
{
    QString path;        ///< "Pictures/imageN.ext" inside the package
    QString mediaType;   ///< written to the manifest
    QByteArray data;     ///< stored unchanged
};

// A picture placed at a position on a page (top-left origin, points).
struct OdtPlacedImage
{
    int imageIndex = -1;
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    QColor fillColor;   ///< valid: no picture but a rectangle filled with this colour (imageIndex -1)
};

// Base character style of a paragraph level.
struct OdtLevelStyle
{
    OdtTextStyle style;
    bool defined = false;   ///< taken from the document's own text; the writer ignores it
};

// The whole document. All lengths are points.
struct OdtDocument
{
    QString title;
    double pageWidth = 0.0;
    double pageHeight = 0.0;
    double marginLeft = 0.0;
    double marginRight = 0.0;
    double marginTop = 0.0;
    double marginBottom = 0.0;
    double headerHeight = 0.0;
    double footerHeight = 0.0;
    OdtLevelStyle levelStyles[4];   ///< [0] body text, [1]..[3] heading levels 1..3
    std::vector<OdtParagraph> headerParagraphs;
    std::vector<OdtParagraph> footerParagraphs;
    std::vector<OdtPlacedImage> headerImages;   ///< relative to the page, written with the header
    std::vector<OdtParagraph> bodyParagraphs;
    std::vector<OdtImage> images;               ///< every picture file, in storage order
};

}   // namespace pdfplugin
