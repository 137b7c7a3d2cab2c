// SPDX-License-Identifier: AGPL-3.0-or-later
// Turns an OdtDocument into the files of an OpenDocument Text package and the package itself.
#include "odtwriter.h"
#include "odtnumbers.h"

#include <QtCore/QBuffer>
#include <QtCore/QXmlStreamWriter>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <tuple>

namespace pdfplugin
{

namespace
{

// Builds each XML part of the package as a byte array, then puts the parts and the pictures into
// one ZIP archive. Styles are collected while text is written: the paragraph, span, list and frame
// writers register what they need in an AutomaticStyles object and put the returned name in the
// XML. The text therefore has to be written before the automatic styles, though the styles stand
// ahead of it in the finished part. Separate XmlFragment buffers make this possible, since they
// are filled in one order and joined in another. createPackage drives the whole and fixes the
// order of the archive entries.
const char XmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Written literally into each root element; the inner parts are written with
// qualified names only, so the declarations appear exactly once.
const char NamespaceDeclarations[] =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:xlink=\"http://www.w3.org/1999/xlink\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\"";

// Ends with the closing bracket of the root start tag, so it has to be the last piece that
// rootStart appends.
const char VersionAttribute[] = " office:version=\"1.3\">";

// Used twice, as the content of the mimetype entry and as the media type of the package root in
// the manifest; the two have to agree.
const char OdtMediaType[] = "application/vnd.oasis.opendocument.text";

// One XML fragment written into its own byte buffer.
class XmlFragment
{
public:
    // Opens the buffer before the writer gets it, because the writer needs a writable device. Auto
    // formatting stays off since indentation added between elements could show up as white space
    // within paragraphs.
    XmlFragment() :
        m_buffer(&m_bytes)
    {
        m_buffer.open(QIODevice::WriteOnly);
        m_writer.setDevice(&m_buffer);
        m_writer.setAutoFormatting(false);
    }

    // The writer does not check that the fragment has a single root, so a caller may write several
    // sibling elements at the top level, as the manifest does.
    QXmlStreamWriter& xml() { return m_writer; }

    // Ends the writing: the buffer is closed, so anything written to xml() afterwards is lost.
    // Call it when the last element has been ended.
    QByteArray bytes()
    {
        m_buffer.close();
        return m_bytes;
    }

private:
    // The order of these members matters. The buffer is constructed on the address of the bytes
    // and the writer points to the buffer, so each has to be constructed before, and destroyed
    // after, the one that uses it.
    QByteArray m_bytes;
    QBuffer m_buffer;
    QXmlStreamWriter m_writer;
};

// Drops the code units that XML 1.0 does not allow (C0 controls other than tab,
// line feed and carriage return, U+FFFE, U+FFFF and unpaired surrogates). Text
// from the PDF (titles, font names) may hold them, and one would make the file
// unreadable.
QString xmlSafe(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c))
        {
            // A pair is copied whole and the index moved past its second half, which would
            // otherwise be met alone in the next round and dropped. A high surrogate at the very
            // end of the text has no partner and is skipped.
            if (i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            {
                result.append(text.at(i));
                result.append(text.at(i + 1));
                ++i;
            }
            continue;
        }
        if (QChar::isLowSurrogate(c))
        {
            continue;
        }
        if (c == 9 || c == 10 || c == 13 || (c >= 0x20 && c <= 0xFFFD))
        {
            result.append(text.at(i));
        }
    }
    return result;
}

// Rounds to whole hundredths before formatting, so 70.866 becomes 7087 and then "70.87pt". Going
// through an integer also means that a tiny negative value such as -0.001 gives "0.00pt" and not a
// negative zero. QString::number ignores the locale, so the separator is a point everywhere.
QString formatLength(double points)
{
    const qint32 hundredths = odtRoundHalfAway(points * 100.0);
    return QString::number(hundredths / 100.0, 'f', 2) + QStringLiteral("pt");
}

// Turns the integers of the style keys back into lengths: 355 becomes 35.5 and is written as
// "35.50pt".
QString formatTenths(qint32 tenths)
{
    return formatLength(tenths / 10.0);
}

// Everything that sets one automatic paragraph style apart from another. Lengths are held as whole
// tenths of a point, so that they compare exactly and paragraphs differing by mere rounding noise
// share a style.
struct ParagraphStyleKey
{
    QString parentStyle;
    int alignment = 0;
    qint32 marginLeft = 0;
    qint32 textIndent = 0;
    qint32 marginTop = 0;
    bool pageBreakBefore = false;
    bool listItem = false;
    qint32 lineHeight = 0;
    std::vector<qint32> tabStops;
    QString background;   ///< "#rrggbb" or empty
    bool rightToLeft = false;

    // Has to cover each field that writeAutomaticStyles reads. A field left out here would make
    // two different paragraphs count as equal, and the second would silently take the look of the
    // first.
    bool operator<(const ParagraphStyleKey& other) const
    {
        return std::tie(parentStyle, alignment, marginLeft, textIndent, marginTop, pageBreakBefore, listItem, lineHeight, tabStops, background, rightToLeft) <
               std::tie(other.parentStyle, other.alignment, other.marginLeft, other.textIndent, other.marginTop,
                        other.pageBreakBefore, other.listItem, other.lineHeight, other.tabStops, other.background, other.rightToLeft);
    }
};

// A list style is told apart by its bullet and its indents, since the indents of list items are
// written in the list style and not in the paragraph style.
struct ListStyleKey
{
    quint16 bullet = 0;
    qint32 marginLeft = 0;
    qint32 textIndent = 0;

    bool operator<(const ListStyleKey& other) const
    {
        return std::tie(bullet, marginLeft, textIndent) < std::tie(other.bullet, other.marginLeft, other.textIndent);
    }
};

// Automatic styles collected while one XML document is written: named in the
// order of first use, written in key order.
struct AutomaticStyles
{
    const OdtDocument* document = nullptr;
    // Put in front of each generated name. It is empty for content.xml and "M" for styles.xml,
    // which keeps names such as P1 and MP1 apart between the two parts.
    QString prefix;
    std::map<ParagraphStyleKey, QString> paragraphStyles;
    std::map<OdtTextStyle, QString> textStyles;
    std::map<ListStyleKey, QString> listStyles;
    // Holds just names, because a frame style has no variable properties; the ending of the name
    // tells which of the two fixed forms to write.
    std::set<QString> frameStyles;
};

