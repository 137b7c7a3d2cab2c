// SPDX-License-Identifier: AGPL-3.0-or-later
// Tools of the view that create annotations (notes, text markup, shapes, ink, stamps, free text) and delete them.
#pragma once

#include "pdfannotationstylewidget.h"
#include "pdfwidgettool.h"

#include <QtCore/QPointer>
#include <QtGui/QPolygonF>

#include <functional>

class QActionGroup;

namespace pdf
{

// Common to the creation tools: the style shown in the Tool Options panel
// while the tool is active, Escape dropping what is being drawn, and one
// document change per created annotation, handed on through the tool
// manager's documentModified.
class VANTORWIDGETS_EXPORT PDFCreateAnnotationTool : public PDFWidgetTool
{
    Q_OBJECT

public:
    // Asks for a text (a note's contents, a text box's words); false when the user cancels.
    using TextPrompt = std::function<bool(const QString& title, const QString& label, QString* text)>;

    PDFCreateAnnotationTool(PDFDrawWidgetProxy* proxy, PDFToolManager* toolManager, QAction* action, QObject* parent);
    // The group's checked action chooses the variant (its data); the tool is
    // active while one of them is checked.
    PDFCreateAnnotationTool(PDFDrawWidgetProxy* proxy, PDFToolManager* toolManager, QActionGroup* actionGroup, QObject* parent);

    const PDFAnnotationStyle& getStyle() const { return m_style; }
    void setStyle(const PDFAnnotationStyle& style);
    void setTextPrompt(TextPrompt prompt) { m_textPrompt = std::move(prompt); }
    // The style widget while active (null otherwise).
    PDFAnnotationStyleWidget* getStyleWidget() const { return m_styleWidget.data(); }

    void keyPressEvent(QWidget* widget, QKeyEvent* event) override;

protected:
    void onActiveChanged(bool active) override;
    // Drops what is being drawn.
    virtual void cancel() { }
    virtual PDFAnnotationStyleWidget::Options getStyleOptions() const;
    // Data of the group's checked action (or of the single action), and a property of it.
    QVariant getVariant() const;
    QVariant getVariantProperty(const char* name) const;
    // Each action of the group chooses the tool's variant.
    void connectGroup(QActionGroup* group);

    // The page under the widget point and the point in page space; -1 for none.
    PDFInteger pageAt(QPoint position, QPointF* pagePoint) const;
    // Adds the annotation to the page as one document change; false (and a message) when refused.
    bool createAnnotation(PDFInteger pageIndex, PDFDictionary dictionary);
    // Several annotations (page, dictionary) as one document change.
    bool createAnnotations(std::vector<std::pair<PDFInteger, PDFDictionary>> annotations);
    // A free text annotation without border or background, sized to its lines, its top left corner at the point.
    PDFDictionary createPlainText(const QPointF& topLeft, const QString& text) const;
    // Common markup entries of the style: /C, /CA, /BS.
    void addStyleEntries(PDFDictionary* dictionary, bool fill) const;
    bool promptText(const QString& title, const QString& label, QString* text) const;

private:
    QPointer<QActionGroup> m_actionGroup;
    QPointer<QAction> m_checkedAction;
    PDFAnnotationStyle m_style;
    QPointer<PDFAnnotationStyleWidget> m_styleWidget;
    TextPrompt m_textPrompt;
};

// A click puts a sticky note with the chosen icon (action data 0 to 6) and asks for its text.
class VANTORWIDGETS_EXPORT PDFCreateStickyNoteTool : public PDFCreateAnnotationTool
{
    Q_OBJECT

public:
    PDFCreateStickyNoteTool(PDFDrawWidgetProxy* proxy, PDFToolManager* toolManager, QActionGroup* actionGroup, QObject* parent);

