// SPDX-License-Identifier: AGPL-3.0-or-later
// Page marks: watermarks, headers and footers, Bates numbers and backgrounds as written into the pages.
#include "strovafixture.h"

#include <QtCore/QBuffer>
#include <QtTest/QtTest>

#include <cmath>

using pdfplugin::PageMarks;
using namespace strovatest;

namespace
{

// Object number of the first page's own content stream, which the fixtures number right after its
// page object. The cases find the original content between the added streams by it.
const int CONTENT0 = pagefixtures::pageObject(0) + 1;

// A picture file; a resolution of 400 dots per metre or less counts as 72 dots per inch.
QByteArray imageFile(const QImage& image, const char* format, int dotsPerMeter = 300)
{
    // Setting the resolution changes the image, so it is done on a copy and the caller's picture
    // stays as it was.
    QImage copy = image;
    // The default of 300 dots per metre is about 7.6 dots per inch, well below the limit of 400
    // per metre. The picture thus counts as 72 dots per inch and one pixel becomes one point.
    copy.setDotsPerMeterX(dotsPerMeter);
    copy.setDotsPerMeterY(dotsPerMeter);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    copy.save(&buffer, format);
    return data;
}

// Rendered red (colour conversion may move it by a step or two).
bool isRed(QRgb pixel)
{
    return qRed(pixel) > 240 && qGreen(pixel) < 16 && qBlue(pixel) < 16;
}

// The footer or header text's "1 0 0 1 x y Tm" line of a band content.
QByteArray textMatrix(double x, double y)
{
    // The numbers go through the formatter of the tested code, so the comparison is exact text and
    // rounding cannot differ. The trailing space lets a caller append the string operand directly.
    return "1 0 0 1 " + pdfplugin::formatMarkNumber(x) + ' ' + pdfplugin::formatMarkNumber(y) + " Tm ";
}

}   // namespace

// Each case runs an operation of PageMarks on a small document and inspects the result on several
// levels: the order of the page's content streams, the mark form each of them paints, and often
// the text or pixels that outside programs read from the saved file. An operation gets both a
// builder and the document the builder was made from, and the two must belong together. Stacked
// marks are therefore made by feeding the finished document of one step into the next.
class TestPageMarksAdd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void textWatermark();
    void watermarkStacking();
    void watermarkPlacement_data();
    void watermarkPlacement();
    void watermarkLinesAndOpacity();
    void watermarkImages();
    void formsShared();
    void resourceNames();
    void directContents();
    void previewAndErrors();
    void headerFooter();
    void headerFooterNumbering();
    void batesNumbers();
    void backgrounds();
    void backgroundPlacement_data();
    void backgroundPlacement();
};

// A skip in initTestCase skips the whole class, so a machine without the tools reports no
// failures.
void TestPageMarksAdd::initTestCase()
{
    if (!pagefixtures::toolsAvailable() || !tarntest::hasProgram("pdftoppm"))
    {
        QSKIP("qpdf, pdftotext and pdftoppm are needed");
    }
}

// Follows one default watermark through all its levels, byte for byte. The later cases check just
// what differs from this one.
void TestPageMarksAdd::textWatermark()
{
    const pdf::PDFDocument document = pagefixtures::makeDocument(2);
    PageMarks::WatermarkSettings settings;
    settings.text = "COPY";
    QString error;
    bool ok = false;
    // No preview page is given, so the mark goes on all chosen pages; previewAndErrors passes an
    // index here.
    const pdf::PDFDocument marked = apply(document, [&](pdf::PDFDocumentBuilder* builder) { return PageMarks::addWatermark(builder, &document, settings, &error, std::nullopt); }, &ok);
    QVERIFY2(ok, qPrintable(error));
    QVERIFY(error.isEmpty());

    // [wrap q, the page's content, wrap Q, the mark stream].
    const QList<int> contents = contentNumbers(marked, 0);
    QCOMPARE(contents.size(), 4);
    QCOMPARE(contents[1], CONTENT0);
    QCOMPARE(markFlag(marked, contents[0]), QByteArray("Wrap"));
    QCOMPARE(markFlag(marked, contents[2]), QByteArray("Wrap"));
    // q saves the graphics state before the page's content and Q restores it afterwards, so a
    // matrix or colour the page leaves set cannot shift or tint the mark. The line break before Q
    // separates it from the last token of the content.
    QCOMPARE(*streamOf(marked, contents[0])->getContent(), QByteArray("q\n"));
    QCOMPARE(*streamOf(marked, contents[2])->getContent(), QByteArray("\nQ\n"));
    QCOMPARE(markFlag(marked, contents[3]), QByteArray("Watermark"));
    // The stream in the page merely paints the form, inside its own q and Q. The artifact tag
    // tells readers that the text is not part of the document's real content.
    QCOMPARE(*streamOf(marked, contents[3])->getContent(), QByteArray("\n/Artifact <</Type /Pagination /Subtype /Watermark>> BDC\nq\n/PTMark0 Do\nQ\nEMC\n"));
    // Both pages share the Wrap pair of the operation.
    QCOMPARE(contentNumbers(marked, 1)[0], contents[0]);

    // The mark form: page-sized, kind, opacity 0.5, Helvetica; COPY is 34.008 wide and 11.1 high at 12 points, centred.
    const pdf::PDFStream* form = pageXObject(marked, 0, "PTMark0");
    QVERIFY(form);
    const pdf::PDFDictionary* dictionary = form->getDictionary();
    // The position of the key is checked here, not just its presence: Type has to be the first
    // entry.
    QCOMPARE(dictionary->getKey(0).getString(), QByteArray("Type"));
    QCOMPARE(dictionary->get("Subtype").getString(), QByteArray("Form"));
    // The form is as large as the page, so the position of the mark lies inside the form and the
    // page paints it without a matrix.
    QCOMPARE(dictionary->get("BBox").getArray()->getItem(2).getNumber(), 612.0);
    QCOMPARE(dictionary->get("BBox").getArray()->getItem(3).getNumber(), 792.0);
    const pdf::PDFDictionary* resources = dictionary->get("Resources").getDictionary();
    const pdf::PDFDictionary* font = marked.getStorage().getDictionaryFromObject(resources->get("Font").getDictionary()->get("F0"));
    QCOMPARE(font->get("BaseFont").getString(), QByteArray("Helvetica"));
    QCOMPARE(font->get("Encoding").getString(), QByteArray("WinAnsiEncoding"));
    const pdf::PDFDictionary* state = resources->get("ExtGState").getDictionary()->get("GS0").getDictionary();
    // ca is the opacity for filling and CA the one for strokes; both are set, so the mark fades as
    // one.
    QCOMPARE(state->get("ca").getNumber(), 0.5);
    QCOMPARE(state->get("CA").getNumber(), 0.5);
    // The private data names the kind of mark inside the form itself, apart from the flag on the
    // content stream.
    const pdf::PDFDictionary* piece = dictionary->get("PieceInfo").getDictionary()->get("PDFTarn_PageMarks").getDictionary();
    QCOMPARE(piece->get("Private").getDictionary()->get("Kind").getString(), QByteArray("Watermark"));
    QVERIFY(piece->get("LastModified").getString().startsWith("D:"));
    // The position follows from centring: x = (612 - 34.008) / 2 = 288.996. The block's top is at
    // (792 + 11.1) / 2 = 401.55, and the baseline lies the cap height of 0.718 * 12 = 8.616 below
    // it, at 392.934.
    QCOMPARE(*form->getContent(), QByteArray("q\n/GS0 gs\n0 0 0 rg\nBT\n/F0 12 Tf\n1 0 0 1 288.996 392.934 Tm (COPY) Tj\nET\nQ\n"));

    const QString path = pagefixtures::writeChecked(marked, "watermark");
    // An empty path means that the file could not be written or did not pass the check.
    QVERIFY(!path.isEmpty());
    const QStringList texts = pagefixtures::pageTexts(path);
    QVERIFY2(texts.value(0).contains("COPY") && texts.value(0).contains("Page 1"), qPrintable(texts.value(0)));
    QVERIFY2(texts.value(1).contains("COPY") && texts.value(1).contains("Page 2"), qPrintable(texts.value(1)));
}

