// SPDX-License-Identifier: AGPL-3.0-or-later
// The print dialog: page ranges, the drawing of print jobs into PDF files
// (turning, sizing, annotations, failing printers, stale pages) and the
// dialog's own widgets and preview.
#include "testutils.h"

#include "dialogs/pdftarnprintdialog.h"

#include "pdfdocumentreader.h"
#include "pdfprogress.h"
#include "private/pdftruetype_p.h"

#include <QtGui/QRawFont>
#include <QtPrintSupport/QPrintPreviewWidget>
#include <QtPrintSupport/QPrinter>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>

using namespace pdfviewer;
using Pages = std::vector<pdf::PDFInteger>;

// Lets QTest columns and QFETCH carry a list of pages. The macro has to stand outside any
// namespace, so it comes before the unnamed one.
Q_DECLARE_METATYPE(Pages)

namespace
{

// Describes one page for pagesDocument(). The default is a page filled with black, because its
// edges and its corner can then be measured in a rendering of the printed file.
struct PageSpec
{
    // The default arguments let PageSpec{} mean a black portrait page and PageSpec{ 842, 595, 200
    // } a landscape one with a white corner.
    PageSpec(double width = 595, double height = 842, double whiteSquare = 0) : width(width), height(height), whiteSquare(whiteSquare) { }