    void mousePressEvent(QWidget* widget, QMouseEvent* event) override;

protected:
    PDFAnnotationStyleWidget::Options getStyleOptions() const override { return PDFAnnotationStyleWidget::StrokeColor; }
};

// Highlight, underline, squiggly or strike-out (action data 9 to 12) over the
// text dragged across, or over the text already selected when the tool starts.
class VANTORWIDGETS_EXPORT PDFCreateHighlightTextTool : public PDFCreateAnnotationTool
{
    Q_OBJECT

public:
    PDFCreateHighlightTextTool(PDFDrawWidgetProxy* proxy, PDFToolManager* toolManager, QActionGroup* actionGroup, QObject* parent);

    // Marks up the characters from the one nearest to start to the one nearest to end (page space).
    bool markText(PDFInteger pageIndex, const QPointF& start, const QPointF& end);

    void mousePressEvent(QWidget* widget, QMouseEvent* event) override;
    void mouseMoveEvent(QWidget* widget, QMouseEvent* event) override;
    void mouseReleaseEvent(QWidget* widget, QMouseEvent* event) override;
    void drawPage(QPainter* painter, PDFInteger pageIndex, const PDFPrecompiledPage* compiledPage, PDFTextLayoutGetter& layoutGetter,
                  const QTransform& pagePointToDevicePointMatrix, const PDFColorConvertor& convertor, QList<PDFRenderError>& errors) const override;

protected:
    void onActiveChanged(bool active) override;
    void cancel() override;
    PDFAnnotationStyleWidget::Options getStyleOptions() const override { return PDFAnnotationStyleWidget::StrokeColor | PDFAnnotationStyleWidget::Opacity; }

private:
    std::vector<QPolygonF> quadsOf(PDFInteger pageIndex, const QPointF& start, const QPointF& end) const;
    bool createMarkup(PDFInteger pageIndex, const std::vector<QPolygonF>& quads);

    bool m_dragging = false;
    PDFInteger m_page = -1;
    QPointF m_start;
    std::vector<QPolygonF> m_preview;
};

// Straight lines and arrows (a drag), rectangles (a drag), polylines and
// polygons (a click per point; a double click, Enter or a click on the first
// point ends them).
class VANTORWIDGETS_EXPORT PDFCreateLineTypeTool : public PDFCreateAnnotationTool
{
    Q_OBJECT

public:
    enum class Type
    {
        Line = 0,
        PolyLine = 1,
        Polygon = 2,
        Rectangle = 3,
        Arrow = 4
    };

    PDFCreateLineTypeTool(PDFDrawWidgetProxy* proxy, PDFToolManager* toolManager, Type type, QAction* action, QObject* parent);

    Type getType() const { return m_type; }

    void mousePressEvent(QWidget* widget, QMouseEvent* event) override;
    void mouseMoveEvent(QWidget* widget, QMouseEvent* event) override;
    void mouseReleaseEvent(QWidget* widget, QMouseEvent* event) override;
    void mouseDoubleClickEvent(QWidget* widget, QMouseEvent* event) override;
    void keyPressEvent(QWidget* widget, QKeyEvent* event) override;
    void drawPage(QPainter* painter, PDFInteger pageIndex, const PDFPrecompiledPage* compiledPage, PDFTextLayoutGetter& layoutGetter,
                  const QTransform& pagePointToDevicePointMatrix, const PDFColorConvertor& convertor, QList<PDFRenderError>& errors) const override;

protected:
    void cancel() override;
    PDFAnnotationStyleWidget::Options getStyleOptions() const override;

private:
    bool isDragType() const { return m_type != Type::PolyLine && m_type != Type::Polygon; }
    void finish();

    Type m_type;
    PDFInteger m_page = -1;
    QPolygonF m_points;   // page space; the last one follows the mouse
    bool m_pressed = false;
};

// A tool that makes its annotation from a rectangle dragged on one page with
// the left button; the rectangle is shown while it is dragged.
class VANTORWIDGETS_EXPORT PDFCreateDraggedRectangleTool : public PDFCreateAnnotationTool
{
    Q_OBJECT

public:
    using PDFCreateAnnotationTool::PDFCreateAnnotationTool;

