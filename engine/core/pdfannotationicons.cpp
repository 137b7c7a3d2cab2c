// SPDX-License-Identifier: AGPL-3.0-or-later
// Sticky-note symbols and the display texts of the standard stamps.
#include "pdfannotationicons.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>

#include <algorithm>
#include <array>

namespace pdf
{

namespace
{

// Supplies the picture of a sticky note, painted from a symbol name, and the texts of the fourteen
// standard stamps, looked up by index. Icon creation settles the size, paints a sheet of yellow
// paper, then passes the painter, already scaled to a 24-unit grid, to the symbol drawing, which
// picks its strokes by name. Stamp texts come from a constant table whose row order is the stamp
// index. Nothing is kept between calls, so the two entry points do not depend on each other.
struct StampName
{
    // Returned as it stands when no display text is wanted, so it must stay untranslated and
    // within Latin-1.
    const char* fileName;
    // Only marked for translation here; the lookup happens in getText, so each call follows the
    // translators installed at that moment.
    const char* readable;
};

// The row number is the stamp index: 4 gives "Draft". Moving a row changes the text of existing
// indices, and a missing row would still compile and leave null pointers at the end.
constexpr std::array<StampName, PDFStampAnnotation::StandardStampCount> STAMP_NAMES = { {
    { "Approved", QT_TRANSLATE_NOOP("pdf::PDFStampAnnotation", "Approved") },
    { "AsIs", QT_TRANSLATE_NOOP("pdf::PDFStampAnnotation", "As Is") },
    { "Confidential", QT_TRANSLATE_NOOP("pdf::PDFStampAnnotation", "Confidential") },
    { "Departmental", QT_TRANSLATE_NOOP("pdf::PDFStampAnnotation", "Departmental") },
    { "Draft", QT_TRANSLATE_NOOP("pdf::PDFStampAnnotation", "Draft") },
    { "Experimental", QT_TRANSLATE_NOOP("pdf::PDFStampAnnotation", "Experimental") },
    { "Expired", QT_TRANSLATE_NOOP("pdf::PDFStampAnnotation", "Expired") },
    { "Final", QT_TRANSLATE_NOOP("pdf::PDFStampAnnotation", "Final") },
    { "ForComment", QT_TRANSLATE_NOOP("pdf::PDFStampAnnotation", "For Comment") },
    { "ForPublicRelease", QT_TRANSLATE_NOOP("pdf::PDFStampAnnotation", "For Public Release") },
    { "NotApproved", QT_TRANSLATE_NOOP("pdf::PDFStampAnnotation", "Not Approved") },
    { "NotForPublicRelease", QT_TRANSLATE_NOOP("pdf::PDFStampAnnotation", "Not For Public Release") },
    { "Sold", QT_TRANSLATE_NOOP("pdf::PDFStampAnnotation", "Sold") },
    { "TopSecret", QT_TRANSLATE_NOOP("pdf::PDFStampAnnotation", "Top Secret") },
} };

// The symbols are drawn on a 24 x 24 grid and scaled to the requested size.
constexpr qreal GRID = 24.0;
// With four bytes per pixel, this bounds an icon image to 1024 x 1024 x 4 bytes, or 4 MiB.
constexpr int MAX_ICON_EDGE = 1024;

// Expects a painter already scaled to the grid. Names are compared with their case, and pen and
// brush are left changed, so anything drawn afterwards must set its own.
void drawSymbol(QPainter& painter, const QString& name)
{
    const QColor ink(0x3a, 0x32, 0x10);
    QPen pen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    if (name == QLatin1String("Comment"))
    {
        // Body and tail overlap between y 15 and 15.5; uniting them removes the inner edges, which
        // would otherwise show as lines across the bubble.
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(5, 6, 14, 9.5), 2.5, 2.5);
        QPainterPath tail;
        tail.moveTo(8.5, 15);
        tail.lineTo(8.5, 19);
        tail.lineTo(12.5, 15);
        tail.closeSubpath();
        painter.drawPath(bubble.united(tail));
    }
    else if (name == QLatin1String("Help"))
    {
        painter.drawEllipse(QPointF(12, 12), 7.5, 7.5);
        QPainterPath question;
        question.moveTo(9.6, 10.0);
        question.cubicTo(9.6, 8.2, 10.8, 7.6, 12.0, 7.6);
        question.cubicTo(13.4, 7.6, 14.4, 8.5, 14.4, 9.8);
        question.cubicTo(14.4, 11.4, 12.0, 11.6, 12.0, 13.6);
        painter.drawPath(question);
        // The dot is filled without an outline, because the 1.8 wide pen would grow its radius
        // from 1.1 to 2.0.
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawEllipse(QPointF(12.0, 16.3), 1.1, 1.1);
    }
    else if (name == QLatin1String("Insert"))
    {
        pen.setWidthF(2.2);
        // The painter holds its own copy of the pen, so a new width counts only once the pen is
        // set again.
        painter.setPen(pen);
        const QPointF caret[] = { QPointF(6, 17), QPointF(12, 7), QPointF(18, 17) };
        painter.drawPolyline(caret, 3);
    }
    else if (name == QLatin1String("Key"))
    {
        painter.drawEllipse(QPointF(8, 12), 3.5, 3.5);
        painter.drawLine(QPointF(11.5, 12), QPointF(19.5, 12));
        painter.drawLine(QPointF(16.5, 12), QPointF(16.5, 15));
        painter.drawLine(QPointF(19.5, 12), QPointF(19.5, 15.5));
    }
    else if (name == QLatin1String("NewParagraph"))
    {
        const QPointF bend[] = { QPointF(18, 6), QPointF(18, 14), QPointF(7, 14) };
        painter.drawPolyline(bend, 3);
        // The middle point is the tip and equals the end of the bend, (7, 14), so shaft and head
        // meet.
        const QPointF head[] = { QPointF(10.5, 10.5), QPointF(7, 14), QPointF(10.5, 17.5) };
        painter.drawPolyline(head, 3);
    }
    else if (name == QLatin1String("Paragraph"))
    {
        QPainterPath bowl;
        bowl.moveTo(13, 5);
        bowl.lineTo(10.5, 5);
        bowl.cubicTo(8.0, 5, 6.5, 6.6, 6.5, 8.75);
        bowl.cubicTo(6.5, 10.9, 8.0, 12.5, 10.5, 12.5);
        bowl.lineTo(13, 12.5);
        bowl.closeSubpath();
        painter.setBrush(ink);
        painter.drawPath(bowl);
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(QPointF(13, 5), QPointF(13, 19));
        painter.drawLine(QPointF(16.5, 5), QPointF(16.5, 19));
        painter.drawLine(QPointF(13, 5), QPointF(18, 5));
    }
    else
    {
        // "Note" and every name we do not know: a sheet with a folded corner and lines of text.
        QPainterPath sheet;
        sheet.moveTo(6, 4.5);
        sheet.lineTo(14.5, 4.5);
        sheet.lineTo(18, 8);
        sheet.lineTo(18, 19.5);
        sheet.lineTo(6, 19.5);
        sheet.closeSubpath();
        painter.drawPath(sheet);
        const QPointF fold[] = { QPointF(14.5, 4.5), QPointF(14.5, 8), QPointF(18, 8) };
        painter.drawPolyline(fold, 3);
        painter.drawLine(QPointF(8.5, 11), QPointF(15.5, 11));
        painter.drawLine(QPointF(8.5, 14), QPointF(15.5, 14));
        painter.drawLine(QPointF(8.5, 17), QPointF(13, 17));
    }
}

}   // namespace