    double width = 595;
    double height = 842;
    // A white square of this side in the page's top-left corner of a black page; 0 for none.
    double whiteSquare = 0;
    bool black = true;
    // References such as "5 0 R 6 0 R" to objects that the caller passes as extra objects. When it
    // is empty the page gets no /Annots key at all.
    QByteArray annotations;   // the /Annots array's contents
};

// Pages as described; extra objects (annotations and their appearances) follow the pages.
QByteArray pagesDocument(const QList<PageSpec>& pages, const QList<QByteArray>& extraObjects = {})
{
    // The position in this list decides the object number: the first entry is object 1, the second
    // object 2. All references below are worked out from that, so entries must be added in exactly
    // this order.
    QList<QByteArray> bodies;
    QByteArray kids;
    for (int i = 0; i < pages.size(); ++i)
    {
        // Each page takes two objects, itself and its contents, starting at 3. Page 0 is object 3
        // with contents 4, page 1 is object 5 with contents 6.
        kids += QByteArray::number(3 + 2 * i) + " 0 R ";
    }
    bodies << "<< /Type /Catalog /Pages 2 0 R >>";
    bodies << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " >>";
    for (int i = 0; i < pages.size(); ++i)
    {
        const PageSpec& page = pages[i];
        const QByteArray w = QByteArray::number(page.width);
        const QByteArray h = QByteArray::number(page.height);
        QByteArray content;
        if (page.black)
        {
            // The trailing blank keeps the operator apart from the white square's operators, which
            // may follow in the same stream.
            content += "0 g 0 0 " + w + " " + h + " re f ";
        }
        if (page.whiteSquare > 0)
        {
            const QByteArray s = QByteArray::number(page.whiteSquare);
            // PDF measures from the bottom, so the top-left corner needs an offset: for a height
            // of 595 and a square of 200 it starts at 395. It is drawn after the black, which
            // would cover it otherwise.
            content += "1 g 0 " + QByteArray::number(page.height - page.whiteSquare) + " " + s + " " + s + " re f";
        }
        QByteArray annots = page.annotations.isEmpty() ? QByteArray() : " /Annots [" + page.annotations + "]";
        bodies << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h + "] /Contents " + QByteArray::number(4 + 2 * i) + " 0 R" +
                      annots + " >>";
        // The length counts the content alone. The line breaks around it belong to the stream
        // keywords and must stay out of the number.
        bodies << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    }
    // After n pages the first extra object has number 3 + 2 * n. With one page that is 5, the
    // number that annotations() uses in its references.
    bodies << extraObjects;
    return tarntest::buildPdf(bodies);
}

pdf::PDFDocumentPointer readDocument(const QByteArray& bytes)
{
    // The callback for passwords gives up at once by setting ok to false, so an encrypted document
    // would fail to load instead of waiting for input.
    pdf::PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
    pdf::PDFDocument document = reader.readFromBuffer(bytes);
    if (reader.getReadingResult() != pdf::PDFDocumentReader::Result::OK)
    {
        // Null tells the caller that the bytes could not be read. The tests check for it before
        // they print, as they go on to use the document directly.
        return nullptr;
    }
    return pdf::PDFDocumentPointer(new pdf::PDFDocument(std::move(document)));
}

// Sets the target file, resolution and paper explicitly, so the outcome does not depend on the
// defaults of the machine's printers.
void preparePrinter(QPrinter* printer, const QString& fileName, int dpi, QPageLayout::Orientation orientation = QPageLayout::Portrait)
{
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(fileName);
    printer->setResolution(dpi);
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setPageOrientation(orientation);
}

// Prints pages of the document into fileName in one job, its bytes kept in
// sourceName to compare with; false when a step fails or the file is broken.
bool printDocument(const QByteArray& bytes, const QString& sourceName, const QString& fileName, int dpi, const Pages& pages)
{
    pdf::PDFDocumentPointer document = readDocument(bytes);
    // The source is written to disk before the document is judged, so after a failure the file is
    // there to look at.
    if (!tarntest::writeFile(sourceName, bytes) || !document)
    {
        return false;
    }
    QPrinter printer(QPrinter::HighResolution);
    preparePrinter(&printer, fileName, dpi);
    // Apart from the pages the options keep their defaults, so this prints with the same sizing
    // and turning as an untouched Options object.
    PDFTarnPrintDialog::Options options;
    options.pages = pages;
    PDFTarnPrintDialog::printPages(&printer, document.data(), nullptr, options, nullptr);
    // The answer rests on the finished file and not on what printPages() returns. The file is
    // checked right after the job, before anything renders it.
    return tarntest::qpdfCheck(fileName);
}

// The page index counts from 0 here, while renderWithPoppler() counts from 1: page 0 printed from
// the source is page 1 of the new file.
bool printFirstPage(const QByteArray& bytes, const QString& sourceName, const QString& fileName, int dpi)
{
    return printDocument(bytes, sourceName, fileName, dpi, { 0 });
}

// A document whose pages show lines of text in one embedded TrueType font
// of glyphCount glyphs (as whole CJK fonts have), shown through Identity-H
// with a ToUnicode map; the program maps characters to its glyphs itself
// only with programMap, as embedded subsets seldom do. The letters of the
// text are DejaVu Sans's glyphs, spread out over the last glyphs of the
// font; every other glyph is empty. With inForm, each page draws its text
// through a form whose own resources hold the font. With mapsAll, the
// ToUnicode map also gives the empty glyphs below the letters a text, as
// the map of a whole font would.
QByteArray largeFontDocument(const QList<QStringList>& pages, int glyphCount, bool programMap, bool inForm = false, bool mapsAll = false)
{
    // Collects each character once, in the order of first use. The position in this string later
    // decides which glyph the character gets.
    QString letters;
    for (const QStringList& lines : pages)
    {
        for (const QChar c : lines.join(QString()))
        {
            if (!letters.contains(c))
            {
                letters += c;
            }
        }
    }
    // At a pixel size of 1000 an em is 1000 units, so the outlines and advances below can be
    // scaled by a plain 0.001. Hinting is avoided because it would shift the outlines to a pixel
    // grid.
    const QRawFont sans(tarntest::readFile(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")), 1000, QFont::PreferNoHinting);
    // Every glyph starts out empty. The loop below fills in one per letter and leaves the rest as
    // ballast that makes the font large.
    std::vector<pdf::render::TrueTypeGlyph> glyphs(static_cast<size_t>(glyphCount));
    QMap<char32_t, int> cmap;
    QHash<QChar, int> glyphOf;
    QByteArray widths;
    QByteArray toUnicode;
    for (qsizetype i = 0; i < letters.size(); ++i)
    {
        // Letters go to the end of the font, three glyphs apart. With 4096 glyphs the first letter
        // gets 4095, the second 4092, and the two between them stay empty. The font must therefore
        // have well over three glyphs per letter.
        const int gid = glyphCount - 1 - 3 * int(i);
        // A letter that the font lacks falls back to glyph 0 instead of reading past an empty
        // list.
        const quint32 source = sans.glyphIndexesForString(letters.mid(i, 1)).value(0);
        pdf::render::TrueTypeGlyph& glyph = glyphs[size_t(gid)];
        // The outline is brought to an em of 1 and flipped, because Qt's y axis points down and
        // that of a font points up.
        glyph.outline = QTransform(0.001, 0, 0, -0.001, 0, 0).map(sans.pathForGlyph(source));
        glyph.advance = sans.advancesForGlyphIndexes({ source }).value(0).x() / 1000.0;
        cmap.insert(letters[i].unicode(), gid);
        glyphOf.insert(letters[i], gid);
        // Builds the /W array of the font in the form "glyph [width]", in thousandths of an em. It
        // is taken from the same advance as the font program, so both agree on the spacing.
        widths += QByteArray::number(gid) + " [" + QByteArray::number(qRound(glyph.advance * 1000)) + "] ";
        // Codes are four hex digits, as Identity-H uses two bytes per glyph. With 4096 glyphs and
        // "L" as first letter the line reads "<0fff> <004c>".
        toUnicode += QStringLiteral("<%1> <%2>\n").arg(gid, 4, 16, QLatin1Char('0')).arg(letters[i].unicode(), 4, 16, QLatin1Char('0')).toLatin1();
    }
    // An empty map leaves the font program without a way from characters to glyphs. The ToUnicode
    // map is then the one place that tells what the glyphs mean.
    const QByteArray program = pdf::render::buildTrueTypeFont(QStringLiteral("Large"), glyphs, programMap ? cmap : QMap<char32_t, int>());
    QByteArray ranges;
    if (mapsAll)
    {
        // Runs of up to 256 codes onto CJK ideographs.
        const int lastEmpty = glyphCount - 3 * int(letters.size()) - 1;
        // Counts the ranges while they are written, since the number has to stand in front of them
        // in the finished text.
        int count = 0;
        for (int low = 1; low <= lastEmpty; ++count)
        {
            // A range may vary just in its last byte, so it ends at the next code ending in FF.
            // The first range runs from 0001 to 00ff, the second from 0100 to 01ff.
            const int high = qMin(lastEmpty, low | 0xFF);
            // The remainder keeps the target inside the ideographs: the highest start is 0x4E00 +
            // 0x4F00 = 0x9D00, and its 256 codes end at 0x9DFF. Larger fonts repeat characters
            // instead of running past the block.
            ranges += QStringLiteral("<%1> <%2> <%3>\n")
                          .arg(low, 4, 16, QLatin1Char('0'))
                          .arg(high, 4, 16, QLatin1Char('0'))
                          .arg(0x4E00 + low % 0x5000, 4, 16, QLatin1Char('0'))
                          .toLatin1();
            // Goes on behind the range just written. The loop ends once a range has reached the
            // last empty glyph, and that last range may be shorter than 256 codes.
            low = high + 1;
        }
        ranges = QByteArray::number(count) + " beginbfrange\n" + ranges + "endbfrange ";
    }
    // The code space covers all two-byte codes. The ranges of the empty glyphs come first if there
    // are any, and the single letters follow with their own count.
    const QByteArray cmapStream = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Large-UCS def /CMapType 2 def "
                                  "1 begincodespacerange <0000> <FFFF> endcodespacerange " + ranges +
                                  QByteArray::number(letters.size()) + " beginbfchar\n" + toUnicode + "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";

    // The second entry is a placeholder for the page tree. It has to be object 2, but the page
    // references it needs are known just after the loop over the pages.
    QList<QByteArray> bodies = { "<< /Type /Catalog /Pages 2 0 R >>", QByteArray() };
    const int pageCount = int(pages.size());
    // The font's number is needed by the pages before the font is added, so it is worked out
    // ahead. Two pages take 4 objects, or 6 with forms, which makes the font object 7 or 9.
    const int fontObject = 3 + (inForm ? 3 : 2) * pageCount;
    QByteArray kids;
    for (int page = 0; page < pageCount; ++page)
    {
        QByteArray content;
        int y = 760;
        for (const QString& line : pages[page])
        {
            QByteArray codes;
            for (const QChar c : line)
            {
                // With Identity-H a code is the glyph's number itself, so the page refers to
                // glyphs by their place in the font and the reader needs the map to get the text
                // back.
                codes += QStringLiteral("%1").arg(glyphOf.value(c), 4, 16, QLatin1Char('0')).toLatin1();
            }
            content += "BT /F1 28 Tf 50 " + QByteArray::number(y) + " Td <" + codes + "> Tj ET ";
            // Each line stands 60 points below the one before, starting at 760.
            y -= 60;
        }
        // The number that the next appended object will get. It must be read before anything of
        // this page is appended.
        const int pageObject = int(bodies.size()) + 1;
        kids += QByteArray::number(pageObject) + " 0 R ";
        const QByteArray fonts = "<< /Font << /F1 " + QByteArray::number(fontObject) + " 0 R >> >>";
        if (inForm)
        {
            // The page itself does nothing but draw the form. Its own resources do not mention the
            // font, so a search for fonts has to look inside the form as well.
            const QByteArray draw = "/X1 Do";
            // Three objects are added per page in this case: the page, its contents at the next
            // number and the form at the one after that.
            bodies.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /X1 " + QByteArray::number(pageObject + 2) +
                          " 0 R >> >> /Contents " + QByteArray::number(pageObject + 1) + " 0 R >>");
            bodies.append("<< /Length " + QByteArray::number(draw.size()) + " >>\nstream\n" + draw + "\nendstream");
            bodies.append("<< /Type /XObject /Subtype /Form /BBox [0 0 595 842] /Resources " + fonts + " /Length " + QByteArray::number(content.size()) +
                          " >>\nstream\n" + content + "\nendstream");
            continue;
        }
        bodies.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources " + fonts + " /Contents " + QByteArray::number(pageObject + 1) +
                      " 0 R >>");
        bodies.append("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    // Now that all pages have their numbers, the placeholder is replaced. Leaving this out would
    // give a document without pages.
    bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageCount) + " >>";
    const QByteArray next = QByteArray::number(fontObject + 1) + " 0 R";
    // The next five objects must keep this order, because they refer to each other by offsets from
    // the font's number: descendant font +1, ToUnicode +2, descriptor +3 and font program +4.
    bodies.append("<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Large /Encoding /Identity-H /DescendantFonts [" + next + "] /ToUnicode " +
                  QByteArray::number(fontObject + 2) + " 0 R >>");
    // A default width of 0 fits the empty glyphs, which do not appear in the /W array. The
    // identity map makes the code in the page the glyph's number in the font program.
    bodies.append("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Large /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                  " /CIDToGIDMap /Identity /DW 0 /W [" + widths + "] /FontDescriptor " + QByteArray::number(fontObject + 3) + " 0 R >>");
    bodies.append("<< /Length " + QByteArray::number(cmapStream.size()) + " >>\nstream\n" + cmapStream + "\nendstream");
    bodies.append("<< /Type /FontDescriptor /FontName /ABCDEF+Large /Flags 32 /FontBBox [-200 -300 1200 1000] /ItalicAngle 0 /Ascent 900"
                  " /Descent -250 /CapHeight 700 /StemV 80 /FontFile2 " + QByteArray::number(fontObject + 4) + " 0 R >>");
    bodies.append("<< /Length " + QByteArray::number(program.size()) + " >>\nstream\n" + program + "\nendstream");
    return tarntest::buildPdf(bodies);
}

// A page drawing content with /T3, a Type 3 font whose glyphs (name and
// drawing) have the codes 'a', 'b' and on.
QByteArray type3Document(const QByteArray& content, const QList<std::pair<QByteArray, QByteArray>>& glyphs)
{
    QByteArray procs;
    QByteArray names;
    QByteArray widths;
    QList<QByteArray> streams;
    for (int i = 0; i < glyphs.size(); ++i)
    {
        // The glyph drawings are objects of their own and start at 6, behind the five fixed ones.
        // The font refers to them by name, and the encoding ties the names to codes in the same
        // order.
        procs += "/" + glyphs[i].first + " " + QByteArray::number(6 + i) + " 0 R ";
        names += "/" + glyphs[i].first + " ";
        // A width of 1000 with the font matrix of 0.001 makes every glyph advance by exactly one
        // em, so the tests can work out by hand where a glyph lands.
        widths += "1000 ";
        streams << "<< /Length " + QByteArray::number(glyphs[i].second.size()) + " >>\nstream\n" + glyphs[i].second + "\nendstream";
    }
    // The encoding starts at 97, the code of "a", so two glyphs get the codes 97 and 98 and
    // /LastChar becomes 96 + 2 = 98. The drawings are appended last to match the numbers given
    // above.
    return tarntest::buildPdf(QList<QByteArray>{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /T3 5 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << " + procs +
            ">> /Encoding << /Type /Encoding /Differences [97 " + names + "] >> /FirstChar 97 /LastChar " + QByteArray::number(96 + glyphs.size()) +
            " /Widths [" + widths + "] /Resources << >> >>",
    } + streams);
}

// Reads the count from the text that pdfinfo prints. -1 means that no such line was found, and it
// equals no count that a test expects.
int pageCountOf(const QString& fileName)
{
    const tarntest::ProcessResult result = tarntest::runProcess("pdfinfo", { fileName });
    const QRegularExpressionMatch match = QRegularExpression("Pages:\\s+(\\d+)").match(QString::fromUtf8(result.standardOutput));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Gives the page size in points as pdfinfo reports it, or an empty size when the line is missing,
// which fails the comparison with the paper.
QSizeF pageSizeOf(const QString& fileName)
{
    const tarntest::ProcessResult result = tarntest::runProcess("pdfinfo", { fileName });
    const QRegularExpressionMatch match = QRegularExpression("Page size:\\s+([\\d.]+) x ([\\d.]+) pts").match(QString::fromUtf8(result.standardOutput));
    return match.hasMatch() ? QSizeF(match.captured(1).toDouble(), match.captured(2).toDouble()) : QSizeF();
}

// One page of a PDF file as poppler renders it, in grey.
QImage renderWithPoppler(const QString& fileName, int page, int dpi)
{
    // Page and resolution are part of the name, so several renderings of one file can stand side
    // by side without overwriting each other.
    const QString prefix = fileName + QStringLiteral("-p%1-%2").arg(page).arg(dpi);
    // With -singlefile the tool adds just ".png" to the prefix and no page number, which is the
    // name read below. Pages count from 1 here.
    tarntest::runProcess("pdftoppm", { "-r", QString::number(dpi), "-f", QString::number(page), "-l", QString::number(page), "-singlefile", "-gray",
                                       "-png", fileName, prefix });
    // If the tool failed there is no image to load and the result is a null image.
    // differingShare() turns that into a full difference, so a comparison cannot pass by accident.
    return QImage(prefix + ".png").convertToFormat(QImage::Format_Grayscale8);
}

// The colours poppler shows at points of an A4 page (in points from its foot).
QList<QRgb> colorsAt(const QString& fileName, int dpi, const QList<QPointF>& points)
{
    const QString prefix = fileName + QStringLiteral("-colour-%1").arg(dpi);
    tarntest::runProcess("pdftoppm", { "-r", QString::number(dpi), "-singlefile", "-png", fileName, prefix });
    const QImage image(prefix + ".png");
    QList<QRgb> result;
    for (const QPointF& point : points)
    {
        // Points become pixels by dpi / 72, and y is turned round because images start at the top.
        // At 72 dpi the point (65, 725) is the pixel (65, 117).
        const QPoint pixel(qRound(point.x() * dpi / 72), qRound((842 - point.y()) * dpi / 72));
        // A point outside the image gives 0, a fully transparent value. It differs from all the
        // opaque colours that the tests compare with directly.
        result.append(image.valid(pixel) ? image.pixel(pixel) : QRgb(0));
    }
    return result;
}

// The bounding box of the dark pixels, in the image's pixels.
QRect darkBounds(const QImage& image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
    {
        // Reads one byte per pixel, so the image must be in the 8-bit grey format that
        // renderWithPoppler() returns.
        const uchar* line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
        {
            if (line[x] < 128)
            {
                // Uniting with an empty rectangle gives the other one, so the first dark pixel
                // starts the box. With no dark pixel at all the result stays empty.
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

// The rectangle must lie inside the image, as its pixels are read without a bounds check. An empty
// rectangle gives -1, a value that no grey can have.
double meanGray(const QImage& image, const QRect& rect)
{
    double sum = 0;
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
    {
        for (int x = rect.left(); x <= rect.right(); ++x)
        {
            sum += qGray(image.pixel(x, y));
            ++count;
        }
    }
    return count ? sum / count : -1;
}

// Share of pixels whose grey differs by more than a small tolerance.
double differingShare(const QImage& a, const QImage& b)
{
    // Compares the area that both images share. A difference in size is not counted here, so a
    // test that cares about it has to check the sizes itself.
    const int width = qMin(a.width(), b.width());
    const int height = qMin(a.height(), b.height());
    qint64 different = 0;
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // The tolerance of 48 out of 255 absorbs the soft edges that two renderings of the
            // same shape may have, while a missing or shifted shape still counts.
            if (qAbs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 48)
            {
                ++different;
            }
        }
    }
    // Nothing in common counts as completely different. The callers ask for a share of at most
    // 0.01, so a missing image makes them fail.
    return width * height > 0 ? double(different) / (double(width) * height) : 1.0;
}

// A printer whose newPage fails from the given call on.
class FailingPrinter : public QPrinter
{
public:
    explicit FailingPrinter(int failingCall) : m_failingCall(failingCall) { }
    // Counts each call and refuses from the chosen one on. With 2 the first call goes through to
    // QPrinter and the second returns false without starting a page.
    bool newPage() override { return ++m_calls >= m_failingCall ? false : QPrinter::newPage(); }

private:
    int m_failingCall = 0;
    int m_calls = 0;
};

}   // namespace

// The print tests write their files into one folder and judge them from outside: qpdfCheck() for a
// sound structure, and the poppler tools for pages, images, fonts, text and pictures.
class TestPrintDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void parsePageRanges_data();
    void parsePageRanges();
    void sizing_data();
    void sizing();
    void turnedPageMatchesTurnedSource();
    void nearlySquarePageIsNeverTurned();
    void annotations_data();
    void annotations();
    void vectorOutputWhereExpressible_data();
    void vectorOutputWhereExpressible();
    void textIsPrintedInEmbeddedFonts();
    void largeFontIsPrintedAsText_data();
    void largeFontIsPrintedAsText();
    void type3TextIsPrintedInVectors();
    void type3BitmapGlyphIsStoredOnce();
    void transparencyIsPrintedInVectors_data();
    void transparencyIsPrintedInVectors();
    void rasterIsOnlyWhereNeeded_data();
    void rasterIsOnlyWhereNeeded();
    void failingNewPageEndsTheJob();
    void stalePagesAreSkipped();
    void emptyPageListAndPrinterThatCannotStart();
    void dialogPageChoices();
    void dialogOutputReachesPrinter();
    void previewShowsWhatIsPrinted();

private:
    // The folder for all files of a run. Tests share it, so each uses file names of its own, and
    // the ones with rows put the row's name into them.
    QString m_dir;
};

void TestPrintDialog::initTestCase()
{
    // Runs once before all tests, so the folder exists when the first one needs it.
    m_dir = tarntest::makeScratchDir("printdialog");
    // Without these two tools hardly any result could be judged. A failure in initTestCase() stops
    // the whole run, which points to the cause better than a row of failed tests. Tools needed by
    // single tests are checked there.
    QVERIFY(tarntest::hasProgram("pdfinfo"));
    QVERIFY(tarntest::hasProgram("pdftoppm"));
}

// Ranges are typed counting from 1 and come back counting from 0. An empty result stands both for
// an empty text and for a wrong one, so a caller cannot tell the two apart from the list.
void TestPrintDialog::parsePageRanges_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<Pages>("expected");

    // A single page, a closed range and a range with an open end together: "8-" runs to the last
    // of the 10 pages, which is index 9.
    QTest::newRow("list") << "1-3, 5, 8-" << 10 << Pages{ 0, 1, 2, 4, 7, 8, 9 };
    QTest::newRow("open start") << "-3" << 10 << Pages{ 0, 1, 2 };
    // Both ends may be left out at once, and the dash alone then means the whole document.
    QTest::newRow("dash only") << "-" << 10 << Pages{ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 };
    // Repeated pages are kept, so a page named twice is printed twice. The order typed is kept
    // too, and previewShowsWhatIsPrinted() uses that.
    QTest::newRow("twice") << "2,2" << 10 << Pages{ 1, 1 };
    // A range that runs backwards is an error and is not read as a request for the reverse order.
    QTest::newRow("reversed") << "3-1" << 10 << Pages{};
    QTest::newRow("zero") << "0" << 10 << Pages{};
    // A page beyond the end makes the text wrong instead of being cut to the last page.
    QTest::newRow("beyond") << "11" << 10 << Pages{};
    QTest::newRow("two dashes") << "1-3-5" << 10 << Pages{};
    // One bad part empties the whole result. The good part "1-3" in front of it is not printed
    // alone.
    QTest::newRow("one bad part") << "1-3, x" << 10 << Pages{};
    QTest::newRow("open end on 3") << "2-" << 3 << Pages{ 1, 2 };
    QTest::newRow("beyond on 3") << "4" << 3 << Pages{};
    // Blanks and empty parts between commas are passed over, so they do not count as errors.
    QTest::newRow("empty parts") << " , 1 ,, 3 " << 3 << Pages{ 0, 2 };
    QTest::newRow("empty") << "" << 3 << Pages{};
}

void TestPrintDialog::parsePageRanges()
{
    QFETCH(QString, text);
    QFETCH(int, pageCount);
    QFETCH(Pages, expected);
    QCOMPARE(PDFTarnPrintDialog::parsePageRanges(text, pageCount), expected);
}

void TestPrintDialog::sizing_data()
{
    // A black page printed on A4 portrait; where the black lands, in points.
    QTest::addColumn<QSizeF>("pageSize");
    // The numbers are those of Options::pageSizing. As the rows show, 0 fits the page to the
    // paper, 1 shrinks it when it is too large and 2 keeps its actual size.
    QTest::addColumn<int>("sizing");
    QTest::addColumn<bool>("rotate");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QRectF>("expected");

    // A4 in points. The expected boxes are counted from the top-left corner of the paper, as in
    // the rendered image.
    const double paperW = 595.276;
    const double paperH = 841.89;
    // An 842 wide page on paper 595.276 wide is scaled by about 0.707, so its height of 595
    // becomes about 420.6. Centred, that leaves about 210.6 above and below.
    const double unturnedHeight = 595.0 * paperW / 842.0;
    QTest::newRow("landscape unturned") << QSizeF(842, 595) << 0 << false << 150
                                        << QRectF(0, (paperH - unturnedHeight) / 2, paperW, unturnedHeight);
    // Turned, the landscape page has the shape of the paper and fills it without a margin.
    QTest::newRow("landscape turned") << QSizeF(842, 595) << 0 << true << 150 << QRectF(0, 0, paperW, paperH);
    // Without scaling the 300 by 200 page is just centred, with about 147.6 points to the left and
    // 320.9 above. The high resolution shows that the size does not depend on it.
    QTest::newRow("actual size 600 dpi") << QSizeF(300, 200) << 2 << false << 600 << QRectF((paperW - 300) / 2, (paperH - 200) / 2, 300, 200);
    // The result equals that of the actual size, because this mode makes pages smaller but does
    // not enlarge them.
    QTest::newRow("shrink small page") << QSizeF(300, 200) << 1 << false << 150 << QRectF((paperW - 300) / 2, (paperH - 200) / 2, 300, 200);
    // Twice the paper in both directions, so the page is scaled by about one half and fills the
    // sheet.
    QTest::newRow("shrink oversized page") << QSizeF(1190, 1684) << 1 << true << 150 << QRectF(0, 0, paperW, paperH);
    // When turned, the 300 point side runs along the height of the paper, which gives a scale of
    // about 2.81. The other side becomes about 561.3 wide, leaving about 17 on the left and right.
    const double fitScale = paperH / 300.0;
    QTest::newRow("fit small page turned") << QSizeF(300, 200) << 0 << true << 150
                                           << QRectF((paperW - 200 * fitScale) / 2, 0, 200 * fitScale, paperH);
    // The page is larger than the sheet in both directions and black all over, so the part that
    // remains covers the whole paper.
    QTest::newRow("actual size oversized is clipped") << QSizeF(1190, 1684) << 2 << false << 150 << QRectF(0, 0, paperW, paperH);
}

void TestPrintDialog::sizing()
{
    QFETCH(QSizeF, pageSize);
    QFETCH(int, sizing);
    QFETCH(bool, rotate);
    QFETCH(int, dpi);
    QFETCH(QRectF, expected);

    pdf::PDFDocumentPointer document = readDocument(pagesDocument({ PageSpec{ pageSize.width(), pageSize.height() } }));
    QVERIFY(document);
    const QString fileName = m_dir + "/sizing-" + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-') + ".pdf";
    QPrinter printer(QPrinter::HighResolution);
    preparePrinter(&printer, fileName, dpi);
    // Makes sure that the printer took the resolution over, as a silent fallback to another one
    // would make the row test something else.
    QCOMPARE(printer.resolution(), dpi);
    PDFTarnPrintDialog::Options options;
    options.pages = { 0 };
    options.pageSizing = sizing;
    options.rotate = rotate;
    PDFTarnPrintDialog::printPages(&printer, document.data(), nullptr, options, nullptr);

    QVERIFY(tarntest::qpdfCheck(fileName));
    QCOMPARE(pageCountOf(fileName), 1);
    const QSizeF paper = pageSizeOf(fileName);
    QVERIFY2(qAbs(paper.width() - 595.28) < 1 && qAbs(paper.height() - 841.89) < 1, qPrintable(QString("%1 x %2").arg(paper.width()).arg(paper.height())));
    // At 72 dpi a pixel is a point, so the expected box can be compared with the dark pixels
    // without any conversion.
    const QImage image = renderWithPoppler(fileName, 1, 72);
    const QRect bounds = darkBounds(image);
    // The expected box is widened to whole pixels and cut to the image, because rounding could
    // otherwise put its edge just outside.
    const QRect wanted = expected.toAlignedRect() & image.rect();
    // Two pixels of play per edge cover the rounding of the printer, of the renderer and of the
    // alignment above.
    const auto near = [](int a, int b) { return qAbs(a - b) <= 2; };
    QVERIFY2(near(bounds.left(), wanted.left()) && near(bounds.top(), wanted.top()) && near(bounds.right(), wanted.right()) &&
                 near(bounds.bottom(), wanted.bottom()),
             qPrintable(QString("dark %1,%2 %3x%4, expected %5,%6 %7x%8")
                            .arg(bounds.x()).arg(bounds.y()).arg(bounds.width()).arg(bounds.height())
                            .arg(wanted.x()).arg(wanted.y()).arg(wanted.width()).arg(wanted.height())));
    // Inside the box the page is black all over (no seams between bands).
    QVERIFY(tarntest::darkShare(image, bounds.adjusted(2, 2, -2, -2)) > 0.99);
}

void TestPrintDialog::turnedPageMatchesTurnedSource()
{
    const QString sourceName = m_dir + "/turn-source.pdf";
    const QString fileName = m_dir + "/turned.pdf";
    // A landscape page whose white corner shows which way it was turned. On a plain black page a
    // turn to the wrong side would look the same.
    QVERIFY(printFirstPage(pagesDocument({ PageSpec{ 842, 595, 200 } }), sourceName, fileName, 150));

    // The expected picture is the source itself, turned clockwise by 90 degrees. With y pointing
    // down a positive angle in QTransform turns to the right, which takes the top-left corner to
    // the top right.
    const QImage source = renderWithPoppler(sourceName, 1, 36).transformed(QTransform().rotate(90));
    const QImage printed = renderWithPoppler(fileName, 1, 36);
    QVERIFY(!source.isNull() && !printed.isNull());
    // The source page and the paper differ by fractions of a point, so the pictures may differ by
    // a pixel in size. differingShare() does not look at sizes, so it is checked here.
    QVERIFY(qAbs(source.width() - printed.width()) <= 1 && qAbs(source.height() - printed.height()) <= 1);
    const double share = differingShare(source, printed);
    QVERIFY2(share <= 0.01, qPrintable(QString::number(share)));
    // At 36 dpi the white square of 200 points is about 100 pixels wide. The samples of 60 pixels
    // stay well inside it and away from its edges.
    const int width = printed.width();
    // The white corner of the source went to the top right.
    QVERIFY(meanGray(printed, QRect(width - 80, 10, 60, 60)) > 240);
    QVERIFY(meanGray(printed, QRect(10, 10, 60, 60)) < 15);
}

void TestPrintDialog::nearlySquarePageIsNeverTurned()
{
    // On landscape paper a page half a point taller than wide would be turned
    // by a strict comparison; its white corner must stay top left.
    pdf::PDFDocumentPointer document = readDocument(pagesDocument({ PageSpec{ 595, 595.5, 200 } }));
    QVERIFY(document);
    const QString fileName = m_dir + "/square.pdf";
    QPrinter printer(QPrinter::HighResolution);
    // Landscape is what makes the case critical: the paper is clearly wider than high, while the
    // page is higher than wide by half a point.
    preparePrinter(&printer, fileName, 150, QPageLayout::Landscape);
    PDFTarnPrintDialog::Options options;
    options.pages = { 0 };
    PDFTarnPrintDialog::printPages(&printer, document.data(), nullptr, options, nullptr);
    QVERIFY(tarntest::qpdfCheck(fileName));
    const QImage printed = renderWithPoppler(fileName, 1, 72);
    QVERIFY(printed.width() > printed.height());
    const QRect bounds = darkBounds(printed);
    // The page fits the paper's height almost without scaling and is about 595 points wide. On a
    // sheet 842 wide that leaves about 124 on the left.
    QVERIFY2(qAbs(bounds.left() - 124) <= 2 && qAbs(bounds.width() - 595) <= 2, qPrintable(QString::number(bounds.left())));
    // Both samples are taken from the top of the page. White on the left and black on the right
    // means that the page was neither turned nor mirrored.
    QVERIFY(meanGray(printed, QRect(bounds.left() + 10, 10, 180, 180)) > 240);
    QVERIFY(meanGray(printed, QRect(bounds.right() - 190, 10, 180, 180)) < 15);
}

void TestPrintDialog::annotations_data()
{
    QTest::addColumn<bool>("printAnnotations");
    QTest::newRow("annotations printed") << true;
    QTest::newRow("annotations off") << false;
}

void TestPrintDialog::annotations()
{
    QFETCH(bool, printAnnotations);

    // Two half-transparent black squares: the first may be printed, the second not.
    // Page objects are 3 and 4; then the annotations (5, 6) and their appearance (7).
    const QByteArray appearance = "/G gs 0 g 0 0 200 200 re f";
    // As objects 5 to 7 behind a single page these entries are linked by number. Both annotations
    // share one appearance and differ in place and in /F: the flag 4 marks an annotation to be
    // printed, 0 does not.
    const QList<QByteArray> extra = {
        "<< /Type /Annot /Subtype /Square /Rect [100 600 300 800] /F 4 /AP << /N 7 0 R >> >>",
        "<< /Type /Annot /Subtype /Square /Rect [100 100 300 300] /F 0 /AP << /N 7 0 R >> >>",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /ExtGState << /G << /ca 0.5 /CA 0.5 >> >> >> /Length " +
            QByteArray::number(appearance.size()) + " >>\nstream\n" + appearance + "\nendstream",
    };
    PageSpec page;
    // A white page, since black at half opacity is seen as a middle grey on it and would vanish on
    // the default black.
    page.black = false;
    page.annotations = "5 0 R 6 0 R";
    pdf::PDFDocumentPointer document = readDocument(pagesDocument({ page }, extra));
    QVERIFY(document);

    const QString fileName = m_dir + QStringLiteral("/annotations-%1.pdf").arg(printAnnotations);
    QPrinter printer(QPrinter::HighResolution);
    preparePrinter(&printer, fileName, 150);
    PDFTarnPrintDialog::Options options;
    options.pages = { 0 };
    options.printAnnotations = printAnnotations;
    PDFTarnPrintDialog::printPages(&printer, document.data(), nullptr, options, nullptr);
    QVERIFY(tarntest::qpdfCheck(fileName));

    const QImage printed = renderWithPoppler(fileName, 1, 72);
    // The first square reaches from 600 to 800 above the foot, which is 42 to 242 from the top.
    // The sample starts 20 further in, at 62, and the one for the second square at 542 + 20 = 562.
    const double printable = meanGray(printed, QRect(120, 62, 160, 160));
    const double notPrintable = meanGray(printed, QRect(120, 562, 160, 160));
    // The second square must be missing in both rows, so turning annotations on does not override
    // the flag of a single annotation.
    QVERIFY2(notPrintable > 250, qPrintable(QString::number(notPrintable)));
    if (printAnnotations)
    {
        // Drawn exactly once: half grey, not the darker grey of two passes.
        QVERIFY2(qAbs(printable - 128) < 25, qPrintable(QString::number(printable)));
    }
    else
    {
        QVERIFY2(printable > 250, qPrintable(QString::number(printable)));
    }
}

namespace
{

// The images of the file's pages, as pdfimages lists them.
int imageCountOf(const QString& fileName)
{
    // pdfimages prints two heading lines before the images, so they are taken off. Empty output
    // still splits into one piece, and qMax() turns the resulting -1 into 0.
    const tarntest::ProcessResult result = tarntest::runProcess("pdfimages", { "-list", fileName });
    return qMax(0, int(result.standardOutput.trimmed().split('\n').size()) - 2);
}

}   // namespace

// The last column tells whether the page can be printed without an image. For a row with false the
// test demands at least one, so a change that makes shadings vectors has to update that row.
void TestPrintDialog::vectorOutputWhereExpressible_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("resources");
    QTest::addColumn<bool>("vector");

    const QByteArray font = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
    QTest::newRow("text, paths, dashes, clip")
        << QByteArray("BT /F1 36 Tf 72 700 Td (Printed in vectors) Tj ET 4 w [12 6] 0 d 72 600 m 520 600 l S "
                      "q 72 300 200 200 re W n 0 0 1 rg 0 0 595 842 re f Q 1 0 0 RG 2 w [] 0 d 300 300 200 200 re S")
        << font << true;
    // Text mode 7 adds the letters to the clip without painting them. The black rectangle over the
    // whole page then shows through the letters alone.
    QTest::newRow("text clip") << QByteArray("BT /F1 72 Tf 7 Tr 72 500 Td (CLIP) Tj ET 0 g 0 0 595 842 re f") << font << true;
    // The shading is limited by a clip to a part of the page, and text stands above it. The two
    // kinds of content on one page must both survive in the picture.
    QTest::newRow("shading") << QByteArray("BT /F1 36 Tf 72 700 Td (Shaded) Tj ET q 72 200 400 300 re W n /Sh0 sh Q")
                             << font + " /Shading << /Sh0 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [72 0 472 0] "
                                       "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >>"
                             << false;
    // Two overlapping squares, the upper one multiplied with the lower. The blend has to be kept
    // in vectors and must not lead to an image.
    QTest::newRow("multiplying blend") << QByteArray("0 0 1 rg 100 100 300 300 re f /GS0 gs 1 0 0 rg 200 200 300 300 re f")
                                       << QByteArray("/ExtGState << /GS0 << /BM /Multiply >> >>") << true;
}

void TestPrintDialog::vectorOutputWhereExpressible()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, resources);
    QFETCH(bool, vector);
    QVERIFY(tarntest::hasProgram("pdfimages"));