// A second watermark in front must leave the streams of the first alone and wrap all of them,
// while one behind the content needs no wrapping.
void TestPageMarksAdd::watermarkStacking()
{
    const pdf::PDFDocument document = pagefixtures::makeDocument(1);
    PageMarks::WatermarkSettings settings;
    settings.text = "ONE";
    QString error;
    const pdf::PDFDocument once = apply(document, [&](pdf::PDFDocumentBuilder* builder) { return PageMarks::addWatermark(builder, &document, settings, &error); });
    settings.text = "TWO";
    // The second step works on once, both as the builder's source and as the document argument.
    const pdf::PDFDocument twice = apply(once, [&](pdf::PDFDocumentBuilder* builder) { return PageMarks::addWatermark(builder, &once, settings, &error); });
    const QList<int> first = contentNumbers(once, 0);
    const QList<int> second = contentNumbers(twice, 0);
    // [wrap q 2, wrap q 1, C, wrap Q 1, W1, wrap Q 2, W2]
    QCOMPARE(second.size(), 7);
    // The four streams of the first step, its Wrap pair included, sit unchanged and in order
    // inside the new pair.
    QCOMPARE(second.mid(1, 4), first);
    QCOMPARE(markFlag(twice, second[0]), QByteArray("Wrap"));
    QCOMPARE(markFlag(twice, second[5]), QByteArray("Wrap"));
    // A Wrap pair is shared by the pages of one operation but not between operations.
    QVERIFY(second[0] != first[0]);
    QVERIFY(pageXObjectContent(twice, 0, "PTMark0").contains("(ONE)"));
    // PTMark0 is taken by the first mark, so the next free name is used and the older form is not
    // replaced.
    QVERIFY(pageXObjectContent(twice, 0, "PTMark1").contains("(TWO)"));
    QVERIFY(streamOf(twice, second[6])->getContent()->contains("/PTMark1 Do"));

    // Behind the content: [W, C] and no Wrap streams.
    settings.behindContent = true;
    // The mark is painted before the page's content, so nothing the content leaves set can reach
    // it, and its own q and Q shield the content in turn.
    const pdf::PDFDocument behind = apply(document, [&](pdf::PDFDocumentBuilder* builder) { return PageMarks::addWatermark(builder, &document, settings, &error); });
    const QList<int> behindContents = contentNumbers(behind, 0);
    QCOMPARE(behindContents.size(), 2);
    QCOMPARE(markFlag(behind, behindContents[0]), QByteArray("Watermark"));
    QCOMPARE(behindContents[1], CONTENT0);

    const QString path = pagefixtures::writeChecked(twice, "stacked");
    QVERIFY(!path.isEmpty());
    const QString text = pagefixtures::pageTexts(path).value(0);
    QVERIFY2(text.contains("ONE") && text.contains("TWO") && text.contains("Page 1"), qPrintable(text));
}

// As the checks below show, 0x84 means centred, 0x22 top right and 0x41 bottom left. The offset
// serves for x and y alike.
void TestPageMarksAdd::watermarkPlacement_data()
{
    QTest::addColumn<QByteArray>("pageEntries");
    QTest::addColumn<bool>("diagonal");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<double>("offset");
    QTest::addColumn<bool>("fit");
    QTest::newRow("diagonal") << QByteArray() << true << 0x84 << 0.0 << false;
    QTest::newRow("diagonal on a turned page") << QByteArray("/Rotate 90") << true << 0x84 << 0.0 << false;
    // Positive offsets go right and up, so -10 moves the block 10 points in from the right edge
    // and 10 points down from the top.
    QTest::newRow("top right moved") << QByteArray() << false << 0x22 << -10.0 << false;
    QTest::newRow("bottom left") << QByteArray() << false << 0x41 << 0.0 << false;
    QTest::newRow("fit to page") << QByteArray() << true << 0x84 << 0.0 << true;
}

// Does not compare fixed numbers. It reads the matrix and font size back from the written content,
// rebuilds the rectangle the text covers and checks where that lies on the page.
void TestPageMarksAdd::watermarkPlacement()
{
    QFETCH(QByteArray, pageEntries);
    QFETCH(bool, diagonal);
    QFETCH(int, alignment);
    QFETCH(double, offset);
    QFETCH(bool, fit);
    pagefixtures::Fixture fixture;
    fixture.pageCount = 1;
    fixture.pageEntries[0] = pageEntries;
    const pdf::PDFDocument document = pagefixtures::readBuffer(pagefixtures::buildFixture(fixture));
    // The size comes from the page's geometry and not from constants, so the row with the turned
    // page goes through the same formulas.
    const PageMarks::PageGeometry geometry = PageMarks::getPageGeometry(document.getCatalog()->getPage(0));
    const double W = geometry.width;
    const double H = geometry.height;

    PageMarks::WatermarkSettings settings;
    settings.text = "CONFIDENTIAL";
    settings.diagonal = diagonal;
    settings.alignment = alignment;
    settings.offsetX = offset;
    settings.offsetY = offset;
    settings.fitToPage = fit;
    // Also the size that fitting has to exceed, which the fit row checks.
    settings.fontSize = 40;
    QString error;
    const pdf::PDFDocument marked = apply(document, [&](pdf::PDFDocumentBuilder* builder) { return PageMarks::addWatermark(builder, &document, settings, &error); });
    const QByteArray content = pageXObjectContent(marked, 0, "PTMark0");

    // Recompute the block's corners from the written text matrix.
    const double angle = diagonal ? std::atan2(H, W) : 0.0;
    // The text matrix is the first thing after the Tf operator, so its six numbers are the first
    // six words of the rest.
    const QList<QByteArray> words = content.mid(content.indexOf("Tf\n") + 3).split(' ');
    const QTransform tm(words[0].toDouble(), words[1].toDouble(), words[2].toDouble(), words[3].toDouble(), words[4].toDouble(), words[5].toDouble());
    // The matrix holds a pure rotation, cosine and sine unscaled, because the font size is given
    // separately to Tf.
    QVERIFY(std::abs(tm.m11() - std::cos(angle)) < 1e-3);
    QVERIFY(std::abs(tm.m12() - std::sin(angle)) < 1e-3);
    // Read from the content because fitting replaces the chosen size of 40.
    const double size = content.mid(content.indexOf("/F0 ") + 4).split(' ').first().toDouble();
    const QByteArray encoded = "CONFIDENTIAL";
    const double w = PageMarks::getTextWidth(PageMarks::Font::Helvetica, encoded, size);
    // The same line height as the 11.1 points at size 12 in textWatermark: 0.925 * 12.
    const double h = 0.925 * size;
    // The baseline is cap height below the block's top: block space (0, h - cap) is the line origin.
    const QTransform block = QTransform::fromTranslate(0, -(h - 0.718 * size)) * tm;
    // The upright box around the turned block. PDF's y axis points up while QRectF assumes down,
    // so bottom() is the upper edge on the page and top() the lower one.
    const QRectF bounds = block.mapRect(QRectF(0, 0, w, h));
    if (fit)
    {
        QVERIFY(fit && size > 40);
        // Fitting lets the turned block grow until its box reaches 90 per cent of the page in one
        // direction, whichever comes first; the next check makes sure that it exceeds neither.
        QVERIFY(std::abs(bounds.width() - 0.9 * W) < 0.1 || std::abs(bounds.height() - 0.9 * H) < 0.1);
        QVERIFY(bounds.width() <= 0.9 * W + 0.1 && bounds.height() <= 0.9 * H + 0.1);
    }
    if (alignment == 0x22)
    {
        // The row's offset of -10 leaves a gap of 10 points to the right and upper edges.
        QVERIFY(std::abs(bounds.right() - (W - 10)) < 0.1);
        QVERIFY(std::abs(bounds.bottom() - (H - 10)) < 0.1);
    }
    else if (alignment == 0x41)
    {
        // Without an offset the block touches the left and lower edges, since a watermark has no
        // margin.
        QVERIFY(std::abs(bounds.left()) < 0.1);
        QVERIFY(std::abs(bounds.top()) < 0.1);
    }
    else
    {
        QVERIFY(std::abs(bounds.center().x() - W / 2) < 0.1);
        QVERIFY(std::abs(bounds.center().y() - H / 2) < 0.1);
    }
    QVERIFY(!pagefixtures::writeChecked(marked, "placement").isEmpty());
}