// The number in a new name is the map's size before the insertion plus one, so with two paragraph
// styles known the next is P3. This stays unique as long as entries are not removed. Each kind has
// its own map and count, and the letter keeps P1, T1 and L1 apart.
template<typename Map>
QString findOrAddStyle(Map& map, const typename Map::key_type& key, const QString& prefix, const char* letter)
{
    auto it = map.find(key);
    if (it != map.end())
    {
        return it->second;
    }
    const QString name = prefix + QLatin1String(letter) + QString::number(map.size() + 1);
    map.emplace(key, name);
    return name;
}

// Makes the value a valid index into the four-entry tables of alignmentValue: -1 becomes 0 and 9
// becomes 3.
int clampedAlignment(int alignment)
{
    return std::clamp(alignment, 0, 3);
}

// Levels 1 to 3 are the ones for which createStylesXml defines a named style and a level style is
// looked up here. A paragraph with another level is written as text:p with the body look.
bool isHeading(const OdtParagraph& paragraph)
{
    return paragraph.headingLevel >= 1 && paragraph.headingLevel <= 3;
}

// The look a paragraph has before any span style is applied. Entry 0 is the body text, which also
// serves headers and footers because their named styles inherit from Standard. The reference
// points into the document, which has to outlive it.
const OdtTextStyle& baseStyle(const OdtDocument& document, const OdtParagraph& paragraph)
{
    return document.levelStyles[isHeading(paragraph) ? paragraph.headingLevel : 0].style;
}

// Colour comparison for deciding whether a span needs its own style: an unset
// colour is the default black.
quint32 effectiveRgb(const QColor& color)
{
    // QColor::rgb gives full opacity, so a colour set to black yields 0xFF000000 too and counts as
    // equal to an unset one.
    return color.isValid() ? quint32(color.rgb()) : 0xFF000000u;
}

// With explicitValues set, normal weight, normal slant and black are written out; without it they
// are left to inheritance. A span style needs the explicit form: plain text within a bold heading
// would stay bold if the attribute were just absent.
void writeTextProperties(QXmlStreamWriter& xml, const OdtTextStyle& style, bool explicitValues)
{
    xml.writeStartElement(QStringLiteral("style:text-properties"));
    // An empty family or a size of zero is left out whatever explicitValues says, so the value
    // comes from the parent style.
    if (!style.fontFamily.isEmpty())
    {
        // The name refers to a font face declared by writeFontFaceDecls, which passes families
        // through xmlSafe as well. Both sides have to filter alike or the reference finds nothing.
        xml.writeAttribute(QStringLiteral("style:font-name"), xmlSafe(style.fontFamily));
    }
    if (style.fontSize > 0)
    {
        xml.writeAttribute(QStringLiteral("fo:font-size"), formatLength(style.fontSize));
    }
    if (style.bold)
    {
        xml.writeAttribute(QStringLiteral("fo:font-weight"), QStringLiteral("bold"));
    }
    else if (explicitValues)
    {
        xml.writeAttribute(QStringLiteral("fo:font-weight"), QStringLiteral("normal"));
    }
    if (style.italic)
    {
        xml.writeAttribute(QStringLiteral("fo:font-style"), QStringLiteral("italic"));
    }
    else if (explicitValues)
    {
        xml.writeAttribute(QStringLiteral("fo:font-style"), QStringLiteral("normal"));
    }
    if (style.raised)
    {
        // The size written is the mark's own already.
        xml.writeAttribute(QStringLiteral("style:text-position"), QStringLiteral("super 100%"));
    }
    if (style.color.isValid())
    {
        xml.writeAttribute(QStringLiteral("fo:color"), style.color.name());
    }
    else if (explicitValues)
    {
        xml.writeAttribute(QStringLiteral("fo:color"), QStringLiteral("#000000"));
    }
    xml.writeEndElement();
}

// Builds the key from the paragraph and returns the name registered for it. The properties
// themselves are written later by writeAutomaticStyles, which sees just the key, so a new
// paragraph property has to be carried there.
QString paragraphStyleName(AutomaticStyles& styles, const OdtParagraph& paragraph, const QString& defaultParent)
{
    const bool listItem = !paragraph.bullet.isNull();

    ParagraphStyleKey key;
    // "_20_" is the OpenDocument form of a space inside a style name. The result has to match the
    // heading names that createStylesXml defines, as the parent is looked up by name.
    key.parentStyle = isHeading(paragraph) ? QStringLiteral("Heading_20_%1").arg(paragraph.headingLevel) : defaultParent;
    key.alignment = paragraph.alignment;
    // The indents of a list item belong to its list style. Setting them to zero here lets items
    // with different indents share one paragraph style.
    key.marginLeft = listItem ? 0 : odtTenths(paragraph.marginLeft);
    key.textIndent = listItem ? 0 : odtTenths(paragraph.textIndent);
    key.marginTop = odtTenths(paragraph.marginTop);
    key.pageBreakBefore = paragraph.pageBreakBefore;
    key.listItem = listItem;
    key.lineHeight = odtTenths(paragraph.lineHeight);
    key.tabStops.reserve(paragraph.tabStops.size());
    for (double stop : paragraph.tabStops)
    {
        key.tabStops.push_back(odtTenths(stop));
    }
    if (paragraph.backgroundColor.isValid())
    {
        // The HexRgb form has no alpha part, so two backgrounds differing just in opacity share a
        // style.
        key.background = paragraph.backgroundColor.name(QColor::HexRgb);
    }
    key.rightToLeft = paragraph.rightToLeft;
    return findOrAddStyle(styles.paragraphStyles, key, styles.prefix, "P");
}

