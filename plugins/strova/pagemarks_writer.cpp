// SPDX-License-Identifier: AGPL-3.0-or-later
// Page marks: mark geometry, content operands and the writer of mark forms, mark streams and page contents.
#include "pagemarks_p.h"

#include "pdfencoding.h"

#include <cmath>

namespace pdfplugin
{

// Writes a number in the form PDF content allows, which has no exponent notation. It is rounded to
// four decimals and trailing zeros are dropped: 12.5 becomes "12.5000" and then "12.5".
QByteArray formatMarkNumber(double value)
{
    // Infinity and NaN have no PDF notation, and their text would break the content stream.
    if (!std::isfinite(value))
    {
        return "0";
    }
    QByteArray text = QByteArray::number(value, 'f', 4);
    // The test for the point ends the loop once the point has been removed. "100.0000" shrinks to
    // "100." and then "100", and its own zeros are kept.
    while (!text.isEmpty() && text.contains('.') && (text.endsWith('0') || text.endsWith('.')))
    {
        text.chop(1);
    }
    // Small negative values round to zero but keep their sign: -0.00001 gives "-0.0000", which is
    // trimmed to "-0".
    if (text.isEmpty() || text == "-0")
    {
        return "0";
    }
    return text;
}

// Sets the fill colour; rg does not affect strokes. The conversion to RGB comes first because the
// colour may be stored in another model such as HSV. Alpha is not written, since opacity needs the
// graphics state that createMarkForm adds. Pure red gives "1 0 0 rg".
QByteArray formatMarkColor(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return formatMarkNumber(rgb.redF()) + ' ' + formatMarkNumber(rgb.greenF()) + ' ' + formatMarkNumber(rgb.blueF()) + " rg\n";
}

// Gives the six numbers in PDF order, a b c d e f, without an operator, so the caller appends its
// own, such as cm. Qt and PDF both multiply row vectors, so no transposition is needed.
QByteArray formatMarkMatrix(const QTransform& matrix)
{
    return formatMarkNumber(matrix.m11()) + ' ' + formatMarkNumber(matrix.m12()) + ' ' + formatMarkNumber(matrix.m21()) + ' ' +
           formatMarkNumber(matrix.m22()) + ' ' + formatMarkNumber(matrix.dx()) + ' ' + formatMarkNumber(matrix.dy());
}

// Builds a literal PDF string. Unescaped parentheses could end it early or leave it open, and a
// backslash would start an escape sequence: a(b becomes (a\(b). Other bytes are copied as they
// are, so WinAnsi codes above 0x7F stay single bytes.
QByteArray formatMarkString(const QByteArray& bytes)
{
    QByteArray result = "(";
    result.reserve(bytes.size() + 2);
    for (const char c : bytes)
    {
        if (c == '(' || c == ')' || c == '\\')
        {
            result += '\\';
        }
        result += c;
    }
    result += ')';
    return result;
}

// The matrix of a geometry is in the order a b c d e f, which is the order this constructor takes,
// so the result maps points of the upright page into page coordinates.
QTransform toTransform(const PageMarks::PageGeometry& geometry)
{
    const auto& m = geometry.matrix;
    return QTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
}

// Describes the page as the reader sees it: width and height after rotation, with the origin at
// the visible lower left corner, and the matrix that takes this space to the page's own
// coordinates. Marks can thus be laid out as if no page were rotated. Without a page the default
// geometry is returned.
PageMarks::PageGeometry PageMarks::getPageGeometry(const pdf::PDFPage* page)
{
    PageGeometry geometry;
    if (!page)
    {
        return geometry;
    }
    QRectF box = page->getCropBox().normalized();
    // The negated form also catches NaN. An empty crop box would leave no area for marks, so the
    // media box takes its place.
    if (!(box.width() > 0.0) || !(box.height() > 0.0))
    {
        box = page->getMediaBox().normalized();
    }
    const double x = box.left();
    // QRectF calls the smaller y the top. PDF's y axis points up, so after normalizing this is the
    // lower edge of the box.
    const double y = box.top();
    const double w = box.width();
    const double h = box.height();
    switch (page->getRotationDegrees())
    {
        case 90:
            geometry.width = h;
            geometry.height = w;
            // For a box of 600 x 800 at 0, 0 the visible page is 800 x 600. The visible origin
            // maps to (600, 0), the lower right corner, which a clockwise quarter turn brings to
            // the lower left.
            geometry.matrix = { 0.0, 1.0, -1.0, 0.0, x + w, y };
            break;
        case 180:
            geometry.width = w;
            geometry.height = h;
            geometry.matrix = { -1.0, 0.0, 0.0, -1.0, x + w, y + h };
            break;
        case 270:
            geometry.width = h;
            geometry.height = w;
            geometry.matrix = { 0.0, -1.0, 1.0, 0.0, x, y + h };
            break;
        default:
            geometry.width = w;
            geometry.height = h;
            geometry.matrix = { 1.0, 0.0, 0.0, 1.0, x, y };
            break;
    }
    return geometry;
}

// Resources can be inherited, so the search climbs from the page through its parents. The nearest
// entry wins and is not merged with those above it. The object is returned as stored and may be a
// reference that the caller still has to resolve.
pdf::PDFObject findPageResources(const pdf::PDFObjectStorage& storage, pdf::PDFObjectReference pageReference)
{
    const pdf::PDFDictionary* dictionary = storage.getDictionaryFromObject(storage.getObject(pageReference));
    // The limit ends the search in a damaged file whose Parent entries form a loop.
    for (int level = 0; dictionary && level < 64; ++level)
    {
        if (dictionary->hasKey("Resources"))
        {
            return dictionary->get("Resources");
        }
        dictionary = storage.getDictionaryFromObject(dictionary->get("Parent"));
    }
    return pdf::PDFObject();
}

// Returns null when the page has no resources or these have no XObject dictionary, so the caller
// must check the result.
const pdf::PDFDictionary* findPageXObjects(const pdf::PDFObjectStorage& storage, pdf::PDFObjectReference pageReference)
{
    const pdf::PDFDictionary* resources = storage.getDictionaryFromObject(findPageResources(storage, pageReference));
    return resources ? storage.getDictionaryFromObject(resources->get("XObject")) : nullptr;
}

// Contents may be an array, a single stream or absent; the result is a list in each case, and
// empty for a blank page.
std::vector<pdf::PDFObject> getContentStreams(const pdf::PDFObjectStorage& storage, const pdf::PDFDictionary* pageDictionary)
{
    const pdf::PDFObject& contents = pageDictionary->get("Contents");
    const pdf::PDFObject& resolved = storage.getObject(contents);
    if (const pdf::PDFArray* array = resolved.getArray())
    {
        return array->getItems();
    }
    if (resolved.isStream())
    {
        // The unresolved object is returned, so a page whose contents are a reference keeps
        // pointing to the same stream.
        return { contents };
    }
    return {};
}

pdf::PDFObject createRealArray(const double* values, size_t count)
{
    pdf::PDFArrayBuilder array;
    for (size_t i = 0; i < count; ++i)
    {
        array.appendItem(pdf::PDFObject::createReal(values[i]));
    }
    return array.buildObject();
}

// The time is taken once, so the forms of one writer carry the same date. The builder is used by
// the later calls and must outlive the writer.
MarkWriter::MarkWriter(pdf::PDFDocumentBuilder* builder, int kind) :
    m_builder(builder), m_kind(kind), m_lastModified(pdf::PDFEncoding::convertDateTimeToString(QDateTime::currentDateTime()))
{
}

QByteArray MarkWriter::getKindName(int kind)
{
    switch (kind)
    {
        case PageMarks::Kind::Bates:
            return "Bates";
        case PageMarks::Kind::Background:
            return "Background";
        case PageMarks::Kind::HeaderFooter:
            return "HeaderFooter";
        default:
            return "Watermark";
    }
}

// Creates a form XObject laid out in the upright space of geometry, or returns one from
// m_formCache. The content must use the resource names set here: "F" and the face number for
// fonts, GS0 for opacity and xobjectName for the image or form. usedFonts has to hold the fonts of
// the content on entry and is emptied on both ways out.
pdf::PDFObjectReference MarkWriter::createMarkForm(const QByteArray& content, const PageMarks::PageGeometry& geometry, bool useOpacity,
                                                   pdf::PDFObjectReference xobject, double opacity, const QByteArray& xobjectName)
{
    QByteArray key = content + '|' + formatMarkNumber(geometry.width) + ' ' + formatMarkNumber(geometry.height);
    for (const double value : geometry.matrix)
    {
        key += ' ' + formatMarkNumber(value);
    }
    const auto cached = m_formCache.find(key);
    if (cached != m_formCache.end())
    {
        // Fonts collected for this content would otherwise be carried into the resources of the
        // next form.
        usedFonts.clear();
        return cached->second;
    }

    pdf::PDFDictionaryBuilder resources;
    if (!usedFonts.empty())
    {
        pdf::PDFDictionaryBuilder fonts;
        for (const PageMarks::Font font : usedFonts)
        {
            // Each face becomes one font object per writer, however many forms use it. It is
            // created on first use.
            auto it = m_fontObjects.find(font);
            if (it == m_fontObjects.end())
            {
                pdf::PDFDictionaryBuilder fontDictionary;
                fontDictionary.setEntry("Type", pdf::PDFObject::createName("Font"));
                fontDictionary.setEntry("Subtype", pdf::PDFObject::createName("Type1"));
                fontDictionary.setEntry("BaseFont", pdf::PDFObject::createName(PageMarks::getFontBaseName(font)));
                fontDictionary.setEntry("Encoding", pdf::PDFObject::createName("WinAnsiEncoding"));
                it = m_fontObjects.emplace(font, m_builder->addObject(fontDictionary.buildObject())).first;
            }
            fonts.setEntry("F" + QByteArray::number(int(font)), pdf::PDFObject::createReference(it->second));
        }
        resources.setEntry("Font", fonts.buildObject());
    }
    if (useOpacity)
    {
        pdf::PDFDictionaryBuilder state;
        state.setEntry("Type", pdf::PDFObject::createName("ExtGState"));
        // ca applies to fills, text and images, CA to strokes. They take effect once the content
        // selects /GS0 with the gs operator.
        state.setEntry("ca", pdf::PDFObject::createReal(opacity));
        state.setEntry("CA", pdf::PDFObject::createReal(opacity));
        pdf::PDFDictionaryBuilder states;
        states.setEntry("GS0", state.buildObject());
        resources.setEntry("ExtGState", states.buildObject());
    }
    if (xobject.objectNumber > 0)
    {
        pdf::PDFDictionaryBuilder xobjects;
        xobjects.setEntry(xobjectName, pdf::PDFObject::createReference(xobject));
        resources.setEntry("XObject", xobjects.buildObject());
    }

    pdf::PDFDictionaryBuilder privateData;
    privateData.setEntry("Kind", pdf::PDFObject::createName(getKindName(m_kind)));
    pdf::PDFDictionaryBuilder pageMarks;
    pageMarks.setEntry("LastModified", pdf::PDFObject::createString(m_lastModified));
    pageMarks.setEntry("Private", privateData.buildObject());
    pdf::PDFDictionaryBuilder pieceInfo;
    // Stores the kind of mark as private application data in the form itself. PDF requires a
    // LastModified entry beside PieceInfo, which is why the form gets the same date below.
    pieceInfo.setEntry("PDFTarn_PageMarks", pageMarks.buildObject());

    // The box is the whole visible page in upright coordinates, and drawing outside it is clipped.
    // Matrix then adds rotation and box origin, which is why stampMarks can paint the form with a
    // plain Do and no cm.
    const double bbox[4] = { 0.0, 0.0, geometry.width, geometry.height };
    pdf::PDFDictionaryBuilder form;
    form.setEntry("Type", pdf::PDFObject::createName("XObject"));
    form.setEntry("Subtype", pdf::PDFObject::createName("Form"));
    form.setEntry("BBox", createRealArray(bbox, 4));
    form.setEntry("Matrix", createRealArray(geometry.matrix.data(), geometry.matrix.size()));
    form.setEntry("Resources", resources.buildObject());
    form.setEntry("PieceInfo", pieceInfo.buildObject());
    form.setEntry("LastModified", pdf::PDFObject::createString(m_lastModified));
    form.setEntry("Length", pdf::PDFObject::createInteger(content.size()));
    const pdf::PDFObjectReference reference = m_builder->addObject(pdf::PDFObject::createStream(pdf::PDFStream(form.takeDictionary(), content)));

    m_formCache.emplace(key, reference);
    usedFonts.clear();
    return reference;
}

// Wraps page content in a stream flagged with PDFTarn_Mark. Viewers ignore the unknown key, while
// isMarkStreamOf uses it to recognize the stream when the page is stamped again.
pdf::PDFObjectReference MarkWriter::createMarkStream(const QByteArray& content, const QByteArray& name)
{
    pdf::PDFDictionaryBuilder dictionary;
    dictionary.setEntry("PDFTarn_Mark", pdf::PDFObject::createName(name));
    dictionary.setEntry("Length", pdf::PDFObject::createInteger(content.size()));
    return m_builder->addObject(pdf::PDFObject::createStream(pdf::PDFStream(dictionary.takeDictionary(), content)));
}

namespace
{

bool isMarkStreamOf(const pdf::PDFObjectStorage& storage, const pdf::PDFObject& entry, const QByteArray& name)
{
    const pdf::PDFObject& object = storage.getObject(entry);
    if (!object.isStream())
    {
        return false;
    }
    const pdf::PDFObject& flag = object.getStream()->getDictionary()->get("PDFTarn_Mark");
    return flag.isName() && flag.getString() == name;
}

}   // namespace

// Adds the marks to a page by rebuilding its Contents array and XObject resources; existing
// streams are placed in the new order but not changed. The forms must come from the same builder,
// since they are entered as references. A missing page or an empty list leaves the page untouched.
void MarkWriter::stampMarks(pdf::PDFObjectReference pageReference, const std::vector<Mark>& marks)
{
    const pdf::PDFObjectStorage& storage = m_builder->getStorage();
    const pdf::PDFDictionary* pageDictionary = storage.getDictionaryFromObject(storage.getObject(pageReference));
    if (!pageDictionary || marks.empty())
    {
        return;
    }

    pdf::PDFDictionaryBuilder page(pageDictionary);
    const pdf::PDFObject resourcesObject = findPageResources(storage, pageReference);
    // Starts from a copy of the resources in effect, inherited ones included, and later stores it
    // in the page itself. A dictionary shared with other pages stays unchanged, and the copy must
    // be complete because a page's own Resources hides those of its parents.
    pdf::PDFDictionaryBuilder resources(storage.getDictionaryFromObject(resourcesObject));
    pdf::PDFDictionaryBuilder xobjects(storage.getDictionaryFromObject(resources.get("XObject")));

    std::vector<pdf::PDFObject> oldContents = getContentStreams(storage, pageDictionary);
    for (pdf::PDFObject& entry : oldContents)
    {
        // Streams in a Contents array must be indirect objects, so a direct entry becomes an
        // object of its own first.
        if (!entry.isReference())
        {
            entry = pdf::PDFObject::createReference(m_builder->addObject(entry));
        }
    }

    std::vector<pdf::PDFObjectReference> backgrounds;
    std::vector<pdf::PDFObjectReference> behind;
    std::vector<pdf::PDFObjectReference> front;
    int counter = 0;
    for (const Mark& mark : marks)
    {
        QByteArray name;
        do
        {
            // The counter runs on across the marks and skips names already taken. If the page has
            // PTMark0 and PTMark1 from earlier stamping, two new marks become PTMark2 and PTMark3.
            name = "PTMark" + QByteArray::number(counter++);
        } while (xobjects.hasKey(name));
        xobjects.setEntry(name, pdf::PDFObject::createReference(mark.form));

        QByteArray properties = mark.properties;
        // Properties given by the caller are used as they are. Otherwise a header gets "<</Type
        // /Pagination /Subtype /Header /Attached [/Top]>>".
        if (properties.isEmpty())
        {
            properties = "<</Type /Pagination /Subtype /" + mark.subtype;
            if (mark.subtype == "Header")
            {
                properties += " /Attached [/Top]";
            }
            else if (mark.subtype == "Footer")
            {
                properties += " /Attached [/Bottom]";
            }
            properties += ">>";
        }
        // The artifact marking tells screen readers and text reflow to skip the mark. The line
        // breaks at both ends keep its operators apart from those of the neighbouring streams.
        const QByteArray data = "\n/Artifact " + properties + " BDC\nq\n/" + name + " Do\nQ\nEMC\n";
        const pdf::PDFObjectReference stream = createMarkStream(data, mark.subtype);
        // A background goes to the bottom whatever its behind flag says.
        if (mark.subtype == "Background")
        {
            backgrounds.push_back(stream);
        }
        else if (mark.behind)
        {
            behind.push_back(stream);
        }
        else
        {
            front.push_back(stream);
        }
    }

    size_t leadingBackgrounds = 0;
    // Counts the unbroken run of background streams at the start, so that marks behind the text
    // can go above them instead of being covered.
    while (leadingBackgrounds < oldContents.size() && isMarkStreamOf(storage, oldContents[leadingBackgrounds], "Background"))
    {
        ++leadingBackgrounds;
    }

    // Old content may leave a changed matrix, colour or clip, which would displace or hide marks
    // drawn after it. Enclosing it in q and Q restores the state. Marks drawn before it do not
    // need this, nor does a blank page.
    const bool wrap = !oldContents.empty() && !front.empty();
    // The pair is created on first need and then shared by the pages this writer stamps.
    if (wrap && m_wrapBegin.objectNumber < 1)
    {
        m_wrapBegin = createMarkStream("q\n", "Wrap");
        m_wrapEnd = createMarkStream("\nQ\n", "Wrap");
    }

    // The order is the painting order, from bottom to top. With old contents of a background, A
    // and B, a mark behind and a footer in front, the result is: q, background, mark, A, B, Q,
    // footer.
    pdf::PDFArrayBuilder contents;
    auto append = [&contents](const std::vector<pdf::PDFObjectReference>& references) {
        for (const pdf::PDFObjectReference& reference : references)
        {
            contents.appendItem(pdf::PDFObject::createReference(reference));
        }
    };
    append(backgrounds);
    if (wrap)
    {
        contents.appendItem(pdf::PDFObject::createReference(m_wrapBegin));
    }
    for (size_t i = 0; i < leadingBackgrounds; ++i)
    {
        contents.appendItem(oldContents[i]);
    }
    append(behind);
    for (size_t i = leadingBackgrounds; i < oldContents.size(); ++i)
    {
        contents.appendItem(oldContents[i]);
    }
    if (wrap)
    {
        contents.appendItem(pdf::PDFObject::createReference(m_wrapEnd));
    }
    append(front);

    resources.setEntry("XObject", xobjects.buildObject());
    page.setEntry("Resources", resources.buildObject());
    page.setEntry("Contents", contents.buildObject());
    // The page keeps its object number, so the page tree and links to the page stay valid. Entries
    // other than Resources and Contents come unchanged from the copy made at the start.
    m_builder->setObject(pageReference, page.buildObject());
}

}   // namespace pdfplugin