// Covers the escaping of text, empty lines, a font and colour other than the default, and
// opacities outside 0 to 1.
void TestPageMarksAdd::watermarkLinesAndOpacity()
{
    const pdf::PDFDocument document = pagefixtures::makeDocument(1);
    PageMarks::WatermarkSettings settings;
    settings.text = "A\n\nB (x)";
    // Taken as 1, fully opaque, which needs no graphics state at all: neither the gs operator nor
    // an ExtGState resource may appear.
    settings.opacity = 1.5;
    settings.font = PageMarks::Font::TimesBold;
    settings.color = Qt::red;
    QString error;
    pdf::PDFDocument marked = apply(document, [&](pdf::PDFDocumentBuilder* builder) { return PageMarks::addWatermark(builder, &document, settings, &error); });
    QByteArray content = pageXObjectContent(marked, 0, "PTMark0");
    // The empty middle line writes no text but keeps its height, as the distance measured below
    // shows.
    QCOMPARE(content.count(" Tj\n"), 2);
    // Parentheses delimit strings in PDF, so those in the text need a backslash.
    QVERIFY(content.contains("(B \\(x\\)) Tj"));
    // The resource name depends on the font: Times Bold is F5 where Helvetica is F0.
    QVERIFY(content.contains("1 0 0 rg\nBT\n/F5 12 Tf\n"));
    QVERIFY(!content.contains("gs"));
    const pdf::PDFDictionary* resources = pageXObject(marked, 0, "PTMark0")->getDictionary()->get("Resources").getDictionary();
    QVERIFY(!resources->hasKey("ExtGState"));
    QVERIFY(resources->get("Font").getDictionary()->hasKey("F5"));
    // The lines are 1.2 × size apart: A at the top, B two lines lower.
    const QList<QByteArray> lines = content.split('\n');
    QList<double> ys;
    for (const QByteArray& line : lines)
    {
        if (line.endsWith(" Tj"))
        {
            // A line reads 1 0 0 1 x y Tm (text) Tj, so y is the word at index 5; spaces inside
            // the text come later and do not disturb this.
            ys << line.split(' ').value(5).toDouble();
        }
    }
    QCOMPARE(ys.size(), 2);
    // Two line steps of 1.2 * 12 = 14.4 points make 28.8, with the empty line counted.
    QVERIFY(std::abs(ys[0] - ys[1] - 2 * 1.2 * 12) < 1e-3);

    // Taken as 0, fully transparent; unlike full opacity this has to be written out as a graphics
    // state.
    settings.opacity = -1;
    marked = apply(document, [&](pdf::PDFDocumentBuilder* builder) { return PageMarks::addWatermark(builder, &document, settings, &error); });
    const pdf::PDFDictionary* state = pageXObject(marked, 0, "PTMark0")->getDictionary()->get("Resources").getDictionary()->get("ExtGState").getDictionary();
    QCOMPARE(state->get("GS0").getDictionary()->get("ca").getNumber(), 0.0);
}