// Name of the span's text style, empty when the span looks like its base.
QString textStyleName(AutomaticStyles& styles, const OdtSpan& span, const OdtTextStyle& base)
{
    // Family and size are filled in when they differ from the base, because left out they are
    // inherited. Weight, slant and colour are copied in any case, since writeTextProperties spells
    // them out for every span style.
    OdtTextStyle candidate;
    if (!span.style.fontFamily.isEmpty() && span.style.fontFamily != base.fontFamily)
    {
        candidate.fontFamily = span.style.fontFamily;
    }
    // Sizes less than a quarter point apart count as the same. With a base of 11, a span of 11.2
    // keeps the base size, while one of 11.25 gets its own.
    if (span.style.fontSize > 0 && std::abs(span.style.fontSize - base.fontSize) >= 0.25)
    {
        candidate.fontSize = span.style.fontSize;
    }
    candidate.bold = span.style.bold;
    candidate.italic = span.style.italic;
    candidate.color = span.style.color;
    candidate.raised = span.style.raised;

    // Raised text needs a style by itself, without a comparison to the base. Colours are compared
    // by effect, so an explicit black against an unset colour asks for no style.
    const bool needed = candidate.raised || !candidate.fontFamily.isEmpty() || candidate.fontSize != 0.0 || candidate.bold != base.bold ||
                        candidate.italic != base.italic || effectiveRgb(candidate.color) != effectiveRgb(base.color);
    if (!needed)
    {
        return QString();
    }
    return findOrAddStyle(styles.textStyles, candidate, styles.prefix, "T");
}

// The count attribute is left out for a single space because its default is 1.
void writeSpaces(QXmlStreamWriter& xml, qsizetype count)
{
    xml.writeStartElement(QStringLiteral("text:s"));
    if (count != 1)
    {
        xml.writeAttribute(QStringLiteral("text:c"), QString::number(count));
    }
    xml.writeEndElement();
}

// Readers of OpenDocument collapse runs of white space in character data, and tabs and line breaks
// are elements, so the text is split here into characters and elements. The characters gather in
// pending, which has to be flushed before each element or the element would land ahead of the text
// it follows.
void writeSpanText(QXmlStreamWriter& xml, const QString& text)
{
    QString pending;
    auto flush = [&]()
    {
        if (!pending.isEmpty())
        {
            // writeCharacters escapes the markup characters, so the text is passed on unescaped.
            xml.writeCharacters(pending);
            pending.clear();
        }
    };

    qsizetype i = 0;
    const qsizetype length = text.size();
    while (i < length)
    {
        const char16_t c = text.at(i).unicode();
        if (c == u'\t')
        {
            flush();
            xml.writeEmptyElement(QStringLiteral("text:tab"));
            ++i;
        }
        else if (c == u'\n')
        {
            flush();
            xml.writeEmptyElement(QStringLiteral("text:line-break"));
            ++i;
        }
        else if (c == u' ')
        {
            // Takes the whole run of spaces at once. In "a   b" the run is 3: one space joins the
            // pending "a" and the other two become a text:s with a count of 2.
            qsizetype run = 0;
            while (i + run < length && text.at(i + run) == QLatin1Char(' '))
            {
                ++run;
            }
            // At the start of a span the whole run goes into the element. A plain space there
            // could be collapsed with one that ends the span before, or dropped at the start of
            // the paragraph.
            qsizetype elementCount = run;
            if (i > 0)
            {
                // Inside the text one space stays ordinary; only the extra ones need the element.
                pending.append(QLatin1Char(' '));
                elementCount = run - 1;
            }
            if (elementCount > 0)
            {
                flush();
                writeSpaces(xml, elementCount);
            }
            i += run;
        }
        else if (QChar::isHighSurrogate(c))
        {
            // Surrogates are treated as in xmlSafe: a pair is kept whole and a lone half is
            // dropped. The text needs no filtering beforehand.
            if (i + 1 < length && text.at(i + 1).isLowSurrogate())
            {
                pending.append(text.at(i));
                pending.append(text.at(i + 1));
                i += 2;
            }
            else
            {
                ++i;
            }
        }
        else if (QChar::isLowSurrogate(c))
        {
            ++i;
        }
        else
        {
            // Tab and line feed were handled above, so the control characters arriving here are
            // dropped, carriage return included.
            if (c >= 0x20 && c <= 0xFFFD)
            {
                pending.append(text.at(i));
            }
            ++i;
        }
    }
    flush();
}

void writeSpan(QXmlStreamWriter& xml, AutomaticStyles& styles, const OdtSpan& span, const OdtTextStyle& base)
{
    // Asked for first because it decides whether a text:span is opened at all. Text that looks
    // like its base is written straight into the paragraph, and the same test closes the element
    // at the end.
    const QString styleName = textStyleName(styles, span, base);
    if (!styleName.isEmpty())
    {
        xml.writeStartElement(QStringLiteral("text:span"));
        xml.writeAttribute(QStringLiteral("text:style-name"), styleName);
    }

    switch (span.field)
    {
        case OdtSpan::Text:
            writeSpanText(xml, span.text);
            break;

        case OdtSpan::PageNumber:
        case OdtSpan::PageCount:
        {
            const bool pageNumber = span.field == OdtSpan::PageNumber;
            xml.writeStartElement(pageNumber ? QStringLiteral("text:page-number") : QStringLiteral("text:page-count"));
            if (pageNumber)
            {
                xml.writeAttribute(QStringLiteral("text:select-page"), QStringLiteral("current"));
            }
            // The text of a field is the value stored in the file, which an application may
            // replace when it works out the pages. It does not go through writeSpanText, so it is
            // filtered here.
            const QString value = xmlSafe(span.text);
            if (!value.isEmpty())
            {
                xml.writeCharacters(value);
            }
            xml.writeEndElement();
            break;
        }

        default:
            break;
    }

    if (!styleName.isEmpty())
    {
        xml.writeEndElement();
    }
}

