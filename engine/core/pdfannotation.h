// SPDX-License-Identifier: AGPL-3.0-or-later
// Annotations as read from a document: one class per kind of subtype, read access to their entries.
#pragma once

#include "pdfdocument.h"

#include <QtCore/QDateTime>
#include <QtCore/QLineF>
#include <QtCore/QRectF>
#include <QtCore/QSharedPointer>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtGui/QPolygonF>

#include <vector>

namespace pdf
{

class PDFMarkupAnnotation;

// Subtypes of the file format. The numbers are kept by callers (tool actions carry 9 to 12).
enum class AnnotationType
{
    Invalid = 0,
    Text = 1,
    Link = 2,
    FreeText = 3,
    Line = 4,
    Square = 5,
    Circle = 6,
    Polygon = 7,
    PolyLine = 8,
    Highlight = 9,
    Underline = 10,
    Squiggly = 11,
    StrikeOut = 12,
    Stamp = 13,
    Caret = 14,
    Ink = 15,
    Popup = 16,
    FileAttachment = 17,
    Sound = 18,
    Movie = 19,
    Widget = 20,
    Screen = 21,
    PrinterMark = 22,
    TrapNet = 23,
    Watermark = 24,
    Model3D = 25,
    Redact = 26,
    Projection = 27,
    RichMedia = 28
};

class PDFAnnotation;
using PDFAnnotationPtr = QSharedPointer<PDFAnnotation>;

class VANTORCORE_EXPORT PDFAnnotation
{
public:
    // Bits of /F.
    enum Flag : uint32_t
    {
        NoFlag = 0x0000,
        Invisible = 0x0001,
        Hidden = 0x0002,
        Print = 0x0004,
        NoZoom = 0x0008,
        NoRotate = 0x0010,
        NoView = 0x0020,
        ReadOnly = 0x0040,
        Locked = 0x0080,
        ToggleNoView = 0x0100,
        LockedContents = 0x0200
    };
    Q_DECLARE_FLAGS(Flags, Flag)

    virtual ~PDFAnnotation();

    // The annotation stored at the reference; null when the object is no
    // dictionary or its /Subtype is missing or unknown. Entries of a wrong
    // type read as their defaults.
    static PDFAnnotationPtr parse(const PDFObjectStorage* storage, PDFObjectReference reference);

    // The subtype name as stored ("Text", "Highlight"...) and back; Invalid for an unknown name.
    static QByteArray getSubtypeName(AnnotationType type);
    static AnnotationType getTypeFromSubtypeName(const QByteArray& name);

    AnnotationType getType() const { return m_type; }
    PDFObjectReference getSelfReference() const { return m_selfReference; }
    // /Rect, normalised; empty when missing or unusable.
    const QRectF& getRectangle() const { return m_rectangle; }
    const QString& getContents() const { return m_contents; }
    // /NM
    const QString& getName() const { return m_name; }
    // /M; invalid when missing or no date.
    const QDateTime& getLastModifiedDateTime() const { return m_lastModified; }
    Flags getFlags() const { return m_flags; }
    bool isLocked() const { return m_flags.testFlag(Locked); }
    // /C: 0 (transparent), 1 (grey), 3 (RGB) or 4 (CMYK) components as stored.
    const std::vector<double>& getColor() const { return m_color; }
    // /P
    PDFObjectReference getPageReference() const { return m_pageReference; }
    // /AP has a normal appearance (/N).
    bool hasNormalAppearance() const { return m_hasNormalAppearance; }
    // Width of the border (/BS /W, else the third number of /Border, else 1).
    double getBorderWidth() const { return m_borderWidth; }

    virtual const PDFMarkupAnnotation* asMarkupAnnotation() const { return nullptr; }
    // A markup annotation that answers another one (/IRT).
    bool isReplyTo() const;
    // A link whose action leaves the document: a URI, another file (GoToR,
    // GoToE) or a program to start (Launch), also further down its /Next chain.
    virtual bool isExternalLinkAnnotation() const { return false; }