// Pictures take one of two ways into the file: a JPEG that PDF readers decode correctly is
// embedded as it is, and others are decoded and compressed again. The cases tell the two apart by
// the filter of the image object.
void TestPageMarksAdd::watermarkImages()
{
    const pdf::PDFDocument document = pagefixtures::makeDocument(1);
    PageMarks::WatermarkSettings settings;
    settings.useImage = true;
    settings.opacity = 1.0;
    QString error;

    // The picture with the colour space, filter and soft mask expected of its image object.
    struct Case
    {
        const char* name;
        QByteArray data;
        QByteArray colorSpace;
        QByteArray filter;
        bool softMask;
    };
    QImage transparent(40, 20, QImage::Format_ARGB32);
    // An alpha of 128 cannot be stored in the RGB data, so a separate soft mask is expected in the
    // image object.
    transparent.fill(QColor(0, 0, 255, 128));
    QImage grey(40, 20, QImage::Format_Grayscale8);
    // A grey picture should stay grey: the JPEG is expected in DeviceGray, not widened to three
    // components.
    grey.fill(90);
    QImage colour(40, 20, QImage::Format_RGB32);
    colour.fill(Qt::green);
    std::vector<Case> cases = {
        { "png with alpha", imageFile(transparent, "PNG"), "DeviceRGB", "FlateDecode", true },
        { "grey jpeg", imageFile(grey, "JPG"), "DeviceGray", "DCTDecode", false },
        { "colour jpeg", imageFile(colour, "JPG"), "DeviceRGB", "DCTDecode", false },
    };
    // An Adobe segment that says the three components are not YCbCr: a PDF
    // reader would convert them, so the picture is decoded instead.
    QByteArray adobe = imageFile(colour, "JPG");
    // Inserted at offset 2, right after the two-byte marker that starts a JPEG. The length 16 is
    // given explicitly because the data contains zero bytes, at which a plain string would end.
    adobe.insert(2, QByteArray("\xFF\xEE\x00\x0E" "Adobe" "\x00\x64\x00\x00\x00\x00\x00", 16));
    cases.push_back({ "untransformed jpeg", adobe, "DeviceRGB", "FlateDecode", false });
    for (const Case& item : cases)
    {
        settings.imageData = item.data;
        bool ok = false;
        const pdf::PDFDocument marked =
            apply(document, [&](pdf::PDFDocumentBuilder* builder) { return PageMarks::addWatermark(builder, &document, settings, &error); }, &ok);
        QVERIFY2(ok, qPrintable(QString(item.name) + ": " + error));
        const pdf::PDFStream* form = pageXObject(marked, 0, "PTMark0");
        // The picture is a resource of the mark form and not of the page, so it is reached through
        // the form.
        const pdf::PDFObject image = form->getDictionary()->get("Resources").getDictionary()->get("XObject").getDictionary()->get("Im0");
        const pdf::PDFDictionary* imageDictionary = marked.getStorage().getDictionaryFromObject(image);
        QVERIFY2(imageDictionary, item.name);
        QCOMPARE(imageDictionary->get("ColorSpace").getString(), item.colorSpace);
        QCOMPARE(imageDictionary->get("Filter").getString(), item.filter);
        QCOMPARE(imageDictionary->get("Width").getInteger(), pdf::PDFInteger(40));
        QCOMPARE(imageDictionary->hasKey("SMask"), item.softMask);
        if (item.filter == "DCTDecode")
        {
            // The embedded JPEG has to be the user's file byte for byte, with no loss from
            // encoding it again.
            QCOMPARE(*marked.getStorage().getObject(image).getStream()->getContent(), item.data);
        }
        // 72 dpi: the picture is 40 by 20 points, centred.
        QVERIFY2(form->getContent()->contains("40 0 0 20 286 386 cm\n/Im0 Do\n"), form->getContent()->constData());
        QVERIFY2(!pagefixtures::writeChecked(marked, QString("image-") + item.name).isEmpty(), item.name);
    }

    // 300 dots per inch: 100 pixels are 24 points.
    QImage fine(100, 50, QImage::Format_RGB32);
    fine.fill(Qt::red);
    // PNG stores dots per metre, and 300 / 0.0254 rounds to 11811. At that resolution 100 by 50
    // pixels become 24 by 12 points, centred at 294 and 390.
    settings.imageData = imageFile(fine, "PNG", qRound(300 / 0.0254));
    const pdf::PDFDocument marked = apply(document, [&](pdf::PDFDocumentBuilder* builder) { return PageMarks::addWatermark(builder, &document, settings, &error); });
    QVERIFY(pageXObjectContent(marked, 0, "PTMark0").contains("24 0 0 12 294 390 cm"));
    const QString path = pagefixtures::writeChecked(marked, "picture");
    const QImage picture = renderPage(path, 1);
    // The page is rendered at 72 dots per inch, one pixel a point, so (306, 396) is its centre.
    // The picture spans 294 to 318 across, which leaves x = 200 on bare paper.
    QVERIFY(isRed(picture.pixel(306, 396)));
    QCOMPARE(picture.pixel(200, 396), qRgb(255, 255, 255));

    settings.imageData = "not a picture";
    // Starts as true, so that the check proves that the operation reported a failure.
    bool ok = true;
    apply(document, [&](pdf::PDFDocumentBuilder* builder) { return PageMarks::addWatermark(builder, &document, settings, &error); }, &ok);
    QVERIFY(!ok);
    QCOMPARE(error, QStringLiteral("The image of the watermark cannot be read."));
}

// Pages with the same mark refer to one form object, which keeps the file small; a form is written
// again only where the text differs.
void TestPageMarksAdd::formsShared()
{
    const pdf::PDFDocument document = pagefixtures::makeDocument(3);
    PageMarks::WatermarkSettings watermark;
    watermark.text = "DRAFT";
    QString error;
    const pdf::PDFDocument marked = apply(document, [&](pdf::PDFDocumentBuilder* builder) { return PageMarks::addWatermark(builder, &document, watermark, &error); });
    // Compared as references: equal values mean the same object, not just equal content.
    const pdf::PDFObject first = pageXObjects(marked, 0)->get("PTMark0");
    QCOMPARE(pageXObjects(marked, 1)->get("PTMark0"), first);
    QCOMPARE(pageXObjects(marked, 2)->get("PTMark0"), first);

    PageMarks::HeaderFooterSettings header;
    // Index 1 is the centre of the header and 4 the centre of the footer. The header changes with
    // the page number and needs a form for each page, while the footer's fixed text lets the pages
    // share one.
    header.texts[1] = "Page <<page>>";
    header.texts[4] = "Draft";
    const pdf::PDFDocument headed = apply(document, [&](pdf::PDFDocumentBuilder* builder) { return PageMarks::addHeaderFooter(builder, &document, header, &error); });
    QVERIFY(pageXObjects(headed, 0)->get("PTMark0") != pageXObjects(headed, 1)->get("PTMark0"));
    QCOMPARE(pageXObjects(headed, 0)->get("PTMark1"), pageXObjects(headed, 1)->get("PTMark1"));
    // One font dictionary per operation.
    const pdf::PDFStream* header0 = pageXObject(headed, 0, "PTMark0");
    const pdf::PDFStream* footer1 = pageXObject(headed, 1, "PTMark1");
    QCOMPARE(header0->getDictionary()->get("Resources").getDictionary()->get("Font").getDictionary()->get("F0"),
             footer1->getDictionary()->get("Resources").getDictionary()->get("Font").getDictionary()->get("F0"));
}

// The page already uses PTMark0 and PTMark2, so the new marks have to fill the gap and then go
// past it: the header becomes PTMark1 and the footer PTMark3.
void TestPageMarksAdd::resourceNames()
{
    pagefixtures::Fixture fixture;
    fixture.pageCount = 1;
    const int extra = pagefixtures::extraObject(1, 0);
    const QByteArray ref = QByteArray::number(extra) + " 0 R";
    // The page gets a resource dictionary of its own, which has to name the font too, because its
    // own dictionary replaces an inherited one as a whole.
    fixture.pageEntries[0] = "/Resources << /Font << /F1 4 0 R >> /XObject << /PTMark0 " + ref + " /PTMark2 " + ref + " >> >>";
    fixture.extraObjects << "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 0 >>\nstream\n\nendstream";
    const pdf::PDFDocument document = pagefixtures::readBuffer(pagefixtures::buildFixture(fixture));
    PageMarks::HeaderFooterSettings settings;
    settings.texts[0] = "Top";
    settings.texts[5] = "Bottom";
    QString error;
    const pdf::PDFDocument marked = apply(document, [&](pdf::PDFDocumentBuilder* builder) { return PageMarks::addHeaderFooter(builder, &document, settings, &error); });
    const QList<int> contents = contentNumbers(marked, 0);
    // The opening wrap, the page's content, the closing wrap, the header and the footer. One pair
    // of Wrap streams serves both bands.
    QCOMPARE(contents.size(), 5);
    // Attached names the page edge that the band belongs to, Top for the header and Bottom for the
    // footer.
    QCOMPARE(*streamOf(marked, contents[3])->getContent(), QByteArray("\n/Artifact <</Type /Pagination /Subtype /Header /Attached [/Top]>> BDC\nq\n/PTMark1 Do\nQ\nEMC\n"));
    QCOMPARE(*streamOf(marked, contents[4])->getContent(), QByteArray("\n/Artifact <</Type /Pagination /Subtype /Footer /Attached [/Bottom]>> BDC\nq\n/PTMark3 Do\nQ\nEMC\n"));
    QCOMPARE(markFlag(marked, contents[3]), QByteArray("Header"));
    QCOMPARE(markFlag(marked, contents[4]), QByteArray("Footer"));
    // The page's other resources stay.
    QVERIFY(pageXObjects(marked, 0)->hasKey("PTMark2"));
    // The new names are added to the existing dictionary. If it were replaced, the page's own text
    // would lose its font.
    QVERIFY(pageDictionary(marked, 0)->get("Resources").getDictionary()->hasKey("Font"));
    QVERIFY(!pagefixtures::writeChecked(marked, "names").isEmpty());
}