    const QByteArray bytes = tarntest::buildPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << " + resources + " >> /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
    });
    // The row's name becomes part of the file names, so blanks and commas are taken out.
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-').remove(',');
    const QString sourceName = m_dir + "/vector-source-" + tag + ".pdf";
    QVERIFY(tarntest::writeFile(sourceName, bytes));
    pdf::PDFDocumentPointer document = readDocument(bytes);
    QVERIFY(document);

    const QString fileName = m_dir + "/vector-" + tag + ".pdf";
    QPrinter printer(QPrinter::HighResolution);
    // A high resolution as for a real printer. The pictures are compared at 72 dpi all the same,
    // since vectors do not depend on it.
    preparePrinter(&printer, fileName, 600);
    PDFTarnPrintDialog::Options options;
    options.pages = { 0 };
    PDFTarnPrintDialog::printPages(&printer, document.data(), nullptr, options, nullptr);
    QVERIFY(tarntest::qpdfCheck(fileName));

    // Vector output holds no page image; what cannot be expressed is rasterised.
    QCOMPARE(imageCountOf(fileName) == 0, vector);
    // The absence of images alone would also hold for an empty page, so the print has to look like
    // its source as well.
    const double share = differingShare(renderWithPoppler(sourceName, 1, 72), renderWithPoppler(fileName, 1, 72));
    QVERIFY2(share <= 0.01, qPrintable(QString::number(share)));
}

