// SPDX-License-Identifier: AGPL-3.0-or-later
// Filling in the fields of a form: values written into the field tree and the widgets' appearances drawn anew from them.
#pragma once

#include "pdfdocumentbuilder.h"
#include "pdfform.h"

#include <QtCore/QStringList>

#include <optional>
#include <vector>

namespace pdf
{

// The fields are written as any reader expects them: /V on the terminal field,
// /AS on the widgets of buttons, and for text and choice fields a normal
// appearance (/AP /N) drawn from the field's /DA, /Q, /MK and flags, so that
// readers that do not draw fields themselves show the new value.
class VANTORCORE_EXPORT PDFFormFiller
{
public:
    struct Option
    {
        QString exportValue;   // what /V holds when the item is chosen
        QString text;          // what the list shows
    };

    // The items of a choice field (/Opt as strings or [export text] pairs).
    static std::vector<Option> getOptions(const PDFObjectStorage* storage, const PDFFormField* field);
    // A value as text: a text string, a name, or the first of an array.
    static QString getText(const PDFObjectStorage* storage, const PDFObject& value);
    // Every string of a value (a list box may hold several).
    static QStringList getTexts(const PDFObjectStorage* storage, const PDFObject& value);
    // The "on" state of a check box or radio button widget, empty when its
    // appearance names none.
    static QByteArray getOnState(const PDFObjectStorage* storage, PDFObjectReference widget);

    // Text field or combo box: /V becomes the text; the widgets are drawn anew.
    static bool setText(PDFDocumentBuilder* builder, PDFObjectReference field, const QString& text);
    // List box: /V becomes the chosen export values (a string for one, an
    // array for more, removed for none) and /I their indices.
    static bool setChoices(PDFDocumentBuilder* builder, PDFObjectReference field, const QStringList& values);
    // Check box or radio group: /V becomes the state (Off for none); every
    // widget that has the state shows it, the others show Off.
    static bool setButtonState(PDFDocumentBuilder* builder, PDFObjectReference field, const QByteArray& state);

    // How a list box widget lays out its items (page space, the widget upright):
    // the rows start below top, one every leading points, the first is item topIndex.
    struct ListLayout
    {
        double fontSize = 12.0;
        double leading = 13.8;
        double top = 0.0;
        int topIndex = 0;
    };
    static ListLayout getListLayout(const PDFObjectStorage* storage, const PDFForm& form, PDFObjectReference field, PDFObjectReference widget);

    // Draws the widgets of a text or choice field from its present value; a
    // password field shows maskedLength stars when it is given (its value is
    // not stored).
    static void updateAppearances(PDFDocumentBuilder* builder, PDFObjectReference field,
                                  std::optional<qsizetype> maskedLength = std::nullopt);
};

}   // namespace pdf