void writeFrame(QXmlStreamWriter& xml, const OdtDocument& document, AutomaticStyles& styles, int imageIndex,
                int frameNumber, const OdtPlacedImage* placement, double width, double height)
{
    // An index outside the picture list writes nothing and registers no frame style. The caller
    // has already counted the frame, so its number is left unused.
    if (imageIndex < 0 || size_t(imageIndex) >= document.images.size())
    {
        return;
    }

    // writeAutomaticStyles picks the properties by the ending "page" of this name, so the names
    // and that test have to change together. A placement means a position on the page; without one
    // the picture stands in the line of text.
    const QString styleName = styles.prefix + (placement ? QStringLiteral("fr_page") : QStringLiteral("fr_char"));
    styles.frameStyles.insert(styleName);

    xml.writeStartElement(QStringLiteral("draw:frame"));
    xml.writeAttribute(QStringLiteral("draw:style-name"), styleName);
    xml.writeAttribute(QStringLiteral("draw:name"), QStringLiteral("Image%1").arg(frameNumber));
    if (placement)
    {
        // The frame is tied to the paragraph, yet its frame style measures positions from the
        // page, so x and y are distances from the page's left and top edges wherever the paragraph
        // stands.
        xml.writeAttribute(QStringLiteral("text:anchor-type"), QStringLiteral("paragraph"));
        xml.writeAttribute(QStringLiteral("svg:x"), formatLength(placement->x));
        xml.writeAttribute(QStringLiteral("svg:y"), formatLength(placement->y));
    }
    else
    {
        xml.writeAttribute(QStringLiteral("text:anchor-type"), QStringLiteral("as-char"));
    }
    xml.writeAttribute(QStringLiteral("svg:width"), formatLength(width));
    xml.writeAttribute(QStringLiteral("svg:height"), formatLength(height));
    // The running frame number also sets the stacking, so a picture written later lies above an
    // earlier one.
    xml.writeAttribute(QStringLiteral("draw:z-index"), QString::number(frameNumber));

    xml.writeStartElement(QStringLiteral("draw:image"));
    // Has to be the path under which createPackage stores the picture, relative to the root of the
    // package.
    xml.writeAttribute(QStringLiteral("xlink:href"), xmlSafe(document.images[size_t(imageIndex)].path));
    xml.writeAttribute(QStringLiteral("xlink:type"), QStringLiteral("simple"));
    xml.writeAttribute(QStringLiteral("xlink:show"), QStringLiteral("embed"));
    xml.writeAttribute(QStringLiteral("xlink:actuate"), QStringLiteral("onLoad"));
    xml.writeEndElement();
    xml.writeEndElement();
}

void writeParagraphs(QXmlStreamWriter& xml, const OdtDocument& document, const std::vector<OdtParagraph>& paragraphs,
                     AutomaticStyles& styles, const QString& defaultParent, int& frameCounter,
                     const std::vector<OdtPlacedImage>* placedImages)
{
    // A list stays open across loop rounds so that neighbouring items with the same style fall
    // into one text:list. openListStyle counts just while listOpen is set; it keeps its old value
    // after a list is closed.
    bool listOpen = false;
    QString openListStyle;
    bool first = true;

    for (const OdtParagraph& paragraph : paragraphs)
    {
        const bool listItem = !paragraph.bullet.isNull() && paragraph.headingLevel == 0;
        if (!listItem)
        {
            // A text:list may not hold a plain paragraph directly, so the list is closed before
            // one is started.
            if (listOpen)
            {
                xml.writeEndElement();   // text:list
                listOpen = false;
            }
        }
        else
        {
            ListStyleKey key;
            key.bullet = paragraph.bullet.unicode();
            key.marginLeft = odtTenths(paragraph.marginLeft);
            key.textIndent = odtTenths(paragraph.textIndent);
            const QString listStyle = findOrAddStyle(styles.listStyles, key, styles.prefix, "L");

            // An item joins the open list when the bullet and both indents match. An item that
            // starts a new page begins a new list even in the same style.
            const bool continues = listOpen && openListStyle == listStyle && !paragraph.pageBreakBefore;
            if (!continues)
            {
                if (listOpen)
                {
                    xml.writeEndElement();   // text:list
                }
                xml.writeStartElement(QStringLiteral("text:list"));
                xml.writeAttribute(QStringLiteral("text:style-name"), listStyle);
                openListStyle = listStyle;
                listOpen = true;
            }
            xml.writeStartElement(QStringLiteral("text:list-item"));
        }

        const bool heading = isHeading(paragraph);
        xml.writeStartElement(heading ? QStringLiteral("text:h") : QStringLiteral("text:p"));
        // Attributes have to follow the start tag at once, before any frame or span. This call
        // also registers the paragraph's style.
        xml.writeAttribute(QStringLiteral("text:style-name"), paragraphStyleName(styles, paragraph, defaultParent));
        if (heading)
        {
            xml.writeAttribute(QStringLiteral("text:outline-level"), QString::number(paragraph.headingLevel));
        }

        // Placed pictures are all anchored to the first paragraph. With an empty paragraph list
        // they would not be written, which is why createStylesXml supplies a blank paragraph for a
        // header that has just pictures.
        if (first && placedImages)
        {
            for (const OdtPlacedImage& placed : *placedImages)
            {
                ++frameCounter;
                writeFrame(xml, document, styles, placed.imageIndex, frameCounter, &placed, placed.width, placed.height);
            }
        }
        first = false;

        if (paragraph.imageIndex >= 0)
        {
            // The counter is shared with the caller by reference, so header and footer frames go
            // on in one series of names.
            ++frameCounter;
            writeFrame(xml, document, styles, paragraph.imageIndex, frameCounter, nullptr, paragraph.imageWidth,
                       paragraph.imageHeight);
        }

        const OdtTextStyle& base = baseStyle(document, paragraph);
        for (const OdtSpan& span : paragraph.spans)
        {
            writeSpan(xml, styles, span, base);
        }

        xml.writeEndElement();   // text:p or text:h
        if (listItem)
        {
            xml.writeEndElement();   // text:list-item
        }
    }

    // The loop closes a list when a later paragraph ends it, so a list that holds the last
    // paragraph is still open here.
    if (listOpen)
    {
        xml.writeEndElement();   // text:list
    }
}

// The fo:text-align value of a paragraph. A right to left paragraph starts
// on the right: its start and end are written as the sides they are on,
// which Writer, reading "start" as the left whatever the direction, would
// otherwise put on the wrong side.
QLatin1String alignmentValue(int alignment, bool rightToLeft)
{
    // Both tables are indexed by the same alignment number. Value 2 gives "end" in left to right
    // text and "left" in right to left text; centred and justified are the same in both.
    static const char* const alignments[] = { "start", "center", "end", "justify" };
    static const char* const rightToLeftAlignments[] = { "right", "center", "left", "justify" };
    return QLatin1String((rightToLeft ? rightToLeftAlignments : alignments)[clampedAlignment(alignment)]);
}