void TestPrintDialog::textIsPrintedInEmbeddedFonts()
{
    const QString sans = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    const QString serif = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf");
    const QString type1 = QStringLiteral("/usr/share/fonts/type1/urw-base35/C059-Italic.t1");
    const QString cff = QStringLiteral("/usr/share/fonts/opentype/urw-base35/NimbusSans-Bold.otf");
    for (const QString& file : { sans, serif, type1, cff })
    {
        if (!QFile::exists(file))
        {
            QSKIP(qPrintable(file + " is not installed"));
        }
    }
    // Wraps a font file into a stream object. The extra text goes into the dictionary and is
    // needed for the OpenType file, whose kind must be named there.
    const auto fontStream = [](const QString& file, const QByteArray& extra) {
        const QByteArray data = tarntest::readFile(file);
        return "<< /Length " + QByteArray::number(data.size()) + extra + " >>\nstream\n" + data + "\nendstream";
    };
    // Widths from the programs themselves, so that every reader spaces the text alike.
    const auto simpleFont = [](const QByteArray& subtype, const QByteArray& name, const QString& file, const QByteArray& fileKey, int fileObject) {
        // At 1000 pixels per em the advances are already the thousandths that the /Widths array
        // expects.
        const QRawFont raw(tarntest::readFile(file), 1000, QFont::PreferNoHinting);
        QByteArray widths;
        // Covers the codes 32 to 126, which must match /FirstChar and /LastChar below, or all
        // widths would shift to other characters.
        for (char32_t c = 32; c < 127; ++c)
        {
            const QList<quint32> glyphs = raw.glyphIndexesForString(QString(QChar(c)));
            const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
            widths += QByteArray::number(qRound(advances.value(0).x())) + " ";
        }
        // The descriptor is written into the font itself and refers to the font program by number.
        // The key for that program differs with its format, so the caller passes it.
        return "<< /Type /Font /Subtype /" + subtype + " /BaseFont /" + name + " /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 /Widths [" +
               widths + "] /FontDescriptor << /Type /FontDescriptor /FontName /" + name +
               " /Flags 32 /FontBBox [-200 -300 1200 1000] /ItalicAngle 0 /Ascent 900 /Descent -250 /CapHeight 700 /StemV 80 /" + fileKey + " " +
               QByteArray::number(fileObject) + " 0 R >> >>";
    };
    // Two embedded subsets share a name with different glyphs, as in documents
    // made by TeX; the text is turned, coloured, half transparent, stroked and
    // used as a clip too, which stay outlines.
    const QByteArray content =
        "BT /F1 30 Tf 50 760 Td (TrueType text: Hamburgefonstiv) Tj ET "
        "BT /F2 30 Tf 50 700 Td (Same name, other glyphs) Tj ET "
        "BT /F3 30 Tf 50 640 Td (Type 1 italic: quick fox) Tj ET "
        "BT /F4 30 Tf 50 580 Td (Compact font bold: lazy dog) Tj ET "
        "BT 0.9 0.1 0.1 rg /F1 24 Tf 0.866 0.5 -0.5 0.866 80 330 Tm (Turned and red) Tj ET "
        "/GS0 gs BT 0 0 1 rg /F4 40 Tf 1 0 0.3 1 60 250 Tm (Slanted blue) Tj ET "
        "BT 2 Tr 1 w 0 1 0 RG /F3 48 Tf 300 150 Td (Both) Tj ET "
        "q BT 7 Tr /F2 60 Tf 60 60 Td (CLIP) Tj ET 0 g 0 0 595 842 re f Q";
    // The order gives the numbers used inside: fonts are objects 5 to 8 and their programs 9 to
    // 12. The first two fonts have the same name but different programs, so a cache that goes by
    // the name would mix them up.
    const QByteArray bytes = tarntest::buildPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R /F2 6 0 R /F3 7 0 R /F4 8 0 R >>"
        " /ExtGState << /GS0 << /ca 0.5 >> >> >> /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        simpleFont("TrueType", "ABCDEF+Shared", sans, "FontFile2", 9),
        simpleFont("TrueType", "ABCDEF+Shared", serif, "FontFile2", 10),
        simpleFont("Type1", "C059-Italic", type1, "FontFile", 11),
        simpleFont("Type1", "NimbusSans-Bold", cff, "FontFile3", 12),
        fontStream(sans, ""),
        fontStream(serif, ""),
        fontStream(type1, ""),
        fontStream(cff, " /Subtype /OpenType"),
    });
    const QString sourceName = m_dir + "/fonts-source.pdf";
    const QString fileName = m_dir + "/fonts.pdf";
    QVERIFY(printFirstPage(bytes, sourceName, fileName, 600));

    // One embedded font per font of the page, and the text can be read back.
    const tarntest::ProcessResult fonts = tarntest::runProcess("pdffonts", { fileName });
    // All four come out as CID TrueType, whatever format they had in the source. Fewer than four
    // would mean that the two fonts of the same name were merged.
    QCOMPARE(fonts.standardOutput.count("CID TrueType"), 4);
    // Line breaks and repeated blanks are evened out, since pdftotext arranges the text by its
    // position on the page.
    const QString text = QString::fromUtf8(tarntest::runProcess("pdftotext", { fileName, "-" }).standardOutput).simplified();
    // The slanted line is half transparent and still has to be real text. The turned, stroked and
    // clipping texts are judged by the picture below.
    for (const char* line : { "TrueType text: Hamburgefonstiv", "Same name, other glyphs", "Type 1 italic: quick fox", "Compact font bold: lazy dog",
                              "Slanted blue" })
    {
        QVERIFY2(text.contains(QLatin1String(line)), qPrintable(text));
    }
    // The same picture as the source, in shape, place and colour.
    for (const int dpi : { 72, 150 })
    {
        // Two resolutions, because wrong spacing or a slightly wrong shape can hide in the coarse
        // picture and show in the finer one.
        const double share = differingShare(renderWithPoppler(sourceName, 1, dpi), renderWithPoppler(fileName, 1, dpi));
        QVERIFY2(share <= 0.01, qPrintable(QStringLiteral("%1 dpi: %2").arg(dpi).arg(share)));
    }
}

