// SPDX-License-Identifier: AGPL-3.0-or-later
// Form fields as the form maker edits them: one settings record per field, read from and written to the document with its appearance.
#pragma once

#include "pdfdocumentbuilder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QRectF>
#include <QtCore/QStringList>
#include <QtGui/QColor>

#include <optional>
#include <vector>

namespace pdf
{

class VANTORCORE_EXPORT PDFTarnFormFields
{
    Q_DECLARE_TR_FUNCTIONS(pdf::PDFTarnFormFields)

public:
    enum Type : int
    {
        TextField = 0,
        TextBox = 1,
        Date = 2,
        CheckBox = 3,
        RadioButton = 4,
        DropDown = 5,
        ListBox = 6,
        Signature = 7
    };

    struct Settings
    {
        Type type = TextField;
        QString name;
        QString toolTip;
        bool required = false;
        bool readOnly = false;
        double fontSize = 0.0;      // 0: the text fits the field
        int alignment = 0;          // 0 left, 1 centre, 2 right
        int maxLength = 0;          // 0: no limit
        QString value;              // default value (text, chosen item)
        bool checkedByDefault = false;
        QString exportValue;        // value of a checked box or chosen radio button
        QStringList items;
        QStringList itemExportValues;   // parallel to items, may be empty
        bool editable = false;
        QString dateFormat;
        QColor borderColor;         // invalid: no border
        QColor backgroundColor;     // invalid: no background
        double borderWidth = 1.0;
        QByteArray fontName;        // a key of getFonts()
        QColor textColor;
        int borderStyle = 0;        // 0 solid, 1 dashed, 2 underline
        bool doNotScroll = false;
        bool password = false;
        bool comb = false;
        bool doNotSpellCheck = false;
    };

    // A line of text on the page as the blank finder sees it: its words and
    // the box of each character, in the space the scan was made in (y up).
    struct TextRun
    {
        QString text;
        QRectF rectangle;
        std::vector<QRectF> characterRectangles;   // one per character of text
    };

    struct DetectedField
    {
        Type type = TextField;
        QRectF rectangle;
        QString label;
    };

    // The blanks found on one page (rectangles in page space).
    struct DetectedPage
    {
        PDFObjectReference page;
        std::vector<DetectedField> fields;
    };

    struct Font
    {
        QByteArray key;             // base font name
        QByteArray resourceName;    // name in the form's resources and in /DA
        QString displayName;
    };

    // The field of a widget (or the widget's own field); empty for kinds that
    // cannot be edited here (push buttons, signed signatures, damaged fields).
    static std::optional<Settings> readField(const PDFObjectStorage* storage, PDFObjectReference field);
    // Writes the record into the field and draws its widget anew.
    static void updateField(PDFDocumentBuilder* builder, PDFObjectReference field, const Settings& settings);
    // A new field with one widget on the page; a radio button whose name is
    // that of an existing group joins it. Returns the widget.
    static PDFObjectReference createField(PDFDocumentBuilder* builder, PDFObjectReference page, const QRectF& rectangle, const Settings& settings);
    // Moves or resizes the widget and draws it anew.
    static void setWidgetRect(PDFDocumentBuilder* builder, PDFObjectReference widget, const QRectF& rectangle);

    static Settings getDefaultSettings(Type type);
    // The fully qualified names of all fields.
    static QStringList getFieldNames(const PDFObjectStorage* storage);
    static QString createNameFromLabel(const QString& label);
    // The name itself when no field has it (ignoring case), else the name with the first free number.
    static QString createUniqueName(const PDFObjectStorage* storage, const QString& name);

    // Widget annotations of the page's form fields, in /Annots order.
    static std::vector<PDFObjectReference> getWidgets(const PDFObjectStorage* storage, PDFObjectReference page);
    static QRectF getWidgetRect(const PDFObjectStorage* storage, PDFObjectReference widget);
    // Orders the page's widgets in /Annots by rows: top to bottom, then left to right.
    static void sortTabOrderByRows(PDFDocumentBuilder* builder, PDFObjectReference page);

    // Blanks of a page: underscores after a label, drawn lines, empty boxes.
    // Nothing is placed over an occupied rectangle. All in one space (y up).
    static std::vector<DetectedField> detectFields(const std::vector<TextRun>& textRuns, const std::vector<QRectF>& lines,
                                                   const std::vector<QRectF>& boxes, const std::vector<QRectF>& occupied);

    // Fields of the blanks, page by page: each named after its label (made
    // unique), the label as its tool tip, no border but for check boxes;
    // then the Tab order of each of these pages sorted by rows.
    static void createDetectedFields(PDFDocumentBuilder* builder, const std::vector<DetectedPage>& pages);

    // An entry of the field or, when it has none, of its nearest ancestor that has it.
    static const PDFObject& getInheritedEntry(const PDFObjectStorage* storage, const PDFDictionary* dictionary, const char* key);

    static std::vector<Font> getFonts();
    static QString getTypeName(Type type);
};

}   // namespace pdf
