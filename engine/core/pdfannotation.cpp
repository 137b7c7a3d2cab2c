// SPDX-License-Identifier: AGPL-3.0-or-later
// Reading annotation dictionaries into the annotation classes.
#include "pdfannotation.h"

#include "pdfdataloader.h"

#include <algorithm>
#include <array>
#include <set>

namespace pdf
{

namespace
{

// Turns annotation dictionaries from a PDF into typed objects. The subtype name picks an
// AnnotationType from a table, the type picks a class, and the virtual parseEntries of that class
// fills in the fields. An override runs its base version first and then reads its own keys, so
// common entries are in place before the special ones. The type and the object's own reference
// must be set before parseEntries runs, because some overrides depend on them. Lengths, ranges and
// chain depths are limited during reading, so the getters can hand out the stored values as they
// are.
struct SubtypeName
{
    AnnotationType type;
    const char* name;
};

// The one mapping between types and stored names, searched in both directions by getSubtypeName
// and getTypeFromSubtypeName. Invalid has no row, so it maps to an empty name. A new subtype needs
// a row here, a larger array size and, unless PDFOtherAnnotation suits it, a case in
// createAnnotation.
constexpr std::array<SubtypeName, 28> SUBTYPE_NAMES = { {
    { AnnotationType::Text, "Text" },
    { AnnotationType::Link, "Link" },
    { AnnotationType::FreeText, "FreeText" },
    { AnnotationType::Line, "Line" },
    { AnnotationType::Square, "Square" },
    { AnnotationType::Circle, "Circle" },
    { AnnotationType::Polygon, "Polygon" },
    { AnnotationType::PolyLine, "PolyLine" },
    { AnnotationType::Highlight, "Highlight" },
    { AnnotationType::Underline, "Underline" },
    { AnnotationType::Squiggly, "Squiggly" },
    { AnnotationType::StrikeOut, "StrikeOut" },
    { AnnotationType::Stamp, "Stamp" },
    { AnnotationType::Caret, "Caret" },
    { AnnotationType::Ink, "Ink" },
    { AnnotationType::Popup, "Popup" },
    { AnnotationType::FileAttachment, "FileAttachment" },
    { AnnotationType::Sound, "Sound" },
    { AnnotationType::Movie, "Movie" },
    { AnnotationType::Widget, "Widget" },
    { AnnotationType::Screen, "Screen" },
    { AnnotationType::PrinterMark, "PrinterMark" },
    { AnnotationType::TrapNet, "TrapNet" },
    { AnnotationType::Watermark, "Watermark" },
    { AnnotationType::Model3D, "3D" },
    { AnnotationType::Redact, "Redact" },
    { AnnotationType::Projection, "Projection" },
    { AnnotationType::RichMedia, "RichMedia" },
} };

// Chains of actions and field trees are followed at most this deep.
constexpr int MAX_CHAIN_DEPTH = 64;

// Pairs a flat number array into points. A trailing number without a partner is dropped: [1 2 3 4
// 5] gives (1, 2) and (3, 4).
std::vector<QPointF> readPoints(const PDFDocumentDataLoaderDecorator& loader, const PDFDictionary* dictionary, const char* key)
{
    const std::vector<PDFReal> numbers = loader.readNumberArrayFromDictionary(dictionary, key);
    std::vector<QPointF> points;
    points.reserve(numbers.size() / 2);
    // Written as i + 1 < size rather than i < size - 1, which would wrap around for an empty
    // array.
    for (size_t i = 0; i + 1 < numbers.size(); i += 2)
    {
        points.emplace_back(numbers[i], numbers[i + 1]);
    }
    return points;
}

// The length of the result tells the colour space, so only 0, 1, 3 or 4 components are let
// through. An array of two or five numbers becomes empty, which readers take as no colour.
std::vector<double> readColor(const PDFDocumentDataLoaderDecorator& loader, const PDFDictionary* dictionary, const char* key)
{
    std::vector<double> color = loader.readNumberArrayFromDictionary(dictionary, key);
    if (color.size() != 0 && color.size() != 1 && color.size() != 3 && color.size() != 4)
    {
        color.clear();
    }
    for (double& component : color)
    {
        // getDrawColorFromAnnotationColor passes components on without a range check of its own,
        // so they are brought into 0 to 1 here; 1.2 becomes 1.
        component = std::clamp(component, 0.0, 1.0);
    }
    return color;
}

// Several types share a class, so the class alone doesn't tell the subtype; parse stores it in
// m_type. The caller takes ownership of the new object.
PDFAnnotation* createAnnotation(AnnotationType type)
{
    switch (type)
    {
        case AnnotationType::Text:
            return new PDFTextAnnotation();
        case AnnotationType::Link:
            return new PDFLinkAnnotation();
        case AnnotationType::FreeText:
            return new PDFFreeTextAnnotation();
        case AnnotationType::Line:
        case AnnotationType::Square:
        case AnnotationType::Circle:
        case AnnotationType::Polygon:
        case AnnotationType::PolyLine:
            return new PDFGeometryAnnotation();
        case AnnotationType::Highlight:
        case AnnotationType::Underline:
        case AnnotationType::Squiggly:
        case AnnotationType::StrikeOut:
        case AnnotationType::Redact:
            return new PDFTextMarkupAnnotation();
        case AnnotationType::Stamp:
            return new PDFStampAnnotation();
        case AnnotationType::Ink:
            return new PDFInkAnnotation();
        case AnnotationType::Caret:
        case AnnotationType::FileAttachment:
        case AnnotationType::Sound:
        case AnnotationType::Projection:
            return new PDFOtherMarkupAnnotation();
        case AnnotationType::Popup:
            return new PDFPopupAnnotation();
        case AnnotationType::Widget:
            return new PDFWidgetAnnotation();
        // Invalid needs its own case: the default would make an object for a missing or unknown
        // subtype, and parse relies on null to reject it.
        case AnnotationType::Invalid:
            return nullptr;
        // Types that reach this point are known but have no class of their own, such as Movie or
        // Watermark; they get the common entries only.
        default:
            return new PDFOtherAnnotation();
    }
}

}   // namespace

PDFAnnotation::~PDFAnnotation() = default;

QByteArray PDFAnnotation::getSubtypeName(AnnotationType type)
{
    for (const SubtypeName& entry : SUBTYPE_NAMES)
    {
        if (entry.type == type)
        {
            return QByteArray(entry.name);
        }
    }
    return QByteArray();
}

// The comparison is exact and case-sensitive: "Highlight" is found, "highlight" gives Invalid.
AnnotationType PDFAnnotation::getTypeFromSubtypeName(const QByteArray& name)
{
    for (const SubtypeName& entry : SUBTYPE_NAMES)
    {
        if (name == entry.name)
        {
            return entry.type;
        }
    }
    return AnnotationType::Invalid;
}

// Looks up the dictionary, creates the object for its subtype and lets that object read itself. A
// null storage also gives null.
PDFAnnotationPtr PDFAnnotation::parse(const PDFObjectStorage* storage, PDFObjectReference reference)
{
    if (!storage)
    {
        return nullptr;
    }
    const PDFDictionary* dictionary = storage->getDictionaryFromObject(storage->getObject(reference));
    if (!dictionary)
    {
        return nullptr;
    }
    PDFDocumentDataLoaderDecorator loader(storage);
    const AnnotationType type = getTypeFromSubtypeName(loader.readNameFromDictionary(dictionary, "Subtype"));
    PDFAnnotationPtr annotation(createAnnotation(type));
    if (!annotation)
    {
        return nullptr;
    }
    // Type and reference go in before parseEntries: PDFGeometryAnnotation chooses its point key by
    // getType(), and PDFMarkupAnnotation compares /IRT with getSelfReference(). Set later, lines
    // would have no vertices and a self-reply would not be recognised.
    annotation->m_type = type;
    annotation->m_selfReference = reference;
    annotation->parseEntries(storage, dictionary);
    return annotation;
}

// Reads the entries common to all subtypes. Overrides must call this, directly or through
// PDFMarkupAnnotation, or these fields keep their defaults.
void PDFAnnotation::parseEntries(const PDFObjectStorage* storage, const PDFDictionary* dictionary)
{
    PDFDocumentDataLoaderDecorator loader(storage);
    m_rectangle = loader.readRectangleFromDictionary(dictionary, "Rect", QRectF());
    m_contents = loader.readTextStringFromDictionary(dictionary, "Contents");
    m_name = loader.readTextStringFromDictionary(dictionary, "NM");
    m_lastModified = loader.readDateTimeFromDictionary(dictionary, "M");
    // Keeps the ten bits that Flag names and drops higher ones: 1028 (0x404) becomes 0x004, Print
    // alone.
    m_flags = Flags(uint32_t(loader.readIntegerFromDictionary(dictionary, "F", 0)) & 0x3FF);
    m_color = readColor(loader, dictionary, "C");
    m_pageReference = loader.readReferenceFromDictionary(dictionary, "P");
    if (const PDFDictionary* appearance = loader.getDictionary(dictionary->get("AP")))
    {
        // Resolved first, so that an /N reference leading to a null object counts as no
        // appearance. Only its presence is noted; the content is not looked at.
        m_hasNormalAppearance = !loader.resolve(appearance->get("N")).isNull();
    }
    double width = 1.0;
    // A /BS dictionary wins over /Border even when it has no /W; the width is then 1 and /Border
    // is not consulted.
    if (const PDFDictionary* borderStyle = loader.getDictionary(dictionary->get("BS")))
    {
        width = loader.readNumberFromDictionary(borderStyle, "W", 1.0);
    }
    else
    {
        const std::vector<PDFReal> border = loader.readNumberArrayFromDictionary(dictionary, "Border");
        // The first two numbers of /Border are corner radii, the third is the width: [0 0 2] gives
        // 2. A shorter array leaves the default of 1.
        if (border.size() >= 3)
        {
            width = border[2];
        }
    }
    // Limits widths from either source: -3 becomes 0 and 5000 becomes 1000.
    m_borderWidth = std::clamp(width, 0.0, 1000.0);
}

// Non-markup annotations have no /IRT field and give false through the null pointer. A self-reply
// is false too, since its reference was dropped on reading.
bool PDFAnnotation::isReplyTo() const
{
    const PDFMarkupAnnotation* markup = asMarkupAnnotation();
    return markup && markup->getInReplyTo().isValid();
}

// The number of components selects the colour space. Components are expected in 0 to 1, as
// readColor leaves them; only the opacity is clamped here.
QColor PDFAnnotation::getDrawColorFromAnnotationColor(const std::vector<double>& color, double opacity)
{
    QColor result;
    switch (color.size())
    {
        case 1:
            result = QColor::fromRgbF(float(color[0]), float(color[0]), float(color[0]));
            break;
        case 3:
            result = QColor::fromRgbF(float(color[0]), float(color[1]), float(color[2]));
            break;
        case 4:
            // Converted so that callers get RGB for each valid length. For example, {0, 1, 1, 0}
            // is red.
            result = QColor::fromCmykF(float(color[0]), float(color[1]), float(color[2]), float(color[3])).toRgb();
            break;
        default:
            // Returns at once, so the colour stays invalid and no alpha is applied to it.
            return QColor();
    }
    result.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return result;
}

// Adds the entries shared by markup annotations on top of the common ones; markup subclasses call
// this instead of the base version.
void PDFMarkupAnnotation::parseEntries(const PDFObjectStorage* storage, const PDFDictionary* dictionary)
{
    PDFAnnotation::parseEntries(storage, dictionary);
    PDFDocumentDataLoaderDecorator loader(storage);
    m_windowTitle = loader.readTextStringFromDictionary(dictionary, "T");
    m_popupAnnotation = loader.readReferenceFromDictionary(dictionary, "Popup");
    m_opacity = std::clamp(loader.readNumberFromDictionary(dictionary, "CA", 1.0), 0.0, 1.0);
    const PDFObject& richText = loader.resolve(dictionary->get("RC"));
    // /RC may be a text string or a stream. The string goes through the PDF text decoding, while
    // the decoded stream bytes are taken as UTF-8. Anything else leaves the rich text empty.
    if (richText.isString())
    {
        m_richText = loader.readTextString(richText);
    }
    else if (const PDFStream* stream = richText.getStream())
    {
        try
        {
            m_richText = QString::fromUtf8(storage->getDecodedStream(stream));
        }
        catch (const PDFException&)
        {
            // Rich text is only a nicer form of /Contents; damaged data is left out.
        }
    }
    m_creationDate = loader.readDateTimeFromDictionary(dictionary, "CreationDate");
    // A reply to itself answers nothing.
    const PDFObjectReference inReplyTo = loader.readReferenceFromDictionary(dictionary, "IRT");
    m_inReplyTo = inReplyTo != getSelfReference() ? inReplyTo : PDFObjectReference();
    m_subject = loader.readTextStringFromDictionary(dictionary, "Subj");
    // Only the exact name "Group" selects Group; a missing or unknown /RT counts as a plain reply.
    m_replyType = loader.readNameFromDictionary(dictionary, "RT") == "Group" ? ReplyType::Group : ReplyType::Reply;
    m_intent = loader.readNameFromDictionary(dictionary, "IT");
}

void PDFTextAnnotation::parseEntries(const PDFObjectStorage* storage, const PDFDictionary* dictionary)
{
    PDFMarkupAnnotation::parseEntries(storage, dictionary);
    PDFDocumentDataLoaderDecorator loader(storage);
    m_open = loader.readBooleanFromDictionary(dictionary, "Open", false);
    const QByteArray iconName = loader.readNameFromDictionary(dictionary, "Name");
    // An empty name must not overwrite the member's default, "Note".
    if (!iconName.isEmpty())
    {
        m_iconName = iconName;
    }
    m_state = loader.readTextStringFromDictionary(dictionary, "State");
    m_stateModel = loader.readTextStringFromDictionary(dictionary, "StateModel");
}

// Keeps /A and /Dest unresolved, then walks the actions breadth first to collect their types and
// the first URI. If A has /Next [B C] and B has /Next D, the order is A, B, C, D.
void PDFLinkAnnotation::parseEntries(const PDFObjectStorage* storage, const PDFDictionary* dictionary)
{
    PDFAnnotation::parseEntries(storage, dictionary);
    PDFDocumentDataLoaderDecorator loader(storage);
    m_action = dictionary->get("A");
    m_destination = dictionary->get("Dest");

    // Walk the action tree (/Next may be one action or an array), each action once.
    std::set<PDFObjectReference> visited;
    std::vector<PDFObject> pending{ m_action };
    int steps = 0;
    // Each object taken from the queue counts as a step, including repeats and non-dictionaries,
    // so at most 64 are looked at however wide or deep the tree is.
    while (!pending.empty() && steps++ < MAX_CHAIN_DEPTH)
    {
        // Copied rather than referenced, because the erase that follows would leave a reference
        // pointing at another element.
        PDFObject object = pending.front();
        pending.erase(pending.begin());
        if (object.isReference())
        {
            // Only indirect objects have an identity to remember. That is enough to end loops,
            // since a chain can come back to itself only through a reference.
            if (!visited.insert(object.getReference()).second)
            {
                continue;
            }
        }
        const PDFDictionary* action = loader.getDictionary(object);
        if (!action)
        {
            continue;
        }
        const QByteArray type = loader.readNameFromDictionary(action, "S");
        m_actionTypes.push_back(type);
        // The first non-empty URI is kept; a URI action with an empty address leaves the place to
        // a later one.
        if (type == "URI" && m_uri.isEmpty())
        {
            m_uri = loader.readStringFromDictionary(action, "URI");
        }
        const PDFObject& next = loader.resolve(action->get("Next"));
        if (const PDFArray* array = next.getArray())
        {
            pending.insert(pending.end(), array->begin(), array->end());
        }
        else if (!action->get("Next").isNull())
        {
            // Queues the stored entry, not the resolved one: a resolved object has lost its
            // reference, and the visited check could no longer recognise it.
            pending.push_back(action->get("Next"));
        }
    }
}

// Judges by the types gathered in parseEntries, so a link with only /Dest is not external.
bool PDFLinkAnnotation::isExternalLinkAnnotation() const
{
    return std::any_of(m_actionTypes.cbegin(), m_actionTypes.cend(),
                       [](const QByteArray& type) { return type == "URI" || type == "GoToR" || type == "GoToE" || type == "Launch"; });
}

void PDFFreeTextAnnotation::parseEntries(const PDFObjectStorage* storage, const PDFDictionary* dictionary)
{
    PDFMarkupAnnotation::parseEntries(storage, dictionary);
    PDFDocumentDataLoaderDecorator loader(storage);
    m_defaultAppearance = loader.readStringFromDictionary(dictionary, "DA");
    // Clamped as PDFInteger before the cast to int, so that a huge value can't wrap into the valid
    // range: 7 gives 2 and -1 gives 0.
    m_justification = int(std::clamp<PDFInteger>(loader.readIntegerFromDictionary(dictionary, "Q", 0), 0, 2));
    m_callout = readPoints(loader, dictionary, "CL");
}

// Which key holds the points depends on the subtype, so getType() must already be set.
void PDFGeometryAnnotation::parseEntries(const PDFObjectStorage* storage, const PDFDictionary* dictionary)
{
    PDFMarkupAnnotation::parseEntries(storage, dictionary);
    PDFDocumentDataLoaderDecorator loader(storage);
    switch (getType())
    {
        case AnnotationType::Line:
            m_vertices = readPoints(loader, dictionary, "L");
            // Cuts extra points first, then clears a lone one, so a line has either exactly two
            // vertices or none.
            m_vertices.resize(std::min<size_t>(m_vertices.size(), 2));
            if (m_vertices.size() < 2)
            {
                m_vertices.clear();
            }
            break;
        case AnnotationType::Polygon:
        case AnnotationType::PolyLine:
            m_vertices = readPoints(loader, dictionary, "Vertices");
            break;
        // Squares and circles have no point list; their shape comes from the rectangle.
        default:
            break;
    }
    m_interiorColor = readColor(loader, dictionary, "IC");
    const std::vector<QByteArray> endings = loader.readNameArrayFromDictionary(dictionary, "LE");
    // Endings are taken only as a pair; any other count leaves both at "None".
    if (endings.size() == 2)
    {
        m_startEnding = endings[0];
        m_endEnding = endings[1];
    }
}

void PDFTextMarkupAnnotation::parseEntries(const PDFObjectStorage* storage, const PDFDictionary* dictionary)
{
    PDFMarkupAnnotation::parseEntries(storage, dictionary);
    PDFDocumentDataLoaderDecorator loader(storage);
    const std::vector<QPointF> points = readPoints(loader, dictionary, "QuadPoints");
    // Steps through groups of four points. Twenty numbers make ten points, which give two
    // quadrilaterals with two points left over.
    for (size_t i = 0; i + 3 < points.size(); i += 4)
    {
        m_quadrilaterals.push_back(QPolygonF({ points[i], points[i + 1], points[i + 2], points[i + 3] }));
    }
}

void PDFStampAnnotation::parseEntries(const PDFObjectStorage* storage, const PDFDictionary* dictionary)
{
    PDFMarkupAnnotation::parseEntries(storage, dictionary);
    PDFDocumentDataLoaderDecorator loader(storage);
    const QByteArray name = loader.readNameFromDictionary(dictionary, "Name");
    // A missing name keeps the default, "Draft".
    if (!name.isEmpty())
    {
        m_stampName = name;
    }
}

// Compares with the stored form of each standard name, byte for byte, so the index found is the
// one getText takes for the same stamp.
int PDFStampAnnotation::getStandardStampIndex(const QByteArray& name)
{
    for (int i = 0; i < StandardStampCount; ++i)
    {
        if (getText(i, false).toLatin1() == name)
        {
            return i;
        }
    }
    return -1;
}

// /InkList is an array of number arrays, one for each stroke, so the strokes are read one by one
// and paired like readPoints does. An entry that is not an array of its own list leaves no path.
void PDFInkAnnotation::parseEntries(const PDFObjectStorage* storage, const PDFDictionary* dictionary)
{
    PDFMarkupAnnotation::parseEntries(storage, dictionary);
    PDFDocumentDataLoaderDecorator loader(storage);
    const PDFObject& inkList = loader.resolve(dictionary->get("InkList"));
    if (const PDFArray* strokes = inkList.getArray())
    {
        for (const PDFObject& stroke : *strokes)
        {
            const std::vector<PDFReal> numbers = loader.readNumberArray(stroke);
            QPolygonF path;
            for (size_t i = 0; i + 1 < numbers.size(); i += 2)
            {
                path << QPointF(numbers[i], numbers[i + 1]);
            }
            // A stroke with fewer than two numbers has no point and is left out, so each stored
            // path has at least one point. The index of a path can therefore differ from its index
            // in /InkList.
            if (!path.isEmpty())
            {
                m_inkPaths.push_back(std::move(path));
            }
        }
    }
}

// Calls the base version directly, as a popup is not a markup annotation and has no author,
// opacity or reply entries of its own.
void PDFPopupAnnotation::parseEntries(const PDFObjectStorage* storage, const PDFDictionary* dictionary)
{
    PDFAnnotation::parseEntries(storage, dictionary);
    PDFDocumentDataLoaderDecorator loader(storage);
    m_parent = loader.readReferenceFromDictionary(dictionary, "Parent");
    m_open = loader.readBooleanFromDictionary(dictionary, "Open", false);
}

void PDFWidgetAnnotation::parseEntries(const PDFObjectStorage* storage, const PDFDictionary* dictionary)
{
    PDFAnnotation::parseEntries(storage, dictionary);
    PDFDocumentDataLoaderDecorator loader(storage);
    // Only the direct parent is stored, even when the field type is found further up.
    m_parentField = loader.readReferenceFromDictionary(dictionary, "Parent");
    // The field type is inherited; the climb is bounded so that a looped tree ends.
    const PDFDictionary* field = dictionary;
    // Starts at the widget itself, because a field and its only widget may share one dictionary.
    // If neither the widget nor its parent has /FT but the grandparent has "Tx", the third pass
    // finds it.
    for (int depth = 0; field && depth < MAX_CHAIN_DEPTH && m_fieldType.isEmpty(); ++depth)
    {
        m_fieldType = loader.readNameFromDictionary(field, "FT");
        // A missing or non-dictionary /Parent gives null and ends the climb; with no /FT found,
        // the type stays empty.
        field = loader.getDictionary(field->get("Parent"));
    }
}

}   // namespace pdf
