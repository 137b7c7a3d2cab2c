// SPDX-License-Identifier: AGPL-3.0-or-later
// The invisible text layer of recognised pages and its glyph-less font.
#include "ocrtextlayer.h"

#include "pdfcontentnumbers.h"
#include "pdfdocumentbuilder.h"
#include "pdfrenderer.h"
#include "pdfstreamfilters.h"

#include <QtCore/QLineF>
#include <QtCore/QSet>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace pdfplugin
{

namespace
{

using pdf::formatContentNumber;

// Written as FontName in the descriptor and as BaseFont in both font dictionaries of createFont;
// the three have to agree, so they share this constant.
const QByteArray FONT_NAME = QByteArrayLiteral("GlyphLessFont");
// Key of the font in a page's resources. addTextLayer appends a number when the page already uses
// it.
const QByteArray FONT_RESOURCE_NAME = QByteArrayLiteral("PDFTarnOCR");
// The page and its ancestors looked at for an inherited attribute.
constexpr int MAX_INHERITANCE_DEPTH = 64;
// Nesting of "Contents" arrays followed before giving up.
constexpr int MAX_CONTENTS_DEPTH = 32;

using StreamEntries = std::vector<std::pair<QByteArray, pdf::PDFObject>>;

// Adds a stream object and returns its reference. The data is taken by value because it may be
// replaced by its compressed form and is then moved into the stream. Filter and Length are set
// after the given entries, so they describe the bytes as stored.
pdf::PDFObjectReference addStreamObject(pdf::PDFDocumentBuilder* builder, QByteArray data, bool compress, const StreamEntries& entries)
{
    pdf::PDFDictionaryBuilder dictionary;
    for (const auto& [key, value] : entries)
    {
        dictionary.setEntry(key, value);
    }
    if (compress)
    {
        data = pdf::PDFFlateDecodeFilter::compress(data);
        dictionary.setEntry("Filter", pdf::PDFObject::createName("FlateDecode"));
    }
    // Has to follow the compression: Length counts the stored bytes, not the original ones.
    dictionary.setEntry("Length", pdf::PDFObject::createInteger(data.size()));
    return builder->addObject(pdf::PDFObject::createStream(pdf::PDFStream(dictionary.takeDictionary(), std::move(data))));
}

// Treats a stream like its dictionary. Gives null for other kinds, a reference among them, so
// callers resolve the object first.
const pdf::PDFDictionary* dictionaryOf(const pdf::PDFObject& object)
{
    if (object.isDictionary())
    {
        return object.getDictionary();
    }
    if (object.isStream())
    {
        return object.getStream()->getDictionary();
    }
    return nullptr;
}

// The attribute of the page or of the nearest ancestor that has it, one reference resolved.
pdf::PDFObject findInheritedAttribute(const pdf::PDFObjectStorage* storage, pdf::PDFObjectReference page, const char* key)
{
    pdf::PDFObject object = storage->getObject(page);
    // The bound ends the walk when damaged Parent entries form a loop.
    for (int level = 0; level < MAX_INHERITANCE_DEPTH; ++level)
    {
        const pdf::PDFDictionary* dictionary = dictionaryOf(object);
        if (!dictionary)
        {
            break;
        }
        // The nearest holder wins: a page with its own Resources hides those of its ancestors.
        if (dictionary->hasKey(key))
        {
            return storage->getObject(dictionary->get(key));
        }
        object = storage->getObject(dictionary->get("Parent"));
    }
    return pdf::PDFObject();
}

// The page's content streams as references, in order; direct streams become objects.
void collectContentStreams(pdf::PDFDocumentBuilder* builder,
                           const pdf::PDFObject& value,
                           std::vector<pdf::PDFObjectReference>* streams,
                           QSet<QPair<pdf::PDFInteger, pdf::PDFInteger>>* visited,
                           int depth)
{
    // Arrays nested directly in one another have no reference to remember in visited, so the depth
    // is what bounds them.
    if (depth > MAX_CONTENTS_DEPTH)
    {
        return;
    }
    if (value.isReference())
    {
        const pdf::PDFObjectReference reference = value.getReference();
        const QPair<pdf::PDFInteger, pdf::PDFInteger> key(reference.objectNumber, reference.generation);
        // A reference met before is dropped, which ends arrays that lead back to themselves.
        if (visited->contains(key))
        {
            return;
        }
        visited->insert(key);
        const pdf::PDFObject target = builder->getObject(reference);
        if (target.isStream())
        {
            streams->push_back(reference);
        }
        else if (target.isArray())
        {
            collectContentStreams(builder, target, streams, visited, depth + 1);
        }
    }
    else if (value.isArray())
    {
        // The loop walks a copy, as the recursion can add objects to the builder.
        const pdf::PDFArray items = *value.getArray();
        for (const pdf::PDFObject& item : items)
        {
            collectContentStreams(builder, item, streams, visited, depth + 1);
        }
    }
    else if (value.isStream())
    {
        // The new page lists its contents by reference, so a stream held directly needs an object
        // of its own first.
        streams->push_back(builder->addObject(value));
    }
}

// A PDF number may be stored as an integer or a real; a box such as [0 0 595.28 842] mixes both.
bool isNumber(const pdf::PDFObject& object)
{
    return object.isInt() || object.isReal();
}

// A word that createContentStream will write: its text is printable and not empty, its box has a
// positive width and height in image pixels.
struct KeptWord
{
    QString text;
    QRectF box;
};

// How far the rectangle reaches in the direction of the unit vector.
double extentAlong(const QRectF& box, const QPointF& direction)
{
    // For a box 100 wide and 20 high, direction (1, 0) gives 100, (0, 1) gives 20 and (0.6, 0.8)
    // gives 60 + 16 = 76. The signs are dropped, so opposite directions give the same extent.
    return std::abs(direction.x()) * box.width() + std::abs(direction.y()) * box.height();
}

// Where the rectangle starts along the line through origin in the direction
// of the unit vector: the least projection of its corners.
double startAlong(const QRectF& box, const QPointF& origin, const QPointF& direction)
{
    // All four corners are tried because the one that comes first depends on the direction. For
    // direction (1, 0) the result is the left edge less origin's x, negative when the box begins
    // before the origin.
    double start = std::numeric_limits<double>::max();
    for (const QPointF& corner : { box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight() })
    {
        start = std::min(start, QPointF::dotProduct(corner - origin, direction));
    }
    return start;
}

// A PDF hex string with four digits for each UTF-16 unit: "Aé" becomes <004100E9>. This matches
// the two-byte codes of the font's Identity-H encoding, and the number of codes equals
// text.size(), on which the width calculation relies.
QByteArray hexText(const QString& text)
{
    QByteArray result = "<";
    for (const QChar c : text)
    {
        result += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    }
    result += ">";
    return result;
}

// Joins operands and operator into one content line: the parts "/F" and "12" with "Tf" give "/F 12
// Tf" and a line feed.
QByteArray toByteLine(std::initializer_list<QByteArray> parts, const char* op)
{
    QByteArray line;
    for (const QByteArray& part : parts)
    {
        line += part;
        line += ' ';
    }
    line += op;
    line += '\n';
    return line;
}

}   // namespace

// Reads the inheritable MediaBox and Rotate entries straight from the storage. A missing or
// unusable box fails and leaves both outputs untouched; a missing or odd rotation counts as none.
bool OcrTextLayer::readPageGeometry(const pdf::PDFObjectStorage* storage,
                                    pdf::PDFObjectReference page,
                                    QRectF* mediaBox,
                                    pdf::PageRotation* rotation)
{
    const pdf::PDFObject box = findInheritedAttribute(storage, page, "MediaBox");
    if (!box.isArray() || box.getArray()->getCount() != 4)
    {
        return false;
    }
    double values[4] = {};
    for (size_t i = 0; i < 4; ++i)
    {
        // An element of the array may itself be a reference, so it is resolved before its type is
        // tested.
        const pdf::PDFObject item = storage->getObject(box.getArray()->getItem(i));
        if (!isNumber(item))
        {
            return false;
        }
        values[i] = item.getNumber();
    }
    // The array holds two opposite corners in no guaranteed order. [612 792 0 0] first gives a
    // width of -612, and normalizing turns it into the same rectangle as [0 0 612 792].
    const QRectF rect = QRectF(values[0], values[1], values[2] - values[0], values[3] - values[1]).normalized();
    // Written as a negated comparison so that NaN is refused along with zero.
    if (!(rect.width() > 0) || !(rect.height() > 0))
    {
        return false;
    }
    *mediaBox = rect;

    pdf::PageRotation pageRotation = pdf::PageRotation::None;
    const pdf::PDFObject rotate = findInheritedAttribute(storage, page, "Rotate");
    if (rotate.isInt())
    {
        // Brings the angle into 0 to 359: the remainder keeps the sign, so -90 stays -90 and
        // becomes 270 below, while 450 becomes 90. Angles that are not a multiple of 90 end in the
        // default case and leave the page unrotated.
        pdf::PDFInteger degrees = rotate.getInteger() % 360;
        if (degrees < 0)
        {
            degrees += 360;
        }
        switch (degrees)
        {
            case 90:
                pageRotation = pdf::PageRotation::Rotate90;
                break;
            case 180:
                pageRotation = pdf::PageRotation::Rotate180;
                break;
            case 270:
                pageRotation = pdf::PageRotation::Rotate270;
                break;
            default:
                break;
        }
    }
    *rotation = pageRotation;
    return true;
}

// Builds the renderer's own page-to-image matrix for an image that covers the whole media box,
// then inverts it. The box is passed in its rotated form, so a quarter turn has its sides swapped
// as in the image, and the inverse leads back to unrotated page space, where the content stream
// draws.
QTransform OcrTextLayer::createImageToPageTransform(const QRectF& mediaBox, pdf::PageRotation rotation, const QSizeF& imageSize)
{
    const QRectF image(0, 0, imageSize.width(), imageSize.height());
    const QTransform pageToImage =
        pdf::PDFRenderer::createMediaBoxToDevicePointMatrix(pdf::PDFPage::getRotatedBox(mediaBox, rotation), image, rotation);
    return pageToImage.inverted();
}

// Writes the words as invisible text over their places in the image. A word is set on its line's
// baseline, with the line's height as font size, and is stretched horizontally to reach the next
// word. Measuring is done in image pixels along and across the baseline; three points are then
// mapped to the page, which yields size, stretch and direction for any rotation.
QByteArray OcrTextLayer::createContentStream(const OcrPageText& text, const QTransform& imageToPage, const QByteArray& fontResourceName)
{
    // Text rendering mode 3 neither fills nor strokes, so the text can be selected and searched
    // but not seen. The q here and the Q at the end keep that mode inside the layer.
    QByteArray stream = "q\nBT\n3 Tr\n";
    QByteArray lastSize;
    for (const OcrLine& line : text.lines)
    {
        // Words are filtered first so that the "last word" and "next word" tests below refer to
        // words that can be written.
        std::vector<KeptWord> kept;
        for (const OcrWord& word : line.words)
        {
            const QString printable = word.printableText();
            if (!printable.isEmpty() && word.boundingBox.width() > 0 && word.boundingBox.height() > 0)
            {
                kept.push_back(KeptWord{ printable, word.boundingBox });
            }
        }
        if (kept.empty())
        {
            continue;
        }

        // The line's own box is preferred; when it has no area, the union of the kept words' boxes
        // stands in for it.
        QRectF box = line.boundingBox;
        if (!(box.width() > 0 && box.height() > 0))
        {
            for (const KeptWord& word : kept)
            {
                box = box | word.box;
            }
        }

        QPointF p1 = line.baseline.p1();
        QPointF p2 = line.baseline.p2();
        // Without a baseline of at least one pixel no direction can be derived, so the bottom edge
        // of the box is used, running left to right.
        if (line.baseline.isNull() || line.baseline.length() < 1.0)
        {
            p1 = QPointF(box.left(), box.top() + box.height());
            p2 = QPointF(box.left() + box.width(), box.top() + box.height());
        }
        const double length = QLineF(p1, p2).length();
        if (!(length > 0))
        {
            continue;
        }
        // The engine reads lines of a page shown turned as they run, so a
        // baseline may point any way: heights and widths are measured across
        // and along it, not along the image's axes.
        const QPointF u = (p2 - p1) / length;
        // The unit vector from the baseline towards the tops of the letters. With y pointing down,
        // text running right, u = (1, 0), gives (0, -1), up on the screen; text running down, u =
        // (0, 1), gives (1, 0), to the right.
        const QPointF n(u.y(), -u.x());
        const double lineHeight = extentAlong(box, n);
        if (!(lineHeight > 0))
        {
            continue;
        }

        // Distance of each word's start from p1, measured along the baseline in pixels.
        std::vector<double> positions;
        positions.reserve(kept.size());
        for (const KeptWord& word : kept)
        {
            positions.push_back(startAlong(word.box, p1, u));
        }

        for (size_t i = 0; i < kept.size(); ++i)
        {
            const KeptWord& word = kept[i];
            const bool isLast = i + 1 == kept.size();
            double advance = extentAlong(word.box, u);
            if (!isLast)
            {
                // Stretches the word and its trailing space to the start of the next one, so a
                // selection has no gaps. With starts at 0 and 50 and a word 40 wide, the advance
                // is 50. Where the next word overlaps or lies before this one, the word's own
                // width is kept.
                advance = std::max(advance, positions[i + 1] - positions[i]);
            }
            const QPointF start = p1 + positions[i] * u;
            const QPointF end = start + advance * u;
            // The height of the line, not of the word, so that words of one line share a font
            // size: "on" and "High" get the same.
            const QPointF top = start + lineHeight * n;
            const QPointF pageStart = imageToPage.map(start);
            const QPointF pageEnd = imageToPage.map(end);
            const QPointF pageTop = imageToPage.map(top);
            const double pageWidth = std::hypot(pageEnd.x() - pageStart.x(), pageEnd.y() - pageStart.y());
            const double pageHeight = std::hypot(pageTop.x() - pageStart.x(), pageTop.y() - pageStart.y());
            // Both lengths are divisors below, and text this small on the page could not be
            // selected anyway.
            if (pageWidth < 0.01 || pageHeight < 0.01)
            {
                continue;
            }

            // The space separates the words when text is extracted. It is part of the string
            // before its size is used for the stretch below.
            const QString shown = isLast ? word.text : word.text + QLatin1Char(' ');
            const QByteArray size = formatContentNumber(pageHeight);
            // The font is selected again only when the size changes as written, so differences
            // lost in formatting cause no new Tf. lastSize starts empty, which makes the first
            // word select the font.
            if (size != lastSize)
            {
                stream += toByteLine({ "/" + fontResourceName, size }, "Tf");
                lastSize = size;
            }
            // Each code is half the font size wide (DW 500 in createFont), and Tz scales that to
            // the wanted width in percent. "word" and its space are 5 codes: at size 10 they are 5
            // * 0.5 * 10 = 25 wide, so a target of 30 needs 120. The factor 0.5 and DW have to
            // change together.
            stream += toByteLine({ formatContentNumber(100.0 * pageWidth / (shown.size() * 0.5 * pageHeight)) }, "Tz");
            // Unit vectors in page space: the size is already in Tf and the stretch in Tz, so the
            // matrix adds just direction and position.
            const QPointF along = (pageEnd - pageStart) / pageWidth;
            const QPointF up = (pageTop - pageStart) / pageHeight;
            // Tm replaces the text matrix instead of adding to it, so words are placed
            // independently and rounding does not build up along a line.
            stream += toByteLine({ formatContentNumber(along.x()), formatContentNumber(along.y()), formatContentNumber(up.x()),
                                   formatContentNumber(up.y()), formatContentNumber(pageStart.x()), formatContentNumber(pageStart.y()) },
                                 "Tm");
            stream += toByteLine({ hexText(shown) }, "Tj");
        }
    }
    stream += "ET\nQ\n";
    return stream;
}

// Appends the layer to the page's contents and gives the page its own resources with the font.
// fontReference must not be null, but may point to a null reference: the font is then created and
// its reference stored there, so that passing the same variable for the next page shares one font.
bool OcrTextLayer::addTextLayer(pdf::PDFDocumentBuilder* builder,
                                pdf::PDFObjectReference page,
                                const OcrPageText& text,
                                const QTransform& imageToPage,
                                pdf::PDFObjectReference* fontReference,
                                const QByteArray& fontProgram)
{
    // These checks come before anything is added to the builder. A transform that cannot be
    // inverted would flatten the words to a line or a point.
    if (!builder || !fontReference || text.isEmpty() || !imageToPage.isInvertible())
    {
        return false;
    }
    const pdf::PDFObjectStorage* storage = &builder->getStorage();
    if (!dictionaryOf(storage->getObject(page)))
    {
        return false;
    }
    const pdf::PDFObject contents = dictionaryOf(storage->getObject(page))->get("Contents");
    const pdf::PDFObject resources = findInheritedAttribute(storage, page, "Resources");

    if (fontReference->objectNumber < 1)
    {
        *fontReference = createFont(builder, fontProgram);
    }

    // Copies, so that resources shared with other pages or inherited stay as they are.
    pdf::PDFDictionaryBuilder resourcesDictionary(storage->getDictionaryFromObject(resources));
    // The Font entry may be a reference to a dictionary shared by several pages; its entries are
    // copied and the copy is stored directly in the new resources.
    pdf::PDFDictionaryBuilder fontDictionary(storage->getDictionaryFromObject(resourcesDictionary.get("Font")));
    QByteArray resourceName = FONT_RESOURCE_NAME;
    // Tries the plain name, then the name followed by 1, 2 and so on. Overwriting a taken key
    // would change the font of text already on the page.
    for (int number = 1; fontDictionary.hasKey(resourceName); ++number)
    {
        resourceName = FONT_RESOURCE_NAME + QByteArray::number(number);
    }
    fontDictionary.setEntry(resourceName, pdf::PDFObject::createReferenceWithContent(*fontReference));
    resourcesDictionary.setEntry("Font", fontDictionary.buildObject());

    std::vector<pdf::PDFObjectReference> previous;
    QSet<QPair<pdf::PDFInteger, pdf::PDFInteger>> visited;
    collectContentStreams(builder, contents, &previous, &visited, 0);

    pdf::PDFArrayBuilder streams;
    // The old streams are kept as they are, since other pages may use them too; the q and Q around
    // them are separate small streams. A page without content gets just the layer.
    if (!previous.empty())
    {
        // The layer must not inherit a graphics state the old content left behind.
        streams.appendItem(pdf::PDFObject::createReferenceWithContent(addStreamObject(builder, "q\n", false, {})));
        for (const pdf::PDFObjectReference& reference : previous)
        {
            streams.appendItem(pdf::PDFObject::createReferenceWithContent(reference));
        }
        streams.appendItem(pdf::PDFObject::createReferenceWithContent(addStreamObject(builder, "Q\n", false, {})));
    }
    // Needs the final resource name, as the stream's Tf operators refer to it.
    const QByteArray layer = createContentStream(text, imageToPage, resourceName);
    streams.appendItem(pdf::PDFObject::createReferenceWithContent(addStreamObject(builder, layer, true, {})));

    const pdf::PDFDictionary* pageDictionary = dictionaryOf(builder->getObject(page));
    if (!pageDictionary)
    {
        return false;
    }
    // Starts from the existing entries, so the others, such as MediaBox, Parent or Annots,
    // survive.
    pdf::PDFDictionaryBuilder newPage(pageDictionary);
    newPage.setEntry("Contents", streams.buildObject());
    newPage.setEntry("Resources", resourcesDictionary.buildObject());
    // Stored under the same reference, so the page tree and links to the page remain valid.
    builder->setObject(page, newPage.buildObject());
    return true;
}

// For text recognised on an image of the page as it is shown: the transform is derived from the
// page's box and rotation. An image from which the page was turned or cropped needs the overload
// that takes a transform.
bool OcrTextLayer::addTextLayer(pdf::PDFDocumentBuilder* builder,
                                pdf::PDFObjectReference page,
                                const OcrPageText& text,
                                pdf::PDFObjectReference* fontReference,
                                const QByteArray& fontProgram)
{
    // Refuses the size of (-1, -1) that a default OcrPageText has, and NaN through the negated
    // comparisons.
    if (!builder || !(text.imageSize.width() >= 0) || !(text.imageSize.height() >= 0))
    {
        return false;
    }
    QRectF mediaBox;
    pdf::PageRotation rotation = pdf::PageRotation::None;
    if (!readPageGeometry(&builder->getStorage(), page, &mediaBox, &rotation))
    {
        return false;
    }
    return addTextLayer(builder, page, text, createImageToPageTransform(mediaBox, rotation, text.imageSize), fontReference, fontProgram);
}

// Builds a composite font from the leaves up, because each dictionary needs the reference of the
// one below: font program and glyph map, descriptor, CIDFontType2, ToUnicode map and finally the
// Type0 font, whose reference is returned. With an empty program the font is written without an
// embedded file.
pdf::PDFObjectReference OcrTextLayer::createFont(pdf::PDFDocumentBuilder* builder, const QByteArray& fontProgram)
{
    pdf::PDFObjectReference program;
    pdf::PDFObjectReference glyphMap;
    if (!fontProgram.isEmpty())
    {
        // Length1 is the size of the font program before compression, while addStreamObject sets
        // Length to the compressed size.
        program = addStreamObject(builder, fontProgram, true, { { "Length1", pdf::PDFObject::createInteger(fontProgram.size()) } });
    }
    const bool hasProgram = program.objectNumber > 0;
    if (hasProgram)
    {
        // Every code selects glyph 1 of the program.
        QByteArray map(131072, '\0');
        // The map has two bytes, high byte first, for each of the 65536 codes, hence 131072 bytes.
        // Setting the odd positions makes every entry 0x0001: code 0x0041 reads bytes 130 and 131,
        // which are 00 and 01.
        for (int i = 1; i < map.size(); i += 2)
        {
            map[i] = 1;
        }
        glyphMap = addStreamObject(builder, map, true, {});
    }

    pdf::PDFObjectFactory factory;
    factory.beginDictionary();
    factory.beginDictionaryItem("Type");
    factory << pdf::WrapName("FontDescriptor");
    factory.endDictionaryItem();
    factory.beginDictionaryItem("FontName");
    factory << pdf::WrapName(FONT_NAME);
    factory.endDictionaryItem();
    factory.beginDictionaryItem("Flags");
    // Bits 1 and 3 of the flags: fixed pitch, as all codes are equally wide, and symbolic.
    factory << pdf::PDFInteger(5);
    factory.endDictionaryItem();
    factory.beginDictionaryItem("FontBBox");
    factory.beginArray();
    // In thousandths of the font size, in line with the width of 500 and the ascent and descent
    // below.
    for (const pdf::PDFInteger value : { 0, -200, 500, 800 })
    {
        factory << value;
    }
    factory.endArray();
    factory.endDictionaryItem();
    for (const auto& [key, value] : { std::pair<const char*, int>{ "ItalicAngle", 0 },
                                      { "Ascent", 800 },
                                      { "Descent", -200 },
                                      { "CapHeight", 800 },
                                      { "StemV", 80 } })
    {
        factory.beginDictionaryItem(key);
        factory << pdf::PDFInteger(value);
        factory.endDictionaryItem();
    }
    if (hasProgram)
    {
        factory.beginDictionaryItem("FontFile2");
        factory << program;
        factory.endDictionaryItem();
    }
    factory.endDictionary();
    // Taking the object leaves the factory free for the next dictionary, so each begin call above
    // has to be closed by its end call first.
    const pdf::PDFObjectReference descriptor = builder->addObject(factory.takeObject());

    factory.beginDictionary();
    factory.beginDictionaryItem("Type");
    factory << pdf::WrapName("Font");
    factory.endDictionaryItem();
    factory.beginDictionaryItem("Subtype");
    factory << pdf::WrapName("CIDFontType2");
    factory.endDictionaryItem();
    factory.beginDictionaryItem("BaseFont");
    factory << pdf::WrapName(FONT_NAME);
    factory.endDictionaryItem();
    factory.beginDictionaryItem("CIDSystemInfo");
    factory.beginDictionary();
    factory.beginDictionaryItem("Registry");
    factory << pdf::WrapString("Adobe");
    factory.endDictionaryItem();
    factory.beginDictionaryItem("Ordering");
    factory << pdf::WrapString("Identity");
    factory.endDictionaryItem();
    factory.beginDictionaryItem("Supplement");
    factory << pdf::PDFInteger(0);
    factory.endDictionaryItem();
    factory.endDictionary();
    factory.endDictionaryItem();
    factory.beginDictionaryItem("FontDescriptor");
    factory << descriptor;
    factory.endDictionaryItem();
    factory.beginDictionaryItem("DW");
    // The width of every code, as no W array lists exceptions. createContentStream counts on it as
    // 0.5 of the font size.
    factory << pdf::PDFInteger(500);
    factory.endDictionaryItem();
    factory.beginDictionaryItem("CIDToGIDMap");
    if (hasProgram)
    {
        // Sends all codes to one glyph, so the embedded program needs no glyphs for the characters
        // themselves.
        factory << glyphMap;
    }
    else
    {
        factory << pdf::WrapName("Identity");
    }
    factory.endDictionaryItem();
    factory.endDictionary();
    const pdf::PDFObjectReference descendant = builder->addObject(factory.takeObject());

    const pdf::PDFObjectReference toUnicode = addStreamObject(builder, createToUnicodeCMap(), true, {});

    factory.beginDictionary();
    factory.beginDictionaryItem("Type");
    factory << pdf::WrapName("Font");
    factory.endDictionaryItem();
    factory.beginDictionaryItem("Subtype");
    factory << pdf::WrapName("Type0");
    factory.endDictionaryItem();
    factory.beginDictionaryItem("BaseFont");
    factory << pdf::WrapName(FONT_NAME);
    factory.endDictionaryItem();
    factory.beginDictionaryItem("Encoding");
    // Reads the strings as two-byte codes and uses each code as the CID, which is the form hexText
    // writes.
    factory << pdf::WrapName("Identity-H");
    factory.endDictionaryItem();
    factory.beginDictionaryItem("DescendantFonts");
    factory.beginArray();
    factory << descendant;
    factory.endArray();
    factory.endDictionaryItem();
    factory.beginDictionaryItem("ToUnicode");
    // The glyphs say nothing about the characters, so copying and searching depend on this map.
    factory << toUnicode;
    factory.endDictionaryItem();
    factory.endDictionary();
    return builder->addObject(factory.takeObject());
}

// Maps each two-byte code to the UTF-16 unit of the same value, the reverse of hexText. It does
// not depend on the recognised text, so one font serves any page.
QByteArray OcrTextLayer::createToUnicodeCMap()
{
    QByteArray text = "/CIDInit /ProcSet findresource begin\n"
                      "12 dict begin\n"
                      "begincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n"
                      "/CMapType 2 def\n"
                      "1 begincodespacerange\n"
                      "<0000> <FFFF>\n"
                      "endcodespacerange\n";
    // A bfrange block may hold at most 100 entries, so the 256 ranges are written as blocks of
    // 100, 100 and 56.
    for (int blockStart = 0; blockStart < 256; blockStart += 100)
    {
        const int blockEnd = std::min(blockStart + 100, 256);
        text += QByteArray::number(blockEnd - blockStart) + " beginbfrange\n";
        for (int high = blockStart; high < blockEnd; ++high)
        {
            const QByteArray digits = QByteArray::number(high, 16).rightJustified(2, '0').toUpper();
            // One range for each high byte, as the last byte alone may vary within a range: for
            // 0x41 the line is <4100> <41FF> <4100>, which sends 4142 to U+4142.
            text += "<" + digits + "00> <" + digits + "FF> <" + digits + "00>\n";
        }
        text += "endbfrange\n";
    }
    text += "endcmap\n"
            "CMapName currentdict /CMap defineresource pop\n"
            "end\n"
            "end\n";
    return text;
}

// Does the whole job for one page on the calling thread, with an engine that lives for this call.
// Language data is thus loaded anew each time; OcrJob keeps an engine per worker for many pages.
bool OcrEngine::addTextLayer(pdf::PDFDocumentBuilder* builder,
                             pdf::PDFObjectReference page,
                             const QImage& image,
                             const QString& language,
                             int resolution,
                             pdf::PDFObjectReference* fontReference,
                             QString* errorMessage)
{
    QString localError;
    // Gives init and recognize a string to write to even when the caller wants no message; its
    // content also decides below whether recognition failed.
    QString* error = errorMessage ? errorMessage : &localError;
    OcrEngine engine;
    if (!engine.init(language, error))
    {
        return false;
    }
    // The empty functions mean that this call offers neither cancelling nor progress.
    const OcrPageText text = engine.recognize(image, resolution, {}, {}, error);
    if (!error->isEmpty())
    {
        return false;
    }
    pdf::PDFObjectReference localFont;
    // Uses the overload that works out the transform from the page, which is why the image has to
    // show the page as rendered. With localFont the reference is null on entry, so a new font is
    // created and its reference is dropped afterwards.
    return OcrTextLayer::addTextLayer(builder, page, text, fontReference ? fontReference : &localFont, getGlyphLessFontProgram());
}

}   // namespace pdfplugin