void TestPageMarksAdd::directContents()
{
    // A page whose /Contents is a direct stream: the stream becomes an object of its own.
    const pdf::PDFDocument original = pagefixtures::makeDocument(1);
    pdf::PDFDocumentBuilder builder(&original);
    const pdf::PDFObjectReference pageReference = original.getCatalog()->getPage(0)->getPageReference();
    // A copy of the dictionary, so the original document stays intact for the comparison below.
    pdf::PDFDictionary page = *pageDictionary(original, 0);
    // Puts the resolved stream itself where the reference stood. PDF files have to store streams
    // as separate objects, so this state is made with the builder and not read from a file.
    page.setEntry("Contents", original.getStorage().getObject(page.get("Contents")));
    builder.setObject(pageReference, pdf::PDFObject::createDictionary(page));
    const pdf::PDFDocument document = builder.build();
    // Makes sure that the builder kept the stream direct; otherwise the case would test nothing
    // new.
    QVERIFY(pageDictionary(document, 0)->get("Contents").isStream());

    const pdf::PDFDocument marked = withWatermark(document, "DIRECT");
    const QList<int> contents = contentNumbers(marked, 0);
    QCOMPARE(contents.size(), 4);
    // contentNumbers gives 0 for a direct item, so a positive number proves that the stream now
    // has an object of its own.
    QVERIFY(contents[1] > 0);
    QCOMPARE(decodedData(marked, pdf::PDFObject::createReference(pdf::PDFObjectReference(contents[1], 0))), pageContent(original, 0));
    const QString path = pagefixtures::writeChecked(marked, "direct");
    QVERIFY(!path.isEmpty());
    const QString text = pagefixtures::pageTexts(path).value(0);
    QVERIFY2(text.contains("DIRECT") && text.contains("Page 1"), qPrintable(text));
}

// A preview marks a single page, given by a zero-based index, within the chosen pages. The second
// half collects the errors, each of which must leave the builder as it was.
void TestPageMarksAdd::previewAndErrors()
{
    const pdf::PDFDocument document = pagefixtures::makeDocument(3);
    PageMarks::WatermarkSettings settings;
    settings.text = "PREVIEW";
    QString error;
    bool ok = false;
    // The index 1 is the second page; the first and third must keep their contents.
    pdf::PDFDocument marked = apply(document, [&](pdf::PDFDocumentBuilder* builder) { return PageMarks::addWatermark(builder, &document, settings, &error, 1); }, &ok);
    QVERIFY(ok);
    QCOMPARE(contentNumbers(marked, 0), contentNumbers(document, 0));
    QCOMPARE(contentNumbers(marked, 1).size(), 4);
    QCOMPARE(contentNumbers(marked, 2), contentNumbers(document, 2));

    // A preview page outside the chosen pages writes nothing and succeeds.
    settings.pageRange = "1";
    // The range is one-based text and the preview index zero-based: "1" chooses the first page,
    // while 2 asks for the third.
    marked = apply(document, [&](pdf::PDFDocumentBuilder* builder) { return PageMarks::addWatermark(builder, &document, settings, &error, 2); }, &ok);
    QVERIFY(ok);
    // Whole page dictionaries are compared, so an added but empty resource entry would be noticed
    // too.
    QCOMPARE(*pageDictionary(marked, 2), *pageDictionary(document, 2));
    QCOMPARE(*pageDictionary(marked, 0), *pageDictionary(document, 0));

    struct Case
    {
        QString text;
        QString range;
        QString message;
    };
    // A text of blanks and line breaks counts as empty. For the range 2-9 the message names page
    // 4, the first missing page, and not the end of the range.
    const QList<Case> cases = {
        { " \n ", QString(), "The text of the watermark is empty." },
        { "X", "5", "Page 5 does not exist - the document has 3 pages." },
        { "X", "2-9", "Page 4 does not exist - the document has 3 pages." },
    };
    for (const Case& item : cases)
    {
        settings.text = item.text;
        settings.pageRange = item.range;
        // An old text in the variable must be replaced by the new message and not kept or
        // extended.
        error = "stale";
        pdf::PDFDocumentBuilder builder(&document);
        QVERIFY(!PageMarks::addWatermark(&builder, &document, settings, &error));
        QCOMPARE(error, item.message);
        // An unchanged object count shows that the settings are checked before anything is
        // written.
        QCOMPARE(builder.getStorage().getObjectCount(), document.getStorage().getObjectCount());
    }

    PageMarks::HeaderFooterSettings header;
    // Boxes that hold nothing but blanks are treated as empty.
    header.texts[2] = "   ";
    pdf::PDFDocumentBuilder builder(&document);
    QVERIFY(!PageMarks::addHeaderFooter(&builder, &document, header, &error));
    QCOMPARE(error, QStringLiteral("All the boxes of the header and footer are empty."));
    header.texts[2] = "x";
    header.pageRange = "1";
    // The only chosen page is the one left out, so no page remains. That is an error here, unlike
    // a preview outside the range.
    header.skipFirstPage = true;
    QVERIFY(!PageMarks::addHeaderFooter(&builder, &document, header, &error));
    QCOMPARE(error, QStringLiteral("No page is chosen."));
    PageMarks::BatesSettings bates;
    bates.pageRange = "0";
    QVERIFY(!PageMarks::addBatesNumbers(&builder, &document, bates, &error));
    QCOMPARE(error, QStringLiteral("Page 0 does not exist - the document has 3 pages."));
    // The three failed calls share this builder, so one count covers them all.
    QCOMPARE(builder.getStorage().getObjectCount(), document.getStorage().getObjectCount());
}