// Has to run after all text of the same part is written, because a style registered later would be
// named in the text but not defined. The maps are walked in key order, so P3 may come before P1;
// references go by name, so this does no harm.
void writeAutomaticStyles(const AutomaticStyles& styles, QXmlStreamWriter& xml)
{
    for (const auto& [key, name] : styles.paragraphStyles)
    {
        xml.writeStartElement(QStringLiteral("style:style"));
        xml.writeAttribute(QStringLiteral("style:name"), name);
        xml.writeAttribute(QStringLiteral("style:family"), QStringLiteral("paragraph"));
        xml.writeAttribute(QStringLiteral("style:parent-style-name"), key.parentStyle);

        xml.writeStartElement(QStringLiteral("style:paragraph-properties"));
        xml.writeAttribute(QStringLiteral("fo:text-align"), alignmentValue(key.alignment, key.rightToLeft));
        // Indents written on the paragraph would take precedence over those of the list level,
        // even when zero, so list items leave them out.
        if (!key.listItem)
        {
            xml.writeAttribute(QStringLiteral("fo:margin-left"), formatTenths(key.marginLeft));
            xml.writeAttribute(QStringLiteral("fo:text-indent"), formatTenths(key.textIndent));
        }
        xml.writeAttribute(QStringLiteral("fo:margin-top"), formatTenths(key.marginTop));
        if (key.pageBreakBefore)
        {
            xml.writeAttribute(QStringLiteral("fo:break-before"), QStringLiteral("page"));
        }
        // Zero stands for no set line height and leaves the spacing to the font. Any other value
        // is written as a fixed length, not as a percentage.
        if (key.lineHeight > 0)
        {
            xml.writeAttribute(QStringLiteral("fo:line-height"), formatTenths(key.lineHeight));
        }
        if (!key.background.isEmpty())
        {
            xml.writeAttribute(QStringLiteral("fo:background-color"), key.background);
        }
        if (key.rightToLeft)
        {
            xml.writeAttribute(QStringLiteral("style:writing-mode"), QStringLiteral("rl-tb"));
        }
        if (!key.tabStops.empty())
        {
            xml.writeStartElement(QStringLiteral("style:tab-stops"));
            for (qint32 stop : key.tabStops)
            {
                xml.writeStartElement(QStringLiteral("style:tab-stop"));
                xml.writeAttribute(QStringLiteral("style:position"), formatTenths(stop));
                xml.writeEndElement();
            }
            xml.writeEndElement();
        }
        xml.writeEndElement();   // style:paragraph-properties
        xml.writeEndElement();   // style:style
    }

    for (const auto& [key, name] : styles.textStyles)
    {
        xml.writeStartElement(QStringLiteral("style:style"));
        xml.writeAttribute(QStringLiteral("style:name"), name);
        xml.writeAttribute(QStringLiteral("style:family"), QStringLiteral("text"));
        writeTextProperties(xml, key, true);
        xml.writeEndElement();
    }

    for (const auto& [key, name] : styles.listStyles)
    {
        xml.writeStartElement(QStringLiteral("text:list-style"));
        xml.writeAttribute(QStringLiteral("style:name"), name);
        xml.writeStartElement(QStringLiteral("text:list-level-style-bullet"));
        xml.writeAttribute(QStringLiteral("text:level"), QStringLiteral("1"));
        xml.writeAttribute(QStringLiteral("text:bullet-char"), xmlSafe(QString(QChar(key.bullet))));
        xml.writeStartElement(QStringLiteral("style:list-level-properties"));
        // This mode makes the label alignment element below carry the indents.
        xml.writeAttribute(QStringLiteral("text:list-level-position-and-space-mode"), QStringLiteral("label-alignment"));
        xml.writeStartElement(QStringLiteral("style:list-level-label-alignment"));
        xml.writeAttribute(QStringLiteral("text:label-followed-by"), QStringLiteral("listtab"));
        // The tab stop is put at the left margin, so the text after the bullet lines up with the
        // wrapped lines. With a margin of 36 and an indent of -18 the bullet stands at 18 and the
        // text at 36.
        xml.writeAttribute(QStringLiteral("text:list-tab-stop-position"), formatTenths(key.marginLeft));
        xml.writeAttribute(QStringLiteral("fo:text-indent"), formatTenths(key.textIndent));
        xml.writeAttribute(QStringLiteral("fo:margin-left"), formatTenths(key.marginLeft));
        xml.writeEndElement();
        xml.writeEndElement();
        xml.writeEndElement();
        xml.writeEndElement();
    }

    for (const QString& name : styles.frameStyles)
    {
        xml.writeStartElement(QStringLiteral("style:style"));
        xml.writeAttribute(QStringLiteral("style:name"), name);
        xml.writeAttribute(QStringLiteral("style:family"), QStringLiteral("graphic"));
        xml.writeAttribute(QStringLiteral("style:parent-style-name"), QStringLiteral("Graphics"));
        xml.writeStartElement(QStringLiteral("style:graphic-properties"));
        if (name.endsWith(QLatin1String("page")))
        {
            // Run-through lets the picture and the text overlap instead of pushing the text aside,
            // so that the picture can keep its exact place on the page.
            xml.writeAttribute(QStringLiteral("style:wrap"), QStringLiteral("run-through"));
            xml.writeAttribute(QStringLiteral("style:run-through"), QStringLiteral("foreground"));
            xml.writeAttribute(QStringLiteral("style:vertical-pos"), QStringLiteral("from-top"));
            xml.writeAttribute(QStringLiteral("style:vertical-rel"), QStringLiteral("page"));
            xml.writeAttribute(QStringLiteral("style:horizontal-pos"), QStringLiteral("from-left"));
            xml.writeAttribute(QStringLiteral("style:horizontal-rel"), QStringLiteral("page"));
            // Without this an application could hold the picture to the area of the text it is
            // anchored in and move it from its page position.
            xml.writeAttribute(QStringLiteral("style:flow-with-text"), QStringLiteral("false"));
        }
        else
        {
            xml.writeAttribute(QStringLiteral("style:vertical-pos"), QStringLiteral("top"));
            xml.writeAttribute(QStringLiteral("style:vertical-rel"), QStringLiteral("baseline"));
        }
        xml.writeEndElement();
        xml.writeEndElement();
    }
}