    // A draw colour for a /C array at the opacity (0 to 1); an invalid colour
    // for an empty array or one of another length.
    static QColor getDrawColorFromAnnotationColor(const std::vector<double>& color, double opacity);

protected:
    PDFAnnotation() = default;
    virtual void parseEntries(const PDFObjectStorage* storage, const PDFDictionary* dictionary);

private:
    AnnotationType m_type = AnnotationType::Invalid;
    PDFObjectReference m_selfReference;
    QRectF m_rectangle;
    QString m_contents;
    QString m_name;
    QDateTime m_lastModified;
    Flags m_flags;
    std::vector<double> m_color;
    PDFObjectReference m_pageReference;
    bool m_hasNormalAppearance = false;
    double m_borderWidth = 1.0;
};

// Annotations people write to comment on a document.
class VANTORCORE_EXPORT PDFMarkupAnnotation : public PDFAnnotation
{
public:
    enum class ReplyType
    {
        Reply,
        Group
    };

    const PDFMarkupAnnotation* asMarkupAnnotation() const override { return this; }

    // /T, the author.
    const QString& getWindowTitle() const { return m_windowTitle; }
    PDFObjectReference getPopupAnnotation() const { return m_popupAnnotation; }
    // /CA, 0 to 1 (default 1).
    double getOpacity() const { return m_opacity; }
    const QString& getRichTextString() const { return m_richText; }
    const QDateTime& getCreationDate() const { return m_creationDate; }
    // /IRT; invalid when the annotation answers none.
    PDFObjectReference getInReplyTo() const { return m_inReplyTo; }
    const QString& getSubject() const { return m_subject; }
    ReplyType getReplyType() const { return m_replyType; }
    const QByteArray& getIntent() const { return m_intent; }

protected:
    void parseEntries(const PDFObjectStorage* storage, const PDFDictionary* dictionary) override;

private:
    QString m_windowTitle;
    PDFObjectReference m_popupAnnotation;
    double m_opacity = 1.0;
    QString m_richText;
    QDateTime m_creationDate;
    PDFObjectReference m_inReplyTo;
    QString m_subject;
    ReplyType m_replyType = ReplyType::Reply;
    QByteArray m_intent;
};

// Sticky notes; with /State they also carry a review or marking state.
class VANTORCORE_EXPORT PDFTextAnnotation : public PDFMarkupAnnotation
{
public:
    // The symbol of a sticky note with the given icon name ("Comment", "Help", "Insert", "Key",
    // "NewParagraph", "Note", "Paragraph"); an unknown name gives the "Note" symbol. An invalid
    // size gives a 24 x 24 icon.
    static QIcon createIcon(const QString& iconName, QSize size);

    bool isOpen() const { return m_open; }
    // /Name (default "Note").
    const QByteArray& getIconName() const { return m_iconName; }
    const QString& getState() const { return m_state; }
    const QString& getStateModel() const { return m_stateModel; }

protected:
    void parseEntries(const PDFObjectStorage* storage, const PDFDictionary* dictionary) override;

private:
    bool m_open = false;
    QByteArray m_iconName = "Note";
    QString m_state;
    QString m_stateModel;
};

class VANTORCORE_EXPORT PDFLinkAnnotation : public PDFAnnotation
{
public:
    // /A and /Dest as stored (null when missing).
    const PDFObject& getAction() const { return m_action; }
    const PDFObject& getDestination() const { return m_destination; }
    // /S of each action of the chain, in order (the chain is followed at most
    // once per action, so loops end).
    const std::vector<QByteArray>& getActionTypes() const { return m_actionTypes; }
    // /URI of the first URI action of the chain.
    const QByteArray& getURI() const { return m_uri; }
    bool isExternalLinkAnnotation() const override;

protected:
    void parseEntries(const PDFObjectStorage* storage, const PDFDictionary* dictionary) override;

private:
    PDFObject m_action;
    PDFObject m_destination;
    std::vector<QByteArray> m_actionTypes;
    QByteArray m_uri;
};

class VANTORCORE_EXPORT PDFFreeTextAnnotation : public PDFMarkupAnnotation
{
public:
    // /DA, e.g. "/Helv 12 Tf 0 0 0 rg".
    const QByteArray& getDefaultAppearance() const { return m_defaultAppearance; }
    // /Q: 0 left, 1 centred, 2 right.
    int getJustification() const { return m_justification; }
    const std::vector<QPointF>& getCallout() const { return m_callout; }

protected:
    void parseEntries(const PDFObjectStorage* storage, const PDFDictionary* dictionary) override;

private:
    QByteArray m_defaultAppearance;
    int m_justification = 0;
    std::vector<QPointF> m_callout;
};

// Lines, rectangles, ellipses, polygons and polylines.
class VANTORCORE_EXPORT PDFGeometryAnnotation : public PDFMarkupAnnotation
{
public:
    // Points of /L (two), /Vertices or none for rectangles and ellipses.
    const std::vector<QPointF>& getVertices() const { return m_vertices; }
    QLineF getLine() const { return m_vertices.size() >= 2 ? QLineF(m_vertices[0], m_vertices[1]) : QLineF(); }
    // /IC, components as /C.
    const std::vector<double>& getInteriorColor() const { return m_interiorColor; }
    // /LE names (start, end); "None" when missing.
    const QByteArray& getStartLineEnding() const { return m_startEnding; }
    const QByteArray& getEndLineEnding() const { return m_endEnding; }

protected:
    void parseEntries(const PDFObjectStorage* storage, const PDFDictionary* dictionary) override;

private:
    std::vector<QPointF> m_vertices;
    std::vector<double> m_interiorColor;
    QByteArray m_startEnding = "None";
    QByteArray m_endEnding = "None";
};

// Highlight, underline, squiggly and strike-out over text, and redaction marks.
class VANTORCORE_EXPORT PDFTextMarkupAnnotation : public PDFMarkupAnnotation
{
public:
    // /QuadPoints, four points per quadrilateral in the stored order; an
    // incomplete last group is dropped.
    const std::vector<QPolygonF>& getQuadrilaterals() const { return m_quadrilaterals; }

protected:
    void parseEntries(const PDFObjectStorage* storage, const PDFDictionary* dictionary) override;

private:
    std::vector<QPolygonF> m_quadrilaterals;
};

class VANTORCORE_EXPORT PDFStampAnnotation : public PDFMarkupAnnotation
{
public:
    static constexpr int StandardStampCount = 14;

