// SPDX-License-Identifier: AGPL-3.0-or-later
// Filling in form fields: values and the appearances that show them.
#include "pdfformfiller.h"

#include "pdfannotationappearance.h"
#include "pdfdataloader.h"
#include "pdfencoding.h"

#include <QtCore/QRegularExpression>

#include <algorithm>
#include <cmath>

namespace pdf
{

namespace
{

using Appearance = PDFAnnotationAppearance;

// Returns a reference, so the caller copies nothing. Without a catalog it hands back a null object
// instead of failing.
const PDFObject& acroFormObject(const PDFDocumentBuilder* builder)
{
    // Static because a reference to it leaves the function; a local object would be gone by then.
    static const PDFObject null;
    const PDFDictionary* catalog = builder->getCatalogDictionary();
    return catalog ? catalog->get("AcroForm") : null;
}

// The field of the reference in a form read from the builder's present state.
const PDFFormField* findField(const PDFForm& form, PDFObjectReference reference)
{
    const PDFFormField* result = nullptr;
    form.apply([&](const PDFFormField* field) {
        // The callback goes on being called after a match, so the check on result keeps the first
        // field found. The callers hold the form in a local variable for as long as they use the
        // pointer.
        if (!result && field->getSelfReference() == reference)
        {
            result = field;
        }
    });
    return result;
}

// Copies the dictionary, changes the copy and puts it back as a whole object under the same
// reference. A null value removes the key, which is how callers clear /V, /I and /AS. A reference
// that leads to no dictionary is left alone.
void setEntry(PDFDocumentBuilder* builder, PDFObjectReference reference, const QByteArray& key, PDFObject value)
{
    const PDFDictionary* dictionary = builder->getDictionaryFromObject(builder->getObject(reference));
    if (!dictionary)
    {
        return;
    }
    PDFDictionary changed = *dictionary;
    if (value.isNull())
    {
        changed.removeEntry(key);
    }
    else
    {
        changed.setEntry(PDFInplaceOrMemoryString(key), std::move(value));
    }
    builder->setObject(reference, PDFObject::createDictionary(std::move(changed)));
}

// Adds only the path; the caller appends the operator that uses it: f to fill, S to stroke or W n
// to clip.
QByteArray rectangle(double x, double y, double w, double h)
{
    return Appearance::formatNumber(x) + ' ' + Appearance::formatNumber(y) + ' ' + Appearance::formatNumber(w) + ' ' + Appearance::formatNumber(h) +
           " re";
}

// Reads a colour array whose length tells the colour space: 1 gray, 3 RGB, 4 CMYK. Any other
// count, a missing array included, gives an empty vector, which widgetFrame takes as "draw
// nothing".
std::vector<double> colorOf(const PDFObjectStorage& storage, const PDFObject& object)
{
    std::vector<double> color;
    if (const PDFArray* array = storage.getObject(object).getArray())
    {
        for (const PDFObject& item : *array)
        {
            const PDFObject& component = storage.getObject(item);
            if (component.isReal() || component.isInt())
            {
                // Items that are not numbers are skipped rather than counted as zero, and numbers
                // are forced into 0 to 1, so 1.5 becomes 1.
                color.push_back(std::clamp(component.isReal() ? component.getReal() : double(component.getInteger()), 0.0, 1.0));
            }
        }
    }
    if (color.size() != 1 && color.size() != 3 && color.size() != 4)
    {
        color.clear();
    }
    return color;
}

// What the field's /DA asks for, in a font this code can measure and write.
struct TextLook
{
    QByteArray baseFont = "Helvetica";
    double fontSize = 0.0;   // 0: fitted to the widget
    // One component is a gray level, and 0 is black.
    std::vector<double> color = { 0.0 };
};

// The field's own /DA wins over the form's. The parsed string supplies colour and a first choice
// of font; size and face are then refined from the Tf operator. Without a Tf match the size stays
// 0, so fieldText fits it.
TextLook readTextLook(const PDFObjectStorage& storage, const PDFForm& form, const PDFFormField* field)
{
    const QByteArray da = field->getDefaultAppearance().isEmpty() ? form.getDefaultAppearance() : field->getDefaultAppearance();
    const Appearance::DefaultAppearance parsed = Appearance::parseDefaultAppearance(da);
    TextLook look;
    look.baseFont = parsed.baseFont;
    look.color = Appearance::colorArray(parsed.color);

    // Captures the resource name and the size: "/Helv 9.5 Tf 0 g" gives Helv and 9.5. The name
    // stops at whitespace and PDF delimiters.
    static const QRegularExpression fontOperator(QStringLiteral(R"(/([^\s/\[\]()<>]+)\s+([-+0-9.]+)\s+Tf)"));
    const QRegularExpressionMatch match = fontOperator.match(QString::fromLatin1(da));
    if (match.hasMatch())
    {
        const double size = match.captured(2).toDouble();
        look.fontSize = size > 0.0 && size < 1000.0 ? size : 0.0;
        // The resource name says little (F1, Helv); the form's font says which face it is.
        const PDFDictionary* resources = storage.getDictionaryFromObject(form.getResources());
        const PDFDictionary* fonts = resources ? storage.getDictionaryFromObject(resources->get("Font")) : nullptr;
        const PDFDictionary* font = fonts ? storage.getDictionaryFromObject(fonts->get(match.captured(1).toLatin1())) : nullptr;
        // The conditional yields a temporary, and binding it to a const reference keeps it alive
        // to the end of the block.
        const PDFObject& baseFont = font ? storage.getObject(font->get("BaseFont")) : PDFObject();
        if (baseFont.isName())
        {
            const QByteArray name = baseFont.getString();
            // The order decides: a family name is tested before the weight, so Times-Bold becomes
            // Times-Roman and Courier-Bold becomes Courier, while Arial-Bold reaches
            // Helvetica-Bold. Without a /BaseFont name the parsed font stays.
            if (name.contains("Times"))
            {
                look.baseFont = "Times-Roman";
            }
            else if (name.contains("Courier"))
            {
                look.baseFont = "Courier";
            }
            else if (name.contains("Bold"))
            {
                look.baseFont = "Helvetica-Bold";
            }
            else
            {
                look.baseFont = "Helvetica";
            }
        }
    }
    return look;
}

// The widget's frame from /MK (background, border colour) and /BS (width, style).
QByteArray widgetFrame(const PDFObjectStorage& storage, const PDFDictionary* widget, double w, double h, double* borderWidth)
{
    const PDFDictionary* mk = storage.getDictionaryFromObject(widget->get("MK"));
    const PDFDictionary* bs = storage.getDictionaryFromObject(widget->get("BS"));
    const std::vector<double> background = mk ? colorOf(storage, mk->get("BG")) : std::vector<double>();
    const std::vector<double> border = mk ? colorOf(storage, mk->get("BC")) : std::vector<double>();
    PDFDocumentDataLoaderDecorator loader(&storage);
    // A missing /BS or /W means a border one unit wide, the default of the PDF format.
    double width = bs ? loader.readNumberFromDictionary(bs, "W", 1.0) : 1.0;
    const QByteArray style = bs ? loader.readNameFromDictionary(bs, "S") : QByteArray();
    // Without a border colour there is no border. The zero width also goes back to the caller,
    // where it narrows the text inset and turns off the comb dividers.
    if (border.empty())
    {
        width = 0.0;
    }
    *borderWidth = width;

    QByteArray content;
    if (!background.empty())
    {
        content += Appearance::colorOperator(background, false) + ' ' + rectangle(0, 0, w, h) + " f\n";
    }
    if (width > 0.0)
    {
        // These settings are not wrapped in q and Q, so stroke colour and width stay in force
        // after the frame. The comb dividers in updateAppearances depend on that.
        content += Appearance::colorOperator(border, true) + ' ' + Appearance::formatNumber(width) + " w\n";
        // A stroke is centred on its path, so the line runs at half its width above the bottom
        // edge: a width of 2 puts it at y = 1, covering 0 to 2.
        if (style == "U")
        {
            content += "0 " + Appearance::formatNumber(width / 2) + " m " + Appearance::formatNumber(w) + ' ' + Appearance::formatNumber(width / 2) + " l S\n";
        }
        else
        {
            if (style == "D")
            {
                content += "[3] 0 d\n";
            }
            // Moved in by half the width so the stroke stays inside the box: 100 by 20 with width
            // 2 gives a path at 1, 1 of size 98 by 18. The dash is reset afterwards so that later
            // lines are solid. Styles other than U and D end up as a plain solid border.
            content += rectangle(width / 2, width / 2, w - width, h - width) + " S\n[] 0 d\n";
        }
    }
    return content;
}

// Rows of a list box: a fitted font size and the distance between rows.
constexpr double LIST_LEADING = 1.15;

// Used by both fieldText and getListLayout, so the drawn rows and the reported layout agree.
// Twelve points at most, less when the inner height is smaller.
double listFontSize(double innerHeight)
{
    return std::min(12.0, innerHeight);
}

// Selects both how fieldText fits an automatic size and how it places the text.
enum class TextKind
{
    SingleLine,
    MultiLine,
    Comb,
    List
};

// What to show, apart from any widget's size. updateAppearances fills it once and draws it into
// each widget of the field.
struct TextContent
{
    TextKind kind = TextKind::SingleLine;
    QString text;                   // single line, multi-line, comb
    // Stays 0 unless the kind is Comb.
    int combCells = 0;
    // As /Q in the PDF format: 0 left, 1 centred, 2 right.
    PDFInteger quadding = 0;
    std::vector<PDFFormFiller::Option> items;   // list boxes
    QStringList chosen;             // export values shown selected
    // The first row drawn; items before it are scrolled out of view.
    int topIndex = 0;
};

// Works in two steps: settle the font size, wrapping lines where needed, then place the text for
// the kind. The result is a marked and clipped section meant to follow the widget's frame in the
// same stream.
QByteArray fieldText(const TextLook& look, const TextContent& c, double w, double h, double borderWidth)
{
    const QByteArray resource = Appearance::getFontResourceName(look.baseFont);
    const double inset = borderWidth + 2.0;
    // Never less than 1, so a tiny widget with a thick border gives no zero or negative area. A
    // width of 100 with border 1 has inset 3 and inner width 94.
    const double innerWidth = std::max(w - 2 * inset, 1.0);
    const double innerHeight = std::max(h - 2 * inset, 1.0);
    // Kept as a separate string because the list branch has to repeat it after each highlight.
    const QByteArray textColor = Appearance::colorOperator(look.color.empty() ? std::vector<double>{ 0.0 } : look.color, false) + '\n';

    double size = look.fontSize;
    QStringList lines;
    if (c.kind == TextKind::MultiLine)
    {
        if (size > 0.0)
        {
            // A size given by /DA is kept even if the lines overrun the height; the clip then cuts
            // them off.
            lines = Appearance::breakLines(look.baseFont, c.text, size, innerWidth);
        }
        else
        {
            // The largest size up to 12 points at which the lines fit the height.
            for (size = 12.0; size > 4.0; size -= 0.5)
            {
                lines = Appearance::breakLines(look.baseFont, c.text, size, innerWidth);
                // Three lines at 12 points need 41.4 units, too much for an inner height of 40; at
                // 11.5 points they need 39.675 and fit.
                if (lines.size() * size * 1.15 <= innerHeight)
                {
                    break;
                }
            }
            // If no size fitted, the loop ended at 4 points without breaking lines for that size,
            // so they are broken here. After a fit this repeats the same result.
            lines = Appearance::breakLines(look.baseFont, c.text, size, innerWidth);
        }
    }
    else if (size <= 0.0)
    {
        // The single-line and comb size is the inner height divided by 1.2, between 4 and 14: a
        // height of 12 gives 10, a height of 20 is held at 14.
        size = c.kind == TextKind::List ? listFontSize(innerHeight) : std::clamp(innerHeight / 1.2, 4.0, 14.0);
        if (c.kind == TextKind::SingleLine && !c.text.isEmpty())
        {
            const double width = Appearance::getTextWidth(look.baseFont, c.text, size);
            if (width > innerWidth)
            {
                // Text width grows in proportion to font size, so one scaling is enough: text 200
                // wide at 14 points in 100 units goes to 7. Below 4 points it is clipped rather
                // than shrunk.
                size = std::max(4.0, size * innerWidth / width);
            }
        }
        else if (c.kind == TextKind::Comb && c.combCells > 0)
        {
            // Keeps the size no larger than a cell is wide: 100 units in 10 cells allow 10 points
            // at most.
            size = std::min(size, w / c.combCells);
        }
    }

    // Captures size by reference, so it has to be used after the fitting above is finished.
    auto xFor = [&](const QString& line) { return Appearance::getAlignedTextX(look.baseFont, line, size, inset, innerWidth, int(c.quadding)); };

    QByteArray content = textColor;
    switch (c.kind)
    {
        case TextKind::SingleLine:
            if (!c.text.isEmpty())
            {
                // Takes the letters as 0.7 of the size high and centres that: height 20 at 12
                // points puts the baseline at 5.8.
                content += Appearance::createTextLine(resource, size, xFor(c.text), (h - size * 0.7) / 2, c.text);
            }
            break;

        case TextKind::Comb:
        {
            // Divides the full width, not the inner width, so the characters line up with the
            // dividers that updateAppearances draws. The lower bound of 1 avoids a division by
            // zero.
            const double cell = w / std::max(c.combCells, 1);
            // Characters beyond the last cell are not drawn.
            for (int i = 0; i < std::min<int>(int(c.text.size()), c.combCells); ++i)
            {
                const QString character = c.text.mid(i, 1);
                // Each character is centred in its own cell, so the quadding plays no part. With
                // cells 20 wide, the third character is centred on x = 50.
                content += Appearance::createTextLine(resource, size, cell * i + (cell - Appearance::getTextWidth(look.baseFont, character, size)) / 2, (h - size * 0.7) / 2,
                                    character);
            }
            break;
        }

        case TextKind::MultiLine:
        {
            // The first baseline lies one font size below the inner top. The later step of 1.15
            // times the size must match the factor used when fitting, or fitted text would not
            // fill the height as computed.
            double baseline = h - inset - size;
            for (const QString& line : lines)
            {
                content += Appearance::createTextLine(resource, size, xFor(line), baseline, line);
                baseline -= size * 1.15;
            }
            break;
        }

        case TextKind::List:
        {
            const double leading = size * LIST_LEADING;
            double top = h - inset;
            // Rows are added while their top is above the box's bottom edge, so the last may be
            // cut by the clip. A top index past the end draws no rows.
            for (size_t i = size_t(std::max(c.topIndex, 0)); i < c.items.size() && top > 0.0; ++i)
            {
                const PDFFormFiller::Option& item = c.items[i];
                // Compared by export value, since that is what /V holds; items sharing one export
                // value are highlighted together.
                if (c.chosen.contains(item.exportValue))
                {
                    // The highlight changes the fill colour, which also paints text, so the text
                    // colour is set again before the row is written.
                    content += "0.6 0.75 0.88 rg " + rectangle(inset, top - leading, innerWidth, leading) + " f\n" + textColor;
                }
                // The baseline is one size below the row's top; the extra 0.15 of the leading
                // leaves some room for descenders.
                content += Appearance::createTextLine(resource, size, xFor(item.text), top - size, item.text);
                top -= leading;
            }
            break;
        }
    }
    // The clip reaches one unit beyond the inner area, still one unit clear of the border. The q
    // and Q pair confines clip and colour to this section, and /Tx BMC with EMC marks it as the
    // field's variable text, as the PDF format defines.
    return "/Tx BMC\nq " + rectangle(inset - 1, inset - 1, innerWidth + 2, innerHeight + 2) + " W n\n" + content + "Q\nEMC\n";
}

// Box and matrix of a widget's appearance: /MK /R turns the contents by quarter turns.
struct WidgetBox
{
    // Size as the contents are drawn, before the rotation is applied.
    double width = 1.0;
    double height = 1.0;
    int rotation = 0;
};

WidgetBox widgetBox(const PDFObjectStorage& storage, const PDFDictionary* widget)
{
    PDFDocumentDataLoaderDecorator loader(&storage);
    // A /Rect may name its corners in any order; normalizing makes width and height positive.
    const QRectF area = loader.readRectangle(widget->get("Rect"), QRectF()).normalized();
    const PDFDictionary* mk = storage.getDictionaryFromObject(widget->get("MK"));
    WidgetBox box;
    // The double remainder brings negative and large angles into 0 to 359: -90 becomes 270 and 450
    // becomes 90.
    box.rotation = mk ? int(((loader.readIntegerFromDictionary(mk, "R", 0) % 360) + 360) % 360) : 0;
    box.width = std::max(area.width(), 1.0);
    box.height = std::max(area.height(), 1.0);
    // Contents turned by a quarter are drawn upright in a box with the sides exchanged: a 200 by
    // 20 widget is laid out as 20 by 200, and appearanceStream's matrix turns it back.
    if (box.rotation == 90 || box.rotation == 270)
    {
        std::swap(box.width, box.height);
    }
    return box;
}

// Wraps drawing operators in a form XObject, adds it to the document and returns the reference to
// put under /AP. An empty baseFont, as for button marks, leaves the resources without fonts.
PDFObject appearanceStream(PDFDocumentBuilder* builder, const WidgetBox& box, const QByteArray& content, const QByteArray& baseFont)
{
    PDFDictionary form;
    form.setEntry("Type", PDFObject::createName("XObject"));
    form.setEntry("Subtype", PDFObject::createName("Form"));
    form.setEntry("BBox", PDFDocumentBuilder::createRectangle(QRectF(0, 0, box.width, box.height)));
    switch (box.rotation)
    {
        case 90:
            // Maps (x, y) to (height - y, x). A box of 20 by 200 thus covers 200 by 20, its origin
            // landing at (200, 0). The offsets in this and the other matrices bring the turned box
            // back to positive coordinates.
            form.setEntry("Matrix", PDFDocumentBuilder::createRealArray({ 0, 1, -1, 0, box.height, 0 }));
            break;
        case 180:
            form.setEntry("Matrix", PDFDocumentBuilder::createRealArray({ -1, 0, 0, -1, box.width, box.height }));
            break;
        case 270:
            form.setEntry("Matrix", PDFDocumentBuilder::createRealArray({ 0, -1, 1, 0, 0, box.width }));
            break;
        default:
            break;
    }
    PDFDictionary resources;
    if (!baseFont.isEmpty())
    {
        PDFDictionary fonts;
        // The key must be the resource name fieldText writes into the stream; both derive it from
        // the same base font.
        fonts.setEntry(PDFInplaceOrMemoryString(Appearance::getFontResourceName(baseFont)), PDFObject::createDictionary(Appearance::createFontDictionary(baseFont)));
        resources.setEntry("Font", PDFObject::createDictionary(std::move(fonts)));
    }
    form.setEntry("Resources", PDFObject::createDictionary(std::move(resources)));
    return PDFObject::createReference(builder->addStream(std::move(form), content, true));
}

// A button widget without usable states gets a plain pair: a tick (a dot for
// radio buttons) for the on state, the frame alone for Off.
void ensureButtonStates(PDFDocumentBuilder* builder, PDFObjectReference widgetReference, const QByteArray& onState, bool radio)
{
    const PDFObjectStorage& storage = builder->getStorage();
    const PDFDictionary* widget = storage.getDictionaryFromObject(storage.getObject(widgetReference));
    // A widget that already names an on state keeps its own artwork.
    if (!widget || !PDFFormFiller::getOnState(&storage, widgetReference).isEmpty())
    {
        return;
    }
    const WidgetBox box = widgetBox(storage, widget);
    double borderWidth = 0.0;
    const QByteArray frame = widgetFrame(storage, widget, box.width, box.height, &borderWidth);
    // The mark is laid out in a centred square of the shorter side: a 30 by 20 box has side 20,
    // starting at x = 5, y = 0.
    const double side = std::min(box.width, box.height);
    const double x = (box.width - side) / 2;
    const double y = (box.height - side) / 2;
    QByteArray mark;
    if (radio)
    {
        // A quarter of the side as radius makes the dot half as wide as the square.
        const double r = side * 0.25;
        mark = "0 g " + Appearance::createEllipsePath(QRectF(box.width / 2 - r, box.height / 2 - r, 2 * r, 2 * r)) + "f\n";
    }
    else
    {
        auto p = [&](double fx, double fy) { return Appearance::formatNumber(x + fx * side) + ' ' + Appearance::formatNumber(y + fy * side); };
        // The tick's three points are fractions of the square, so it scales with the widget. The
        // line is 12 percent of the side wide, but at least 1 unit: 2.4 for a side of 20.
        mark = "q 0 G " + Appearance::formatNumber(std::max(1.0, side * 0.12)) + " w 1 J 1 j " + p(0.22, 0.52) + " m " + p(0.42, 0.28) + " l " +
               p(0.8, 0.76) + " l S Q\n";
    }
    PDFDictionary states;
    states.setEntry(PDFInplaceOrMemoryString(onState), appearanceStream(builder, box, frame + mark, QByteArray()));
    states.setEntry("Off", appearanceStream(builder, box, frame, QByteArray()));
    const PDFDictionary* old = storage.getDictionaryFromObject(widget->get("AP"));
    // Starts from the existing /AP so its other entries, such as /D, survive; only /N is replaced.
    PDFDictionary appearance = old ? *old : PDFDictionary();
    appearance.setEntry("N", PDFObject::createDictionary(std::move(states)));
    setEntry(builder, widgetReference, "AP", PDFObject::createDictionary(std::move(appearance)));
}

// A missing or negative /TI counts as 0. Drawing and getListLayout both read it here, so they
// start at the same row.
int topIndexOf(const PDFObjectStorage& storage, PDFObjectReference field)
{
    const PDFDictionary* dictionary = storage.getDictionaryFromObject(storage.getObject(field));
    return dictionary ? int(std::max<PDFInteger>(0, PDFDocumentDataLoaderDecorator(&storage).readIntegerFromDictionary(dictionary, "TI", 0))) : 0;
}

}   // namespace

// Repeats the geometry of fieldText's list branch without drawing, so inset, size and leading must
// change in both places together. An unknown field or widget gives the default layout.
PDFFormFiller::ListLayout PDFFormFiller::getListLayout(const PDFObjectStorage* storage, const PDFForm& form, PDFObjectReference fieldReference,
                                                       PDFObjectReference widgetReference)
{
    ListLayout layout;
    const PDFDictionary* widget = storage->getDictionaryFromObject(storage->getObject(widgetReference));
    const PDFFormField* field = findField(form, fieldReference);
    if (!widget || !field)
    {
        return layout;
    }
    // As fieldText lays the rows out.
    const WidgetBox box = widgetBox(*storage, widget);
    double borderWidth = 0.0;
    // Called for the border width alone; the drawing operators it returns are dropped.
    widgetFrame(*storage, widget, box.width, box.height, &borderWidth);
    const double inset = borderWidth + 2.0;
    const double fontSize = readTextLook(*storage, form, field).fontSize;
    layout.fontSize = fontSize > 0.0 ? fontSize : listFontSize(std::max(box.height - 2 * inset, 1.0));
    layout.leading = layout.fontSize * LIST_LEADING;
    // PDF coordinates grow upwards, so bottom(), the larger y in Qt's terms, is the upper edge on
    // the page. A widget from 700 to 720 with inset 3 starts its rows at 717.
    layout.top = PDFDocumentDataLoaderDecorator(storage).readRectangle(widget->get("Rect"), QRectF()).normalized().bottom() - inset;
    layout.topIndex = topIndexOf(*storage, fieldReference);
    return layout;
}

std::vector<PDFFormFiller::Option> PDFFormFiller::getOptions(const PDFObjectStorage* storage, const PDFFormField* field)
{
    std::vector<Option> options;
    const PDFArray* array = field ? storage->getObject(field->getOptions()).getArray() : nullptr;
    if (!array)
    {
        return options;
    }
    for (const PDFObject& item : *array)
    {
        const PDFObject& object = storage->getObject(item);
        Option option;
        if (const PDFArray* pair = object.getArray())
        {
            if (pair->getCount() < 2)
            {
                continue;
            }
            option.exportValue = getText(storage, pair->getItem(0));
            option.text = getText(storage, pair->getItem(1));
        }
        else
        {
            // A plain entry serves as both the stored value and the shown text.
            option.exportValue = option.text = getText(storage, object);
        }
        options.push_back(std::move(option));
    }
    return options;
}

QString PDFFormFiller::getText(const PDFObjectStorage* storage, const PDFObject& value)
{
    const QStringList texts = getTexts(storage, value);
    return texts.isEmpty() ? QString() : texts.front();
}

// Strings go through the PDF text decoding, names are taken as Latin-1. In an array only strings
// count, so the list can be shorter than the array, and any other kind of value gives an empty
// list.
QStringList PDFFormFiller::getTexts(const PDFObjectStorage* storage, const PDFObject& value)
{
    QStringList texts;
    const PDFObject& object = storage->getObject(value);
    if (object.isString())
    {
        texts << PDFEncoding::convertTextString(object.getString());
    }
    else if (object.isName())
    {
        texts << QString::fromLatin1(object.getString());
    }
    else if (const PDFArray* array = object.getArray())
    {
        for (const PDFObject& item : *array)
        {
            const PDFObject& element = storage->getObject(item);
            if (element.isString())
            {
                texts << PDFEncoding::convertTextString(element.getString());
            }
        }
    }
    return texts;
}

QByteArray PDFFormFiller::getOnState(const PDFObjectStorage* storage, PDFObjectReference widgetReference)
{
    const PDFDictionary* widget = storage->getDictionaryFromObject(storage->getObject(widgetReference));
    const PDFDictionary* appearance = widget ? storage->getDictionaryFromObject(widget->get("AP")) : nullptr;
    // The normal appearance is asked first; the pressed one helps when /N names no on state.
    for (const char* key : { "N", "D" })
    {
        const PDFDictionary* states = appearance ? storage->getDictionaryFromObject(appearance->get(key)) : nullptr;
        if (!states)
        {
            continue;
        }
        for (const auto& [name, stream] : states->getEntries())
        {
            if (name.getString() != "Off")
            {
                return name.getString();
            }
        }
    }
    return QByteArray();
}

bool PDFFormFiller::setText(PDFDocumentBuilder* builder, PDFObjectReference field, const QString& text)
{
    const PDFDictionary* dictionary = builder->getDictionaryFromObject(builder->getObject(field));
    if (!dictionary)
    {
        return false;
    }
    // A password is never written into the file (readers are asked not to
    // store it); the field shows a star for each character typed.
    const PDFForm form = PDFForm::parse(&builder->getStorage(), acroFormObject(builder));
    const PDFFormField* formField = findField(form, field);
    const bool password = formField && formField->getFlags().testFlag(PDFFormField::Password);
    // A null object makes setEntry remove /V, so a value stored earlier goes too.
    setEntry(builder, field, "V", password ? PDFObject() : PDFDocumentBuilder::createTextString(text));
    // /I holds indices of chosen options, which would no longer match the new text.
    setEntry(builder, field, "I", PDFObject());
    // Has to follow the changes above, because it parses the form again and draws what /V then
    // holds. For a password that text is gone, so its length is passed along: four characters give
    // four stars.
    updateAppearances(builder, field, password ? std::optional<qsizetype>(text.size()) : std::nullopt);
    return true;
}

bool PDFFormFiller::setChoices(PDFDocumentBuilder* builder, PDFObjectReference fieldReference, const QStringList& values)
{
    const PDFForm form = PDFForm::parse(&builder->getStorage(), acroFormObject(builder));
    const PDFFormField* field = findField(form, fieldReference);
    if (!field)
    {
        return false;
    }
    const std::vector<Option> options = getOptions(&builder->getStorage(), field);
    PDFArray indices;
    // Walking the options rather than the values yields ascending indices, as /I requires. With
    // options a, b, c and values c, a, /I becomes [0 2] while /V keeps the caller's order.
    for (size_t i = 0; i < options.size(); ++i)
    {
        if (values.contains(options[i].exportValue))
        {
            indices.appendItem(PDFObject::createInteger(PDFInteger(i)));
        }
    }
    // Stays null when nothing is chosen, which removes /V below.
    PDFObject value;
    if (values.size() == 1)
    {
        value = PDFDocumentBuilder::createTextString(values.front());
    }
    else if (values.size() > 1)
    {
        PDFArray array;
        for (const QString& text : values)
        {
            array.appendItem(PDFDocumentBuilder::createTextString(text));
        }
        value = PDFObject::createArray(std::move(array));
    }
    setEntry(builder, fieldReference, "V", std::move(value));
    setEntry(builder, fieldReference, "I", indices.isEmpty() ? PDFObject() : PDFObject::createArray(std::move(indices)));
    updateAppearances(builder, fieldReference);
    return true;
}

bool PDFFormFiller::setButtonState(PDFDocumentBuilder* builder, PDFObjectReference fieldReference, const QByteArray& state)
{
    const PDFForm form = PDFForm::parse(&builder->getStorage(), acroFormObject(builder));
    const PDFFormField* field = findField(form, fieldReference);
    if (!field || field->getFieldType() != PDFFormField::FieldType::Button)
    {
        return false;
    }
    const bool radio = field->getButtonType() == PDFFormField::ButtonType::RadioButton;
    const QByteArray value = state.isEmpty() ? QByteArrayLiteral("Off") : state;
    setEntry(builder, fieldReference, "V", PDFObject::createName(value));
    for (const PDFObjectReference& widget : field->getWidgets())
    {
        // The states must exist before /AS can name one. When switching off, there is no on name
        // to go by, so a widget without states gets "Yes".
        ensureButtonStates(builder, widget, value == "Off" ? QByteArrayLiteral("Yes") : value, radio);
        // Read after the step above, which may just have created the state.
        const QByteArray onState = getOnState(&builder->getStorage(), widget);
        // In a group whose widgets name 1 and 2, the value 2 sets the first to Off and the second
        // to 2.
        setEntry(builder, widget, "AS", PDFObject::createName(onState == value ? value : QByteArrayLiteral("Off")));
    }
    return true;
}

void PDFFormFiller::updateAppearances(PDFDocumentBuilder* builder, PDFObjectReference fieldReference, std::optional<qsizetype> maskedLength)
{
    const PDFObjectStorage& storage = builder->getStorage();
    // Parsed anew so that values the setters have just written are seen; a form read before the
    // change would show the old ones.
    const PDFForm form = PDFForm::parse(&storage, acroFormObject(builder));
    const PDFFormField* field = findField(form, fieldReference);
    if (!field || (field->getFieldType() != PDFFormField::FieldType::Text && field->getFieldType() != PDFFormField::FieldType::Choice))
    {
        return;
    }

    const TextLook look = readTextLook(storage, form, field);
    TextContent content;
    // A field quadding of 0 gives way to the form's.
    content.quadding = field->getQuadding() ? field->getQuadding() : form.getQuadding();
    const PDFFormField::FieldFlags flags = field->getFlags();
    if (field->getFieldType() == PDFFormField::FieldType::Text)
    {
        content.text = getText(&storage, field->getValue());
        if (flags.testFlag(PDFFormField::Password))
        {
            // The stars replace the text before anything is drawn, so the typed characters do not
            // reach the appearance stream. Without a given length, that of the stored value is
            // used.
            content.text = QString(maskedLength.value_or(content.text.size()), QChar(u'*'));
        }
        // A comb needs a maximum length to know its cells, and it applies to neither multi-line
        // nor password fields.
        if (flags.testFlag(PDFFormField::Comb) && field->getMaxLength() > 0 && !flags.testFlag(PDFFormField::Multiline) &&
            !flags.testFlag(PDFFormField::Password))
        {
            content.kind = TextKind::Comb;
            // The cap bounds the number of dividers drawn and keeps the conversion to int in
            // range.
            content.combCells = int(std::min<PDFInteger>(field->getMaxLength(), 10000));
        }
        else if (flags.testFlag(PDFFormField::Multiline))
        {
            content.kind = TextKind::MultiLine;
        }
    }
    else
    {
        const std::vector<Option> options = getOptions(&storage, field);
        const QStringList values = getTexts(&storage, field->getValue());
        if (flags.testFlag(PDFFormField::Combo))
        {
            // The chosen item's text; an edited value shows as typed.
            content.text = values.isEmpty() ? QString() : values.front();
            // /V holds the export value, so the first option with that value supplies the text to
            // show.
            for (const Option& option : options)
            {
                if (!values.isEmpty() && option.exportValue == values.front())
                {
                    content.text = option.text;
                    break;
                }
            }
        }
        else
        {
            content.kind = TextKind::List;
            content.items = options;
            content.chosen = values;
            content.topIndex = topIndexOf(storage, fieldReference);
        }
    }

    for (const PDFObjectReference& widgetReference : field->getWidgets())
    {
        const PDFDictionary* widget = storage.getDictionaryFromObject(storage.getObject(widgetReference));
        if (!widget)
        {
            continue;
        }
        const WidgetBox box = widgetBox(storage, widget);
        double borderWidth = 0.0;
        QByteArray stream = widgetFrame(storage, widget, box.width, box.height, &borderWidth);
        // Relies on the stroke colour and width that widgetFrame left in force; a border width of
        // 0 means neither was set.
        if (content.kind == TextKind::Comb && borderWidth > 0.0)
        {
            // The cells of a comb are divided in the border's colour and width.
            for (int i = 1; i < content.combCells; ++i)
            {
                // Starts at 1 and stops before the last edge, which the frame already draws: 100
                // units in 5 cells give lines at 20, 40, 60 and 80.
                const QByteArray x = Appearance::formatNumber(box.width * i / content.combCells);
                stream += x + " 0 m " + x + ' ' + Appearance::formatNumber(box.height) + " l S\n";
            }
        }
        stream += fieldText(look, content, box.width, box.height, borderWidth);
        // Built from nothing, so old /D and /R looks that would show the former value are dropped.
        PDFDictionary appearance;
        appearance.setEntry("N", appearanceStream(builder, box, stream, look.baseFont));
        setEntry(builder, widgetReference, "AP", PDFObject::createDictionary(std::move(appearance)));
        // /AS picks one state out of several; /N is now a single stream, so there is nothing to
        // pick.
        setEntry(builder, widgetReference, "AS", PDFObject());
    }
}

}   // namespace pdf