// Three boxes on ten pages: the written text and positions are checked in the content first, then
// with pdftotext in the saved file.
void TestPageMarksAdd::headerFooter()
{
    const pdf::PDFDocument document = pagefixtures::makeDocument(10);
    PageMarks::HeaderFooterSettings settings;
    settings.texts[4] = "Page <<page>> of <<pages>>";
    settings.texts[0] = "<<filename>>";
    settings.texts[2] = "<<date:yyyy-MM-dd>>";
    // A fixed date makes the expected text independent of the day on which the test runs.
    settings.date = QDate(2026, 12, 20);
    settings.fileName = "report (final).pdf";
    QString error;
    bool ok = false;
    const pdf::PDFDocument marked = apply(document, [&](pdf::PDFDocumentBuilder* builder) { return PageMarks::addHeaderFooter(builder, &document, settings, &error); }, &ok);
    QVERIFY2(ok, qPrintable(error));

    // The header takes PTMark0 and the footer PTMark1, whatever the order in which the boxes were
    // filled.
    const QByteArray footer = pageXObjectContent(marked, 0, "PTMark1");
    const double width = PageMarks::getTextWidth(PageMarks::Font::Helvetica, "Page 1 of 10", 12);
    // Centred across the page. The baseline is the margin of 36 plus 0.207 * 12 = 2.484 for the
    // part below it, which gives 38.484.
    QCOMPARE(footer, "q\n0 0 0 rg\nBT\n/F0 12 Tf\n" + textMatrix((612 - width) / 2, 38.484) + "(Page 1 of 10) Tj\nET\nQ\n");
    const QByteArray header = pageXObjectContent(marked, 0, "PTMark0");
    const double dateWidth = PageMarks::getTextWidth(PageMarks::Font::Helvetica, "2026-12-20", 12);
    // The top edge of the text keeps 36 points from the page's edge, and the baseline is the cap
    // height below that: 792 - 36 - 8.616 = 747.384.
    const double top = 792 - 36 - 12 * 0.718;
    QVERIFY(header.contains(textMatrix(72, top) + "(report \\(final\\).pdf) Tj\n"));
    // The side margins are 72 points, so the right box ends at 540 and its start depends on the
    // measured width.
    QVERIFY(header.contains(textMatrix(612 - 72 - dateWidth, top) + "(2026-12-20) Tj\n"));
    const pdf::PDFDictionary* piece = pageXObject(marked, 0, "PTMark0")->getDictionary()->get("PieceInfo").getDictionary()->get("PDFTarn_PageMarks").getDictionary();
    // Headers and footers share one kind, because they are written by one operation from one set
    // of settings.
    QCOMPARE(piece->get("Private").getDictionary()->get("Kind").getString(), QByteArray("HeaderFooter"));

    const QString path = pagefixtures::writeChecked(marked, "headerfooter");
    QVERIFY(!path.isEmpty());
    const QStringList texts = pagefixtures::pageTexts(path);
    for (int page = 0; page < 10; ++page)
    {
        QVERIFY2(texts.value(page).contains(QString("Page %1 of 10").arg(page + 1)), qPrintable(texts.value(page)));
        QVERIFY2(texts.value(page).contains("report (final).pdf"), qPrintable(texts.value(page)));
    }
    // The footer is drawn near the bottom edge, the header near the top.
    const QByteArray boxes = tarntest::runProcess("pdftotext", { "-bbox", "-f", "1", "-l", "1", path, "-" }).standardOutput;
    // The groups are left, top, right, bottom and the word. Unlike in the PDF itself, these y
    // values count down from the top of the page.
    const QRegularExpression word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    QMap<QString, QRectF> positions;
    for (auto it = word.globalMatch(QString::fromUtf8(boxes)); it.hasNext();)
    {
        const QRegularExpressionMatch match = it.next();
        // A repeated word keeps just its last place. Page occurs in both the content and the
        // footer, so the checks use words that occur once on the page: of and the date.
        positions.insert(match.captured(5), QRectF(QPointF(match.captured(1).toDouble(), match.captured(2).toDouble()), QPointF(match.captured(3).toDouble(), match.captured(4).toDouble())));
    }
    QVERIFY(positions.contains("of"));
    // With y counted from the top the footer's lower edge lies near 792 - 36 = 756; the limits of
    // 747 and 762 allow for the way pdftotext measures boxes.
    QVERIFY(positions["of"].bottom() > 792 - 45 && positions["of"].bottom() < 792 - 30);
    QVERIFY(positions["2026-12-20"].top() > 30 && positions["2026-12-20"].top() < 40);
    QVERIFY(std::abs(positions["2026-12-20"].right() - (612 - 72)) < 1.5);

    // A box whose placeholders expand to nothing writes nothing.
    PageMarks::HeaderFooterSettings empty;
    // No file name is set, so the placeholder gives an empty text. The box itself is not blank,
    // which is why the call succeeds where previewAndErrors expects an error.
    empty.texts[3] = "<<filename>>";
    const pdf::PDFDocument unmarked = apply(document, [&](pdf::PDFDocumentBuilder* builder) { return PageMarks::addHeaderFooter(builder, &document, empty, &error); }, &ok);
    QVERIFY(ok);
    QCOMPARE(*pageDictionary(unmarked, 0), *pageDictionary(document, 0));
}

// The four pages are numbered 0 to 3 and the first is left out. It still uses up its number, so
// the second page shows 1 and the last shows 3.
void TestPageMarksAdd::headerFooterNumbering()
{
    const pdf::PDFDocument document = pagefixtures::makeDocument(4);
    PageMarks::HeaderFooterSettings settings;
    settings.texts[1] = "<<page>>/<<pages>> <<bates>>";
    settings.firstPageNumber = 0;
    settings.skipFirstPage = true;
    QString error;
    const pdf::PDFDocument marked = apply(document, [&](pdf::PDFDocumentBuilder* builder) { return PageMarks::addHeaderFooter(builder, &document, settings, &error); });
    QCOMPARE(contentNumbers(marked, 0), contentNumbers(document, 0));
    // The total is 3 and the Bates number of this page is 1, written with six digits.
    QVERIFY(pageXObjectContent(marked, 1, "PTMark0").contains("(1/3 000001) Tj"));
    QVERIFY(pageXObjectContent(marked, 3, "PTMark0").contains("(3/3 000003) Tj"));
}

// The numbers count places within the chosen pages and not pages of the document: with a start of
// 100 and the range 2-4, the second page gets 100 and the fourth 102.
void TestPageMarksAdd::batesNumbers()
{
    const pdf::PDFDocument document = pagefixtures::makeDocument(5);
    PageMarks::BatesSettings settings;
    settings.prefix = "ABC-";
    settings.start = 100;
    settings.pageRange = "2-4";
    QString error;
    bool ok = false;
    const pdf::PDFDocument marked = apply(document, [&](pdf::PDFDocumentBuilder* builder) { return PageMarks::addBatesNumbers(builder, &document, settings, &error); }, &ok);
    QVERIFY2(ok, qPrintable(error));
    for (int page = 1; page <= 3; ++page)
    {
        // The index of the page, 1 to 3, plus 99 gives 100 to 102, and three zeros in front fill
        // up the six digits.
        const QByteArray number = "ABC-000" + QByteArray::number(99 + page);
        const double width = PageMarks::getTextWidth(PageMarks::Font::Helvetica, number, 12);
        const QByteArray content = pageXObjectContent(marked, size_t(page), "PTMark0");
        // The default place is bottom right. The side margin is 36 here, where the header and
        // footer settings use 72.
        QVERIFY2(content.contains(textMatrix(612 - 36 - width, 38.484) + "(" + number + ") Tj"), content.constData());
        // The stream is flagged by where it stands, as a footer, while the form's private data
        // calls it Bates.
        QCOMPARE(markFlag(marked, contentNumbers(marked, size_t(page)).last()), QByteArray("Footer"));
        const pdf::PDFDictionary* piece = pageXObject(marked, size_t(page), "PTMark0")->getDictionary()->get("PieceInfo").getDictionary()->get("PDFTarn_PageMarks").getDictionary();
        QCOMPARE(piece->get("Private").getDictionary()->get("Kind").getString(), QByteArray("Bates"));
    }
    QCOMPARE(contentNumbers(marked, 0), contentNumbers(document, 0));
    QCOMPARE(contentNumbers(marked, 4), contentNumbers(document, 4));
    const QString path = pagefixtures::writeChecked(marked, "bates");
    QVERIFY(!path.isEmpty());
    const QStringList texts = pagefixtures::pageTexts(path);
    // An exact match, as this page lies outside the range and must carry no number.
    QCOMPARE(texts.value(0), QStringLiteral("Page 1"));
    QVERIFY(texts.value(2).contains("ABC-000101"));

    // The preview of page 3 shows the number of its place in the chosen pages.
    const pdf::PDFDocument preview = apply(document, [&](pdf::PDFDocumentBuilder* builder) { return PageMarks::addBatesNumbers(builder, &document, settings, &error, 2); });
    QVERIFY(pageXObjectContent(preview, 2, "PTMark0").contains("(ABC-000101) Tj"));
    QCOMPARE(contentNumbers(preview, 1), contentNumbers(document, 1));

    // Positions out of range are clamped: 9 is bottom right, -1 top left.
    settings.pageRange = "1";
    settings.position = 9;
    const pdf::PDFDocument clampedHigh = apply(document, [&](pdf::PDFDocumentBuilder* builder) { return PageMarks::addBatesNumbers(builder, &document, settings, &error); });
    QCOMPARE(markFlag(clampedHigh, contentNumbers(clampedHigh, 0).last()), QByteArray("Footer"));
    settings.position = -1;
    const pdf::PDFDocument clampedLow = apply(document, [&](pdf::PDFDocumentBuilder* builder) { return PageMarks::addBatesNumbers(builder, &document, settings, &error); });
    // Both coordinates follow from the margin of 36: the left edge directly, and the baseline as
    // 792 - 36 - 8.616.
    QVERIFY(pageXObjectContent(clampedLow, 0, "PTMark0").contains(textMatrix(36, 792 - 36 - 12 * 0.718)));
}