QIcon PDFTextAnnotation::createIcon(const QString& iconName, QSize size)
{
    // A default QSize is -1 x -1 and lands here, as does a size with a zero edge.
    if (!size.isValid() || size.isEmpty())
    {
        size = QSize(24, 24);
    }
    // Each edge is capped by itself, so proportions may change: 4096 x 512 becomes 1024 x 512.
    size = QSize(std::min(size.width(), MAX_ICON_EDGE), std::min(size.height(), MAX_ICON_EDGE));

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; without the fill, the area around the paper would show
    // garbage.
    image.fill(Qt::transparent);

    {
        // The inner block ends the painter before the image is converted to a pixmap.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);

        // Keep the square grid centred in a non-square icon.
        const qreal scale = std::min(size.width(), size.height()) / GRID;
        // The shift comes before the scaling and so counts in pixels: a 48 x 24 icon has scale 1
        // and moves right by 12.
        painter.translate((size.width() - GRID * scale) / 2.0, (size.height() - GRID * scale) / 2.0);
        painter.scale(scale, scale);

        // The yellow note paper behind every symbol.
        painter.setPen(QPen(QColor(0xb8, 0x92, 0x00), 1.0));
        painter.setBrush(QColor(0xff, 0xe0, 0x66));
        painter.drawRoundedRect(QRectF(1.5, 1.5, 21, 21), 3, 3);

        drawSymbol(painter, iconName);
    }

    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}

QString PDFStampAnnotation::getText(int stamp, bool userReadable)
{
    // Negative indices, as used for a stamp that is not standard, give an empty string rather than
    // a read outside the table.
    if (stamp < 0 || stamp >= StandardStampCount)
    {
        return QString();
    }

    const StampName& name = STAMP_NAMES[size_t(stamp)];
    if (userReadable)
    {
        // The context must equal the one in the table's QT_TRANSLATE_NOOP entries, or the
        // translation is not found.
        return QCoreApplication::translate("pdf::PDFStampAnnotation", name.readable);
    }
    return QString::fromLatin1(name.fileName);
}

}   // namespace pdf
