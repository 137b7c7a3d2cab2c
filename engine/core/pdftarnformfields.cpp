// SPDX-License-Identifier: AGPL-3.0-or-later
// Form fields as the form maker edits them: reading, writing and drawing fields, names, Tab order and blanks.
#include "pdftarnformfields.h"

#include "pdfannotationappearance.h"
#include "pdfdataloader.h"
#include "pdfencoding.h"
#include "pdfform.h"

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtGui/QTransform>

#include <algorithm>
#include <cmath>
#include <set>

namespace pdf
{

namespace
{

using Appearance = PDFAnnotationAppearance;
using Flag = PDFFormField::FieldFlag;

// Reads form fields into a Settings record, writes such records back, and finds blanks on a page
// that could become fields. readField and updateField are the two directions. updateField changes
// the field, then the widget, then has drawWidget rebuild the appearances, and drawWidget reads
// everything back through readField, so the dictionaries must be written before drawing.
// createField links a new widget to form and page and leaves the rest to updateField. detectFields
// works on plain geometry; createDetectedFields turns its results into fields with unique names
// and sorts the Tab order. Changes go through a PDFDocumentBuilder, mostly by copying a
// dictionary, editing the copy and storing it under the same reference.
const QRegularExpression DATE_SCRIPT(QStringLiteral(R"re(AFDate_FormatEx\(\s*"((?:[^"\\]|\\.)*)"\s*\))re"));
// Finds a font size of zero, which in /DA means automatic size. "/Helv 0 Tf" and "/Helv 0.0 Tf"
// match; "/Helv 10 Tf" does not, because the zero must stand at the start or after a space.
const QRegularExpression ZERO_FONT_SIZE(QStringLiteral(R"((^|\s)0(\.0*)?\s+Tf)"));

const PDFDictionary* dictionaryOf(const PDFObjectStorage* storage, PDFObjectReference reference)
{
    return storage->getDictionaryFromObject(PDFObject::createReference(reference));
}

bool isName(const PDFObject& object, const char* name)
{
    return object.isName() && object.getString() == name;
}

PDFObject textString(const QString& text)
{
    return PDFDocumentBuilder::createTextString(text);
}

PDFObject realArray(const std::vector<double>& values)
{
    return PDFDocumentBuilder::createRealArray(values);
}

QColor readColor(const PDFDocumentDataLoaderDecorator& loader, const PDFObject& object)
{
    const std::vector<PDFReal> values = loader.readNumberArray(object);
    // The number of components decides the colour space: one is grey, three RGB, four CMYK. An
    // empty or missing array gives an invalid colour, which the rest of this code takes as "no
    // border" or "no background".
    switch (values.size())
    {
        case 1:
            return QColor::fromRgbF(float(values[0]), float(values[0]), float(values[0]));
        case 3:
            return QColor::fromRgbF(float(values[0]), float(values[1]), float(values[2]));
        case 4:
            return QColor::fromCmykF(float(values[0]), float(values[1]), float(values[2]), float(values[3])).toRgb();
        default:
            return QColor();
    }
}

// The catalog's form entry, null when the document has no form.
const PDFObject& acroFormObject(const PDFObjectStorage* storage)
{
    // The function returns a reference, so the null result has to be an object that outlives the
    // call.
    static const PDFObject null;
    const PDFDictionary* trailer = storage->getTrailerDictionary().getDictionary();
    const PDFDictionary* catalog = trailer ? storage->getDictionaryFromObject(trailer->get("Root")) : nullptr;
    return catalog ? catalog->get("AcroForm") : null;
}

const PDFDictionary* acroFormOf(const PDFObjectStorage* storage)
{
    return storage->getDictionaryFromObject(acroFormObject(storage));
}

PDFForm parseForm(const PDFObjectStorage* storage)
{
    return PDFForm::parse(storage, acroFormObject(storage));
}

const PDFObject& inherited(const PDFObjectStorage* storage, const PDFDictionary* dictionary, const char* key)
{
    return PDFTarnFormFields::getInheritedEntry(storage, dictionary, key);
}

}   // namespace

// Follows /Parent from the dictionary upwards and returns the first entry that is not null, with
// references resolved. It serves fields and pages alike, as both pass entries down this way. The
// result refers into the storage or to a static null; copy it if it is needed after the storage
// changes.
const PDFObject& PDFTarnFormFields::getInheritedEntry(const PDFObjectStorage* storage, const PDFDictionary* dictionary, const char* key)
{
    static const PDFObject null;
    std::set<const PDFDictionary*> visited;
    // The set of visited dictionaries ends the walk when damaged /Parent links form a loop.
    while (dictionary && visited.insert(dictionary).second)
    {
        const PDFObject& value = storage->getObject(dictionary->get(key));
        if (!value.isNull())
        {
            return value;
        }
        dictionary = storage->getDictionaryFromObject(dictionary->get("Parent"));
    }
    return null;
}

namespace
{

// The terminal field a widget belongs to: itself when it carries the name,
// else its parent.
PDFObjectReference fieldOfWidget(const PDFObjectStorage* storage, PDFObjectReference widget)
{
    const PDFDictionary* dictionary = dictionaryOf(storage, widget);
    // A widget without a name and without an indirect parent counts as its own field, so callers
    // get a usable reference in each case.
    if (!dictionary || dictionary->hasKey("T") || !dictionary->get("Parent").isReference())
    {
        return widget;
    }
    return dictionary->get("Parent").getReference();
}

// Makes an export value usable as the name of an appearance state: "Choice 1" becomes "Choice_1".
// An empty text and "Off" become "Yes", because "Off" is the name of the unchecked state and would
// make both states the same. After the replacement only ASCII is left, so the conversion to
// Latin-1 loses nothing.
QByteArray stateName(const QString& text)
{
    QString name = text;
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    return name.isEmpty() || name == QLatin1String("Off") ? QByteArrayLiteral("Yes") : name.toLatin1();
}

// The "on" state of a check box or radio button widget.
QByteArray onState(const PDFObjectStorage* storage, const PDFDictionary* widget)
{
    const PDFDictionary* appearance = storage->getDictionaryFromObject(widget->get("AP"));
    const PDFDictionary* normal = appearance ? storage->getDictionaryFromObject(appearance->get("N")) : nullptr;
    if (normal)
    {
        // The first state that is not "Off" is taken. The result is empty when the widget has no
        // state dictionary or only "Off", and callers then choose a name themselves.
        for (const auto& [key, value] : normal->getEntries())
        {
            if (key.getString() != "Off")
            {
                return key.getString();
            }
        }
    }
    return QByteArray();
}

// Only the fonts of getFonts() can be chosen and drawn here; any other font, or none, falls back
// to Helvetica.
QByteArray fontKey(const QByteArray& baseFont)
{
    for (const PDFTarnFormFields::Font& font : PDFTarnFormFields::getFonts())
    {
        if (font.key == baseFont)
        {
            return baseFont;
        }
    }
    return QByteArrayLiteral("Helvetica");
}

PDFDictionary fontDictionary(const QByteArray& baseFont)
{
    return Appearance::createFontDictionary(baseFont);
}

QByteArray rect(double x, double y, double w, double h)
{
    return Appearance::formatNumber(x) + ' ' + Appearance::formatNumber(y) + ' ' + Appearance::formatNumber(w) + ' ' + Appearance::formatNumber(h) +
           " re";
}

// Border and background of a widget of size w x h.
QByteArray frame(const PDFTarnFormFields::Settings& s, double w, double h, bool round)
{
    // Content is painted in order, so the background comes first and the border lies over it.
    QByteArray content;
    const QRectF box(0, 0, w, h);
    if (s.backgroundColor.isValid())
    {
        content += Appearance::colorOperator(Appearance::colorArray(s.backgroundColor), false) + '\n';
        content += (round ? Appearance::createEllipsePath(box) : rect(0, 0, w, h)) + " f\n";
    }
    if (s.borderColor.isValid() && s.borderWidth > 0.0)
    {
        const double bw = s.borderWidth;
        content += Appearance::colorOperator(Appearance::colorArray(s.borderColor), true) + ' ' + Appearance::formatNumber(bw) + " w\n";
        // The dash pattern stays in the graphics state, so it is set back to solid after the
        // border. Without that, whatever the caller draws next with a stroke would be dashed too.
        if (s.borderStyle == 1)
        {
            content += "[3] 0 d\n";
        }
        if (s.borderStyle == 2)
        {
            // Underline style: one line along the bottom edge, raised by half its width so that it
            // is not cut off by the box.
            content += "0 " + Appearance::formatNumber(bw / 2) + " m " + Appearance::formatNumber(w) + ' ' + Appearance::formatNumber(bw / 2) + " l S\n";
        }
        else if (round)
        {
            content += Appearance::createEllipsePath(box.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2)) + "S\n";
        }
        else
        {
            // A stroke lies half on each side of its path, so the path is moved in by half the
            // width. With a width of 2 in a box of 100 x 20 the rectangle is 1 1 98 18, and the
            // outer edge of the border meets the box exactly.
            content += rect(bw / 2, bw / 2, w - bw, h - bw) + " S\n";
        }
        content += "[] 0 d\n";
    }
    return content;
}

struct TextPlacement
{
    QByteArray content;
    bool usesFont = false;
};

// Each line is a text object of its own. The text position starts anew at BT, so x and y count
// from the corner of the appearance and not from the line before.
QByteArray textLine(const QByteArray& resource, double size, double x, double y, const QString& text)
{
    return "BT /" + resource + ' ' + Appearance::formatNumber(size) + " Tf " + Appearance::formatNumber(x) + ' ' + Appearance::formatNumber(y) + " Td " +
           Appearance::formatLiteralString(Appearance::encodeWinAnsi(text)) + " Tj ET\n";
}

// The text of a text field, drop-down or list box inside the frame.
QByteArray fieldText(const PDFTarnFormFields::Settings& s, double w, double h)
{
    using Type = PDFTarnFormFields::Type;
    const QByteArray baseFont = fontKey(s.fontName);
    const QByteArray resource = Appearance::getFontResourceName(baseFont);
    // The text keeps two units away from the border. The inner sizes are held at 1 or more, so
    // that a tiny field cannot give a zero or negative size to the calculations below.
    const double inset = (s.borderColor.isValid() ? s.borderWidth : 0.0) + 2.0;
    const double innerWidth = std::max(w - 2 * inset, 1.0);
    const double innerHeight = std::max(h - 2 * inset, 1.0);
    const bool multiline = s.type == Type::TextBox || s.type == Type::ListBox;
    QString text = s.value;
    if (s.password)
    {
        // One star for each character, so the drawn appearance does not reveal the value.
        text = QString(text.size(), QLatin1Char('*'));
    }

    double size = s.fontSize;
    if (size <= 0.0)
    {
        // Automatic size. A field 20 high with a border of 1 has an inset of 3 and an inner height
        // of 14, so a single line gets 14 / 1.2, about 11.7. Fields with several lines start from
        // 12 and break or cut their text instead of shrinking it.
        size = multiline ? std::min(12.0, innerHeight) : std::clamp(innerHeight / 1.2, 4.0, 14.0);
        if (!multiline && !s.comb)
        {
            const double width = Appearance::getTextWidth(baseFont, text, size);
            if (width > innerWidth)
            {
                // Shrinks a single line in proportion to its width: text 200 wide at size 11.7 in
                // 100 units of room is set at about 5.8. It stops at 4, and what is still too long
                // is cut by the clip. Comb fields are left out because their characters stand in
                // cells.
                size = std::max(4.0, size * innerWidth / width);
            }
        }
    }

    QByteArray content = Appearance::colorOperator(Appearance::colorArray(s.textColor.isValid() ? s.textColor : QColor(Qt::black)), false) + '\n';
    // The left end of a line for the alignment: 1 centres, 2 sets right, everything else left. For
    // a line wider than the room the centred and right results start left of the inset, and the
    // clip hides the excess.
    auto xFor = [&](const QString& line) {
        const double width = Appearance::getTextWidth(baseFont, line, size);
        switch (s.alignment)
        {
            case 1:
                return inset + (innerWidth - width) / 2;
            case 2:
                return inset + innerWidth - width;
            default:
                return inset;
        }
    };

    if (s.type == Type::ListBox)
    {
        const double leading = size * 1.15;
        double top = h - inset;
        for (const QString& item : s.items)
        {
            // Stops once the top of a row is below the lower edge of the field. At height 50,
            // border 1 and size 12 the rows start at 47, 33.2, 19.4 and 5.6; the next would start
            // at -8.2, so four items are drawn and the clip cuts the last one.
            if (top - leading < -leading)
            {
                break;
            }
            // The chosen item is found by its shown text, so items with the same text are all
            // highlighted.
            if (item == s.value)
            {
                content += "0.6 0.75 0.88 rg " + rect(inset, top - leading, innerWidth, leading) + " f\n";
                // The highlight changed the fill colour, which text uses as well; it has to be set
                // back before the item is written.
                content += Appearance::colorOperator(Appearance::colorArray(s.textColor.isValid() ? s.textColor : QColor(Qt::black)), false) + '\n';
            }
            content += textLine(resource, size, xFor(item), top - size, item);
            top -= leading;
        }
    }
    else if (s.type == Type::TextBox)
    {
        const double leading = size * 1.15;
        double baseline = h - inset - size;
        // Lines that run below the field are still written and then hidden by the clip.
        for (const QString& line : Appearance::breakLines(baseFont, text, size, innerWidth))
        {
            content += textLine(resource, size, xFor(line), baseline, line);
            baseline -= leading;
        }
    }
    else
    {
        // Centres the line by the height of its capitals, taken as 0.7 of the font size: at height
        // 20 and size 12 the baseline is at 5.8.
        const double baseline = (h - size * 0.7) / 2;
        if (s.comb && s.maxLength > 0)
        {
            // A comb field divides its full width into maxLength cells and centres a character in
            // each. At width 120 and six cells, a character 7 wide is placed 6.5 into its cell of
            // 20. Characters beyond maxLength are not drawn.
            const double cell = w / s.maxLength;
            for (int i = 0; i < std::min<int>(int(text.size()), s.maxLength); ++i)
            {
                const QString character = text.mid(i, 1);
                content += textLine(resource, size, cell * i + (cell - Appearance::getTextWidth(baseFont, character, size)) / 2, baseline, character);
            }
        }
        else if (!text.isEmpty())
        {
            content += textLine(resource, size, xFor(text), baseline, text);
        }
    }
    // The /Tx marked content encloses the part a PDF reader replaces when the value changes; the
    // frame stays outside it. The clip is one unit larger than the inner area on each side, and
    // the closing Q ends the clip together with the text colour.
    return "/Tx BMC\nq " + rect(inset - 1, inset - 1, innerWidth + 2, innerHeight + 2) + " W n\n" + content + "Q\nEMC\n";
}

// The mark of a checked box (a tick) or a chosen radio button (a dot).
QByteArray checkMark(const PDFTarnFormFields::Settings& s, double w, double h)
{
    const QColor markColor = s.textColor.isValid() ? s.textColor : QColor(Qt::black);
    // The mark is laid out in the largest square that fits, centred in the box, so it keeps its
    // shape in a wide or tall field.
    const double side = std::min(w, h);
    const double x = (w - side) / 2;
    const double y = (h - side) / 2;
    if (s.type == PDFTarnFormFields::RadioButton)
    {
        const double r = side * 0.25;
        return Appearance::colorOperator(Appearance::colorArray(markColor), false) + '\n' + Appearance::createEllipsePath(QRectF(w / 2 - r, h / 2 - r, 2 * r, 2 * r)) + "f\n";
    }
    // Turns fractions of that square into coordinates. In a box of 30 x 20 the side is 20 and x is
    // 5, so (0.5, 0.5) becomes "15 10". The stroke is 0.12 of the side but at least 1, so small
    // boxes still show a visible tick.
    auto p = [&](double fx, double fy) { return Appearance::formatNumber(x + fx * side) + ' ' + Appearance::formatNumber(y + fy * side); };
    const QByteArray stroke = Appearance::colorOperator(Appearance::colorArray(markColor), true);
    return "q " + stroke + ' ' + Appearance::formatNumber(std::max(1.0, side * 0.12)) + " w 1 J 1 j\n" + p(0.22, 0.52) + " m " + p(0.42, 0.28) + " l " +
           p(0.8, 0.76) + " l S\nQ\n";
}

// Quarter turns (0 to 3) of an angle in degrees that is a multiple of 90.
int quarterTurns(double degrees)
{
    // The remainder of a negative number is negative or zero in C++, so it is lifted back into
    // range: -90 gives -1 and then 3, and 450 gives 5 and then 1.
    const int turns = int(std::lround(degrees / 90.0)) % 4;
    return turns < 0 ? turns + 4 : turns;
}

// The turns of the page as it is shown, from its own or an inherited /Rotate.
int pageTurns(const PDFObjectStorage* storage, PDFObjectReference page)
{
    const PDFObject& rotate = PDFTarnFormFields::getInheritedEntry(storage, dictionaryOf(storage, page), "Rotate");
    return quarterTurns(PDFDocumentDataLoaderDecorator(storage).readNumber(rotate, 0.0));
}

// The form matrix that turns an appearance drawn upright (in the widget's
// shown size) counter-clockwise by the turns onto a widget of w x h on the page.
QTransform turnedAppearance(int turns, double w, double h)
{
    // In all cases the lower left corner of the result lies at the origin again. For one turn the
    // upright drawing is h wide and w high, and (x, y) goes to (w - y, x): the corner (0, 0) lands
    // on (w, 0) and (h, w) on (0, h).
    switch (turns)
    {
        case 1:
            return QTransform(0, 1, -1, 0, w, 0);
        case 2:
            return QTransform(-1, 0, 0, -1, w, h);
        case 3:
            return QTransform(0, -1, 1, 0, 0, h);
        default:
            return QTransform();
    }
}

// Adds a form XObject that carries its own font, so it can be drawn without looking into the
// form's /DR. An empty baseFont means the content has no text. The resource name comes from the
// same function that fieldText uses, and the two must agree or the text finds no font.
PDFObject appearanceStream(PDFDocumentBuilder* builder, const QRectF& box, const QByteArray& content, const QByteArray& baseFont,
                           const QTransform& matrix = QTransform())
{
    PDFDictionary form;
    form.setEntry("Type", PDFObject::createName("XObject"));
    form.setEntry("Subtype", PDFObject::createName("Form"));
    form.setEntry("BBox", PDFDocumentBuilder::createRectangle(box));
    if (!matrix.isIdentity())
    {
        // A PDF matrix lists its six numbers in the same order as these members, so no transposing
        // is needed.
        form.setEntry("Matrix", realArray({ matrix.m11(), matrix.m12(), matrix.m21(), matrix.m22(), matrix.dx(), matrix.dy() }));
    }
    PDFDictionary resources;
    if (!baseFont.isEmpty())
    {
        PDFDictionary fonts;
        fonts.setEntry(Appearance::getFontResourceName(baseFont), PDFObject::createDictionary(fontDictionary(baseFont)));
        resources.setEntry("Font", PDFObject::createDictionary(std::move(fonts)));
    }
    form.setEntry("Resources", PDFObject::createDictionary(std::move(resources)));
    return PDFObject::createReference(builder->addStream(std::move(form), content, true));
}

// Frees the streams of the widget's old appearance.
void removeAppearance(PDFDocumentBuilder* builder, const PDFDictionary* widget)
{
    const PDFObjectStorage& storage = builder->getStorage();
    const PDFDictionary* appearance = storage.getDictionaryFromObject(widget->get("AP"));
    if (!appearance)
    {
        return;
    }
    // The references are gathered first and removed afterwards, so nothing is removed while the
    // dictionary is being walked.
    std::vector<PDFObjectReference> streams;
    for (const auto& [key, value] : appearance->getEntries())
    {
        if (value.isReference())
        {
            streams.push_back(value.getReference());
        }
        else if (const PDFDictionary* states = value.getDictionary())
        {
            for (const auto& [state, stream] : states->getEntries())
            {
                if (stream.isReference())
                {
                    streams.push_back(stream.getReference());
                }
            }
        }
    }
    for (PDFObjectReference stream : streams)
    {
        // Objects that are no streams are left alone. A stream listed for two states is removed at
        // its first mention and passed over at the second.
        if (storage.getObject(stream).isStream())
        {
            builder->removeObject(stream);
        }
    }
}

// Draws the widget's appearance from its field's settings; onValue names the
// "on" state of a button (empty: keep the present one).
void drawWidget(PDFDocumentBuilder* builder, PDFObjectReference widgetReference, QByteArray onValue = QByteArray())
{
    const PDFObjectStorage& storage = builder->getStorage();
    const PDFDictionary* widget = dictionaryOf(&storage, widgetReference);
    std::optional<PDFTarnFormFields::Settings> settings = PDFTarnFormFields::readField(&storage, widgetReference);
    // readField gives nothing for push buttons, signed signatures and unknown field types, so
    // their appearance is left untouched.
    if (!widget || !settings)
    {
        return;
    }
    PDFTarnFormFields::Settings& s = *settings;
    PDFDocumentDataLoaderDecorator loader(&storage);
    const QRectF area = loader.readRectangle(widget->get("Rect"), QRectF()).normalized();
    // On a turned page (/MK /R) the appearance is drawn upright in the size
    // the field shows, and its matrix turns it onto the page.
    const PDFDictionary* characteristics = storage.getDictionaryFromObject(widget->get("MK"));
    const int turns = characteristics ? quarterTurns(loader.readNumber(characteristics->get("R"), 0.0)) : 0;
    const QTransform matrix = turnedAppearance(turns, std::max(area.width(), 1.0), std::max(area.height(), 1.0));
    // For an odd number of quarter turns the sides change places: a widget of 100 x 20 on a page
    // turned by 90 degrees is drawn upright as 20 x 100, and the matrix puts it back onto the 100
    // x 20 area. Sides are held at 1 or more.
    const double w = std::max(turns % 2 ? area.height() : area.width(), 1.0);
    const double h = std::max(turns % 2 ? area.width() : area.height(), 1.0);
    const QRectF box(0, 0, w, h);
    // The copy keeps all other entries of the widget; /AP and /AS are replaced in it, and it is
    // stored at the end.
    PDFDictionary newWidget = *widget;
    removeAppearance(builder, widget);

    PDFDictionary appearance;
    const bool button = s.type == PDFTarnFormFields::CheckBox || s.type == PDFTarnFormFields::RadioButton;
    if (button)
    {
        // The name of the "on" state comes from the caller first, then from the present
        // appearance, then from the export value. Keeping the present name matters because the
        // field's value and the other widgets refer to it.
        if (onValue.isEmpty())
        {
            onValue = onState(&storage, widget);
        }
        if (onValue.isEmpty())
        {
            onValue = stateName(s.exportValue);
        }
        const bool round = s.type == PDFTarnFormFields::RadioButton;
        const QByteArray off = frame(s, w, h, round);
        PDFDictionary states;
        states.setEntry(PDFInplaceOrMemoryString(onValue), appearanceStream(builder, box, off + checkMark(s, w, h), QByteArray(), matrix));
        // "Off" gets a stream with the frame alone, so an unchecked button still shows its border
        // and background.
        states.setEntry("Off", appearanceStream(builder, box, off, QByteArray(), matrix));
        appearance.setEntry("N", PDFObject::createDictionary(std::move(states)));
        const PDFDictionary* field = dictionaryOf(&storage, fieldOfWidget(&storage, widgetReference));
        const PDFObject& value = inherited(&storage, field, "V");
        // The state shown follows the value of the field, so the value must be stored before this
        // runs. In a radio group with /V /Choice2 only the button whose "on" state is Choice2 is
        // shown as chosen; the rest get "Off".
        newWidget.setEntry("AS", PDFObject::createName(value.isName() && value.getString() == onValue ? onValue : QByteArray("Off")));
    }
    else
    {
        QByteArray content = frame(s, w, h, false);
        QByteArray baseFont;
        if (s.type != PDFTarnFormFields::Signature)
        {
            baseFont = fontKey(s.fontName);
            content += fieldText(s, w, h);
        }
        appearance.setEntry("N", appearanceStream(builder, box, content, baseFont, matrix));
        // /AS selects among button states. The field may have been a button before, and a leftover
        // state name would point to nothing.
        newWidget.removeEntry("AS");
    }
    newWidget.setEntry("AP", PDFObject::createDictionary(std::move(appearance)));
    builder->setObject(widgetReference, PDFObject::createDictionary(std::move(newWidget)));
}

// The form dictionary as an indirect object, made when missing, with the
// fonts of getFonts() in its resources.
PDFObjectReference ensureAcroForm(PDFDocumentBuilder* builder)
{
    // Fills in only what is missing and keeps what the form already has, so it can be called again
    // at any time. Callers need the reference because appendToArray and removeFromArray work on
    // indirect objects.
    const PDFDictionary* catalog = builder->getCatalogDictionary();
    const PDFObject& existing = catalog ? catalog->get("AcroForm") : PDFObject();
    PDFObjectReference reference = existing.isReference() ? existing.getReference() : PDFObjectReference();
    const PDFDictionary* form = builder->getStorage().getDictionaryFromObject(existing);
    PDFDictionary newForm = form ? *form : PDFDictionary();
    if (!newForm.hasKey("Fields"))
    {
        newForm.setEntry("Fields", PDFObject::createArray(PDFArray()));
    }
    if (!newForm.hasKey("DA"))
    {
        // Size 0 stands for automatic size, and Helv is one of the resource names of getFonts()
        // added to /DR below.
        newForm.setEntry("DA", PDFObject::createString("/Helv 0 Tf 0 g"));
    }
    const PDFDictionary* resources = builder->getStorage().getDictionaryFromObject(newForm.get("DR"));
    PDFDictionary newResources = resources ? *resources : PDFDictionary();
    const PDFDictionary* fonts = builder->getStorage().getDictionaryFromObject(newResources.get("Font"));
    PDFDictionary newFonts = fonts ? *fonts : PDFDictionary();
    for (const PDFTarnFormFields::Font& font : PDFTarnFormFields::getFonts())
    {
        // A font already listed under this name stays, since existing fields may depend on it.
        if (!newFonts.hasKey(font.resourceName))
        {
            newFonts.setEntry(PDFInplaceOrMemoryString(font.resourceName), PDFObject::createDictionary(fontDictionary(font.key)));
        }
    }
    newResources.setEntry("Font", PDFObject::createDictionary(std::move(newFonts)));
    newForm.setEntry("DR", PDFObject::createDictionary(std::move(newResources)));
    // An indirect form is replaced in place. A form written directly into the catalog, or a
    // missing one, becomes a new object that the catalog then points to.
    if (reference.isValid())
    {
        builder->setObject(reference, PDFObject::createDictionary(std::move(newForm)));
    }
    else
    {
        reference = builder->addObject(PDFObject::createDictionary(std::move(newForm)));
        builder->setCatalogEntry("AcroForm", PDFObject::createReference(reference));
    }
    return reference;
}

// Appends a reference to an array entry of an object (the array written directly into it).
void appendToArray(PDFDocumentBuilder* builder, PDFObjectReference owner, const char* key, PDFObjectReference item)
{
    const PDFObjectStorage& storage = builder->getStorage();
    const PDFDictionary* dictionary = dictionaryOf(&storage, owner);
    if (!dictionary)
    {
        return;
    }
    const PDFArray* array = storage.getObject(dictionary->get(key)).getArray();
    // The array is copied into the owner. If it was an indirect object, that object stays
    // unchanged and is no longer used by this owner. There is no check for duplicates, so callers
    // must not add an item twice.
    PDFArray newArray = array ? *array : PDFArray();
    newArray.appendItem(PDFObject::createReference(item));
    PDFDictionary newDictionary = *dictionary;
    newDictionary.setEntry(key, PDFObject::createArray(std::move(newArray)));
    builder->setObject(owner, PDFObject::createDictionary(std::move(newDictionary)));
}

// Removes a reference from an array entry of an object.
void removeFromArray(PDFDocumentBuilder* builder, PDFObjectReference owner, const char* key, PDFObjectReference item)
{
    const PDFObjectStorage& storage = builder->getStorage();
    const PDFDictionary* dictionary = dictionaryOf(&storage, owner);
    const PDFArray* array = dictionary ? storage.getObject(dictionary->get(key)).getArray() : nullptr;
    if (!array)
    {
        return;
    }
    PDFArray newArray;
    for (const PDFObject& element : *array)
    {
        // Every mention of the item is dropped, and other elements keep their order. An owner
        // without such an array is left as it is.
        if (!(element.isReference() && element.getReference() == item))
        {
            newArray.appendItem(element);
        }
    }
    PDFDictionary newDictionary = *dictionary;
    newDictionary.setEntry(key, PDFObject::createArray(std::move(newArray)));
    builder->setObject(owner, PDFObject::createDictionary(std::move(newDictionary)));
}

// The object whose array lists the field: its parent's /Kids, or the form's /Fields.
std::pair<PDFObjectReference, const char*> listOwner(PDFDocumentBuilder* builder, PDFObjectReference field)
{
    const PDFDictionary* dictionary = dictionaryOf(&builder->getStorage(), field);
    if (dictionary && dictionary->get("Parent").isReference())
    {
        return { dictionary->get("Parent").getReference(), "Kids" };
    }
    // The form is made indirect here if it was not, so that the reference returned can be passed
    // on to the array functions.
    return { ensureAcroForm(builder), "Fields" };
}

bool isRadioGroup(const PDFObjectStorage* storage, const PDFDictionary* field)
{
    const PDFDocumentDataLoaderDecorator loader(storage);
    // Only a field with /Kids is a group. A single radio button whose field and widget share one
    // dictionary is not, and new buttons cannot be attached to it. Type and flags are read from
    // the field itself and not from its parents.
    return field && field->hasKey("Kids") && isName(field->get("FT"), "Btn") && (loader.readInteger(field->get("Ff"), 0) & Flag::Radio);
}

// The radio group of the form named so, invalid for none.
PDFObjectReference findRadioGroup(PDFDocumentBuilder* builder, const QString& name, PDFObjectReference except)
{
    const PDFObjectStorage& storage = builder->getStorage();
    const PDFDocumentDataLoaderDecorator loader(&storage);
    const PDFDictionary* form = acroFormOf(&storage);
    if (!form)
    {
        return PDFObjectReference();
    }
    // Only fields at the top of the form are searched, and the first match wins. The exception
    // keeps a button from finding the group it is about to leave.
    for (PDFObjectReference candidate : loader.readReferenceArray(form->get("Fields")))
    {
        const PDFDictionary* field = dictionaryOf(&storage, candidate);
        if (candidate != except && isRadioGroup(&storage, field) && loader.readTextString(field->get("T")) == name)
        {
            return candidate;
        }
    }
    return PDFObjectReference();
}

// A radio button given another group name leaves its group: it joins the
// group of that name, or one made for it, so that one name stays one field.
// A button alone in its group renames the group. Returns the button's field.
PDFObjectReference regroupRadioButton(PDFDocumentBuilder* builder, PDFObjectReference widgetReference, const QString& name)
{
    const PDFObjectStorage& storage = builder->getStorage();
    const PDFDocumentDataLoaderDecorator loader(&storage);
    const PDFObjectReference oldField = fieldOfWidget(&storage, widgetReference);
    const PDFDictionary* oldDictionary = dictionaryOf(&storage, oldField);
    if (!oldDictionary || loader.readTextString(oldDictionary->get("T")) == name)
    {
        return oldField;
    }
    const bool ownField = oldField == widgetReference;
    // Taken before anything changes: whether the button is the last of its group is judged by this
    // list further down.
    const std::vector<PDFObjectReference> oldKids = ownField ? std::vector<PDFObjectReference>() : loader.readReferenceArray(oldDictionary->get("Kids"));
    PDFObjectReference target = findRadioGroup(builder, name, oldField);
    if (!target.isValid())
    {
        // With no other group of that name and no other button in its own, nothing has to move.
        // The caller writes the new name into the field returned here, which renames it.
        if (ownField || oldKids.size() <= 1)
        {
            return oldField;
        }
        // A group of its own, like the one it leaves but for the name and the value.
        PDFDictionary group = *oldDictionary;
        group.setEntry("T", textString(name));
        group.setEntry("Kids", PDFObject::createArray(PDFArray()));
        // The value of the old group names one of its own buttons, so the new group starts with
        // nothing chosen.
        group.setEntry("V", PDFObject::createName("Off"));
        group.setEntry("DV", PDFObject::createName("Off"));
        // The new group is listed in the form's /Fields, so it must not keep a link to the parent
        // of the group it was copied from.
        group.removeEntry("Parent");
        target = builder->addObject(PDFObject::createDictionary(std::move(group)));
        appendToArray(builder, ensureAcroForm(builder), "Fields", target);
    }

    // Read while the widget still has its appearance, to tell below whether the old group's value
    // meant this button.
    const QByteArray on = onState(&storage, dictionaryOf(&storage, widgetReference));
    if (ownField)
    {
        const auto [owner, key] = listOwner(builder, oldField);
        removeFromArray(builder, owner, key, widgetReference);
    }
    else
    {
        removeFromArray(builder, oldField, "Kids", widgetReference);
        if (oldKids.size() <= 1)
        {
            // The last button left: the empty group goes.
            const auto [owner, key] = listOwner(builder, oldField);
            removeFromArray(builder, owner, key, oldField);
            builder->removeObject(oldField);
        }
        else if (const PDFDictionary* left = dictionaryOf(&storage, oldField); left && isName(left->get("V"), on.constData()))
        {
            PDFDictionary group = *left;
            group.setEntry("V", PDFObject::createName("Off"));
            builder->setObject(oldField, PDFObject::createDictionary(std::move(group)));
        }
    }

    PDFDictionary widget = *dictionaryOf(&storage, widgetReference);
    // A button that was a field itself keeps only its widget entries.
    for (const char* key : { "FT", "Ff", "T", "TU", "TM", "V", "DV", "Opt" })
    {
        widget.removeEntry(key);
    }
    // The link to the group goes in both directions: /Parent here and /Kids in the group. With /T
    // removed above, fieldOfWidget now finds the group through /Parent.
    widget.setEntry("Parent", PDFObject::createReference(target));
    builder->setObject(widgetReference, PDFObject::createDictionary(std::move(widget)));
    appendToArray(builder, target, "Kids", widgetReference);
    return target;
}

QString typeBaseName(PDFTarnFormFields::Type type)
{
    // Indexed by the numeric value of the type, so the names must stay in the order of the
    // enumeration; the clamp keeps an unknown value inside the table.
    static const char* names[] = { "Text", "TextBox", "Date", "CheckBox", "Radio", "Dropdown", "List", "Signature" };
    return QString::fromLatin1(names[std::clamp(int(type), 0, 7)]);
}

}   // namespace

// Gathers the record from two dictionaries: name, flags, value and text settings come from the
// field, border and colours from the widget. For a field with a single merged widget both are the
// same object. Nothing is returned for objects that are no dictionary, push buttons, signed
// signatures and unknown types, and callers rely on that to leave them alone.
std::optional<PDFTarnFormFields::Settings> PDFTarnFormFields::readField(const PDFObjectStorage* storage, PDFObjectReference reference)
{
    const PDFDictionary* widget = storage ? dictionaryOf(storage, reference) : nullptr;
    if (!widget)
    {
        return std::nullopt;
    }
    const PDFDictionary* field = dictionaryOf(storage, fieldOfWidget(storage, reference));
    PDFDocumentDataLoaderDecorator loader(storage);
    // Type, flags, value and text settings may stand on a parent field; name, tooltip and actions
    // are read from the field itself.
    const QByteArray fieldType = loader.readName(inherited(storage, field, "FT"));
    const uint32_t flags = uint32_t(loader.readInteger(inherited(storage, field, "Ff"), 0));
    const PDFDictionary* actions = storage->getDictionaryFromObject(field->get("AA"));
    const PDFDictionary* format = actions ? storage->getDictionaryFromObject(actions->get("F")) : nullptr;
    const QString formatScript = format ? loader.readTextString(format->get("JS")) : QString();

    Settings s;
    if (fieldType == "Tx")
    {
        // A date field has no type of its own in PDF: it is a text field whose format action calls
        // AFDate_FormatEx. The call AFDate_FormatEx("mm/dd/yyyy") gives the format mm/dd/yyyy. The
        // Multiline flag is tested first, so such a field stays a text box even with a date
        // script.
        const QRegularExpressionMatch date = DATE_SCRIPT.match(formatScript);
        s.type = (flags & Flag::Multiline) ? TextBox : date.hasMatch() ? Date : TextField;
        // The format as written into the script: quotes and backslashes escaped.
        s.dateFormat = date.captured(1).replace(QRegularExpression(QStringLiteral(R"(\\(.))")), QStringLiteral("\\1"));
    }
    else if (fieldType == "Btn")
    {
        if (flags & Flag::PushButton)
        {
            return std::nullopt;
        }
        s.type = (flags & Flag::Radio) ? RadioButton : CheckBox;
    }
    else if (fieldType == "Ch")
    {
        s.type = (flags & Flag::Combo) ? DropDown : ListBox;
    }
    else if (fieldType == "Sig")
    {
        // A signed signature is the signer's: it is not edited here.
        if (!inherited(storage, field, "V").isNull())
        {
            return std::nullopt;
        }
        s.type = Signature;
    }
    else
    {
        return std::nullopt;
    }

    s.name = loader.readTextString(field->get("T"));
    s.toolTip = loader.readTextString(field->get("TU"));
    s.required = flags & Flag::Required;
    s.readOnly = flags & Flag::ReadOnly;
    const PDFObject& daObject = inherited(storage, field, "DA");
    // The field's own or inherited /DA comes first, and the form's is used when that is empty.
    QByteArray da = loader.readString(daObject);
    if (da.isEmpty())
    {
        if (const PDFDictionary* form = acroFormOf(storage))
        {
            da = loader.readString(form->get("DA"));
        }
    }
    const Appearance::DefaultAppearance parsed = Appearance::parseDefaultAppearance(da);
    // Zero stands for automatic size in the record. It is found in the text itself: "/Helv 0 Tf 0
    // g" gives 0, and so does a missing /DA; otherwise the parsed size is used.
    s.fontSize = (da.isEmpty() || ZERO_FONT_SIZE.match(QString::fromLatin1(da)).hasMatch()) ? 0.0 : parsed.fontSize;
    s.fontName = fontKey(parsed.baseFont);
    s.textColor = parsed.color;
    s.alignment = int(loader.readInteger(inherited(storage, field, "Q"), 0));
    s.maxLength = int(loader.readInteger(inherited(storage, field, "MaxLen"), 0));

    const PDFObject& value = inherited(storage, field, "V");
    if (s.type == CheckBox || s.type == RadioButton)
    {
        const QByteArray on = onState(storage, widget);
        s.exportValue = QString::fromLatin1(on.isEmpty() ? QByteArray("Yes") : on);
        // A button is checked when the field's value names its "on" state, so in a radio group
        // this is true for the chosen button only.
        s.checkedByDefault = value.isName() && value.getString() == s.exportValue.toLatin1();
    }
    else if (value.isArray() && value.getArray()->getCount() > 0)
    {
        // A list box with several chosen items stores them as an array. The record holds one
        // value, so the first is taken.
        s.value = loader.readTextString(value.getArray()->getItem(0));
    }
    else
    {
        s.value = loader.readTextString(value);
    }

    if (const PDFArray* options = storage->getObject(inherited(storage, field, "Opt")).getArray())
    {
        bool pairs = false;
        QStringList exports;
        for (const PDFObject& item : *options)
        {
            // An option is either a text or a pair of export value and shown text. ["DE",
            // "Germany"] gives the export "DE" and the item "Germany".
            const PDFArray* pair = storage->getObject(item).getArray();
            if (pair && pair->getCount() >= 2)
            {
                pairs = true;
                exports << loader.readTextString(pair->getItem(0));
                s.items << loader.readTextString(pair->getItem(1));
            }
            else
            {
                const QString text = loader.readTextString(item);
                // A plain text is its own export value. Adding it to both lists keeps them the
                // same length, so that index i means the same option in each.
                exports << text;
                s.items << text;
            }
        }
        // Without pairs the export list stays empty, and updateField then writes the options back
        // as plain texts.
        if (pairs && s.type != CheckBox && s.type != RadioButton)
        {
            s.itemExportValues = exports;
        }
    }
    if (s.type == CheckBox || s.type == RadioButton)
    {
        // /Opt of buttons does not hold a list to choose from, so nothing of it is taken over as
        // items.
        s.items.clear();
    }
    s.editable = (s.type == DropDown) && (flags & Flag::Edit);

    const PDFDictionary* characteristics = storage->getDictionaryFromObject(widget->get("MK"));
    if (characteristics)
    {
        s.borderColor = readColor(loader, characteristics->get("BC"));
        s.backgroundColor = readColor(loader, characteristics->get("BG"));
    }
    if (const PDFDictionary* border = storage->getDictionaryFromObject(widget->get("BS")))
    {
        s.borderWidth = loader.readNumber(border->get("W"), 1.0);
        const QByteArray style = loader.readName(border->get("S"));
        // 1 is dashed and 2 underlined. Any other style, such as beveled or inset, is read as
        // solid.
        s.borderStyle = style == "D" ? 1 : style == "U" ? 2 : 0;
    }
    // These flags are read only for the types they apply to; for other types the record keeps its
    // defaults.
    if (s.type == TextField || s.type == TextBox || s.type == Date)
    {
        s.doNotScroll = flags & Flag::DoNotScroll;
        s.password = flags & Flag::Password;
        s.comb = flags & Flag::Comb;
    }
    if (s.type != CheckBox && s.type != RadioButton && s.type != Signature && s.type != ListBox)
    {
        s.doNotSpellCheck = flags & Flag::DoNotSpellCheck;
    }
    return s;
}

// Writes the whole record: an entry the record leaves empty is removed. The order matters. The
// radio button is moved to its group first, then the field is stored, then the widget, and drawing
// comes last because drawWidget reads the stored entries. It does nothing when field or widget is
// no dictionary.
void PDFTarnFormFields::updateField(PDFDocumentBuilder* builder, PDFObjectReference widgetReference, const Settings& s)
{
    const PDFObjectStorage& storage = builder->getStorage();
    // A radio button's name is its group's: a new name moves the button, not the group.
    const PDFObjectReference fieldReference =
        s.type == RadioButton && dictionaryOf(&storage, widgetReference) ? regroupRadioButton(builder, widgetReference, s.name) : fieldOfWidget(&storage, widgetReference);
    const PDFDictionary* field = dictionaryOf(&storage, fieldReference);
    const PDFDictionary* widget = dictionaryOf(&storage, widgetReference);
    if (!field || !widget)
    {
        return;
    }
    const PDFDocumentDataLoaderDecorator loader(&storage);
    // The state names before and after the change. The old one has to be read before drawing,
    // since the new appearance replaces it.
    const QByteArray oldOn = onState(&storage, widget);
    const QByteArray on = stateName(s.exportValue);

    // Field entries.
    PDFDictionary f = *field;
    // Indexed by the type's numeric value: three kinds of text field, two kinds of button, two
    // kinds of choice field and the signature. createField has the same table, and the two must
    // agree.
    static const char* fieldTypes[] = { "Tx", "Tx", "Tx", "Btn", "Btn", "Ch", "Ch", "Sig" };
    f.setEntry("FT", PDFObject::createName(fieldTypes[std::clamp(int(s.type), 0, 7)]));
    // Bits this record does not describe (no export, sorting...) are kept.
    const uint32_t managed = Flag::ReadOnly | Flag::Required | Flag::Multiline | Flag::Password | Flag::DoNotSpellCheck | Flag::DoNotScroll |
                             Flag::Comb | Flag::RichText | Flag::NoToggleToOff | Flag::Radio | Flag::PushButton | Flag::Combo | Flag::Edit |
                             Flag::FileSelect;
    // Clears the bits this record decides and sets them again below, so switching an option off
    // works. A read-only, sorted drop-down has 1 + 131072 + 524288 = 655361; with read-only
    // switched off, the sort bit is kept, Combo is set again and the result is 655360.
    uint32_t flags = uint32_t(loader.readInteger(f.get("Ff"), 0)) & ~managed;
    const bool text = s.type == TextField || s.type == TextBox || s.type == Date;
    flags |= s.readOnly ? Flag::ReadOnly : 0u;
    flags |= (s.required && s.type != Signature) ? Flag::Required : 0u;
    if (text)
    {
        flags |= s.type == TextBox ? Flag::Multiline : 0u;
        flags |= s.doNotScroll ? Flag::DoNotScroll : 0u;
        flags |= (s.password && s.type != Date) ? Flag::Password : 0u;
        // PDF allows Comb only with a maximum length and not together with Multiline or Password,
        // so it is dropped in those cases whatever the record says.
        flags |= (s.comb && s.type != TextBox && !s.password && s.maxLength > 0) ? Flag::Comb : 0u;
    }
    if (text || s.type == DropDown)
    {
        flags |= s.doNotSpellCheck ? Flag::DoNotSpellCheck : 0u;
    }
    // NoToggleToOff keeps a click on the chosen button from clearing the group.
    flags |= s.type == RadioButton ? (Flag::Radio | Flag::NoToggleToOff) : 0u;
    flags |= s.type == DropDown ? uint32_t(Flag::Combo) | (s.editable ? uint32_t(Flag::Edit) : 0u) : 0u;
    f.setEntry("Ff", PDFObject::createInteger(flags));
    f.setEntry("T", textString(s.name));
    // A null value here and below marks an entry to be dropped; removeNullObjects takes them all
    // out before the field is stored.
    f.setEntry("TU", s.toolTip.isEmpty() ? PDFObject() : textString(s.toolTip));
    const QColor textColor = s.textColor.isValid() ? s.textColor : QColor(Qt::black);
    // Buttons name the ZapfDingbats font with automatic size, since their mark is a symbol; the
    // font in the record only matters for fields with text.
    const QByteArray resource = (s.type == CheckBox || s.type == RadioButton) ? QByteArray("ZaDb") : Appearance::getFontResourceName(fontKey(s.fontName));
    f.setEntry("DA", PDFObject::createString("/" + resource + ' ' + Appearance::formatNumber(s.type == CheckBox || s.type == RadioButton ? 0.0 : s.fontSize) +
                                            " Tf " + Appearance::colorOperator(Appearance::colorArray(textColor), false)));
    f.setEntry("Q", text || s.type == DropDown || s.type == ListBox ? PDFObject::createInteger(std::clamp(s.alignment, 0, 2)) : PDFObject());
    f.setEntry("MaxLen", text && s.maxLength > 0 ? PDFObject::createInteger(s.maxLength) : PDFObject());

    if (s.type == CheckBox)
    {
        // Value and default are set alike here, so resetting the form returns the box to the state
        // chosen in this record.
        const PDFObject state = PDFObject::createName(s.checkedByDefault ? on : QByteArray("Off"));
        f.setEntry("V", state);
        f.setEntry("DV", state);
    }
    else if (s.type == RadioButton)
    {
        const PDFObject& current = f.get("V");
        // The group's value belongs to all its buttons. An unchecked button may clear it only if
        // the value named this very button under its old state name, or if there was no value;
        // otherwise another button's choice would be lost.
        const bool wasThis = current.isName() && current.getString() == oldOn;
        if (s.checkedByDefault)
        {
            f.setEntry("V", PDFObject::createName(on));
            f.setEntry("DV", PDFObject::createName(on));
        }
        else if (wasThis || current.isNull())
        {
            f.setEntry("V", PDFObject::createName("Off"));
            f.setEntry("DV", PDFObject::createName("Off"));
        }
    }
    else if (s.type == Signature)
    {
        f.removeEntry("V");
        f.removeEntry("DV");
    }
    else
    {
        f.setEntry("V", s.value.isEmpty() ? PDFObject() : textString(s.value));
        f.setEntry("DV", s.value.isEmpty() ? PDFObject() : textString(s.value));
    }

    if (s.type == DropDown || s.type == ListBox)
    {
        PDFArray options;
        for (qsizetype i = 0; i < s.items.size(); ++i)
        {
            // An item without an export value of its own is written as plain text, so a shorter
            // export list is no problem.
            if (i < s.itemExportValues.size())
            {
                PDFArray pair;
                pair.appendItem(textString(s.itemExportValues[i]));
                pair.appendItem(textString(s.items[i]));
                options.appendItem(PDFObject::createArray(std::move(pair)));
            }
            else
            {
                options.appendItem(textString(s.items[i]));
            }
        }
        f.setEntry("Opt", PDFObject::createArray(std::move(options)));
    }
    else
    {
        f.removeEntry("Opt");
    }

    if (s.type == Date)
    {
        const QString format = s.dateFormat.isEmpty() ? QStringLiteral("mm/dd/yyyy") : s.dateFormat;
        QString quoted = format;
        // The format is typed by the user: it must stay one string of the script.
        quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
        // A line break inside a quoted string would be a syntax error in the script.
        quoted.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        PDFDictionary formatAction;
        formatAction.setEntry("S", PDFObject::createName("JavaScript"));
        formatAction.setEntry("JS", textString(QStringLiteral("AFDate_FormatEx(\"%1\");").arg(quoted)));
        PDFDictionary keystrokeAction;
        keystrokeAction.setEntry("S", PDFObject::createName("JavaScript"));
        // The format action shapes the finished value, the keystroke action checks the input; both
        // get the same format.
        keystrokeAction.setEntry("JS", textString(QStringLiteral("AFDate_KeystrokeEx(\"%1\");").arg(quoted)));
        PDFDictionary additional;
        additional.setEntry("F", PDFObject::createDictionary(std::move(formatAction)));
        additional.setEntry("K", PDFObject::createDictionary(std::move(keystrokeAction)));
        f.setEntry("AA", PDFObject::createDictionary(std::move(additional)));
    }
    else if (!f.get("AA").isNull())
    {
        // A date script left on a field that is no date any more would reformat its text.
        const PDFDictionary* actions = storage.getDictionaryFromObject(f.get("AA"));
        const PDFDictionary* format = actions ? storage.getDictionaryFromObject(actions->get("F")) : nullptr;
        // Only actions with a date format script are removed; other scripts on the field stay.
        if (format && DATE_SCRIPT.match(loader.readTextString(format->get("JS"))).hasMatch())
        {
            f.removeEntry("AA");
        }
    }
    f.removeNullObjects();

    // Widget entries (the field's own dictionary when they are one).
    auto setWidgetEntries = [&](PDFDictionary& d) {
        // Starting from the old /MK keeps entries not handled here, above all /R, without which
        // drawWidget would draw the field sideways on a turned page.
        const PDFDictionary* old = storage.getDictionaryFromObject(d.get("MK"));
        PDFDictionary mk = old ? *old : PDFDictionary();
        mk.setEntry("BC", s.borderColor.isValid() ? realArray(Appearance::colorArray(s.borderColor)) : PDFObject());
        mk.setEntry("BG", s.backgroundColor.isValid() ? realArray(Appearance::colorArray(s.backgroundColor)) : PDFObject());
        // The characters select the mark in ZapfDingbats, the font named in /DA: "4" is a tick and
        // "l" a filled circle, like the shapes checkMark draws.
        mk.setEntry("CA", s.type == CheckBox ? PDFObject::createString("4") : s.type == RadioButton ? PDFObject::createString("l") : PDFObject());
        mk.removeNullObjects();
        d.setEntry("MK", PDFObject::createDictionary(std::move(mk)));
        PDFDictionary bs;
        bs.setEntry("W", PDFObject::createReal(s.borderColor.isValid() ? s.borderWidth : 0.0));
        bs.setEntry("S", PDFObject::createName(s.borderStyle == 1 ? "D" : s.borderStyle == 2 ? "U" : "S"));
        if (s.borderStyle == 1)
        {
            PDFArray dash;
            dash.appendItem(PDFObject::createInteger(3));
            bs.setEntry("D", PDFObject::createArray(std::move(dash)));
        }
        d.setEntry("BS", PDFObject::createDictionary(std::move(bs)));
        // The value 4 is the Print flag alone, so flags such as Hidden that the widget had before
        // are cleared.
        d.setEntry("F", PDFObject::createInteger(4));
    };
    // The record's width is kept even without a border, so that a border
    // switched on again gets it back.
    auto keepWidth = [&](PDFDictionary& d) {
        if (!s.borderColor.isValid())
        {
            // Relies on setWidgetEntries having just written /BS directly into the dictionary, so
            // it must run after it.
            PDFDictionary bs = *d.get("BS").getDictionary();
            bs.setEntry("W", PDFObject::createReal(s.borderWidth));
            bs.setEntry("S", PDFObject::createName(s.borderStyle == 1 ? "D" : s.borderStyle == 2 ? "U" : "S"));
            d.setEntry("BS", PDFObject::createDictionary(std::move(bs)));
        }
    };

    // When field and widget share one dictionary, both sets of entries go into the same copy.
    // Storing them as two copies would let the second overwrite the first.
    if (fieldReference == widgetReference)
    {
        setWidgetEntries(f);
        keepWidth(f);
        builder->setObject(fieldReference, PDFObject::createDictionary(std::move(f)));
    }
    else
    {
        builder->setObject(fieldReference, PDFObject::createDictionary(std::move(f)));
        // Read from the storage only now, after the field was stored, because a regrouped button
        // has a new /Parent and has lost its own field entries.
        PDFDictionary w = *dictionaryOf(&storage, widgetReference);
        setWidgetEntries(w);
        keepWidth(w);
        builder->setObject(widgetReference, PDFObject::createDictionary(std::move(w)));
    }

    // Draw every widget of the field: a radio group's value shows in all its buttons.
    std::vector<PDFObjectReference> widgets;
    if (fieldReference != widgetReference)
    {
        widgets = loader.readReferenceArray(dictionaryOf(&storage, fieldReference)->get("Kids"));
    }
    // The edited widget is drawn even if the field's /Kids does not list it, and it is the only
    // one drawn when it is the field itself.
    if (std::find(widgets.begin(), widgets.end(), widgetReference) == widgets.end())
    {
        widgets.push_back(widgetReference);
    }
    for (PDFObjectReference item : widgets)
    {
        // Only the edited button gets the new state name; the others pass an empty one and keep
        // theirs.
        drawWidget(builder, item, item == widgetReference && (s.type == CheckBox || s.type == RadioButton) ? on : QByteArray());
    }
}

// Returns the new widget, or an invalid reference when the page is no dictionary. The rectangle
// may have negative sizes; it is normalized. The caller has to choose a unique name, except for
// radio buttons, where using the name of an existing group means joining it.
PDFObjectReference PDFTarnFormFields::createField(PDFDocumentBuilder* builder, PDFObjectReference page, const QRectF& rectangle, const Settings& s)
{
    const PDFObjectStorage& storage = builder->getStorage();
    if (!dictionaryOf(&storage, page))
    {
        return PDFObjectReference();
    }
    const PDFObjectReference form = ensureAcroForm(builder);
    PDFDictionary widget;
    widget.setEntry("Type", PDFObject::createName("Annot"));
    widget.setEntry("Subtype", PDFObject::createName("Widget"));
    widget.setEntry("Rect", PDFDocumentBuilder::createRectangle(rectangle.normalized()));
    widget.setEntry("P", PDFObject::createReference(page));
    widget.setEntry("F", PDFObject::createInteger(4));
    // Upright on a turned page: readers draw the field turned back by /R.
    if (const int turns = pageTurns(&storage, page))
    {
        PDFDictionary characteristics;
        // Counters the page's rotation: on a page with /Rotate 90, /R is 90 and drawWidget swaps
        // the sides to draw the field upright.
        characteristics.setEntry("R", PDFObject::createInteger(90 * turns));
        widget.setEntry("MK", PDFObject::createDictionary(std::move(characteristics)));
    }

    PDFObjectReference group;
    if (s.type == RadioButton)
    {
        // Buttons of one group are the kids of one field. The first top-level group with this name
        // takes the new button, and a new group is made only when there is none.
        const PDFDocumentDataLoaderDecorator loader(&storage);
        for (PDFObjectReference candidate : loader.readReferenceArray(dictionaryOf(&storage, form)->get("Fields")))
        {
            const PDFDictionary* field = dictionaryOf(&storage, candidate);
            if (field && field->hasKey("Kids") && loader.readTextString(field->get("T")) == s.name &&
                isName(field->get("FT"), "Btn") && (loader.readInteger(field->get("Ff"), 0) & Flag::Radio))
            {
                group = candidate;
                break;
            }
        }
        if (!group.isValid())
        {
            PDFDictionary field;
            field.setEntry("FT", PDFObject::createName("Btn"));
            field.setEntry("Ff", PDFObject::createInteger(Flag::Radio | Flag::NoToggleToOff));
            field.setEntry("T", textString(s.name));
            field.setEntry("Kids", PDFObject::createArray(PDFArray()));
            group = builder->addObject(PDFObject::createDictionary(std::move(field)));
            appendToArray(builder, form, "Fields", group);
        }
        // The widget of a radio button gets no name of its own. fieldOfWidget therefore leads to
        // the group, and updateField finds the name already right and does not move the button.
        widget.setEntry("Parent", PDFObject::createReference(group));
    }
    else
    {
        static const char* fieldTypes[] = { "Tx", "Tx", "Tx", "Btn", "Btn", "Ch", "Ch", "Sig" };
        widget.setEntry("FT", PDFObject::createName(fieldTypes[std::clamp(int(s.type), 0, 7)]));
        widget.setEntry("T", textString(s.name));
    }
    const PDFObjectReference reference = builder->addObject(PDFObject::createDictionary(std::move(widget)));
    // The form lists fields and not the widgets of a group, so a radio button goes into the
    // group's /Kids and everything else into /Fields.
    appendToArray(builder, group.isValid() ? group : form, group.isValid() ? "Kids" : "Fields", reference);

    // The page's own /Annots gets the widget (an indirect array may be shared).
    const PDFDictionary* pageDictionary = dictionaryOf(&storage, page);
    const PDFArray* annots = storage.getObject(pageDictionary->get("Annots")).getArray();
    PDFArray newAnnots = annots ? *annots : PDFArray();
    newAnnots.appendItem(PDFObject::createReference(reference));
    PDFDictionary newPage = *pageDictionary;
    newPage.setEntry("Annots", PDFObject::createArray(std::move(newAnnots)));
    builder->setObject(page, PDFObject::createDictionary(std::move(newPage)));

    // Sets the remaining entries and draws. It comes last because it needs the widget in the
    // storage and, for a radio button, the link to its group.
    updateField(builder, reference, s);
    return reference;
}

// The appearance is redrawn and not just stretched, so border width and font size fit the new
// rectangle. Where drawWidget does nothing, as for a signed signature, only the rectangle changes.
void PDFTarnFormFields::setWidgetRect(PDFDocumentBuilder* builder, PDFObjectReference widget, const QRectF& rectangle)
{
    const PDFDictionary* dictionary = dictionaryOf(&builder->getStorage(), widget);
    if (!dictionary)
    {
        return;
    }
    PDFDictionary newWidget = *dictionary;
    newWidget.setEntry("Rect", PDFDocumentBuilder::createRectangle(rectangle.normalized()));
    builder->setObject(widget, PDFObject::createDictionary(std::move(newWidget)));
    drawWidget(builder, widget);
}

PDFTarnFormFields::Settings PDFTarnFormFields::getDefaultSettings(Type type)
{
    // What is not set here keeps the defaults of the record. The name is only a base name, so a
    // second field of the type needs createUniqueName first.
    Settings s;
    s.type = type;
    s.name = typeBaseName(type);
    s.borderColor = QColor(Qt::black);
    s.borderWidth = 1.0;
    s.fontName = QByteArrayLiteral("Helvetica");
    s.textColor = QColor(Qt::black);
    switch (type)
    {
        case Date:
            s.dateFormat = QStringLiteral("mm/dd/yyyy");
            break;
        case CheckBox:
            s.exportValue = QStringLiteral("Yes");
            break;
        case RadioButton:
            s.exportValue = QStringLiteral("Choice1");
            break;
        case DropDown:
        case ListBox:
            s.items = { tr("Item 1"), tr("Item 2"), tr("Item 3") };
            break;
        case Signature:
            s.borderStyle = 2;
            break;
        default:
            break;
    }
    return s;
}

QStringList PDFTarnFormFields::getFieldNames(const PDFObjectStorage* storage)
{
    QStringList names;
    if (!storage)
    {
        return names;
    }
    const PDFForm form = parseForm(storage);
    form.apply([&names](const PDFFormField* field) {
        const QString name = field->getFullName();
        // Widgets and fields may share a full name; each name is listed once, and fields without
        // one are left out.
        if (!name.isEmpty() && !names.contains(name))
        {
            names << name;
        }
    });
    return names;
}

QString PDFTarnFormFields::createNameFromLabel(const QString& label)
{
    QString name = label;
    // Punctuation becomes spaces, most of all the period, which separates the parts of a full
    // field name. "Name (print):" becomes "Name print". Letters of all scripts are kept because \w
    // follows Unicode here.
    name.replace(QRegularExpression(QStringLiteral("[^\\w\\s-]"), QRegularExpression::UseUnicodePropertiesOption), QStringLiteral(" "));
    // The underscore counts as a word character in the expression above, so it needs a step of its
    // own.
    name.replace(QLatin1Char('_'), QLatin1Char(' '));
    name = name.simplified();
    if (name.size() > 40)
    {
        // The cut at 40 characters may leave a space at the end, which is trimmed.
        name = name.left(40).trimmed();
    }
    return name.isEmpty() ? tr("Field") : name;
}

void PDFTarnFormFields::createDetectedFields(PDFDocumentBuilder* builder, const std::vector<DetectedPage>& pages)
{
    // The names are gathered once and kept up to date here: reading the whole
    // form again for every new field made large forms slow.
    QSet<QString> taken;
    for (const QString& name : getFieldNames(&builder->getStorage()))
    {
        // Compared without regard to case, so "Name" and "name" are not used side by side.
        taken.insert(name.toCaseFolded());
    }
    // The next number to try for each base name (the numbers below it are taken).
    QHash<QString, int> nextNumber;
    auto uniqueName = [&](const QString& name) {
        if (!taken.contains(name.toCaseFolded()))
        {
            return name;
        }
        const QString separator = name.back().isDigit() ? QStringLiteral("_") : QString();
        int& number = nextNumber[name.toCaseFolded()];
        // A base name seen for the first time starts with 0 in the hash and is raised to 2. The
        // number is kept by reference, so the next call goes on after the last one tried.
        number = std::max(number, 2);
        QString candidate;
        do
        {
            candidate = name + separator + QString::number(number++);
        } while (taken.contains(candidate.toCaseFolded()));
        return candidate;
    };
    for (const DetectedPage& page : pages)
    {
        for (const DetectedField& blank : page.fields)
        {
            Settings settings = getDefaultSettings(blank.type);
            settings.name = uniqueName(createNameFromLabel(blank.label));
            // Entered at once, so that the next blank with the same label gets another name.
            taken.insert(settings.name.toCaseFolded());
            settings.toolTip = blank.label;
            if (blank.type != CheckBox)
            {
                // Without a border colour, frame() draws no border.
                settings.borderColor = QColor();
            }
            createField(builder, page.page, blank.rectangle, settings);
        }
        // Done once per page when all its fields exist, since each call rewrites the page's
        // /Annots.
        sortTabOrderByRows(builder, page.page);
    }
}

QString PDFTarnFormFields::createUniqueName(const PDFObjectStorage* storage, const QString& name)
{
    const QStringList names = getFieldNames(storage);
    const QString base = name.isEmpty() ? tr("Field") : name;
    if (!names.contains(base, Qt::CaseInsensitive))
    {
        return base;
    }
    const QString separator = base.back().isDigit() ? QStringLiteral("_") : QString();
    // Ends because the list of names is finite. The numbering is the one createDetectedFields
    // uses, but the whole form is read on each call, so this suits single fields.
    for (int number = 2;; ++number)
    {
        const QString candidate = base + separator + QString::number(number);
        if (!names.contains(candidate, Qt::CaseInsensitive))
        {
            return candidate;
        }
    }
}

std::vector<PDFObjectReference> PDFTarnFormFields::getWidgets(const PDFObjectStorage* storage, PDFObjectReference page)
{
    std::vector<PDFObjectReference> widgets;
    const PDFDictionary* pageDictionary = storage ? dictionaryOf(storage, page) : nullptr;
    if (!pageDictionary)
    {
        return widgets;
    }
    const PDFDocumentDataLoaderDecorator loader(storage);
    // Keeps the order of /Annots, which sortTabOrderByRows relies on, and lists a widget once even
    // if the page mentions it twice.
    std::set<PDFObjectReference> seen;
    for (PDFObjectReference annotation : loader.readReferenceArray(pageDictionary->get("Annots")))
    {
        const PDFDictionary* dictionary = dictionaryOf(storage, annotation);
        if (dictionary && isName(dictionary->get("Subtype"), "Widget") && seen.insert(annotation).second)
        {
            widgets.push_back(annotation);
        }
    }
    return widgets;
}

QRectF PDFTarnFormFields::getWidgetRect(const PDFObjectStorage* storage, PDFObjectReference widget)
{
    const PDFDictionary* dictionary = storage ? dictionaryOf(storage, widget) : nullptr;
    if (!dictionary)
    {
        return QRectF();
    }
    // Normalized, so width and height are not negative and top() is the lower edge on the page.
    return PDFDocumentDataLoaderDecorator(storage).readRectangle(dictionary->get("Rect"), QRectF()).normalized();
}

void PDFTarnFormFields::sortTabOrderByRows(PDFDocumentBuilder* builder, PDFObjectReference page)
{
    // Reorders /Annots so that the widgets come row by row from the top, each row from left to
    // right.
    const PDFObjectStorage& storage = builder->getStorage();
    const PDFDictionary* pageDictionary = dictionaryOf(&storage, page);
    if (!pageDictionary)
    {
        return;
    }
    const std::vector<PDFObjectReference> widgets = getWidgets(&storage, page);
    struct Item
    {
        PDFObjectReference reference;
        QRectF rect;
    };
    std::vector<Item> items;
    for (PDFObjectReference widget : widgets)
    {
        items.push_back({ widget, getWidgetRect(&storage, widget) });
    }
    // Top to bottom by the middles (y up); two fields are on one row when
    // their middles lie within half the height of the smaller one, so a tall
    // box does not pull the fields beside it into one row.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.rect.center().y() > b.rect.center().y(); });
    std::vector<Item> sorted;
    for (size_t start = 0; start < items.size();)
    {
        const QRectF& first = items[start].rect;
        size_t end = start + 1;
        // Each field is compared with the first of its row and not with its neighbour, so a slowly
        // falling line of fields does not grow into one row. With a first field of height 20 and
        // middle 700, a field of height 12 joins at middle 695 (5 is within 6) but starts a new
        // row at 693.
        while (end < items.size() &&
               first.center().y() - items[end].rect.center().y() <= 0.5 * std::min(first.height(), items[end].rect.height()))
        {
            ++end;
        }
        // The sort is stable, so fields with the same left edge stay in order from top to bottom.
        std::stable_sort(items.begin() + start, items.begin() + end, [](const Item& a, const Item& b) { return a.rect.left() < b.rect.left(); });
        sorted.insert(sorted.end(), items.begin() + start, items.begin() + end);
        start = end;
    }

    // Widgets take the places widgets had; other annotations stay where they are.
    const PDFArray* annots = storage.getObject(pageDictionary->get("Annots")).getArray();
    if (!annots)
    {
        return;
    }
    PDFArray newAnnots;
    size_t next = 0;
    std::set<PDFObjectReference> widgetSet(widgets.begin(), widgets.end());
    for (const PDFObject& item : *annots)
    {
        // Each place of a widget takes the next one in sorted order. If /Annots names a widget
        // twice, the sorted list runs out first, and the places left over match neither branch and
        // disappear.
        if (item.isReference() && widgetSet.count(item.getReference()) && next < sorted.size())
        {
            newAnnots.appendItem(PDFObject::createReference(sorted[next++].reference));
        }
        else if (!(item.isReference() && widgetSet.count(item.getReference())))
        {
            newAnnots.appendItem(item);
        }
    }
    PDFDictionary newPage = *pageDictionary;
    newPage.setEntry("Annots", PDFObject::createArray(std::move(newAnnots)));
    // The order of /Annots is the Tab order.
    newPage.removeEntry("Tabs");
    builder->setObject(page, PDFObject::createDictionary(std::move(newPage)));
}

// Three passes look for blanks: runs of underscores, drawn lines, empty boxes. A find is kept only
// where isFree allows, which also looks at earlier finds, so the order of the passes decides which
// one wins. Coordinates are those of the page with y up: top() of a rectangle is its lower edge
// and bottom() its upper one. Nothing is written to a document here.
std::vector<PDFTarnFormFields::DetectedField> PDFTarnFormFields::detectFields(const std::vector<TextRun>& textRuns, const std::vector<QRectF>& lines,
                                                                              const std::vector<QRectF>& boxes, const std::vector<QRectF>& occupied)
{
    std::vector<DetectedField> result;
    // Rectangles that only touch, or overlap by half a unit or less in one direction, still count
    // as free, so neighbouring table cells can each get a field.
    auto isFree = [&](const QRectF& rect) {
        auto overlaps = [&rect](const QRectF& other) {
            const QRectF common = rect.intersected(other);
            return common.width() > 0.5 && common.height() > 0.5;
        };
        return std::none_of(occupied.begin(), occupied.end(), overlaps) &&
               std::none_of(result.begin(), result.end(), [&](const DetectedField& field) { return overlaps(field.rectangle); });
    };
    // Signature is tested before date, so "Signature date" gives a signature field. "Date signed"
    // gives a date, because it neither contains "signature" nor starts with "sign".
    auto typeForLabel = [](const QString& label, Type fallback) {
        const QString lower = label.toLower();
        if (lower.contains(QLatin1String("signature")) || lower.startsWith(QLatin1String("sign")))
        {
            return Signature;
        }
        if (lower.contains(QLatin1String("date")))
        {
            return Date;
        }
        return fallback;
    };
    auto cleanLabel = [](QString label) {
        label.remove(QLatin1Char('_'));
        label = label.simplified();
        // Removes leader dots and colons together, so "City ....:" ends up as "City".
        while (label.endsWith(QLatin1Char(':')) || label.endsWith(QLatin1Char('.')))
        {
            label.chop(1);
        }
        return label.trimmed();
    };
    // The text that ends left of the rectangle on its row, else the text just above it.
    auto labelNear = [&](const QRectF& rect) {
        // On the row, a text may reach from just below the blank to 6 above it, must end no more
        // than 4 beyond its left edge and be less than 150 away; the nearest one wins.
        const TextRun* best = nullptr;
        double bestDistance = 1e9;
        for (const TextRun& run : textRuns)
        {
            const QRectF& r = run.rectangle;
            const bool sameRow = r.bottom() > rect.top() - 2 && r.top() < rect.bottom() + 6;
            if (sameRow && r.right() <= rect.left() + 4 && rect.left() - r.right() < bestDistance && rect.left() - r.right() < 150)
            {
                best = &run;
                bestDistance = rect.left() - r.right();
            }
        }
        if (!best)
        {
            for (const TextRun& run : textRuns)
            {
                const QRectF& r = run.rectangle;
                const double gap = r.top() - rect.bottom();
                // No text stood on the row, so bestDistance still has its starting value. Now a
                // text less than 20 above the blank that shares some of its width is accepted,
                // again the nearest.
                if (gap >= -2 && gap < 20 && r.left() < rect.right() && r.right() > rect.left() && gap < bestDistance)
                {
                    best = &run;
                    bestDistance = gap;
                }
            }
        }
        return best ? cleanLabel(best->text) : QString();
    };
    // A text counts as inside when its middle lies in the box. Runs made of underscores alone are
    // ignored: "____" has four underscores in four characters, so the box still counts as empty.
    auto containsText = [&](const QRectF& rect) {
        return std::any_of(textRuns.begin(), textRuns.end(), [&](const TextRun& run) {
            return rect.adjusted(1, 1, -1, -1).contains(run.rectangle.center()) && !run.text.trimmed().isEmpty() &&
                   run.text.count(QLatin1Char('_')) < run.text.trimmed().size();
        });
    };

    // Underscores: "Name: ______" gives a field over the underscores, labelled by the words before them.
    static const QRegularExpression underscores(QStringLiteral("_{3,}"));
    for (const TextRun& run : textRuns)
    {
        // The characters are matched with their rectangles by index, which needs exactly one
        // rectangle for each character.
        if (run.characterRectangles.size() != size_t(run.text.size()))
        {
            continue;
        }
        // Each blank takes the words since the blank before it: "First ____ Last ____" gives the
        // labels "First" and "Last".
        qsizetype labelStart = 0;
        for (const QRegularExpressionMatch& match : underscores.globalMatch(run.text))
        {
            QRectF span;
            for (qsizetype i = match.capturedStart(); i < match.capturedEnd(); ++i)
            {
                span = span.united(run.characterRectangles[size_t(i)]);
            }
            QString label = cleanLabel(run.text.mid(labelStart, match.capturedStart() - labelStart));
            labelStart = match.capturedEnd();
            if (label.isEmpty())
            {
                label = labelNear(span);
            }
            // Underscores are lower than a writing line, so the field is made 1.4 times as high,
            // between 12 and 22, and starts a little below them. A span 10 high gives a field 14
            // high that starts 1.5 lower.
            const double height = std::clamp(span.height() * 1.4, 12.0, 22.0);
            const QRectF field(span.left(), span.top() - span.height() * 0.15, span.width(), height);
            if (field.width() >= 10 && isFree(field))
            {
                result.push_back({ typeForLabel(label, TextField), field, label });
            }
        }
    }

    // The lowest character standing in the space above a rule (just over
    // that space when none does): a title over its rule is no blank.
    auto lowestTextIn = [&](const QRectF& area) {
        // The start value lies one unit above the area. With no text in it, the room worked out
        // below is 18 + 1 - 1, so the full height of 18 is used.
        double lowest = area.bottom() + 1;
        for (const TextRun& run : textRuns)
        {
            if (!run.rectangle.intersects(area) || run.characterRectangles.size() != size_t(run.text.size()))
            {
                continue;
            }
            for (size_t i = 0; i < run.characterRectangles.size(); ++i)
            {
                const QChar character = run.text.at(qsizetype(i));
                const QRectF common = run.characterRectangles[i].intersected(area);
                // Underscores and spaces leave room to write, so only visible characters limit the
                // height; slight contact with the area is ignored.
                if (!character.isSpace() && character != QLatin1Char('_') && common.width() > 0.5 && common.height() > 0.5)
                {
                    lowest = std::min(lowest, run.characterRectangles[i].top());
                }
            }
        }
        return lowest;
    };

    // Drawn lines to write on, as high as the free space above them allows.
    for (const QRectF& line : lines)
    {
        // Short strokes and thick bars are no lines to write on.
        if (line.width() < 30 || line.height() > 3)
        {
            continue;
        }
        QRectF field(line.left(), line.bottom(), line.width(), 18);
        // One unit is kept free under the text. If the lowest character starts 13 above the line,
        // the field is 12 high; under 10 there is no blank at all.
        const double room = lowestTextIn(field) - line.bottom() - 1;
        if (room < 10)
        {
            continue;
        }
        field.setHeight(std::min(18.0, room));
        if (isFree(field))
        {
            const QString label = labelNear(field);
            result.push_back({ typeForLabel(label, TextField), field, label });
        }
    }

    // Empty boxes: small squares are check boxes, larger ones text fields.
    for (const QRectF& box : boxes)
    {
        if (box.width() < 6 || box.height() < 6 || containsText(box))
        {
            continue;
        }
        // Square means at most 24 on each side, with the sides differing by no more than a quarter
        // of the longer one. 12 x 15 passes, since 3 is within 3.75; 12 x 17 does not, and it is
        // too narrow for a text field as well, so it is ignored.
        const bool square = box.width() <= 24 && box.height() <= 24 && std::abs(box.width() - box.height()) <= 0.25 * std::max(box.width(), box.height());
        if (square)
        {
            if (!isFree(box))
            {
                continue;
            }
            // A check box's words stand to its right.
            QString label;
            double best = 1e9;
            for (const TextRun& run : textRuns)
            {
                const QRectF& r = run.rectangle;
                // The nearest text on the row that starts less than 60 to the right of the box is
                // taken; an overlap of 2 is allowed.
                if (r.bottom() > box.top() - 2 && r.top() < box.bottom() + 2 && r.left() >= box.right() - 2 && r.left() - box.right() < best &&
                    r.left() - box.right() < 60)
                {
                    best = r.left() - box.right();
                    label = cleanLabel(run.text);
                }
            }
            if (label.isEmpty())
            {
                // Forms also put the words to the left or above, so the general search is the
                // fallback.
                label = labelNear(box);
            }
            result.push_back({ CheckBox, box, label });
        }
        else if (box.width() >= 30 && box.height() >= 10 && box.height() <= 200 && box.width() < 2000)
        {
            // One unit inside the box, so the field does not cover its printed outline.
            const QRectF field = box.adjusted(1, 1, -1, -1);
            if (isFree(field))
            {
                const QString label = labelNear(box);
                // Boxes higher than 36 have room for several lines and become text boxes, unless
                // the label asks for a signature or date.
                result.push_back({ typeForLabel(label, box.height() > 36 ? TextBox : TextField), field, label });
            }
        }
    }
    return result;
}

std::vector<PDFTarnFormFields::Font> PDFTarnFormFields::getFonts()
{
    // Each entry has the base font name used as key, the resource name under which ensureAcroForm
    // lists it, and the name shown. Helvetica must stay in the list, as fontKey falls back to it.
    return { { "Helvetica", "Helv", tr("Helvetica (Sans Serif)") },
             { "Helvetica-Bold", "HeBo", tr("Helvetica Bold") },
             { "Times-Roman", "TiRo", tr("Times (Serif)") },
             { "Courier", "Cour", tr("Courier (Monospace)") } };
}

QString PDFTarnFormFields::getTypeName(Type type)
{
    switch (type)
    {
        case TextField:
            return tr("Text Field");
        case TextBox:
            return tr("Text Box");
        case Date:
            return tr("Date");
        case CheckBox:
            return tr("Check Box");
        case RadioButton:
            return tr("Radio Button");
        case DropDown:
            return tr("Drop-down");
        case ListBox:
            return tr("List Box");
        case Signature:
            return tr("Signature");
    }
    // Reached only for a value outside the enumeration; the switch has no default branch, so
    // compilers can warn about a type that was added but not named.
    return QString();
}

}   // namespace pdf