namespace
{

// A background file: pages of 612 by 792 with a red square of 300 points at 100 100 under a text.
pdf::PDFDocument backgroundDocument(const QByteArray& pageEntries, int pages = 1)
{
    // Position in the list plus one is the object number: catalog 1, page tree 2, font 3. The page
    // tree stays empty until the loop has collected its kids.
    QList<QByteArray> bodies = { "<< /Type /Catalog /Pages 2 0 R >>", QByteArray(), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>" };
    QByteArray kids;
    for (int i = 0; i < pages; ++i)
    {
        const QByteArray content = "1 0 0 rg 100 100 300 300 re f 0 g BT /F1 24 Tf 72 60 Td (Letterhead " + QByteArray::number(i + 1) + ") Tj ET";
        // The page about to be appended gets the number size + 1. With three bodies in the list
        // the first page is object 4.
        kids += QByteArray::number(bodies.size() + 1) + " 0 R ";
        // The size is read before the append, so size + 2 is the content stream that follows the
        // page: 5 for the first page and 7 for the second.
        bodies << "<< /Type /Page /Parent 2 0 R /Contents " + QByteArray::number(bodies.size() + 2) + " 0 R " + pageEntries + " >>";
        bodies << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    }
    // The page size and the fonts are given on the page tree and inherited, so importing a page
    // has to look them up there.
    bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) +
                " /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> >>";
    return pagefixtures::readBuffer(tarntest::buildPdf(bodies));
}

}   // namespace

// A background goes in front of all other streams so that it is painted first. The case also
// stacks a second background and a watermark on it and ends with the errors.
void TestPageMarksAdd::backgrounds()
{
    const pdf::PDFDocument document = pagefixtures::makeDocument(2);
    const pdf::PDFDocument background = backgroundDocument(QByteArray());
    QVERIFY(background.getCatalog()->getPageCount() == 1);
    PageMarks::BackgroundSettings settings;
    QString error;
    bool ok = false;
    const pdf::PDFDocument marked = apply(document, [&](pdf::PDFDocumentBuilder* builder) { return PageMarks::addBackground(builder, &document, &background, settings, &error); }, &ok);
    QVERIFY2(ok, qPrintable(error));

    const QList<int> contents = contentNumbers(marked, 0);
    QCOMPARE(contents.size(), 2);
    // No Wrap streams are added; as with a watermark behind the content, the mark is painted
    // before the page can change any state.
    QCOMPARE(markFlag(marked, contents[0]), QByteArray("Background"));
    QCOMPARE(contents[1], CONTENT0);
    // The BBox in the artifact's properties is the area the background covers on the page.
    QCOMPARE(*streamOf(marked, contents[0])->getContent(), QByteArray("\n/Artifact <</Type /Background /BBox [0 0 612 792]>> BDC\nq\n/PTMark0 Do\nQ\nEMC\n"));
    // Both pages are 612 by 792, so the fitted background needs neither scaling nor a shift. The
    // imported page is a form of its own, Bg0, inside the mark form.
    QCOMPARE(pageXObjectContent(marked, 0, "PTMark0"), QByteArray("q\n1 0 0 1 0 0 cm\n/Bg0 Do\nQ\n"));
    const pdf::PDFDictionary* piece = pageXObject(marked, 0, "PTMark0")->getDictionary()->get("PieceInfo").getDictionary()->get("PDFTarn_PageMarks").getDictionary();
    QCOMPARE(piece->get("Private").getDictionary()->get("Kind").getString(), QByteArray("Background"));

    const QString path = pagefixtures::writeChecked(marked, "background");
    QVERIFY(!path.isEmpty());
    const QStringList texts = pagefixtures::pageTexts(path);
    QVERIFY2(texts.value(1).contains("Letterhead 1") && texts.value(1).contains("Page 2"), qPrintable(texts.value(1)));
    // The red square is under the page's own text, which stays black on it.
    QImage image = renderPage(path, 1);
    // Image rows count from the top, so the point 250 up the page is row 792 - 250 = 542, inside
    // the square that spans 100 to 400 both ways.
    QVERIFY(isRed(image.pixel(250, 792 - 250)));
    // A strip from 72 to 222 points across and 715 to 745 points up, where the page's own text
    // stands.
    image = image.copy(QRect(72, 792 - 745, 150, 30));
    bool dark = false;
    for (int y = 0; y < image.height() && !dark; ++y)
    {
        for (int x = 0; x < image.width() && !dark; ++x)
        {
            // value() is the brightest of the three channels. Pure red has 255 and cannot pass for
            // dark, so a hit has to be the black text.
            dark = image.pixelColor(x, y).value() < 60;
        }
    }
    QVERIFY(dark);

    // A second background is painted first, under the older one.
    const pdf::PDFDocument twice = apply(marked, [&](pdf::PDFDocumentBuilder* builder) { return PageMarks::addBackground(builder, &marked, &background, settings, &error); });
    const QList<int> second = contentNumbers(twice, 0);
    QCOMPARE(second.size(), 3);
    // The newer stream is put first and the older list follows it unchanged.
    QCOMPARE(second.mid(1), contents);
    // A front watermark afterwards wraps the old backgrounds together with the content.
    PageMarks::WatermarkSettings watermark;
    watermark.text = "W";
    const pdf::PDFDocument stamped = apply(twice, [&](pdf::PDFDocumentBuilder* builder) { return PageMarks::addWatermark(builder, &twice, watermark, &error); });
    const QList<int> third = contentNumbers(stamped, 0);
    QCOMPARE(third.size(), 6);
    QCOMPARE(markFlag(stamped, third[0]), QByteArray("Wrap"));
    // The order is wrap, new background, old background, content, wrap, watermark, so the three
    // older streams sit between the Wrap pair.
    QCOMPARE(third.mid(1, 3), second);

    // Errors.
    struct Case
    {
        const pdf::PDFDocument* source;
        qint64 sourcePage;
        QString message;
    };
    const pdf::PDFDocument twoPages = backgroundDocument(QByteArray(), 2);
    const pdf::PDFDocument noPages;
    // sourcePage counts from 0 and the messages from 1, so 3 is reported as page 4 and -1 as page
    // 0. A missing document and one without pages get the same message.
    const QList<Case> cases = {
        { nullptr, 0, "Choose the PDF file of the background." },
        { &noPages, 0, "Choose the PDF file of the background." },
        { &twoPages, 3, "Page 4 of the background file does not exist - the file has 2 pages." },
        { &twoPages, -1, "Page 0 of the background file does not exist - the file has 2 pages." },
    };
    for (const Case& item : cases)
    {
        settings.sourcePage = item.sourcePage;
        pdf::PDFDocumentBuilder builder(&document);
        QVERIFY2(!PageMarks::addBackground(&builder, &document, item.source, settings, &error), qPrintable(item.message));
        QCOMPARE(error, item.message);
    }
}

