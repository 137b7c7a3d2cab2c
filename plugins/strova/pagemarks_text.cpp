// SPDX-License-Identifier: AGPL-3.0-or-later
// Page marks: standard fonts and text width, WinAnsi text, placeholders, Bates numbers and page ranges.
#include "pagemarks_p.h"

#include "pdfannotationappearance.h"
#include "pdfutils.h"

#include <QtCore/QRegularExpression>

namespace pdfplugin
{

namespace
{

// Advance widths (1/1000 of the size) of the WinAnsi codes 0x20 to 0xFF of the
// Helvetica and Times faces, from the standard font metrics; the codes that
// WinAnsi leaves unassigned are 0, 0x7F has the bullet's width and the Euro the digits'.
// The oblique Helvetica faces have the widths of the upright ones.
constexpr uint16_t FONT_WIDTHS[6][224] = {
    // Helvetica
    { 278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,
      556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,
      1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,
      667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,
      333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
      556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584, 350,
      556, 0, 222, 556, 333, 1000, 556, 556, 333, 1000, 667, 333, 1000, 0, 611, 0,
      0, 222, 222, 333, 333, 350, 556, 1000, 333, 1000, 500, 333, 944, 0, 500, 667,
      278, 333, 556, 556, 556, 556, 260, 556, 333, 737, 370, 556, 584, 333, 737, 333,
      400, 584, 333, 333, 333, 556, 537, 278, 333, 333, 365, 556, 834, 834, 834, 611,
      667, 667, 667, 667, 667, 667, 1000, 722, 667, 667, 667, 667, 278, 278, 278, 278,
      722, 722, 778, 778, 778, 778, 778, 584, 778, 722, 722, 722, 722, 667, 667, 611,
      556, 556, 556, 556, 556, 556, 889, 500, 556, 556, 556, 556, 278, 278, 278, 278,
      556, 556, 556, 556, 556, 556, 556, 584, 611, 556, 556, 556, 556, 500, 556, 500 },
    // Helvetica-Bold
    { 278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278,
      556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611,
      975, 722, 722, 722, 722, 667, 611, 778, 722, 278, 556, 722, 611, 833, 722, 778,
      667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 333, 278, 333, 584, 556,
      333, 556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556, 278, 889, 611, 611,
      611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584, 350,
      556, 0, 278, 556, 500, 1000, 556, 556, 333, 1000, 667, 333, 1000, 0, 611, 0,
      0, 278, 278, 500, 500, 350, 556, 1000, 333, 1000, 556, 333, 944, 0, 500, 667,
      278, 333, 556, 556, 556, 556, 280, 556, 333, 737, 370, 556, 584, 333, 737, 333,
      400, 584, 333, 333, 333, 611, 556, 278, 333, 333, 365, 556, 834, 834, 834, 611,
      722, 722, 722, 722, 722, 722, 1000, 722, 667, 667, 667, 667, 278, 278, 278, 278,
      722, 722, 778, 778, 778, 778, 778, 584, 778, 722, 722, 722, 722, 667, 667, 611,
      556, 556, 556, 556, 556, 556, 889, 556, 556, 556, 556, 556, 278, 278, 278, 278,
      611, 611, 611, 611, 611, 611, 611, 584, 611, 611, 611, 611, 611, 556, 611, 556 },
    // Times-Roman
    { 250, 333, 408, 500, 500, 833, 778, 180, 333, 333, 500, 564, 250, 333, 250, 278,
      500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 278, 278, 564, 564, 564, 444,
      921, 722, 667, 667, 722, 611, 556, 722, 722, 333, 389, 722, 611, 889, 722, 722,
      556, 722, 667, 556, 611, 722, 722, 944, 722, 722, 611, 333, 278, 333, 469, 500,
      333, 444, 500, 444, 500, 444, 333, 500, 500, 278, 278, 500, 278, 778, 500, 500,
      500, 500, 333, 389, 278, 500, 500, 722, 500, 500, 444, 480, 200, 480, 541, 350,
      500, 0, 333, 500, 444, 1000, 500, 500, 333, 1000, 556, 333, 889, 0, 611, 0,
      0, 333, 333, 444, 444, 350, 500, 1000, 333, 980, 389, 333, 722, 0, 444, 722,
      250, 333, 500, 500, 500, 500, 200, 500, 333, 760, 276, 500, 564, 333, 760, 333,
      400, 564, 300, 300, 333, 500, 453, 250, 333, 300, 310, 500, 750, 750, 750, 444,
      722, 722, 722, 722, 722, 722, 889, 667, 611, 611, 611, 611, 333, 333, 333, 333,
      722, 722, 722, 722, 722, 722, 722, 564, 722, 722, 722, 722, 722, 722, 556, 500,
      444, 444, 444, 444, 444, 444, 667, 444, 444, 444, 444, 444, 278, 278, 278, 278,
      500, 500, 500, 500, 500, 500, 500, 564, 500, 500, 500, 500, 500, 500, 500, 500 },
    // Times-Bold
    { 250, 333, 555, 500, 500, 1000, 833, 278, 333, 333, 500, 570, 250, 333, 250, 278,
      500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 333, 333, 570, 570, 570, 500,
      930, 722, 667, 722, 722, 667, 611, 778, 778, 389, 500, 778, 667, 944, 722, 778,
      611, 778, 722, 556, 667, 722, 722, 1000, 722, 722, 667, 333, 278, 333, 581, 500,
      333, 500, 556, 444, 556, 444, 333, 500, 556, 278, 333, 556, 278, 833, 556, 500,
      556, 556, 444, 389, 333, 556, 500, 722, 500, 500, 444, 394, 220, 394, 520, 350,
      500, 0, 333, 500, 500, 1000, 500, 500, 333, 1000, 556, 333, 1000, 0, 667, 0,
      0, 333, 333, 500, 500, 350, 500, 1000, 333, 1000, 389, 333, 722, 0, 444, 722,
      250, 333, 500, 500, 500, 500, 220, 500, 333, 747, 300, 500, 570, 333, 747, 333,
      400, 570, 300, 300, 333, 556, 540, 250, 333, 300, 330, 500, 750, 750, 750, 500,
      722, 722, 722, 722, 722, 722, 1000, 722, 667, 667, 667, 667, 389, 389, 389, 389,
      722, 722, 778, 778, 778, 778, 778, 570, 778, 722, 722, 722, 722, 722, 611, 556,
      500, 500, 500, 500, 500, 500, 722, 444, 444, 444, 444, 444, 278, 278, 278, 278,
      500, 556, 500, 500, 500, 500, 500, 570, 500, 556, 556, 556, 556, 500, 556, 500 },
    // Times-Italic
    { 250, 333, 420, 500, 500, 833, 778, 214, 333, 333, 500, 675, 250, 333, 250, 278,
      500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 333, 333, 675, 675, 675, 500,
      920, 611, 611, 667, 722, 611, 611, 722, 722, 333, 444, 667, 556, 833, 667, 722,
      611, 722, 611, 500, 556, 722, 611, 833, 611, 556, 556, 389, 278, 389, 422, 500,
      333, 500, 500, 444, 500, 444, 278, 500, 500, 278, 278, 444, 278, 722, 500, 500,
      500, 500, 389, 389, 278, 500, 444, 667, 444, 444, 389, 400, 275, 400, 541, 350,
      500, 0, 333, 500, 556, 889, 500, 500, 333, 1000, 500, 333, 944, 0, 556, 0,
      0, 333, 333, 556, 556, 350, 500, 889, 333, 980, 389, 333, 667, 0, 389, 556,
      250, 389, 500, 500, 500, 500, 275, 500, 333, 760, 276, 500, 675, 333, 760, 333,
      400, 675, 300, 300, 333, 500, 523, 250, 333, 300, 310, 500, 750, 750, 750, 500,
      611, 611, 611, 611, 611, 611, 889, 667, 611, 611, 611, 611, 333, 333, 333, 333,
      722, 667, 722, 722, 722, 722, 722, 675, 722, 722, 722, 722, 722, 556, 611, 500,
      500, 500, 500, 500, 500, 500, 667, 444, 444, 444, 444, 444, 278, 278, 278, 278,
      500, 500, 500, 500, 500, 500, 500, 675, 500, 500, 500, 500, 500, 444, 500, 444 },
    // Times-BoldItalic
    { 250, 389, 555, 500, 500, 833, 778, 278, 333, 333, 500, 570, 250, 333, 250, 278,
      500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 333, 333, 570, 570, 570, 500,
      832, 667, 667, 667, 722, 667, 667, 722, 778, 389, 500, 667, 611, 889, 722, 722,
      611, 722, 667, 556, 611, 722, 667, 889, 667, 611, 611, 333, 278, 333, 570, 500,
      333, 500, 500, 444, 500, 444, 333, 500, 556, 278, 278, 500, 278, 778, 556, 500,
      500, 500, 389, 389, 278, 556, 444, 667, 500, 444, 389, 348, 220, 348, 570, 350,
      500, 0, 333, 500, 500, 1000, 500, 500, 333, 1000, 556, 333, 944, 0, 611, 0,
      0, 333, 333, 500, 500, 350, 500, 1000, 333, 1000, 389, 333, 722, 0, 389, 611,
      250, 389, 500, 500, 500, 500, 220, 500, 333, 747, 266, 500, 606, 333, 747, 333,
      400, 570, 300, 300, 333, 576, 500, 250, 333, 300, 300, 500, 750, 750, 750, 500,
      667, 667, 667, 667, 667, 667, 944, 667, 667, 667, 667, 667, 389, 389, 389, 389,
      722, 722, 722, 722, 722, 722, 722, 570, 722, 722, 722, 722, 722, 611, 611, 500,
      500, 500, 500, 500, 500, 500, 722, 444, 444, 444, 444, 444, 278, 278, 278, 278,
      500, 556, 500, 500, 500, 500, 500, 570, 500, 556, 556, 556, 556, 444, 500, 444 },
};

// The width table of each face 0 to 7.
constexpr int FONT_TABLES[8] = { 0, 1, 0, 1, 2, 3, 4, 5 };

}   // namespace

// The names are those of the standard PDF fonts. createMarkForm writes them as BaseFont without a
// font file, so the spelling must stay exact. Each name also has to belong to the face whose
// widths getTextWidth uses for the same value, or measured and drawn text would differ in length.
QByteArray PageMarks::getFontBaseName(Font font)
{
    switch (font)
    {
        case Font::HelveticaBold:
            return "Helvetica-Bold";
        case Font::HelveticaOblique:
            return "Helvetica-Oblique";
        case Font::HelveticaBoldOblique:
            return "Helvetica-BoldOblique";
        case Font::TimesRoman:
            return "Times-Roman";
        case Font::TimesBold:
            return "Times-Bold";
        case Font::TimesItalic:
            return "Times-Italic";
        case Font::TimesBoldItalic:
            return "Times-BoldItalic";
        case Font::Courier:
            return "Courier";
        case Font::CourierBold:
            return "Courier-Bold";
        case Font::CourierOblique:
            return "Courier-Oblique";
        case Font::CourierBoldOblique:
            return "Courier-BoldOblique";
        // Helvetica itself ends here, as does a value outside the cases, so the returned name is
        // never empty.
        default:
            return "Helvetica";
    }
}

// Adds up the advance of each byte and scales the sum by the font size, so the result is in the
// unit of size. The text must already be WinAnsi, one byte per glyph, as encodeWinAnsi returns it;
// in UTF-8 an accented letter would count as two glyphs. Kerning is not considered. Example with
// the first width table: "Hi" at size 12 is 722 + 222 = 944, and 12 * 944 / 1000 = 11.328. Empty
// text gives 0.
double PageMarks::getTextWidth(Font font, const QByteArray& text, double size)
{
    // The number of the face is an index into FONT_TABLES, so the order of the Font values is part
    // of the calculation. Faces 0 to 7 have a table, where 2 and 3 share those of 0 and 1; other
    // values are measured as Courier. Inserting a face in the middle of the enumeration would
    // shift the widths without a compile error.
    const int face = int(font);
    double sum = 0.0;
    if (face >= 0 && face < 8)
    {
        for (const char c : text)
        {
            // A plain char can be signed. Without the cast, codes from 0x80 up, such as accented
            // letters, would be negative, fail the next test and add no width.
            const uchar code = uchar(c);
            // The tables start at the space, so control codes add nothing here. The test also
            // keeps the index below from becoming negative.
            if (code >= 0x20)
            {
                // The column is the code less 0x20: "H" is 0x48, which gives column 40, the ninth
                // value of the third row of a table.
                sum += FONT_WIDTHS[FONT_TABLES[face]][code - 0x20];
            }
        }
    }
    else
    {
        // Courier: every code is 600 wide.
        sum = 600.0 * text.size();
    }
    return size * sum / 1000.0;
}

// Text has to pass through here before it is measured or written to a content stream, because
// getTextWidth and the WinAnsiEncoding of the mark fonts both work on these single bytes.
QByteArray PageMarks::encodeWinAnsi(const QString& text)
{
    // Code points beyond the Basic Multilingual Plane have no WinAnsi code:
    // each becomes one "?" (not one per UTF-16 half).
    QString basic;
    // The conversion to UCS-4 joins surrogate pairs, so a character such as an emoji is one
    // element of the list and gives one "?" instead of two.
    const QList<uint> codePoints = text.toUcs4();
    basic.reserve(codePoints.size());
    for (const uint codePoint : codePoints)
    {
        // The cast to 16 bits loses nothing, as larger code points have been replaced in the same
        // expression. Characters within the 16-bit range that WinAnsi lacks are left to the
        // library call below.
        basic += codePoint > 0xFFFF ? QChar(u'?') : QChar(char16_t(codePoint));
    }
    return pdf::PDFAnnotationAppearance::encodeWinAnsi(basic);
}

// Replaces the placeholders in one pass from left to right, copying the text between them
// unchanged. Inserted values are not searched again, so a file name that itself contains
// "<<page>>" appears literally. Example: "Page <<page>> of <<pages>>" with page 3 and pages 12
// becomes "Page 3 of 12". Unknown names such as "<<author>>" do not match and stay as typed.
QString PageMarks::expandTokens(const QString& text, int page, int pages, const QDate& date, const QString& dateFormat,
                                const QString& fileName, const QString& bates)
{
    // The expression is compiled once and shared by later calls. For "<<pages>>" the alternative
    // "page" is tried first, but the "s" after it fits neither a colon nor ">>", so the match
    // falls back to "pages". The optional part after the colon cannot contain ">", which keeps a
    // match from running into the next placeholder.
    static const QRegularExpression placeholder(QStringLiteral("<<\\s*(page|pages|date|filename|bates)\\s*(?::([^>]*))?>>"),
                                                QRegularExpression::CaseInsensitiveOption);
    QString result;
    qsizetype copied = 0;
    QRegularExpressionMatchIterator it = placeholder.globalMatch(text);
    while (it.hasNext())
    {
        const QRegularExpressionMatch match = it.next();
        // copied is the end of the previous match, so this adds just the text between two
        // placeholders; it is empty when they adjoin.
        result += text.mid(copied, match.capturedStart() - copied);
        copied = match.capturedEnd();
        // The expression ignores case, while the comparisons below do not, hence the lower case:
        // "<<Page>>" works like "<<page>>".
        const QString token = match.captured(1).toLower();
        if (token == QLatin1String("page"))
        {
            result += QString::number(page);
        }
        else if (token == QLatin1String("pages"))
        {
            result += QString::number(pages);
        }
        else if (token == QLatin1String("date"))
        {
            // "<<date:yyyy>>" uses its own format. "<<date>>" and "<<date: >>" both give an empty
            // string here and fall back to dateFormat. An argument after one of the other names is
            // accepted by the expression but has no effect.
            const QString format = match.captured(2).trimmed();
            result += date.toString(format.isEmpty() ? dateFormat : format);
        }
        else if (token == QLatin1String("filename"))
        {
            result += fileName;
        }
        else
        {
            // The expression admits five names and four are handled above, so this is "bates". A
            // name added to the expression needs its own branch, or it would print the Bates
            // number.
            result += bates;
        }
    }
    // Adds the rest after the last placeholder. Without a match, copied is still 0 and the whole
    // text is returned.
    result += text.mid(copied);
    return result;
}

// Pads the number with zeros to at least the given digits: prefix "A", number 42 and 6 digits give
// "A000042". A longer number is not cut, so 1234567 with 6 digits keeps its seven digits.
QString PageMarks::formatBates(const QString& prefix, qint64 number, int digits, const QString& suffix)
{
    // The number is formatted on its own and joined afterwards, so a "%1" typed into the prefix or
    // suffix is not taken for a place marker.
    return prefix + QStringLiteral("%1").arg(number, digits, 10, QLatin1Char('0')) + suffix;
}

// Turns a typed range with page numbers from 1 into page indices from 0. Whenever an error is set
// the result is empty, so callers get either usable indices or a message, not a partial list.
// error must point to a string, as it is written without a check.
std::vector<long> PageMarks::parsePageRange(const QString& text, size_t pageCount, QString* error)
{
    // A message left from an earlier call would be taken for a parse failure further down.
    error->clear();
    // Makes the keywords independent of case and outer spaces, so " Odd " is accepted. Text of
    // nothing but spaces becomes empty and means all pages.
    const QString range = text.simplified().toLower();
    std::vector<long> indices;
    if (range.isEmpty() || range == QLatin1String("all") || range == QLatin1String("odd") || range == QLatin1String("even"))
    {
        // Odd page numbers have even indices. With 5 pages, "odd" gives 0, 2, 4 (pages 1, 3, 5)
        // and "even" gives 1, 3 (pages 2, 4).
        const size_t first = range == QLatin1String("even") ? 1 : 0;
        const size_t step = (range == QLatin1String("odd") || range == QLatin1String("even")) ? 2 : 1;
        for (size_t index = first; index < pageCount; index += step)
        {
            indices.push_back(long(index));
        }
        return indices;
    }
    // Without pages there is no interval from 1 to last to parse against. The result is empty and
    // no error is set; getMarkPageIndices then supplies the message.
    if (pageCount == 0)
    {
        return indices;
    }

    const pdf::PDFInteger last = pdf::PDFInteger(pageCount);
    const pdf::PDFClosedIntervalSet set = pdf::PDFClosedIntervalSet::parse(1, last, range, error);
    if (!error->isEmpty())
    {
        return indices;
    }
    // The intervals are checked before they are unfolded: a typed range such
    // as 1-9999999999 must not turn into billions of numbers.
    for (const auto& [low, high] : set.getIntervals())
    {
        // Every interval has to lie within 1 to last, which also bounds the indices produced
        // below. One bad interval rejects the whole range.
        if (low < 1 || high > last)
        {
            // Names the first page that is missing, not the start of the interval. With 10 pages,
            // 8-15 reports max(8, 11) = 11, and 20-25 reports 20.
            const pdf::PDFInteger missing = low < 1 ? low : std::max(low, last + 1);
            *error = pageMarksTr("Page %1 does not exist - the document has %2 pages.").arg(missing).arg(pageCount);
            return indices;
        }
    }
    for (const pdf::PDFInteger number : set.unfold())
    {
        // Page numbers start at 1 and indices at 0, so 2-4 gives 1, 2, 3.
        indices.push_back(long(number - 1));
    }
    return indices;
}

// Adds the one case that parsePageRange leaves without a message: a valid range that selects
// nothing, such as "even" in a document of one page. After this call the result is empty exactly
// when error is set, so testing either is enough. A more specific message from the parser is kept.
std::vector<long> getMarkPageIndices(const pdf::PDFDocument* document, const QString& pageRange, QString* error)
{
    std::vector<long> indices = PageMarks::parsePageRange(pageRange, document->getCatalog()->getPageCount(), error);
    if (indices.empty() && error->isEmpty())
    {
        *error = pageMarksTr("No page is chosen.");
    }
    return indices;
}

}   // namespace pdfplugin