    void mousePressEvent(QWidget* widget, QMouseEvent* event) override;
    void mouseMoveEvent(QWidget* widget, QMouseEvent* event) override;
    void mouseReleaseEvent(QWidget* widget, QMouseEvent* event) override;
    void drawPage(QPainter* painter, PDFInteger pageIndex, const PDFPrecompiledPage* compiledPage, PDFTextLayoutGetter& layoutGetter,
                  const QTransform& pagePointToDevicePointMatrix, const PDFColorConvertor& convertor, QList<PDFRenderError>& errors) const override;

protected:
    void cancel() override { endDrag(); }
    bool isDragging() const { return m_page >= 0; }
    // Forgets the drag (the start point stays) and removes its picture.
    void endDrag();
    // The drag ended on the page with this rectangle (page space, normalised);
    // a click gives one smaller than the minimal size.
    virtual void rectangleDrawn(PDFInteger pageIndex, const QRectF& rectangle) = 0;
    // The picture of the rectangle while it is dragged, in device space.
    virtual void drawDraggedRectangle(QPainter* painter, const QRectF& rectangle, const PDFColorConvertor& convertor) const = 0;

    PDFInteger m_page = -1;
    QPointF m_start;
    QPointF m_current;
};

// An ellipse in the rectangle dragged.
class VANTORWIDGETS_EXPORT PDFCreateEllipseTool : public PDFCreateDraggedRectangleTool
{
    Q_OBJECT

public:
    PDFCreateEllipseTool(PDFDrawWidgetProxy* proxy, PDFToolManager* toolManager, QAction* action, QObject* parent);

protected:
    PDFAnnotationStyleWidget::Options getStyleOptions() const override;
    void rectangleDrawn(PDFInteger pageIndex, const QRectF& rectangle) override;
    void drawDraggedRectangle(QPainter* painter, const QRectF& rectangle, const PDFColorConvertor& convertor) const override;
};

// The path the mouse draws while the button is held, as an ink annotation.
class VANTORWIDGETS_EXPORT PDFCreateFreehandCurveTool : public PDFCreateAnnotationTool
{
    Q_OBJECT

public:
    PDFCreateFreehandCurveTool(PDFDrawWidgetProxy* proxy, PDFToolManager* toolManager, QAction* action, QObject* parent);

    void mousePressEvent(QWidget* widget, QMouseEvent* event) override;
    void mouseMoveEvent(QWidget* widget, QMouseEvent* event) override;
    void mouseReleaseEvent(QWidget* widget, QMouseEvent* event) override;
    void drawPage(QPainter* painter, PDFInteger pageIndex, const PDFPrecompiledPage* compiledPage, PDFTextLayoutGetter& layoutGetter,
                  const QTransform& pagePointToDevicePointMatrix, const PDFColorConvertor& convertor, QList<PDFRenderError>& errors) const override;

protected:
    void cancel() override { m_page = -1; m_points.clear(); requestRepaint(); }
    PDFAnnotationStyleWidget::Options getStyleOptions() const override;

private:
    PDFInteger m_page = -1;
    QPolygonF m_points;
};

// A click puts the chosen standard stamp (action data 0 to 13) centred on the point.
class VANTORWIDGETS_EXPORT PDFCreateStampTool : public PDFCreateAnnotationTool
{
    Q_OBJECT

public:
    PDFCreateStampTool(PDFDrawWidgetProxy* proxy, PDFToolManager* toolManager, QActionGroup* actionGroup, QObject* parent);