// The rows go round the limits: 4096 and 4097 glyphs on both sides of building the font whole, and
// 65535 as the largest. The last column is the number of fonts that the printed file may hold for
// one font of the source.
void TestPrintDialog::largeFontIsPrintedAsText_data()
{
    QTest::addColumn<int>("glyphCount");
    QTest::addColumn<bool>("programMap");
    QTest::addColumn<bool>("inForm");
    QTest::addColumn<bool>("mapsAll");
    QTest::addColumn<int>("printedFonts");

    // Built whole, the font is embedded once: the document's ToUnicode tells
    // the text of the glyphs the second page shows first even where the font
    // program has no map of its own. Larger, the glyphs the ToUnicode names
    // are built at once when they are few, as an embedded subset's are; when
    // it names more, the second page adds a font of only the glyphs the
    // first did not show.
    QTest::newRow("largest built whole") << 4096 << true << false << false << 1;
    QTest::newRow("whole without a map of its own") << 4096 << false << false << false << 1;
    // The same font as in the row before, but found just through the resources of a form. It must
    // still end up as one font.
    QTest::newRow("whole, the font in a form's resources") << 4096 << false << true << false << 1;
    QTest::newRow("smallest built in parts") << 4097 << true << false << false << 1;
    QTest::newRow("whole CJK size") << 30000 << false << false << false << 1;
    QTest::newRow("largest possible") << 65535 << true << false << false << 1;
    // Here the ToUnicode map names the thousands of empty glyphs as well, so it no longer tells
    // which few are in use. The second page brings new glyphs and with them a second font.
    QTest::newRow("parts, all glyphs named") << 30000 << false << false << true << 2;
    QTest::newRow("parts, all glyphs named, largest possible") << 65535 << true << false << true << 2;
}