// Each row gives the matrix that places the source page and the BBox it covers. The row with the
// turned source leaves both empty, because backgroundPlacement computes that matrix itself.
void TestPageMarksAdd::backgroundPlacement_data()
{
    QTest::addColumn<QByteArray>("pageEntries");
    QTest::addColumn<QByteArray>("sourceEntries");
    QTest::addColumn<bool>("fit");
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<double>("offsetX");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<QByteArray>("matrix");
    QTest::addColumn<QByteArray>("bbox");
    // Fitting takes the smaller ratio so that nothing is cut off: 841.89 / 792 is about 1.063 and
    // 595.28 / 612 about 0.973, so the width decides. The height becomes about 770.4, which leaves
    // about 35.8 points free above and below.
    const double z = std::min(841.89 / 792, 595.28 / 612);
    const QByteArray y0 = pdfplugin::formatMarkNumber((841.89 - 792 * z) / 2);
    const QByteArray y1 = pdfplugin::formatMarkNumber((841.89 - 792 * z) / 2 + 792 * z);
    QTest::newRow("letter on a4") << QByteArray("/MediaBox [0 0 595.28 841.89]") << QByteArray() << true << 1.0 << 0x84 << 0.0 << 1.0
                                  << pdfplugin::formatMarkMatrix(QTransform(z, 0, 0, z, 0, (841.89 - 792 * z) / 2)) << "0 " + y0 + " 595.28 " + y1;
    // Half the size is 306 by 396, and at the top its lower edge lies at 792 - 396 = 396. The
    // scale counts here because fitting is off.
    QTest::newRow("half size top left") << QByteArray() << QByteArray() << false << 0.5 << 0x21 << 0.0 << 1.0 << QByteArray("0.5 0 0 0.5 0 396")
                                        << QByteArray("0 396 306 792");
    // The shift moves the whole background off the page, yet the operation succeeds, and the BBox
    // is expected to be the full page.
    QTest::newRow("moved off the page") << QByteArray() << QByteArray() << true << 1.0 << 0x84 << 700.0 << 1.0 << QByteArray("1 0 0 1 700 0")
                                        << QByteArray("0 0 612 792");
    QTest::newRow("turned source page") << QByteArray() << QByteArray("/Rotate 90") << true << 1.0 << 0x84 << 0.0 << 1.0
                                        << QByteArray() << QByteArray();
    QTest::newRow("transparent") << QByteArray() << QByteArray() << true << 1.0 << 0x84 << 0.0 << 0.5 << QByteArray("1 0 0 1 0 0")
                                 << QByteArray("0 0 612 792");
}

// Places one background according to its row, compares the matrix and BBox as text and then looks
// into the form made from the source page.
void TestPageMarksAdd::backgroundPlacement()
{
    QFETCH(QByteArray, pageEntries);
    QFETCH(QByteArray, sourceEntries);
    QFETCH(bool, fit);
    QFETCH(double, scale);
    QFETCH(int, alignment);
    QFETCH(double, offsetX);
    QFETCH(double, opacity);
    QFETCH(QByteArray, matrix);
    QFETCH(QByteArray, bbox);
    pagefixtures::Fixture fixture;
    fixture.pageCount = 1;
    fixture.pageEntries[0] = pageEntries;
    const pdf::PDFDocument document = pagefixtures::readBuffer(pagefixtures::buildFixture(fixture));
    const pdf::PDFDocument background = backgroundDocument(sourceEntries);
    PageMarks::BackgroundSettings settings;
    settings.fitToPage = fit;
    settings.scale = scale;
    settings.alignment = alignment;
    settings.offsetX = offsetX;
    settings.opacity = opacity;
    QString error;
    bool ok = false;
    const pdf::PDFDocument marked = apply(document, [&](pdf::PDFDocumentBuilder* builder) { return PageMarks::addBackground(builder, &document, &background, settings, &error); }, &ok);
    QVERIFY2(ok, qPrintable(error));
    const QByteArray content = pageXObjectContent(marked, 0, "PTMark0");
    // The background's stream comes first in the page's contents, and its artifact tag carries the
    // BBox.
    const QByteArray properties = *streamOf(marked, contentNumbers(marked, 0)[0])->getContent();
    if (sourceEntries.isEmpty())
    {
        QVERIFY2(content.contains("\n" + matrix + " cm\n/Bg0 Do"), content.constData());
        QVERIFY2(properties.contains("/BBox [" + bbox + "]"), properties.constData());
    }
    else
    {
        // The turned letter page is shown upright, 792 wide: fitted to 612 by 792 it is scaled by 612 / 792.
        const double z = 612.0 / 792.0;
        // The inverted matrix turns the source page upright, taking (x, y) to (y, 612 - x). The
        // scaling by about 0.773 then makes it 612 by 472.9, and the shift of about 159.5 centres
        // it in the height.
        const QTransform expected = QTransform(0, 1, -1, 0, 612, 0).inverted() * QTransform(z, 0, 0, z, 0, (792 - 612 * z) / 2);
        QVERIFY2(content.contains("\n" + pdfplugin::formatMarkMatrix(expected) + " cm\n/Bg0 Do"), content.constData());
    }
    const pdf::PDFStream* form = pageXObject(marked, 0, "PTMark0");
    const pdf::PDFDictionary* resources = form->getDictionary()->get("Resources").getDictionary();
    const pdf::PDFDictionary* backgroundForm = marked.getStorage().getDictionaryFromObject(resources->get("XObject").getDictionary()->get("Bg0"));
    QVERIFY(backgroundForm);
    QCOMPARE(backgroundForm->get("Filter").getString(), QByteArray("FlateDecode"));
    // The source file names its font on the page tree, so finding it here shows that inherited
    // resources were copied along.
    QVERIFY(marked.getStorage().getDictionaryFromObject(backgroundForm->get("Resources"))->hasKey("Font"));
    // With a transparency group the background fades as one picture. Without it overlapping parts,
    // such as a text on the square, would show through each other. An opaque background needs
    // neither the group nor the graphics state checked below.
    QCOMPARE(backgroundForm->hasKey("Group"), opacity < 1);
    QCOMPARE(resources->hasKey("ExtGState"), opacity < 1);
    QCOMPARE(content.contains("/GS0 gs\n"), opacity < 1);
    const QString path = pagefixtures::writeChecked(marked, "background-placement");
    QVERIFY(!path.isEmpty());
    QVERIFY(pagefixtures::pageTexts(path).value(0).contains("Page 1"));
}

// Runs without a GUI application: QImage works like that, but widgets and QPixmap must not be used
// in these cases.
QTEST_GUILESS_MAIN(TestPageMarksAdd)
#include "test_pagemarks_add.moc"