    void mousePressEvent(QWidget* widget, QMouseEvent* event) override;

protected:
    PDFAnnotationStyleWidget::Options getStyleOptions() const override { return PDFAnnotationStyleWidget::StrokeColor | PDFAnnotationStyleWidget::Opacity; }
};

// A text box in the rectangle dragged; its words are asked for.
class VANTORWIDGETS_EXPORT PDFCreateFreeTextTool : public PDFCreateDraggedRectangleTool
{
    Q_OBJECT

public:
    PDFCreateFreeTextTool(PDFDrawWidgetProxy* proxy, PDFToolManager* toolManager, QAction* action, QObject* parent);

protected:
    PDFAnnotationStyleWidget::Options getStyleOptions() const override;
    void rectangleDrawn(PDFInteger pageIndex, const QRectF& rectangle) override;
    void drawDraggedRectangle(QPainter* painter, const QRectF& rectangle, const PDFColorConvertor& convertor) const override;
};

// A link to a web address over the rectangle dragged; the address is asked for.
class VANTORWIDGETS_EXPORT PDFCreateHyperlinkTool : public PDFCreateDraggedRectangleTool
{
    Q_OBJECT

public:
    PDFCreateHyperlinkTool(PDFDrawWidgetProxy* proxy, PDFToolManager* toolManager, QAction* action, QObject* parent);

protected:
    PDFAnnotationStyleWidget::Options getStyleOptions() const override { return {}; }
    // The rectangle is drawn; the link is made from it.
    void rectangleDrawn(PDFInteger pageIndex, const QRectF& rectangle) override;
    void drawDraggedRectangle(QPainter* painter, const QRectF& rectangle, const PDFColorConvertor& convertor) const override;
};

// A link to a place of this document: first the link's rectangle is dragged,
// then the target is clicked (for FitR dragged). The destination kind is the
// action's data (2 XYZ ... 9 FitBV); with the property "inheritZoom" an XYZ
// destination keeps the reader's zoom.
class VANTORWIDGETS_EXPORT PDFCreateInDocumentHyperlinkTool : public PDFCreateHyperlinkTool
{
    Q_OBJECT

public:
    PDFCreateInDocumentHyperlinkTool(PDFDrawWidgetProxy* proxy, PDFToolManager* toolManager, QActionGroup* actionGroup, QObject* parent);

    void mouseReleaseEvent(QWidget* widget, QMouseEvent* event) override;

protected:
    void cancel() override;
    void rectangleDrawn(PDFInteger pageIndex, const QRectF& rectangle) override;

private:
    PDFInteger m_linkPage = -1;
    QRectF m_linkRectangle;
};

// A click sets where the page numbers go: each page gets its number at the
// same place (measured from its top left corner).
class VANTORWIDGETS_EXPORT PDFCreateInsertPageNumbersTool : public PDFCreateAnnotationTool
{
    Q_OBJECT

public:
    PDFCreateInsertPageNumbersTool(PDFDrawWidgetProxy* proxy, PDFToolManager* toolManager, QAction* action, QObject* parent);

    void mousePressEvent(QWidget* widget, QMouseEvent* event) override;

protected:
    PDFAnnotationStyleWidget::Options getStyleOptions() const override { return PDFAnnotationStyleWidget::Font; }
};

// A click puts text (asked for) on the page, without a box around it.
class VANTORWIDGETS_EXPORT PDFTarnAddTextTool : public PDFCreateAnnotationTool
{
    Q_OBJECT

public:
    PDFTarnAddTextTool(PDFDrawWidgetProxy* proxy, PDFToolManager* toolManager, QAction* action, QObject* parent);

    void mousePressEvent(QWidget* widget, QMouseEvent* event) override;

protected:
    PDFAnnotationStyleWidget::Options getStyleOptions() const override { return PDFAnnotationStyleWidget::Font | PDFAnnotationStyleWidget::Opacity; }
};

// A click on an annotation deletes it; a rectangle dragged deletes every
// annotation inside it (links and fields are left alone).
class VANTORWIDGETS_EXPORT PDFDeleteAnnotationTool : public PDFCreateDraggedRectangleTool
{
    Q_OBJECT

public:
    PDFDeleteAnnotationTool(PDFDrawWidgetProxy* proxy, PDFToolManager* toolManager, QAction* action, QObject* parent);

    void mouseReleaseEvent(QWidget* widget, QMouseEvent* event) override;

protected:
    PDFAnnotationStyleWidget::Options getStyleOptions() const override { return {}; }
    void rectangleDrawn(PDFInteger pageIndex, const QRectF& rectangle) override;
    void drawDraggedRectangle(QPainter* painter, const QRectF& rectangle, const PDFColorConvertor& convertor) const override;
};

}   // namespace pdf