void TestPrintDialog::largeFontIsPrintedAsText()
{
    QFETCH(int, glyphCount);
    QFETCH(bool, programMap);
    QFETCH(bool, inForm);
    QFETCH(bool, mapsAll);
    QFETCH(int, printedFonts);
    // The letters of the test font are taken from this file, so without it there is nothing to
    // print.
    if (!QFile::exists(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")))
    {
        QSKIP("DejaVu Sans is not installed");
    }
    // The second page shows glyphs of the first with new ones in one line.
    const QList<QStringList> pages = { { QStringLiteral("Large fonts print as text"), QStringLiteral("Hamburgefonts") },
                                       { QStringLiteral("Shared glyphs, new ones: xyzQ") } };
    const QByteArray bytes = largeFontDocument(pages, glyphCount, programMap, inForm, mapsAll);
    const QString sourceName = m_dir + "/large-font-source.pdf";
    const QString fileName = m_dir + "/large-font.pdf";
    // Both pages go through one job. Printed separately, they could not show whether the second
    // page uses the font of the first again.
    QVERIFY(printDocument(bytes, sourceName, fileName, 600, { 0, 1 }));

    const QString fonts = QString::fromUtf8(tarntest::runProcess("pdffonts", { fileName }).standardOutput);
    // The whole table goes into the message, as the names and kinds in it explain a wrong count
    // better than the number does.
    QVERIFY2(fonts.count(QLatin1String("CID TrueType")) == printedFonts, qPrintable(fonts));
    // A Type 3 font here would mean that the glyphs were written as drawings instead of in a real
    // font.
    QVERIFY2(!fonts.contains(QLatin1String("Type 3")), qPrintable(fonts));
    for (int page = 0; page < int(pages.size()); ++page)
    {
        const QString number = QString::number(page + 1);
        const QString text =
            QString::fromUtf8(tarntest::runProcess("pdftotext", { "-f", number, "-l", number, fileName, "-" }).standardOutput).simplified();
        // The text has to match exactly and not just contain the words. A glyph without a
        // character, or with a wrong one such as the ideograph of an empty glyph, would fail.
        QCOMPARE(text, pages[page].join(QLatin1Char(' ')));
        for (const int dpi : { 72, 150 })
        {
            // The picture is compared page by page, since text that reads correctly can still be
            // drawn with the wrong glyphs.
            const double share = differingShare(renderWithPoppler(sourceName, page + 1, dpi), renderWithPoppler(fileName, page + 1, dpi));
            QVERIFY2(share <= 0.01, qPrintable(QStringLiteral("page %1 at %2 dpi: %3").arg(page + 1).arg(dpi).arg(share)));
        }
    }
}

void TestPrintDialog::type3TextIsPrintedInVectors()
{
    QVERIFY(tarntest::hasProgram("pdfimages"));
    // An uncoloured glyph (a square in the text's red) and a coloured one (a
    // blue triangle whatever the text's colour), in text turned by 30 degrees.
    const QByteArray square = "1000 0 0 0 800 800 d1 0 0 800 800 re f";
    // The operator d0 lets a glyph set its own colour, so this one stays blue. The square uses d1,
    // which leaves the colour to the text.
    const QByteArray triangle = "1000 0 d0 0 0 1 rg 0 0 m 800 0 l 400 800 l f";
    // At size 40 each glyph advances by 40 points. In the second line the triangle therefore
    // starts at x = 100 and the square at 140, and the colours are read at points inside these
    // two.
    const QByteArray content = "1 0 0 rg BT /T3 60 Tf 0.866 0.5 -0.5 0.866 100 500 Tm (abab) Tj ET BT /T3 40 Tf 100 300 Td (ba) Tj ET";
    const QByteArray bytes = type3Document(content, { { "sq", square }, { "tr", triangle } });
    const QString sourceName = m_dir + "/type3-source.pdf";
    const QString fileName = m_dir + "/type3.pdf";
    QVERIFY(printFirstPage(bytes, sourceName, fileName, 600));

    // Neither of the glyphs may be turned into an image, not even in the line that is turned by 30
    // degrees.
    QCOMPARE(imageCountOf(fileName), 0);
    const double share = differingShare(renderWithPoppler(sourceName, 1, 72), renderWithPoppler(fileName, 1, 72));
    QVERIFY2(share <= 0.01, qPrintable(QString::number(share)));
    // Colours: the square of the second line in the text's red, the triangle in its own blue.
    QCOMPARE(colorsAt(fileName, 72, { { 100 + 40 + 16, 300 + 16 }, { 100 + 16, 300 + 8 } }), QList<QRgb>({ qRgb(255, 0, 0), qRgb(0, 0, 255) }));
}

void TestPrintDialog::type3BitmapGlyphIsStoredOnce()
{
    QVERIFY(tarntest::hasProgram("pdfimages"));
    // A glyph that is a bitmap (an X), as TeX's bitmap fonts are, in two colours.
    const QByteArray glyph = QByteArray("1000 0 0 0 800 800 d1 q 800 0 0 800 0 0 cm BI /W 8 /H 8 /IM true /BPC 1 ID ") +
                             QByteArray::fromHex("7ebddbe7e7dbbd7e") + " EI Q";
    // Twenty glyphs in red and twenty in blue. The colour is not part of the glyph, so a stored
    // image can serve just one of the two lines.
    const QByteArray content = "1 0 0 rg BT /T3 24 Tf 50 700 Td (aaaaaaaaaaaaaaaaaaaa) Tj ET 0 0 1 rg BT /T3 24 Tf 50 600 Td (aaaaaaaaaaaaaaaaaaaa) Tj ET";
    const QByteArray bytes = type3Document(content, { { "x", glyph } });
    const QString sourceName = m_dir + "/bitmap-glyph-source.pdf";
    const QString fileName = m_dir + "/bitmap-glyph.pdf";
    QVERIFY(printFirstPage(bytes, sourceName, fileName, 600));

    // Forty glyphs, two images: one per colour.
    const QList<QByteArray> lines = tarntest::runProcess("pdfimages", { "-list", fileName }).standardOutput.trimmed().split('\n').mid(2);
    // A set of object numbers, because pdfimages lists an image once for each use. The number of
    // lines would count uses and not stored images.
    QSet<QByteArray> objects;
    for (const QByteArray& line : lines)
    {
        // Field 10, counted from 0, is the object number in the table of pdfimages. A line that is
        // too short gives an empty entry.
        objects.insert(line.simplified().split(' ').value(10));
    }
    // More than two would mean that the bitmap was stored again for repeated glyphs, which would
    // swell a page of bitmap text.
    QCOMPARE(objects.size(), 2);
    // Scaled bitmaps round their cells to device pixels a little differently
    // from reader to reader; the colour must be the text's, unblurred.
    const double share = differingShare(renderWithPoppler(sourceName, 1, 150), renderWithPoppler(fileName, 1, 150));
    QVERIFY2(share <= 0.01, qPrintable(QString::number(share)));
    // The middle of the first X of each line (0.8 em of 24 points wide).
    QCOMPARE(colorsAt(fileName, 150, { { 59.6, 709.6 }, { 59.6, 609.6 } }), QList<QRgb>({ qRgb(255, 0, 0), qRgb(0, 0, 255) }));
}

namespace
{

// One A4 page of the content, resources and extra objects (from 5 on).
QByteArray singlePageDocument(const QByteArray& content, const QByteArray& resources, const QList<QByteArray>& extra = {})
{
    // Four fixed objects come first, so extra objects start at number 5. The resources and
    // contents in the rows refer to them by that number.
    return tarntest::buildPdf(QList<QByteArray>{
                                  "<< /Type /Catalog /Pages 2 0 R >>",
                                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << " + resources + " >> /Contents 4 0 R >>",
                                  "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
                              } +
                              extra);
}

// The form covers the whole page. Group and resources come in through the extra text, which is put
// into the dictionary unchanged.
QByteArray formObject(const QByteArray& content, const QByteArray& extra)
{
    return "<< /Type /XObject /Subtype /Form /BBox [0 0 595 842] " + extra + " /Length " + QByteArray::number(content.size()) + " >>\nstream\n" +
           content + "\nendstream";
}

// The pixel sizes of the file's images, as pdfimages lists them.
QList<QSize> imageSizesOf(const QString& fileName)
{
    QList<QSize> result;
    // The first two lines are headings and are dropped. What follows is one line per image.
    const QList<QByteArray> lines = tarntest::runProcess("pdfimages", { "-list", fileName }).standardOutput.trimmed().split('\n').mid(2);
    for (const QByteArray& line : lines)
    {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Just rows of the type "image" count. Masks are listed with types of their own, and they
        // are left out so that an image with a mask is not counted twice.
        if (fields.size() > 4 && fields.value(2) == "image")
        {
            result.append(QSize(fields[3].toInt(), fields[4].toInt()));
        }
    }
    return result;
}

// The text of the whole file with its white space evened out, so a phrase can be searched for
// without regard to line breaks.
QString textOf(const QString& fileName)
{
    return QString::fromUtf8(tarntest::runProcess("pdftotext", { fileName, "-" }).standardOutput).simplified();
}

const QByteArray HELVETICA = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";

// A purple square faded out by the luminosity of a grey shading.
const QByteArray SOFT_MASKED_SQUARE = "q /M gs 0.6 0 0.6 rg 100 200 200 150 re f Q";
// The mask refers to object 5, so the form from softMaskOf() has to be the first extra object of
// the page.
const QByteArray SOFT_MASK_RESOURCES = HELVETICA + " /ExtGState << /M << /SMask << /Type /Mask /S /Luminosity /G 5 0 R >> >> >>";

QList<QByteArray> softMaskOf(const QByteArray& shading)
{
    // Returns a list with one object, ready to be used as the extra column. The group works in
    // grey, and its brightness becomes the opacity of what is drawn: white shows it fully and
    // black hides it.
    return { formObject("/Sh sh", "/Group << /S /Transparency /CS /DeviceGray >> /Resources << /Shading << /Sh " + shading + " >> >>") };
}

// Prints the current row's page (its content, resources and extra objects) to
// DIR/PREFIX-TAG.pdf at the resolution, its source kept as DIR/PREFIX-source-TAG.pdf.
bool printCurrentRow(const QString& dir, const QString& prefix, int dpi, QString* sourceName, QString* fileName)
{
    // QFETCH reads from the current row of the running test, so it works in this helper too. The
    // calling test must have columns with exactly these names and types.
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, resources);
    QFETCH(QList<QByteArray>, extra);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
    *sourceName = dir + "/" + prefix + "-source-" + tag + ".pdf";
    *fileName = dir + "/" + prefix + "-" + tag + ".pdf";
    // The two names are set before printing, so the caller can look at the files even when the job
    // fails.
    return printFirstPage(singlePageDocument(content, resources, extra), *sourceName, *fileName, dpi);
}

}   // namespace

// A row lists points with the colours that must be seen there. The points and colours belong
// together by position, and the last column is the number of images that the file may hold, each
// one pixel high.
void TestPrintDialog::transparencyIsPrintedInVectors_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("resources");
    QTest::addColumn<QList<QByteArray>>("extra");
    QTest::addColumn<QList<QPointF>>("points");  // in points from the page's foot
    QTest::addColumn<QList<QRgb>>("colors");
    QTest::addColumn<int>("rows");  // images one pixel high, of a soft mask's steps

    // Black text under a yellow highlight in a multiplying blend, as comment
    // tools write it: the text stays black, the paper turns yellow.
    const QByteArray text = "BT /F1 40 Tf 72 700 Td (Highlighted words) Tj ET ";
    // Multiplying yellow with white paper gives yellow, and with black text it stays black. The
    // first point lies on the highlight beside the text and the second on a letter.
    QTest::newRow("highlight") << text + "q /H gs 1 1 0 rg 60 690 400 45 re f Q" << HELVETICA + " /ExtGState << /H << /BM /Multiply >> >>"
                               << QList<QByteArray>() << QList<QPointF>{ { 65, 725 }, { 80, 715 } }
                               << QList<QRgb>{ qRgb(255, 255, 0), qRgb(0, 0, 0) } << 0;
    // A half-opaque highlight over a blue square multiplies by the colour's
    // mix with white: (0, 0, 1) x (1, 1, 0.5).
    QTest::newRow("half-opaque highlight over colour")
        << text + "0 0 1 rg 300 400 100 100 re f q /H gs 1 1 0 rg 250 350 200 200 re f Q"
        << HELVETICA + " /ExtGState << /H << /BM /Multiply /ca 0.5 >> >>" << QList<QByteArray>() << QList<QPointF>{ { 350, 450 }, { 260, 360 } }
        << QList<QRgb>{ qRgb(0, 0, 128), qRgb(255, 255, 128) } << 0;
    // A see-through comment: a group of two overlapping opaque squares drawn
    // at 40 %; where they overlap only the upper one shows.
    QTest::newRow("transparent group") << text + "q /G gs /Fm Do Q"
                                       << HELVETICA + " /ExtGState << /G << /ca 0.4 >> >> /XObject << /Fm 5 0 R >>"
                                       << QList<QByteArray>{ formObject("0 0 1 rg 100 100 200 200 re f 1 0 0 rg 200 100 200 200 re f",
                                                                        "/Group << /S /Transparency >>") }
                                       << QList<QPointF>{ { 150, 200 }, { 250, 200 }, { 350, 200 } }
                                       << QList<QRgb>{ qRgb(153, 153, 255), qRgb(255, 153, 153), qRgb(255, 153, 153) } << 0;
    // Filled and stroked at half opacity: the stroke replaces the fill
    // beneath it instead of mixing with it.
    QTest::newRow("see-through square") << text + "q /G gs 20 w 1 0 0 RG 0 0 1 rg 100 100 300 300 re B Q"
                                        << HELVETICA + " /ExtGState << /G << /ca 0.5 /CA 0.5 >> >>" << QList<QByteArray>()
                                        << QList<QPointF>{ { 250, 250 }, { 105, 250 }, { 95, 250 } }
                                        << QList<QRgb>{ qRgb(128, 128, 255), qRgb(255, 128, 128), qRgb(255, 128, 128) } << 0;
    // A square faded out by a soft mask of a grey axial shading, as comment
    // tools fade a comment: the square's alpha falls with the shading, from
    // 95 % through 50 % to 5 %.
    QTest::newRow("soft mask of a shading")
        << text + SOFT_MASKED_SQUARE << SOFT_MASK_RESOURCES
        << softMaskOf("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [100 0 300 0] /Extend [true true] "
                      "/Function << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> >>")
        << QList<QPointF>{ { 110, 275 }, { 200, 275 }, { 290, 275 }, { 90, 275 } }
        << QList<QRgb>{ qRgb(158, 13, 158), qRgb(204, 128, 204), qRgb(250, 242, 250), qRgb(255, 255, 255) } << 1;
}