// Gathers the families of the level styles and of the body, header and footer spans. Both
// content.xml and styles.xml get this full list, so a font name used in either finds its
// declaration.
void writeFontFaceDecls(QXmlStreamWriter& xml, const OdtDocument& document)
{
    // The set drops duplicates and sorts the names, so the same document gives the same
    // declarations.
    std::set<QString> families;
    auto add = [&families](const QString& family)
    {
        const QString safe = xmlSafe(family);
        if (!safe.isEmpty())
        {
            families.insert(safe);
        }
    };

    for (const OdtLevelStyle& level : document.levelStyles)
    {
        add(level.style.fontFamily);
    }
    for (const std::vector<OdtParagraph>* list : { &document.bodyParagraphs, &document.headerParagraphs, &document.footerParagraphs })
    {
        for (const OdtParagraph& paragraph : *list)
        {
            for (const OdtSpan& span : paragraph.spans)
            {
                add(span.style.fontFamily);
            }
        }
    }

    xml.writeStartElement(QStringLiteral("office:font-face-decls"));
    for (const QString& family : families)
    {
        xml.writeStartElement(QStringLiteral("style:font-face"));
        xml.writeAttribute(QStringLiteral("style:name"), family);
        const bool quote = family.contains(QLatin1Char(' '));
        // A family with a space is quoted in the way of CSS, as in 'Times New Roman'. The style
        // name above stays unquoted because text properties refer to the bare family.
        xml.writeAttribute(QStringLiteral("svg:font-family"), quote ? QLatin1Char('\'') + family + QLatin1Char('\'') : family);
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

// The root is put together as text and not by a writer, so that the fragments can be joined inside
// it. The caller has to append the matching end tag itself.
QByteArray rootStart(const char* element)
{
    QByteArray result(XmlDeclaration);
    result += '<';
    result += element;
    result += NamespaceDeclarations;
    result += VersionAttribute;
    return result;
}

// Leaves the element open. The caller may add further attributes, which have to come before any
// child element, and then has to end it.
void writeStyleElement(QXmlStreamWriter& xml, const QString& name, const QString& family)
{
    xml.writeStartElement(QStringLiteral("style:style"));
    xml.writeAttribute(QStringLiteral("style:name"), name);
    xml.writeAttribute(QStringLiteral("style:family"), family);
}

// The element is written even when there is no header or footer, but then without properties.
void writeHeaderFooterStyle(QXmlStreamWriter& xml, const QString& element, bool present, double height, bool header)
{
    xml.writeStartElement(element);
    if (present)
    {
        xml.writeStartElement(QStringLiteral("style:header-footer-properties"));
        // A height below one point is raised to 1pt, so a header or footer that is present does
        // not get a height of zero.
        xml.writeAttribute(QStringLiteral("fo:min-height"), formatLength(std::max(height, 1.0)));
        xml.writeAttribute(QStringLiteral("fo:margin-left"), QStringLiteral("0pt"));
        xml.writeAttribute(QStringLiteral("fo:margin-right"), QStringLiteral("0pt"));
        // Sets the gap on the side that faces the body: below a header, above a footer.
        xml.writeAttribute(header ? QStringLiteral("fo:margin-bottom") : QStringLiteral("fo:margin-top"), QStringLiteral("0pt"));
        xml.writeAttribute(QStringLiteral("style:dynamic-spacing"), QStringLiteral("false"));
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

}   // namespace

QByteArray OdtWriter::createContentXml(const OdtDocument& document)
{
    AutomaticStyles styles;
    styles.document = &document;
    // Frames here are numbered from 101 and those in styles.xml from 1, which keeps their names
    // apart and stacks body pictures above header pictures.
    int frameCounter = 100;

    // The body first: it fills the registry that the automatic styles are written from.
    XmlFragment body;
    body.xml().writeStartElement(QStringLiteral("office:body"));
    body.xml().writeStartElement(QStringLiteral("office:text"));
    if (document.bodyParagraphs.empty())
    {
        // An empty document still gets one paragraph, so that an editor has a place for the
        // cursor.
        body.xml().writeEmptyElement(QStringLiteral("text:p"));
    }
    else
    {
        writeParagraphs(body.xml(), document, document.bodyParagraphs, styles, QStringLiteral("Standard"), frameCounter, nullptr);
    }
    body.xml().writeEndElement();
    body.xml().writeEndElement();

    XmlFragment fonts;
    writeFontFaceDecls(fonts.xml(), document);

    XmlFragment automatic;
    automatic.xml().writeStartElement(QStringLiteral("office:automatic-styles"));
    writeAutomaticStyles(styles, automatic.xml());
    automatic.xml().writeEndElement();

    // The schema wants font faces, automatic styles and body in this order, the reverse of the
    // order in which body and styles were made.
    QByteArray result = rootStart("office:document-content");
    result += fonts.bytes();
    result += automatic.bytes();
    result += body.bytes();
    result += "</office:document-content>";
    return result;
}

QByteArray OdtWriter::createStylesXml(const OdtDocument& document)
{
    AutomaticStyles styles;
    styles.document = &document;
    styles.prefix = QStringLiteral("M");
    int frameCounter = 0;

    // Pictures alone are enough for a header. The same flag decides on the header in the master
    // page and on its properties in the page layout, so the two agree.
    const bool hasHeader = !document.headerParagraphs.empty() || !document.headerImages.empty();
    const bool hasFooter = !document.footerParagraphs.empty();

    // Master styles first: the header and footer fill the registry.
    XmlFragment master;
    {
        QXmlStreamWriter& xml = master.xml();
        xml.writeStartElement(QStringLiteral("office:master-styles"));
        xml.writeStartElement(QStringLiteral("style:master-page"));
        xml.writeAttribute(QStringLiteral("style:name"), QStringLiteral("Standard"));
        xml.writeAttribute(QStringLiteral("style:page-layout-name"), QStringLiteral("pm1"));
        if (hasHeader)
        {
            // Header pictures need a paragraph to be anchored to.
            std::vector<OdtParagraph> header = document.headerParagraphs;
            if (header.empty())
            {
                header.emplace_back();
            }
            xml.writeStartElement(QStringLiteral("style:header"));
            writeParagraphs(xml, document, header, styles, QStringLiteral("Header"), frameCounter, &document.headerImages);
            xml.writeEndElement();
        }
        if (hasFooter)
        {
            xml.writeStartElement(QStringLiteral("style:footer"));
            writeParagraphs(xml, document, document.footerParagraphs, styles, QStringLiteral("Footer"), frameCounter, nullptr);
            xml.writeEndElement();
        }
        xml.writeEndElement();
        xml.writeEndElement();
    }

    // Used for both the default style and Standard, so text without a style of its own looks like
    // the body.
    const OdtTextStyle bodyStyle = document.levelStyles[0].style;

    XmlFragment named;
    {
        QXmlStreamWriter& xml = named.xml();
        xml.writeStartElement(QStringLiteral("office:styles"));

        xml.writeStartElement(QStringLiteral("style:default-style"));
        xml.writeAttribute(QStringLiteral("style:family"), QStringLiteral("paragraph"));
        xml.writeStartElement(QStringLiteral("style:paragraph-properties"));
        // Takes the writing direction from the page; right to left paragraphs override it in their
        // automatic style.
        xml.writeAttribute(QStringLiteral("style:writing-mode"), QStringLiteral("page"));
        xml.writeEndElement();
        writeTextProperties(xml, bodyStyle, false);
        xml.writeEndElement();

        writeStyleElement(xml, QStringLiteral("Standard"), QStringLiteral("paragraph"));
        xml.writeAttribute(QStringLiteral("style:class"), QStringLiteral("text"));
        xml.writeStartElement(QStringLiteral("style:paragraph-properties"));
        xml.writeAttribute(QStringLiteral("fo:margin-top"), QStringLiteral("0pt"));
        xml.writeAttribute(QStringLiteral("fo:margin-bottom"), QStringLiteral("0pt"));
        xml.writeEndElement();
        writeTextProperties(xml, bodyStyle, true);
        xml.writeEndElement();

        writeStyleElement(xml, QStringLiteral("Heading"), QStringLiteral("paragraph"));
        xml.writeAttribute(QStringLiteral("style:parent-style-name"), QStringLiteral("Standard"));
        xml.writeAttribute(QStringLiteral("style:next-style-name"), QStringLiteral("Standard"));
        xml.writeAttribute(QStringLiteral("style:class"), QStringLiteral("text"));
        xml.writeStartElement(QStringLiteral("style:paragraph-properties"));
        xml.writeAttribute(QStringLiteral("fo:keep-with-next"), QStringLiteral("always"));
        xml.writeEndElement();
        xml.writeEndElement();

        // Defines the parents that paragraphStyleName refers to. The text properties come from the
        // same level styles that baseStyle returns, so a span is compared with what its heading
        // really looks like.
        for (int level = 1; level <= 3; ++level)
        {
            xml.writeStartElement(QStringLiteral("style:style"));
            xml.writeAttribute(QStringLiteral("style:name"), QStringLiteral("Heading_20_%1").arg(level));
            xml.writeAttribute(QStringLiteral("style:display-name"), QStringLiteral("Heading %1").arg(level));
            xml.writeAttribute(QStringLiteral("style:family"), QStringLiteral("paragraph"));
            xml.writeAttribute(QStringLiteral("style:parent-style-name"), QStringLiteral("Heading"));
            xml.writeAttribute(QStringLiteral("style:next-style-name"), QStringLiteral("Standard"));
            xml.writeAttribute(QStringLiteral("style:default-outline-level"), QString::number(level));
            xml.writeAttribute(QStringLiteral("style:class"), QStringLiteral("text"));
            writeTextProperties(xml, document.levelStyles[level].style, true);
            xml.writeEndElement();
        }

        // Both inherit from Standard without text properties of their own, which is what makes the
        // body style the right base for header and footer spans.
        for (const QString& name : { QStringLiteral("Header"), QStringLiteral("Footer") })
        {
            writeStyleElement(xml, name, QStringLiteral("paragraph"));
            xml.writeAttribute(QStringLiteral("style:parent-style-name"), QStringLiteral("Standard"));
            xml.writeAttribute(QStringLiteral("style:class"), QStringLiteral("extra"));
            xml.writeEndElement();
        }

        writeStyleElement(xml, QStringLiteral("Graphics"), QStringLiteral("graphic"));
        xml.writeStartElement(QStringLiteral("style:graphic-properties"));
        xml.writeAttribute(QStringLiteral("text:anchor-type"), QStringLiteral("as-char"));
        xml.writeAttribute(QStringLiteral("style:wrap"), QStringLiteral("none"));
        xml.writeEndElement();
        xml.writeEndElement();

        xml.writeStartElement(QStringLiteral("text:outline-style"));
        xml.writeAttribute(QStringLiteral("style:name"), QStringLiteral("Outline"));
        for (int level = 1; level <= 10; ++level)
        {
            xml.writeStartElement(QStringLiteral("text:outline-level-style"));
            xml.writeAttribute(QStringLiteral("text:level"), QString::number(level));
            xml.writeAttribute(QStringLiteral("style:num-format"), QString());
            xml.writeEndElement();
        }
        xml.writeEndElement();

        xml.writeEndElement();   // office:styles
    }

    XmlFragment automatic;
    {
        QXmlStreamWriter& xml = automatic.xml();
        xml.writeStartElement(QStringLiteral("office:automatic-styles"));
        xml.writeStartElement(QStringLiteral("style:page-layout"));
        xml.writeAttribute(QStringLiteral("style:name"), QStringLiteral("pm1"));

        xml.writeStartElement(QStringLiteral("style:page-layout-properties"));
        xml.writeAttribute(QStringLiteral("fo:page-width"), formatLength(document.pageWidth));
        xml.writeAttribute(QStringLiteral("fo:page-height"), formatLength(document.pageHeight));
        // The orientation is worked out from the page size; a square page counts as portrait.
        xml.writeAttribute(QStringLiteral("style:print-orientation"),
                           document.pageWidth > document.pageHeight ? QStringLiteral("landscape") : QStringLiteral("portrait"));
        xml.writeAttribute(QStringLiteral("fo:margin-top"), formatLength(document.marginTop));
        xml.writeAttribute(QStringLiteral("fo:margin-bottom"), formatLength(document.marginBottom));
        xml.writeAttribute(QStringLiteral("fo:margin-left"), formatLength(document.marginLeft));
        xml.writeAttribute(QStringLiteral("fo:margin-right"), formatLength(document.marginRight));
        xml.writeEndElement();

        writeHeaderFooterStyle(xml, QStringLiteral("style:header-style"), hasHeader, document.headerHeight, true);
        writeHeaderFooterStyle(xml, QStringLiteral("style:footer-style"), hasFooter, document.footerHeight, false);
        xml.writeEndElement();   // style:page-layout

        // Writes the styles registered by the header and footer, so the master page has to be
        // complete by now.
        writeAutomaticStyles(styles, xml);
        xml.writeEndElement();
    }

    XmlFragment fonts;
    writeFontFaceDecls(fonts.xml(), document);

    // Named styles, automatic styles and master styles have to follow in this order, whatever
    // order they were made in.
    QByteArray result = rootStart("office:document-styles");
    result += fonts.bytes();
    result += named.bytes();
    result += automatic.bytes();
    result += master.bytes();
    result += "</office:document-styles>";
    return result;
}

QByteArray OdtWriter::createMetaXml(const OdtDocument& document)
{
    return createMetaXml(document, QDateTime::currentDateTimeUtc());
}

// Takes the time from the caller, so that a fixed time gives the same bytes each time. Creation
// and modification get the same text.
QByteArray OdtWriter::createMetaXml(const OdtDocument& document, const QDateTime& time)
{
    // The conversion to UTC makes the ISO form end in "Z", so the time does not depend on the zone
    // of the machine.
    const QString timeText = time.toUTC().toString(Qt::ISODate);

    XmlFragment meta;
    QXmlStreamWriter& xml = meta.xml();
    xml.writeStartElement(QStringLiteral("office:meta"));
    xml.writeTextElement(QStringLiteral("meta:generator"), QStringLiteral("PDF Tarn"));
    if (!document.title.isEmpty())
    {
        xml.writeTextElement(QStringLiteral("dc:title"), xmlSafe(document.title));
    }
    xml.writeTextElement(QStringLiteral("meta:creation-date"), timeText);
    xml.writeTextElement(QStringLiteral("dc:date"), timeText);
    xml.writeEndElement();

    QByteArray result = rootStart("office:document-meta");
    result += meta.bytes();
    result += "</office:document-meta>";
    return result;
}

// The list is made from the document and not from the archive, so a part added in createPackage
// has to be added here as well. The mimetype entry and the manifest itself are not listed.
QByteArray OdtWriter::createManifestXml(const OdtDocument& document)
{
    XmlFragment entries;
    QXmlStreamWriter& xml = entries.xml();
    auto entry = [&xml](const QString& path, const QString& mediaType, bool version)
    {
        xml.writeStartElement(QStringLiteral("manifest:file-entry"));
        xml.writeAttribute(QStringLiteral("manifest:full-path"), xmlSafe(path));
        if (version)
        {
            xml.writeAttribute(QStringLiteral("manifest:version"), QStringLiteral("1.3"));
        }
        xml.writeAttribute(QStringLiteral("manifest:media-type"), xmlSafe(mediaType));
        xml.writeEndElement();
    };

    // The entry "/" stands for the package as a whole and is the one that carries the format
    // version.
    entry(QStringLiteral("/"), QLatin1String(OdtMediaType), true);
    entry(QStringLiteral("content.xml"), QStringLiteral("text/xml"), false);
    entry(QStringLiteral("styles.xml"), QStringLiteral("text/xml"), false);
    entry(QStringLiteral("meta.xml"), QStringLiteral("text/xml"), false);
    for (const OdtImage& image : document.images)
    {
        entry(image.path, image.mediaType, false);
    }

    QByteArray result(XmlDeclaration);
    // The manifest has its own namespace and shares none of the declarations of the other parts,
    // so its root does not go through rootStart.
    result += "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.3\">";
    result += entries.bytes();
    result += "</manifest:manifest>";
    return result;
}

QByteArray OdtWriter::createPackage(const OdtDocument& document)
{
    // An empty clock makes the other overload use the current time for the metadata.
    return createPackage(document, OdtZipWriter::Clock());
}

QByteArray OdtWriter::createPackage(const OdtDocument& document, const OdtZipWriter::Clock& clock)
{
    OdtZipWriter zip;
    zip.setClock(clock);

    // Refuse before any XML is made when the pictures alone are too many.
    const quint64 entryCount = 5 + quint64(document.images.size());
    // The 5 are mimetype, content.xml, styles.xml, meta.xml and the manifest, so three pictures
    // make 8 entries. A count equal to the limit is still accepted.
    if (entryCount > zip.limits().maxEntries)
    {
        throw OdtPackageError(OdtZipWriter::checkEntry(QString(), 0, 0, zip.limits().maxEntries, zip.limits()));
    }

    // OpenDocument wants this entry first and uncompressed, so that the file type can be read at a
    // fixed place near the start of the archive. Nothing may be added before it.
    zip.addFile(QStringLiteral("mimetype"), QByteArray(OdtMediaType), OdtZipWriter::Stored);
    zip.addFile(QStringLiteral("content.xml"), createContentXml(document), OdtZipWriter::Deflated);
    zip.addFile(QStringLiteral("styles.xml"), createStylesXml(document), OdtZipWriter::Deflated);
    // The clock may be empty, and calling an empty function would throw, so it is tested first.
    // The time is taken once and used for both dates in meta.xml.
    const QDateTime metaTime = clock ? clock().toUTC() : QDateTime::currentDateTimeUtc();
    zip.addFile(QStringLiteral("meta.xml"), createMetaXml(document, metaTime), OdtZipWriter::Deflated);
    for (const OdtImage& image : document.images)
    {
        // Picture data is stored without deflating. The path has to be the one used by the frames
        // and the manifest, which all read it from the same OdtImage.
        zip.addFile(image.path, image.data, OdtZipWriter::Stored);
    }
    zip.addFile(QStringLiteral("META-INF/manifest.xml"), createManifestXml(document), OdtZipWriter::Deflated);
    return zip.finish();
}

}   // namespace pdfplugin