    // Text of standard stamp 0 ... 13 (alphabetical order of their names in the file format):
    // readable ("For Public Release") or as the name stored in files ("ForPublicRelease").
    // An index out of range gives an empty text.
    static QString getText(int stamp, bool userReadable);
    // Index of a stored stamp name, -1 for none of the standard ones.
    static int getStandardStampIndex(const QByteArray& name);

    // /Name (default "Draft").
    const QByteArray& getStampName() const { return m_stampName; }

protected:
    void parseEntries(const PDFObjectStorage* storage, const PDFDictionary* dictionary) override;

private:
    QByteArray m_stampName = "Draft";
};

class VANTORCORE_EXPORT PDFInkAnnotation : public PDFMarkupAnnotation
{
public:
    // /InkList: one polyline per stroke.
    const std::vector<QPolygonF>& getInkPaths() const { return m_inkPaths; }

protected:
    void parseEntries(const PDFObjectStorage* storage, const PDFDictionary* dictionary) override;

private:
    std::vector<QPolygonF> m_inkPaths;
};

// Markup annotations without entries of their own that the program uses
// (caret, file attachment, sound, projection).
class VANTORCORE_EXPORT PDFOtherMarkupAnnotation : public PDFMarkupAnnotation
{
};

class VANTORCORE_EXPORT PDFPopupAnnotation : public PDFAnnotation
{
public:
    PDFObjectReference getParentAnnotation() const { return m_parent; }
    bool isOpen() const { return m_open; }

protected:
    void parseEntries(const PDFObjectStorage* storage, const PDFDictionary* dictionary) override;

private:
    PDFObjectReference m_parent;
    bool m_open = false;
};

// Form field widgets.
class VANTORCORE_EXPORT PDFWidgetAnnotation : public PDFAnnotation
{
public:
    // /Parent: the field when the widget is not merged with it.
    PDFObjectReference getParentField() const { return m_parentField; }
    // /FT of the widget or of its nearest field ancestor.
    const QByteArray& getFieldType() const { return m_fieldType; }

protected:
    void parseEntries(const PDFObjectStorage* storage, const PDFDictionary* dictionary) override;

private:
    PDFObjectReference m_parentField;
    QByteArray m_fieldType;
};

// Movies, screens, printer's marks, trap networks, watermarks, 3D and rich media:
// only the common entries are read.
class VANTORCORE_EXPORT PDFOtherAnnotation : public PDFAnnotation
{
};

}   // namespace pdf

Q_DECLARE_OPERATORS_FOR_FLAGS(pdf::PDFAnnotation::Flags)