void TestPrintDialog::transparencyIsPrintedInVectors()
{
    QFETCH(QList<QPointF>, points);
    QFETCH(QList<QRgb>, colors);
    QFETCH(int, rows);
    QVERIFY(tarntest::hasProgram("pdfimages"));
    QVERIFY(tarntest::hasProgram("pdftotext"));

    QString sourceName;
    QString fileName;
    // The names are filled in by this call, so it has to come before all the checks that read the
    // file.
    QVERIFY(printCurrentRow(m_dir, "transparency", 600, &sourceName, &fileName));

    const QList<QSize> images = imageSizesOf(fileName);
    // No image at all is allowed where rows is 0. For the soft mask there is one, and its height
    // of a single pixel tells it apart from a rasterised area.
    QCOMPARE(images.size(), rows);
    for (const QSize& size : images)
    {
        QCOMPARE(size.height(), 1);
    }
    // Text next to or beneath the transparent parts has to stay text. Turning the whole page into
    // a picture would give the right colours but fail here.
    QVERIFY2(textOf(fileName).contains("Highlighted words"), qPrintable(textOf(fileName)));
    const QList<QRgb> printed = colorsAt(fileName, 72, points);
    for (int i = 0; i < colors.size(); ++i)
    {
        const QRgb expected = colors[i];
        // value() gives 0 when there are fewer colours than expected, so a short list cannot lead
        // to reading past its end.
        const QRgb actual = printed.value(i);
        // Each channel may be off by 3 of 255. That covers the rounding of half-tones such as
        // 127.5 but not a wrong blend.
        QVERIFY2(qAbs(qRed(actual) - qRed(expected)) <= 3 && qAbs(qGreen(actual) - qGreen(expected)) <= 3 && qAbs(qBlue(actual) - qBlue(expected)) <= 3,
                 qPrintable(QStringLiteral("point %1: %2 instead of %3").arg(i).arg(actual, 8, 16).arg(expected, 8, 16)));
    }
}

// Each row holds something that does not come out as vectors, next to a line of text that must.
// The area says how much of the page may become an image, and the last column how many images the
// source had.
void TestPrintDialog::rasterIsOnlyWhereNeeded_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("resources");
    QTest::addColumn<QList<QByteArray>>("extra");
    QTest::addColumn<QRectF>("area");  // what must be rasterised, in points from the page's foot
    QTest::addColumn<int>("sourceImages");

    const QByteArray text = "BT /F1 40 Tf 72 700 Td (Words beside it) Tj ET ";
    // The shading has no /Extend, so it ends at x = 100 and x = 300. This is what sets the first
    // row apart from the soft mask that is printed in vectors, which goes on beyond both ends.
    const QByteArray axial = "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [100 0 300 0] "
                             "/Function << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> >>";
    const QByteArray shading = "/Shading << /Sh " + axial + " >>";
    // A square faded out by a soft mask of a shading whose ends are not
    // extended.
    QTest::newRow("soft mask") << text + SOFT_MASKED_SQUARE << SOFT_MASK_RESOURCES << softMaskOf(axial) << QRectF(100, 200, 200, 150) << 0;
    QTest::newRow("soft mask of a radial shading")
        << text + SOFT_MASKED_SQUARE << SOFT_MASK_RESOURCES
        << softMaskOf("<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [200 275 0 200 275 100] /Extend [true true] "
                      "/Function << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> >>")
        << QRectF(100, 200, 200, 150) << 0;
    // A blend mode a QPainter has no vector form of, over a blue square.
    QTest::newRow("screen blend") << text + "0 0 1 rg 100 200 200 150 re f q /S gs 1 0 0 rg 150 250 200 150 re f Q"
                                  << HELVETICA + " /ExtGState << /S << /BM /Screen >> >>" << QList<QByteArray>() << QRectF(150, 250, 200, 150) << 0;
    // The shading is clipped to 300 by 100 points. It is that clip which limits the image,
    // although the shading itself ends at x = 300.
    QTest::newRow("shading") << text + "q 100 200 300 100 re W n /Sh sh Q" << HELVETICA + " " + shading << QList<QByteArray>()
                             << QRectF(100, 200, 300, 100) << 0;
    // A highlight over a scanned picture: the picture is not stored again.
    QTest::newRow("highlight over a picture")
        << text + "q 300 0 0 200 100 200 cm BI /W 2 /H 2 /CS /RGB /BPC 8 ID " + QByteArray::fromHex("ff000000ff000000ffffffff") +
               " EI Q q /H gs 1 1 0 rg 150 250 100 50 re f Q"
        << HELVETICA + " /ExtGState << /H << /BM /Multiply >> >>" << QList<QByteArray>() << QRectF(150, 250, 100, 50) << 1;
}

void TestPrintDialog::rasterIsOnlyWhereNeeded()
{
    // Just the size of the area is compared with the image. Its place is covered by the comparison
    // of the pictures at the end.
    QFETCH(QRectF, area);
    QFETCH(int, sourceImages);
    QVERIFY(tarntest::hasProgram("pdfimages"));
    QVERIFY(tarntest::hasProgram("pdftotext"));

    // The value is used twice, for the print and for the expected size of the image, so both have
    // to come from one place.
    const int dpi = 600;
    QString sourceName;
    QString fileName;
    QVERIFY(printCurrentRow(m_dir, "raster", dpi, &sourceName, &fileName));

    // One band of the area at the printer's resolution besides the source's
    // own images; the text stays text.
    const QList<QSize> images = imageSizesOf(fileName);
    // Exactly one image more than in the source. Several bands, or a second copy of the scanned
    // picture, would raise the number.
    QCOMPARE(images.size(), sourceImages + 1);
    // 200 by 150 points at 600 dpi come to 200 * 600 / 72 = 1667 by 1250 pixels. An image of the
    // full page would be about 4958 by 7017.
    const QSize band = (area.size() * dpi / 72).toSize();
    // The image of the rasterised area is expected last, after the picture that the source draws
    // beneath its highlight.
    const QSize last = images.last();
    // Two pixels of play allow for an area whose edges are moved out to whole device pixels.
    QVERIFY2(qAbs(last.width() - band.width()) <= 2 && qAbs(last.height() - band.height()) <= 2,
             qPrintable(QStringLiteral("%1 x %2").arg(last.width()).arg(last.height())));
    QVERIFY2(textOf(fileName).contains("Words beside it"), qPrintable(textOf(fileName)));
    const double share = differingShare(renderWithPoppler(sourceName, 1, 72), renderWithPoppler(fileName, 1, 72));
    QVERIFY2(share <= 0.01, qPrintable(QString::number(share)));
}

void TestPrintDialog::failingNewPageEndsTheJob()
{
    pdf::PDFDocumentPointer document = readDocument(pagesDocument({ PageSpec{}, PageSpec{}, PageSpec{}, PageSpec{} }));
    QVERIFY(document);
    const QString fileName = m_dir + "/failing.pdf";
    // The first page needs no call of newPage(). The first call leads to the second page and
    // succeeds, the second call fails, so two of the four pages are printed.
    FailingPrinter printer(2);
    preparePrinter(&printer, fileName, 72);
    pdf::PDFProgress progress;
    // The spies have to be in place before the job starts, or they would miss its signals.
    QSignalSpy started(&progress, &pdf::PDFProgress::progressStarted);
    QSignalSpy finished(&progress, &pdf::PDFProgress::progressFinished);
    PDFTarnPrintDialog::Options options;
    options.pages = { 0, 1, 2, 3 };
    PDFTarnPrintDialog::printPages(&printer, document.data(), nullptr, options, &progress);

    QCOMPARE(started.count(), 1);
    QCOMPARE(started.first().first().value<pdf::ProgressStartupInfo>().text, QStringLiteral("Printing document"));
    // A job that ends early still has to report its end exactly once, as whoever shows the
    // progress waits for that signal.
    QCOMPARE(finished.count(), 1);
    // The painter was ended: the file is complete.
    QVERIFY(tarntest::qpdfCheck(fileName));
    // The pages printed before the failure are kept, and nothing is added for the ones that were
    // left out.
    QCOMPARE(pageCountOf(fileName), 2);
}

void TestPrintDialog::stalePagesAreSkipped()
{
    // Two pages, so the valid indices are 0 and 1. The pages differ in shape, which keeps the
    // turning of pages involved.
    pdf::PDFDocumentPointer document = readDocument(pagesDocument({ PageSpec{}, PageSpec{ 842, 595 } }));
    QVERIFY(document);
    const QString fileName = m_dir + "/stale.pdf";
    QPrinter printer(QPrinter::HighResolution);
    preparePrinter(&printer, fileName, 72);
    pdf::PDFProgress progress;
    QSignalSpy finished(&progress, &pdf::PDFProgress::progressFinished);
    PDFTarnPrintDialog::Options options;
    // Indices beyond the count and negative ones, as a stale list of current pages may hold.
    options.pages = { 7, 0, -1, 2, 1, 3 };
    PDFTarnPrintDialog::printPages(&printer, document.data(), nullptr, options, &progress);
    QCOMPARE(finished.count(), 1);
    QVERIFY(tarntest::qpdfCheck(fileName));
    // Of the six indices two are valid. A skipped index must not leave a blank sheet behind, which
    // would give a higher count.
    QCOMPARE(pageCountOf(fileName), 2);
}

void TestPrintDialog::emptyPageListAndPrinterThatCannotStart()
{
    pdf::PDFDocumentPointer document = readDocument(pagesDocument({ PageSpec{} }));
    QVERIFY(document);
    const QString fileName = m_dir + "/nothing.pdf";
    QPrinter printer(QPrinter::HighResolution);
    preparePrinter(&printer, fileName, 72);
    pdf::PDFProgress progress;
    QSignalSpy started(&progress, &pdf::PDFProgress::progressStarted);
    // Default options hold no pages. The job must then end before it touches the printer, so
    // neither a signal nor a file may appear.
    PDFTarnPrintDialog::printPages(&printer, document.data(), nullptr, PDFTarnPrintDialog::Options(), &progress);
    QCOMPARE(started.count(), 0);
    QVERIFY(!QFile::exists(fileName));

    // A printer that cannot start: the progress still ends.
    QSignalSpy finished(&progress, &pdf::PDFProgress::progressFinished);
    // The folder does not exist, so the file cannot be opened for writing and painting cannot
    // begin.
    printer.setOutputFileName("/nonexistent-folder/printed.pdf");
    PDFTarnPrintDialog::Options options;
    options.pages = { 0 };
    // The return value is the caller's sign that nothing was printed. Progress has been started by
    // then, so it has to be finished as well.
    QVERIFY(!PDFTarnPrintDialog::printPages(&printer, document.data(), nullptr, options, &progress));
    // The spy has been counting since before the first job. A total of 1 therefore confirms that
    // the job without pages added nothing.
    QCOMPARE(started.count(), 1);
    QCOMPARE(finished.count(), 1);
}

namespace
{

// Finds a button by the start of its text, because the rest contains numbers such as the page
// count. The first match counts, and null means that there is none.
QRadioButton* radioButton(QWidget* dialog, const QString& prefix)
{
    for (QRadioButton* button : dialog->findChildren<QRadioButton*>())
    {
        if (button->text().startsWith(prefix))
        {
            return button;
        }
    }
    return nullptr;
}

// Finds a label that contains the text. The tests use it mostly as a question, whether such a text
// is on show at all, so null is the answer "no".
QLabel* labelWith(QWidget* dialog, const QString& part)
{
    for (QLabel* label : dialog->findChildren<QLabel*>())
    {
        if (label->text().contains(part))
        {
            return label;
        }
    }
    return nullptr;
}

}   // namespace

void TestPrintDialog::dialogPageChoices()
{
    pdf::PDFDocumentPointer document = readDocument(pagesDocument({ PageSpec{}, PageSpec{}, PageSpec{} }));
    QVERIFY(document);
    QPrinter printer(QPrinter::HighResolution);
    preparePrinter(&printer, m_dir + "/choices.pdf", 36);

    // The list holds the pages in view, counted from 0. The dialog offers the first of them, index
    // 1, and names it page 2.
    PDFTarnPrintDialog dialog(document.data(), nullptr, &printer, { 1, 2 }, nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Print"));
    QRadioButton* all = radioButton(&dialog, "All");
    QRadioButton* current = radioButton(&dialog, "Current");
    QRadioButton* ranges = radioButton(&dialog, "Pages:");
    QVERIFY(all && current && ranges);
    QCOMPARE(all->text(), QStringLiteral("All 3 pages"));
    QVERIFY(all->isChecked());
    QCOMPARE(current->text(), QStringLiteral("Current page (2)"));
    QVERIFY(current->isEnabled());
    // The choice "All" is spelled out as a list of all indices, so an empty list is left free to
    // mean that there is nothing to print.
    QCOMPARE(dialog.getOptions().pages, (Pages{ 0, 1, 2 }));
    QVERIFY(labelWith(&dialog, "3 page(s) will be printed."));

    current->click();
    // Two pages were given as current, but just the first is printed, as the button's text
    // announces.
    QCOMPARE(dialog.getOptions().pages, (Pages{ 1 }));
    QVERIFY(labelWith(&dialog, "1 page(s) will be printed."));

    QLineEdit* edit = dialog.findChild<QLineEdit*>();
    QVERIFY(edit);
    QCOMPARE(edit->placeholderText(), QStringLiteral("for example 1-3, 5, 8-"));
    edit->setText("2-");
    // Typing a range selects its radio button by itself. Without that the text would have no
    // effect while another choice is active.
    QVERIFY(ranges->isChecked());
    QCOMPARE(dialog.getOptions().pages, (Pages{ 1, 2 }));
    QVERIFY(labelWith(&dialog, "2 page(s) will be printed."));
    // The document has three pages, so 4 is wrong. The pages become empty and the label asks to
    // check the numbers instead of counting pages.
    edit->setText("4");
    QVERIFY(dialog.getOptions().pages.empty());
    QVERIFY(labelWith(&dialog, "No pages to print - check the page numbers."));

    // With no current page the button loses the number in its text and is disabled, since there
    // would be nothing to print for it.
    PDFTarnPrintDialog noCurrent(document.data(), nullptr, &printer, {}, nullptr);
    QRadioButton* disabled = radioButton(&noCurrent, "Current");
    QVERIFY(disabled);
    QCOMPARE(disabled->text(), QStringLiteral("Current page"));
    QVERIFY(!disabled->isEnabled());
}

void TestPrintDialog::dialogOutputReachesPrinter()
{
    pdf::PDFDocumentPointer document = readDocument(pagesDocument({ PageSpec{} }));
    QVERIFY(document);
    QPrinter printer(QPrinter::HighResolution);
    preparePrinter(&printer, m_dir + "/output.pdf", 36);
    // Zero is below what the dialog offers, and the spin box is expected to show 1 instead.
    printer.setCopyCount(0);
    // The colour mode is set before the dialog is built, because the check box takes its first
    // state from the printer.
    printer.setColorMode(QPrinter::GrayScale);

    PDFTarnPrintDialog dialog(document.data(), nullptr, &printer, { 0 }, nullptr);
    QSpinBox* copies = dialog.findChild<QSpinBox*>();
    QVERIFY(copies);
    QCOMPARE(copies->value(), 1);
    QCheckBox* grayscale = nullptr;
    QCheckBox* rotate = nullptr;
    QCheckBox* annotations = nullptr;
    // The boxes are told apart by their visible texts. A changed label leaves a pointer null, and
    // the check after the loop reports that.
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
    {
        if (box->text() == "Black and white (grayscale)")
            grayscale = box;
        else if (box->text() == "Rotate pages to fit the paper")
            rotate = box;
        else if (box->text() == "Print comments, stamps and form fields")
            annotations = box;
    }
    QVERIFY(grayscale && rotate && annotations);
    QVERIFY(grayscale->isChecked());
    grayscale->setChecked(false);
    // The printer is changed at the moment of the click and not when the dialog is accepted. The
    // same holds for the number of copies.
    QCOMPARE(printer.colorMode(), QPrinter::Color);
    grayscale->setChecked(true);
    QCOMPARE(printer.colorMode(), QPrinter::GrayScale);
    copies->setValue(3);
    QCOMPARE(printer.copyCount(), 3);

    rotate->setChecked(false);
    annotations->setChecked(false);
    // Turning and annotations are not settings of the printer, so they are read from the options.
    // The sizing was not touched and must still be 0.
    const PDFTarnPrintDialog::Options options = dialog.getOptions();
    QVERIFY(!options.rotate);
    QVERIFY(!options.printAnnotations);
    QCOMPARE(options.pageSizing, 0);
    // Whether a printer is known depends on the machine and on the PDF output, so either the
    // placeholder is shown or the printer has a name.
    QVERIFY(labelWith(&dialog, "(no printer)") || !printer.printerName().isEmpty());
    QVERIFY(labelWith(&dialog, "portrait"));
}

void TestPrintDialog::previewShowsWhatIsPrinted()
{
    // The first page is landscape with a white corner and the others are plain portrait pages, so
    // the sheet seen at the end can be recognised.
    pdf::PDFDocumentPointer document = readDocument(pagesDocument({ PageSpec{ 842, 595, 200 }, PageSpec{}, PageSpec{} }));
    QVERIFY(document);
    QPrinter printer(QPrinter::HighResolution);
    preparePrinter(&printer, m_dir + "/preview.pdf", 36);

    PDFTarnPrintDialog dialog(document.data(), nullptr, &printer, { 0 }, nullptr);
    dialog.show();
    // The preview has to be on screen before it is counted and grabbed.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QPrintPreviewWidget* preview = dialog.findChild<QPrintPreviewWidget*>();
    QVERIFY(preview);
    // All pages are chosen at first, so the preview holds three sheets although just one page was
    // given as current.
    QCOMPARE(preview->pageCount(), 3);
    // Another order of the same three pages. The count stays the same, and the change shows that
    // the preview takes a list of ranges.
    dialog.findChild<QLineEdit*>()->setText("2-3, 1");
    QCOMPARE(preview->pageCount(), 3);
    // Nothing to print: one blank sheet, not the pages of the last job.
    dialog.findChild<QLineEdit*>()->setText("9");
    QCOMPARE(preview->pageCount(), 1);
    // The preview repaints through the event loop, so pending events are handled before it is
    // grabbed. Otherwise the picture could still show the pages from before.
    QApplication::processEvents();
    const QImage blank = preview->grab().toImage();
    // Not a single dark pixel may be left. The pages are black, so a sheet of the last job would
    // be seen at once.
    QCOMPARE(tarntest::darkShare(blank, blank.rect()), 0.0);
    dialog.findChild<QLineEdit*>()->setText("1");
    QCOMPARE(preview->pageCount(), 1);
    QApplication::processEvents();

    // The preview's sheet shows the turned landscape page: black with a white corner top right.
    const QImage grab = preview->grab().toImage();
    QVERIFY(!grab.isNull());
    // The sheet fills just a part of the widget and the rest is background, so a fifth of dark
    // pixels is enough to prove that the black page is shown.
    QVERIFY(tarntest::darkShare(grab, grab.rect()) > 0.2);
    grab.save(m_dir + "/preview.png");
    QFile::remove(m_dir + "/preview.pdf");
    QVERIFY(!QFile::exists(m_dir + "/preview.pdf"));
}

QTEST_MAIN(TestPrintDialog)
#include "test_printdialog.moc"
