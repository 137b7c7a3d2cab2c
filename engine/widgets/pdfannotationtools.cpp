// SPDX-License-Identifier: AGPL-3.0-or-later
// The annotation creation tools and the delete tool.
#include "pdfannotationtools.h"

#include "pdfannotationappearance.h"
#include "pdfannotationmanipulator.h"
#include "pdfencoding.h"
#include "pdfwidgetannotation.h"

#include <QtCore/QUrl>
#include <QtGui/QActionGroup>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QInputDialog>

#include <cmath>

namespace pdf
{

namespace
{

// Shapes smaller than this (points) are taken as a slip of the mouse.
constexpr double MINIMAL_SIZE = 2.0;

PDFObject realArray(const std::vector<double>& values)
{
    PDFArray array;
    for (double value : values)
    {
        array.appendItem(PDFObject::createReal(value));
    }
    return PDFObject::createArray(std::move(array));
}

// Flattens points to x, y pairs, the form used by L, Vertices, QuadPoints and the strokes of
// InkList: (10, 20), (30, 40) becomes [10 20 30 40].
PDFObject pointArray(const QPolygonF& points)
{
    std::vector<double> values;
    for (const QPointF& point : points)
    {
        values.push_back(point.x());
        values.push_back(point.y());
    }
    return realArray(values);
}

PDFObject nameArray(std::initializer_list<const char*> names)
{
    PDFArray array;
    for (const char* name : names)
    {
        array.appendItem(PDFObject::createName(name));
    }
    return PDFObject::createArray(std::move(array));
}

// Pen for the outline shown while drawing. An annotation style may have no stroke colour; black is
// used then, so that the user still sees the shape being drawn.
QPen previewPen(const PDFColorConvertor& convertor, const QColor& color, double width = 1.5)
{
    return QPen(convertor.convert(color.isValid() ? color : QColor(Qt::black), false, true), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

}   // namespace

// ---------------------------------------------------------------------------

PDFCreateAnnotationTool::PDFCreateAnnotationTool(PDFDrawWidgetProxy* proxy, PDFToolManager* toolManager, QAction* action, QObject* parent)
    : PDFWidgetTool(proxy, action, parent), m_checkedAction(action)
{
    setCursor(QCursor(Qt::CrossCursor));
    if (toolManager)
    {
        // With a manager the tool is switched through setActiveTool(); without one, the methods
        // below fall back to setActive() on the tool itself.
        toolManager->addTool(this);
    }
}

PDFCreateAnnotationTool::PDFCreateAnnotationTool(PDFDrawWidgetProxy* proxy, PDFToolManager* toolManager, QActionGroup* actionGroup, QObject* parent)
    : PDFWidgetTool(proxy, parent), m_actionGroup(actionGroup)
{
    setCursor(QCursor(Qt::CrossCursor));
    // The tool has no checked action until one of the group is triggered, so getVariant() is
    // invalid up to that point.
    connectGroup(actionGroup);
    if (toolManager)
    {
        toolManager->addTool(this);
    }
}

// Lets several actions share one tool: the action triggered last is remembered and its data, read
// through getVariant(), selects the kind of annotation. Connections are added on each call, so
// call it once for a group. A null group is accepted and connects nothing.
void PDFCreateAnnotationTool::connectGroup(QActionGroup* group)
{
    m_actionGroup = group;
    if (!group)
    {
        return;
    }
    // A second click on the checked action switches the tool off.
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (QAction* action : group->actions())
    {
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, action](bool checked) {
            if (checked)
            {
                // Changing the action can happen while the tool is in use. The drawing begun under
                // the former action is dropped before the data changes, so it cannot be finished
                // as another kind.
                cancel();
                m_checkedAction = action;
            }
            if (getToolManager())
            {
                getToolManager()->setActiveTool(checked ? this : nullptr);
            }
            else
            {
                setActive(checked);
            }
            // Activation may not succeed. The action is then unchecked, so that the group does not
            // show a tool as chosen that is not active.
            if (checked && !isActive())
            {
                action->setChecked(false);
            }
        });
    }
}

// The data of the checked action, or an invalid variant without one. Callers that use toInt() on
// it get 0 in that case, which is their first or default kind.
QVariant PDFCreateAnnotationTool::getVariant() const
{
    return m_checkedAction ? m_checkedAction->data() : QVariant();
}

// Reads a dynamic property of the checked action, for settings that go beyond the single value in
// its data. Invalid without a checked action.
QVariant PDFCreateAnnotationTool::getVariantProperty(const char* name) const
{
    return m_checkedAction ? m_checkedAction->property(name) : QVariant();
}

// Sets the style for the next annotations and, while the options are on show, the controls too.
// The widget answers with styleChanged(), whose handler only assigns m_style, so this does not
// loop.
void PDFCreateAnnotationTool::setStyle(const PDFAnnotationStyle& style)
{
    m_style = style;
    if (m_styleWidget)
    {
        m_styleWidget->setStyle(style);
    }
}

// The controls offered by default. Tools that can fill their shape add the fill colour, and the
// text box replaces the set.
PDFAnnotationStyleWidget::Options PDFCreateAnnotationTool::getStyleOptions() const
{
    return PDFAnnotationStyleWidget::StrokeColor | PDFAnnotationStyleWidget::Opacity | PDFAnnotationStyleWidget::LineWidth;
}

// Runs on both switching on and off. An unfinished drawing is dropped in either case; the style
// controls exist just while the tool is active, and the chosen style lives on in m_style.
void PDFCreateAnnotationTool::onActiveChanged(bool active)
{
    cancel();
    // When the tool is switched off from elsewhere, for instance by choosing another tool, no
    // action of the group was clicked. They are unchecked here so that the group agrees with the
    // state.
    if (!active && m_actionGroup)
    {
        for (QAction* action : m_actionGroup->actions())
        {
            action->setChecked(false);
        }
    }
    // Deleting before creating keeps a single style widget in the panel even if the tool is
    // activated twice. The guarded pointer becomes null by itself, and deleting null does nothing.
    delete m_styleWidget.data();
    if (active && getStyleOptions() && PDFAnnotationStyleWidget::getOptionsPanel())
    {
        m_styleWidget = new PDFAnnotationStyleWidget(getStyleOptions(), m_style, PDFAnnotationStyleWidget::getOptionsPanel());
        // Choices are copied into the tool at once, because the widget is deleted with the next
        // switch while the style has to last until then and beyond.
        connect(m_styleWidget.data(), &PDFAnnotationStyleWidget::styleChanged, this, [this](const PDFAnnotationStyle& style) { m_style = style; });
        PDFAnnotationStyleWidget::showInOptionsPanel(m_styleWidget.data());
    }
}

void PDFCreateAnnotationTool::keyPressEvent(QWidget*, QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
    {
        // The first Escape drops the drawing, the next one the tool.
        cancel();
        if (getToolManager())
        {
            getToolManager()->setActiveTool(nullptr);
        }
        else
        {
            setActive(false);
        }
        event->accept();
        return;
    }
    event->ignore();
}

// Gives the index of the page under a widget position and the same point in page coordinates. The
// result is -1 without a document, a proxy or a page there; the callers take any negative index as
// "not ours" and ignore the event.
PDFInteger PDFCreateAnnotationTool::pageAt(QPoint position, QPointF* pagePoint) const
{
    return m_document && m_proxy ? m_proxy->getPageUnderPoint(position, pagePoint) : -1;
}

// Asks the user for text; false means cancelled. A prompt function, when set, answers in place of
// the dialog, so the tools can run without user interface. The content of text on entry is the
// initial text of the dialog.
bool PDFCreateAnnotationTool::promptText(const QString& title, const QString& label, QString* text) const
{
    if (m_textPrompt)
    {
        return m_textPrompt(title, label, text);
    }
    bool ok = false;
    *text = QInputDialog::getMultiLineText(m_proxy ? m_proxy->getWidget() : nullptr, title, label, *text, &ok);
    return ok;
}

// Writes the entries common to the drawn shapes. The caller passes fill only for shapes that have
// an inside or a closed arrow head, so a fill colour left in the style does not reach a plain
// line.
void PDFCreateAnnotationTool::addStyleEntries(PDFDictionary* dictionary, bool fill) const
{
    // Without a stroke colour this writes an empty array, which means transparent; leaving the
    // entry out would not say so.
    dictionary->setEntry("C", realArray(PDFAnnotationStyle::toColorArray(m_style.strokeColor)));
    if (fill && m_style.fillColor.isValid())
    {
        dictionary->setEntry("IC", realArray(PDFAnnotationStyle::toColorArray(m_style.fillColor)));
    }
    // Full opacity is the default of CA, so the entry is written only below 1.0.
    if (m_style.opacity < 1.0)
    {
        dictionary->setEntry("CA", PDFObject::createReal(m_style.opacity));
    }
    PDFDictionary border;
    border.setEntry("W", PDFObject::createReal(m_style.lineWidth));
    dictionary->setEntry("BS", PDFObject::createDictionary(std::move(border)));
}

// Single annotation form of createAnnotations(), with the same checks and messages.
bool PDFCreateAnnotationTool::createAnnotation(PDFInteger pageIndex, PDFDictionary dictionary)
{
    std::vector<std::pair<PDFInteger, PDFDictionary>> annotations;
    annotations.emplace_back(pageIndex, std::move(dictionary));
    return createAnnotations(std::move(annotations));
}

// The path by which the creation tools change the document: check permission, add all annotations
// to a manipulator, finalise it to a new document and announce that through the tool manager. It
// is all or nothing: one annotation that cannot be added means no new document. Failures are shown
// to the user and give false.
bool PDFCreateAnnotationTool::createAnnotations(std::vector<std::pair<PDFInteger, PDFDictionary>> annotations)
{
    PDFOperationResult result = PDFAnnotationManipulator::checkModificationAllowed(m_document);
    PDFDocumentPointer document;
    PDFModifiedDocument::ModificationFlags flags;
    if (result)
    {
        PDFAnnotationManipulator manipulator(m_document);
        PDFWidgetAnnotationManager* annotationManager = m_proxy->getAnnotationManager();
        // The author set in the annotation manager comes first; without a manager the login name
        // from the environment is used.
        manipulator.setAuthor(annotationManager ? annotationManager->getAuthor() : qEnvironmentVariable("USER"));
        for (auto& [pageIndex, dictionary] : annotations)
        {
            // The dictionary is moved out, so the entries of the list must not be used after this
            // loop. An invalid reference means that the page index was not accepted, and the
            // annotations added before it are dropped with the manipulator.
            if (!manipulator.addAnnotation(pageIndex, std::move(dictionary)).isValid())
            {
                result = PDFOperationResult(tr("The page does not exist."));
                break;
            }
        }
        if (result)
        {
            document = manipulator.finalize();
            flags = manipulator.getFlags();
        }
    }
    if (!result || !document)
    {
        // A failed step brings its own message. The general text covers the case where each step
        // succeeded but finalising gave no document.
        emit messageDisplayRequest(result ? tr("The annotation could not be added.") : result.getErrorMessage(), 5000);
        return false;
    }
    // The flags tell the receivers what changed. The current layer activity is handed on with the
    // new document instead of being left out.
    PDFModifiedDocument modified(document, m_proxy->getOptionalContentActivity(), flags);
    if (getToolManager())
    {
        emit getToolManager()->documentModified(modified);
    }
    return true;
}

// Builds a borderless FreeText annotation just large enough for its text. The given point is the
// top left corner in page coordinates, where y grows upwards. The page number tool and the add
// text tool share it; the caller adds the result to a page.
PDFDictionary PDFCreateAnnotationTool::createPlainText(const QPointF& topLeft, const QString& text) const
{
    const PDFAnnotationStyle& style = getStyle();
    // The huge width keeps long lines from being wrapped; the box is made to fit the text, not the
    // text to fit a box.
    const QStringList lines = PDFAnnotationAppearance::breakLines(style.fontName, text, style.fontSize, 1e9);
    double width = 0.0;
    for (const QString& line : lines)
    {
        width = std::max(width, PDFAnnotationAppearance::getTextWidth(style.fontName, line, style.fontSize));
    }
    // The appearance keeps a padding of two points around the text.
    const double height = lines.size() * style.fontSize * 1.15 + 4.0;
    PDFDictionary dictionary;
    dictionary.setEntry("Subtype", PDFObject::createName("FreeText"));
    // The box hangs below the point, hence the subtraction. One line at 12 points is 12 * 1.15 + 4
    // = 17.8 high, so with the point at y = 700 it spans 682.2 to 700.
    dictionary.setEntry("Rect", PDFDocumentBuilder::createRectangle(QRectF(topLeft.x(), topLeft.y() - height, width + 6.0, height)));
    dictionary.setEntry("Contents", PDFObject::createString(PDFEncoding::convertToEncoding(text)));
    dictionary.setEntry("DA", PDFObject::createString(PDFAnnotationAppearance::createDefaultAppearance(style.fontName, style.fontSize, style.textColor)));
    if (style.opacity < 1.0)
    {
        dictionary.setEntry("CA", PDFObject::createReal(style.opacity));
    }
    PDFDictionary border;
    // A border width of 0 is written out because a missing width would mean a border of 1 point.
    border.setEntry("W", PDFObject::createInteger(0));
    dictionary.setEntry("BS", PDFObject::createDictionary(std::move(border)));
    return dictionary;
}

// ---------------------------------------------------------------------------

PDFCreateStickyNoteTool::PDFCreateStickyNoteTool(PDFDrawWidgetProxy* proxy, PDFToolManager* toolManager, QActionGroup* actionGroup, QObject* parent)
    : PDFCreateAnnotationTool(proxy, toolManager, actionGroup, parent)
{
    PDFAnnotationStyle style = getStyle();
    // The note has its own default colour. The base style's red would otherwise be used until the
    // user chooses another one.
    style.strokeColor = PDFAnnotationManipulator::getDefaultStickyNoteColor();
    setStyle(style);
}

// Places a note with one click: find the page, ask for the text, add the annotation. Cancelling
// the prompt adds nothing, while an empty text that is confirmed still makes a note.
void PDFCreateStickyNoteTool::mousePressEvent(QWidget*, QMouseEvent* event)
{
    QPointF point;
    const PDFInteger pageIndex = event->button() == Qt::LeftButton ? pageAt(event->position().toPoint(), &point) : -1;
    if (pageIndex < 0)
    {
        event->ignore();
        return;
    }
    event->accept();
    static const char* const ICONS[] = { "Comment", "Help", "Insert", "Key", "NewParagraph", "Note", "Paragraph" };
    // The action's data is the index into ICONS. The clamp keeps it in 0 to 6, and a missing value
    // gives 0, the "Comment" icon.
    const int icon = std::clamp(getVariant().toInt(), 0, 6);
    QString text;
    if (!promptText(tr("Sticky Note"), tr("Text of the note:"), &text))
    {
        return;
    }
    PDFDictionary dictionary;
    dictionary.setEntry("Subtype", PDFObject::createName("Text"));
    // The symbol's top left corner is where the user clicked.
    dictionary.setEntry("Rect", PDFDocumentBuilder::createRectangle(QRectF(point.x(), point.y() - 24, 24, 24)));
    dictionary.setEntry("Contents", PDFObject::createString(PDFEncoding::convertToEncoding(text)));
    dictionary.setEntry("Name", PDFObject::createName(ICONS[icon]));
    dictionary.setEntry("C", realArray(PDFAnnotationStyle::toColorArray(getStyle().strokeColor)));
    // NoZoom and NoRotate keep the symbol at its size and upright however the page is shown; Print
    // makes it appear on paper too.
    dictionary.setEntry("F", PDFObject::createInteger(PDFAnnotation::Print | PDFAnnotation::NoZoom | PDFAnnotation::NoRotate));
    createAnnotation(pageIndex, std::move(dictionary));
}

// ---------------------------------------------------------------------------

PDFCreateHighlightTextTool::PDFCreateHighlightTextTool(PDFDrawWidgetProxy* proxy, PDFToolManager* toolManager, QActionGroup* actionGroup,
                                                       QObject* parent)
    : PDFCreateAnnotationTool(proxy, toolManager, actionGroup, parent)
{
    PDFAnnotationStyle style = getStyle();
    style.strokeColor = QColor(255, 214, 0);
    setStyle(style);
    // Replaces the cross cursor set by the base constructor, because this tool picks text rather
    // than drawing a shape.
    setCursor(QCursor(Qt::IBeamCursor));
}

// Finds the text between two page points and returns one quadrilateral for each stretch of it, in
// page coordinates. Both the preview and the final annotation come from here, so what is shown
// during the drag is what gets marked. Empty without a text layout compiler.
std::vector<QPolygonF> PDFCreateHighlightTextTool::quadsOf(PDFInteger pageIndex, const QPointF& start, const QPointF& end) const
{
    PDFAsynchronousTextLayoutCompiler* compiler = m_proxy->getTextLayoutCompiler();
    if (!compiler)
    {
        return {};
    }
    // While the layouts of the whole document are not ready yet, the one for this page is obtained
    // by itself, so marking works right after opening a document.
    const PDFTextLayout layout = compiler->isTextLayoutReady() ? compiler->getTextLayout(pageIndex) : compiler->getTextLayoutLazy(pageIndex).getTextLayout();
    return layout.getSelectionQuads(layout.createTextSelection(pageIndex, start, end), pageIndex);
}

// Turns text quads into one markup annotation. The checked action chooses among the types from
// Highlight to StrikeOut; no data, or a number outside that range, gives Highlight. Returns false
// for no quads, for example when the drag crossed no text.
bool PDFCreateHighlightTextTool::createMarkup(PDFInteger pageIndex, const std::vector<QPolygonF>& quads)
{
    if (quads.empty())
    {
        return false;
    }
    const int type = getVariant().isValid() ? getVariant().toInt() : int(AnnotationType::Highlight);
    const AnnotationType annotationType = (type >= int(AnnotationType::Highlight) && type <= int(AnnotationType::StrikeOut)) ? AnnotationType(type)
                                                                                                                          : AnnotationType::Highlight;
    QPolygonF points;
    QRectF bounds;
    for (const QPolygonF& quad : quads)
    {
        if (quad.size() < 4)
        {
            continue;
        }
        // The layout's order (lower left, lower right, upper right, upper left)
        // becomes the stored one (upper left, upper right, lower left, lower right).
        points << quad[3] << quad[2] << quad[0] << quad[1];
        bounds = bounds.united(quad.boundingRect());
    }
    PDFDictionary dictionary;
    dictionary.setEntry("Subtype", PDFObject::createName(PDFAnnotation::getSubtypeName(annotationType)));
    // The rectangle encloses all quads and grows by one point on each side, so that marks drawn at
    // the very edge of the text are not clipped.
    dictionary.setEntry("Rect", PDFDocumentBuilder::createRectangle(bounds.adjusted(-1, -1, 1, 1)));
    dictionary.setEntry("QuadPoints", pointArray(points));
    dictionary.setEntry("C", realArray(PDFAnnotationStyle::toColorArray(getStyle().strokeColor)));
    if (getStyle().opacity < 1.0)
    {
        dictionary.setEntry("CA", PDFObject::createReal(getStyle().opacity));
    }
    return createAnnotation(pageIndex, std::move(dictionary));
}

// Marks the text between two page points without any mouse events; the end of a drag comes through
// here as well.
bool PDFCreateHighlightTextTool::markText(PDFInteger pageIndex, const QPointF& start, const QPointF& end)
{
    return createMarkup(pageIndex, quadsOf(pageIndex, start, end));
}

// Adds to the base behaviour, which must run first because it resets the tool and builds the style
// controls. Then any selection left by the text selection tool is turned into markup.
void PDFCreateHighlightTextTool::onActiveChanged(bool active)
{
    PDFCreateAnnotationTool::onActiveChanged(active);
    // Text selected before the tool was chosen is marked at once.
    PDFSelectTextTool* selectTool = active && getToolManager() ? getToolManager()->getSelectTextTool() : nullptr;
    if (!selectTool || !selectTool->isTextSelected())
    {
        return;
    }
    const PDFTextSelection selection = selectTool->getTextSelection();
    // The selection was copied on the line before; clearing it here keeps the same text from being
    // marked again the next time this tool is activated.
    selectTool->deselect();
    PDFAsynchronousTextLayoutCompiler* compiler = m_proxy->getTextLayoutCompiler();
    // An annotation belongs to a single page, so a selection across pages becomes one annotation
    // for each page it touches.
    for (PDFInteger pageIndex : selection.getPages())
    {
        PDFTextSelectionItems items;
        for (auto it = selection.beginPage(pageIndex); it != selection.endPage(pageIndex); ++it)
        {
            items.emplace_back(it->start, it->end);
        }
        const PDFTextLayout layout = compiler->getTextLayoutLazy(pageIndex).getTextLayout();
        createMarkup(pageIndex, layout.getSelectionQuads(items, pageIndex));
    }
}

// Ends the drag and clears its preview. Besides user cancellation this also runs at the normal end
// of a drag and on each activation change.
void PDFCreateHighlightTextTool::cancel()
{
    m_dragging = false;
    m_preview.clear();
    requestRepaint();
}

// Starts a drag on the page under the mouse. The start point is kept in page coordinates, so
// scrolling or zooming during the drag does not move it.
void PDFCreateHighlightTextTool::mousePressEvent(QWidget*, QMouseEvent* event)
{
    const PDFInteger pageIndex = event->button() == Qt::LeftButton ? pageAt(event->position().toPoint(), &m_start) : -1;
    if (pageIndex < 0)
    {
        event->ignore();
        return;
    }
    m_dragging = true;
    m_page = pageIndex;
    m_preview.clear();
    event->accept();
}

void PDFCreateHighlightTextTool::mouseMoveEvent(QWidget*, QMouseEvent* event)
{
    if (!m_dragging)
    {
        event->ignore();
        return;
    }
    // The mouse position is mapped with the matrix of the page where the drag began, not of the
    // page under the mouse. Leaving that page thus still gives a point in its coordinates.
    const QPointF point = m_proxy->getPagePointToWidgetMatrix(m_page).inverted().map(event->position());
    m_preview = quadsOf(m_page, m_start, point);
    requestRepaint();
    event->accept();
}

void PDFCreateHighlightTextTool::mouseReleaseEvent(QWidget*, QMouseEvent* event)
{
    if (!m_dragging || event->button() != Qt::LeftButton)
    {
        event->ignore();
        return;
    }
    const QPointF point = m_proxy->getPagePointToWidgetMatrix(m_page).inverted().map(event->position());
    const PDFInteger pageIndex = m_page;
    const QPointF start = m_start;
    // The drag is ended before the document changes, because markText() announces a new document
    // and receivers may repaint while it runs.
    cancel();
    event->accept();
    // The length is measured in page points. A plain click stays below the limit and marks
    // nothing.
    if (QLineF(start, point).length() >= MINIMAL_SIZE)
    {
        markText(pageIndex, start, point);
    }
}

void PDFCreateHighlightTextTool::drawPage(QPainter* painter, PDFInteger pageIndex, const PDFPrecompiledPage*, PDFTextLayoutGetter&,
                                          const QTransform& pagePointToDevicePointMatrix, const PDFColorConvertor& convertor, QList<PDFRenderError>&) const
{
    if (!m_dragging || pageIndex != m_page)
    {
        return;
    }
    QColor color = convertor.convert(getStyle().strokeColor, false, true);
    // The preview is always translucent so that the text below remains readable; the opacity
    // chosen in the style affects only the finished annotation.
    color.setAlphaF(0.4f);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    for (const QPolygonF& quad : m_preview)
    {
        painter->drawPolygon(pagePointToDevicePointMatrix.map(quad));
    }
}

// ---------------------------------------------------------------------------

PDFCreateLineTypeTool::PDFCreateLineTypeTool(PDFDrawWidgetProxy* proxy, PDFToolManager* toolManager, Type type, QAction* action, QObject* parent)
    : PDFCreateAnnotationTool(proxy, toolManager, action, parent), m_type(type)
{
}

// Offers a fill for the types with an inside, and for the arrow, whose fill decides between a
// closed and an open head. The same types pass fill to addStyleEntries() in finish().
PDFAnnotationStyleWidget::Options PDFCreateLineTypeTool::getStyleOptions() const
{
    PDFAnnotationStyleWidget::Options options = PDFCreateAnnotationTool::getStyleOptions();
    if (m_type == Type::Polygon || m_type == Type::Rectangle || m_type == Type::Arrow)
    {
        options |= PDFAnnotationStyleWidget::FillColor;
    }
    return options;
}

// Returns to the idle state. A page of -1 means that no shape is being drawn; the mouse handlers
// and drawPage() depend on that.
void PDFCreateLineTypeTool::cancel()
{
    m_page = -1;
    m_points.clear();
    m_pressed = false;
    requestRepaint();
}

// Starts a shape or adds a corner. Drag types take two points from one press and release. The
// others take a corner for each click, and their last point always floats with the mouse until the
// next click fixes it. Presses on a page other than the shape's own are ignored, since the points
// share one page's coordinates.
void PDFCreateLineTypeTool::mousePressEvent(QWidget*, QMouseEvent* event)
{
    QPointF point;
    const PDFInteger pageIndex = event->button() == Qt::LeftButton ? pageAt(event->position().toPoint(), &point) : -1;
    if (pageIndex < 0 || (m_page >= 0 && pageIndex != m_page))
    {
        event->ignore();
        return;
    }
    event->accept();
    if (isDragType())
    {
        m_page = pageIndex;
        // Start and end begin as the same point; moving the mouse changes only the second.
        m_points = QPolygonF({ point, point });
        m_pressed = true;
        return;
    }
    if (m_page < 0)
    {
        m_page = pageIndex;
        m_points = QPolygonF({ point, point });
        return;
    }
    // A click near the first point closes the shape.
    const QPointF first = m_proxy->getPagePointToWidgetMatrix(m_page).map(m_points.front());
    // The distance is taken in widget pixels, so the catching range of 6 feels the same at any
    // zoom. More than 3 points means three placed corners plus the floating one, the least that
    // makes a polygon.
    if (m_points.size() > 3 && QLineF(first, event->position()).length() < 6.0)
    {
        // The floating point lies on the first corner here and would store that corner twice.
        m_points.removeLast();
        finish();
        return;
    }
    // Fixes the floating point at the click and appends a new floating one: [a, m] with a click at
    // b becomes [a, b, b].
    m_points.back() = point;
    m_points << point;
    requestRepaint();
}

// Moves just the last point, which is the free end of a drag or the floating corner of a clicked
// shape.
void PDFCreateLineTypeTool::mouseMoveEvent(QWidget*, QMouseEvent* event)
{
    if (m_page < 0 || m_points.isEmpty())
    {
        event->ignore();
        return;
    }
    m_points.back() = m_proxy->getPagePointToWidgetMatrix(m_page).inverted().map(event->position());
    requestRepaint();
    event->accept();
}

// Completes the drag types. Clicked shapes never set m_pressed, so releasing the button after each
// of their clicks does not finish them.
void PDFCreateLineTypeTool::mouseReleaseEvent(QWidget*, QMouseEvent* event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
    {
        event->ignore();
        return;
    }
    m_points.back() = m_proxy->getPagePointToWidgetMatrix(m_page).inverted().map(event->position());
    event->accept();
    finish();
}

// Ends a clicked shape. Drag types are finished by their release and leave the event alone.
void PDFCreateLineTypeTool::mouseDoubleClickEvent(QWidget*, QMouseEvent* event)
{
    if (isDragType() || m_page < 0)
    {
        event->ignore();
        return;
    }
    event->accept();
    // The double click's own press added a point on top of the last one.
    while (m_points.size() > 2 && QLineF(m_points.back(), m_points[m_points.size() - 2]).length() < MINIMAL_SIZE)
    {
        // With [a, b, b] after the second press, one point goes and [a, b] remains. The loop stops
        // at two points, the fewest a polyline can have.
        m_points.removeLast();
    }
    finish();
}

// Return and Enter end a clicked shape from the keyboard; other keys, and these when nothing is
// being drawn, go to the base class, which handles Escape.
void PDFCreateLineTypeTool::keyPressEvent(QWidget* widget, QKeyEvent* event)
{
    if (!isDragType() && m_page >= 0 && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter))
    {
        // The point under the mouse is not part of the shape.
        m_points.removeLast();
        finish();
        event->accept();
        return;
    }
    PDFCreateAnnotationTool::keyPressEvent(widget, event);
}

// Turns the collected points into an annotation, whichever way the drawing was ended. Callers must
// have removed a floating point that is not meant to be part of the shape. Too few points or too
// small a shape ends the drawing without a result.
void PDFCreateLineTypeTool::finish()
{
    const PDFInteger pageIndex = m_page;
    const QPolygonF points = m_points;
    // Page and points were copied above because this clears them. It comes before the checks so
    // that a rejected shape does not stay on screen either.
    cancel();
    const QRectF bounds = points.boundingRect();
    const bool enoughPoints = isDragType() ? points.size() == 2 : points.size() >= (m_type == Type::Polygon ? 3 : 2);
    // The larger side counts, since a horizontal or vertical line has a bounding box with one side
    // of 0 and is still wanted.
    if (pageIndex < 0 || !enoughPoints || std::max(bounds.width(), bounds.height()) < MINIMAL_SIZE)
    {
        return;
    }
    const double margin = getStyle().lineWidth * 3.0 + 4.0;
    PDFDictionary dictionary;
    switch (m_type)
    {
        case Type::Line:
        case Type::Arrow:
            dictionary.setEntry("Subtype", PDFObject::createName("Line"));
            dictionary.setEntry("L", pointArray(points));
            if (m_type == Type::Arrow)
            {
                // The two names belong to the start and the end of the line, so the head sits
                // where the drag ended. A closed head is used when there is a fill colour to put
                // into it.
                dictionary.setEntry("LE", nameArray({ "None", getStyle().fillColor.isValid() ? "ClosedArrow" : "OpenArrow" }));
            }
            dictionary.setEntry("Rect", PDFDocumentBuilder::createRectangle(bounds.adjusted(-margin, -margin, margin, margin)));
            break;
        case Type::Rectangle:
            dictionary.setEntry("Subtype", PDFObject::createName("Square"));
            // No margin here: for a Square the rectangle is itself the shape, and enlarging it
            // would enlarge what the user drew.
            dictionary.setEntry("Rect", PDFDocumentBuilder::createRectangle(bounds));
            break;
        case Type::PolyLine:
        case Type::Polygon:
            dictionary.setEntry("Subtype", PDFObject::createName(m_type == Type::Polygon ? "Polygon" : "PolyLine"));
            dictionary.setEntry("Vertices", pointArray(points));
            dictionary.setEntry("Rect", PDFDocumentBuilder::createRectangle(bounds.adjusted(-margin, -margin, margin, margin)));
            break;
    }
    addStyleEntries(&dictionary, m_type != Type::Line && m_type != Type::PolyLine);
    createAnnotation(pageIndex, std::move(dictionary));
}

// Draws the unfinished shape over its page, including the floating point. While idle the page is
// -1, which matches no page, so nothing is drawn.
void PDFCreateLineTypeTool::drawPage(QPainter* painter, PDFInteger pageIndex, const PDFPrecompiledPage*, PDFTextLayoutGetter&,
                                     const QTransform& pagePointToDevicePointMatrix, const PDFColorConvertor& convertor, QList<PDFRenderError>&) const
{
    if (pageIndex != m_page || m_points.size() < 2)
    {
        return;
    }
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(previewPen(convertor, getStyle().strokeColor));
    painter->setBrush(Qt::NoBrush);
    const QPolygonF points = pagePointToDevicePointMatrix.map(m_points);
    if (m_type == Type::Rectangle)
    {
        // The corners are normalised because the drag may run in any direction, and page and
        // device differ in the direction of y.
        painter->drawRect(QRectF(points[0], points[1]).normalized());
    }
    else if (m_type == Type::Polygon)
    {
        painter->drawPolygon(points);
    }
    else
    {
        painter->drawPolyline(points);
    }
}

// ---------------------------------------------------------------------------

void PDFCreateDraggedRectangleTool::mousePressEvent(QWidget*, QMouseEvent* event)
{
    // The start point goes straight into the member. It outlives endDrag(), and derived tools use
    // it to learn where the button was pressed.
    const PDFInteger pageIndex = event->button() == Qt::LeftButton ? pageAt(event->position().toPoint(), &m_start) : -1;
    if (pageIndex < 0)
    {
        event->ignore();
        return;
    }
    m_page = pageIndex;
    m_current = m_start;
    event->accept();
}

// Follows the free corner. The start page's matrix is used throughout, so both corners stay in one
// coordinate system even when the mouse leaves that page.
void PDFCreateDraggedRectangleTool::mouseMoveEvent(QWidget*, QMouseEvent* event)
{
    if (m_page < 0)
    {
        event->ignore();
        return;
    }
    m_current = m_proxy->getPagePointToWidgetMatrix(m_page).inverted().map(event->position());
    requestRepaint();
    event->accept();
}

// Ends the drag and passes the rectangle to rectangleDrawn(), where each derived tool does its
// work. Even a click without movement is passed on with an empty rectangle; the derived tools
// decide whether that is an error or has a meaning.
void PDFCreateDraggedRectangleTool::mouseReleaseEvent(QWidget*, QMouseEvent* event)
{
    if (m_page < 0 || event->button() != Qt::LeftButton)
    {
        event->ignore();
        return;
    }
    m_current = m_proxy->getPagePointToWidgetMatrix(m_page).inverted().map(event->position());
    const PDFInteger pageIndex = m_page;
    // Normalised, so width and height are not negative for drags to the left or downwards. In page
    // coordinates top() is then the lower edge and bottom() the upper one.
    const QRectF rectangle = QRectF(m_start, m_current).normalized();
    // Has to precede rectangleDrawn(), which may open a dialog or change the document; the dashed
    // frame would otherwise remain and mouse moves would go on changing it.
    endDrag();
    event->accept();
    rectangleDrawn(pageIndex, rectangle);
}

// Clears only the page, which is what marks a drag as running. The two corners are kept for
// callers that still need them.
void PDFCreateDraggedRectangleTool::endDrag()
{
    m_page = -1;
    requestRepaint();
}

// Converts the rectangle to device coordinates and leaves its look to drawDraggedRectangle() of
// the derived tool.
void PDFCreateDraggedRectangleTool::drawPage(QPainter* painter, PDFInteger pageIndex, const PDFPrecompiledPage*, PDFTextLayoutGetter&,
                                             const QTransform& pagePointToDevicePointMatrix, const PDFColorConvertor& convertor,
                                             QList<PDFRenderError>&) const
{
    if (pageIndex == m_page)
    {
        drawDraggedRectangle(painter, pagePointToDevicePointMatrix.mapRect(QRectF(m_start, m_current).normalized()), convertor);
    }
}

// ---------------------------------------------------------------------------

PDFCreateEllipseTool::PDFCreateEllipseTool(PDFDrawWidgetProxy* proxy, PDFToolManager* toolManager, QAction* action, QObject* parent)
    : PDFCreateDraggedRectangleTool(proxy, toolManager, action, parent)
{
}

PDFAnnotationStyleWidget::Options PDFCreateEllipseTool::getStyleOptions() const
{
    return PDFCreateAnnotationTool::getStyleOptions() | PDFAnnotationStyleWidget::FillColor;
}

// Both sides must reach the minimum, because an ellipse without width or height has no area to
// show. A click therefore creates nothing.
void PDFCreateEllipseTool::rectangleDrawn(PDFInteger pageIndex, const QRectF& rect)
{
    if (rect.width() < MINIMAL_SIZE || rect.height() < MINIMAL_SIZE)
    {
        return;
    }
    PDFDictionary dictionary;
    dictionary.setEntry("Subtype", PDFObject::createName("Circle"));
    // The rectangle is the ellipse's own outline box, so it is stored without a margin.
    dictionary.setEntry("Rect", PDFDocumentBuilder::createRectangle(rect));
    addStyleEntries(&dictionary, true);
    createAnnotation(pageIndex, std::move(dictionary));
}

void PDFCreateEllipseTool::drawDraggedRectangle(QPainter* painter, const QRectF& rectangle, const PDFColorConvertor& convertor) const
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(previewPen(convertor, getStyle().strokeColor));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(rectangle);
}

// ---------------------------------------------------------------------------

PDFCreateFreehandCurveTool::PDFCreateFreehandCurveTool(PDFDrawWidgetProxy* proxy, PDFToolManager* toolManager, QAction* action, QObject* parent)
    : PDFCreateAnnotationTool(proxy, toolManager, action, parent)
{
}

PDFAnnotationStyleWidget::Options PDFCreateFreehandCurveTool::getStyleOptions() const
{
    return PDFCreateAnnotationTool::getStyleOptions();
}

// Begins a new stroke and discards the points of an earlier one.
void PDFCreateFreehandCurveTool::mousePressEvent(QWidget*, QMouseEvent* event)
{
    QPointF point;
    const PDFInteger pageIndex = event->button() == Qt::LeftButton ? pageAt(event->position().toPoint(), &point) : -1;
    if (pageIndex < 0)
    {
        event->ignore();
        return;
    }
    m_page = pageIndex;
    m_points = QPolygonF({ point });
    event->accept();
}

// Every mouse position becomes a point of the stroke; they are neither thinned out nor smoothed.
void PDFCreateFreehandCurveTool::mouseMoveEvent(QWidget*, QMouseEvent* event)
{
    if (m_page < 0)
    {
        event->ignore();
        return;
    }
    m_points << m_proxy->getPagePointToWidgetMatrix(m_page).inverted().map(event->position());
    requestRepaint();
    event->accept();
}

// Adds the last position and stores the stroke as an Ink annotation. Page and points are copied
// first, as cancel() resets the drawing.
void PDFCreateFreehandCurveTool::mouseReleaseEvent(QWidget*, QMouseEvent* event)
{
    if (m_page < 0 || event->button() != Qt::LeftButton)
    {
        event->ignore();
        return;
    }
    m_points << m_proxy->getPagePointToWidgetMatrix(m_page).inverted().map(event->position());
    const PDFInteger pageIndex = m_page;
    const QPolygonF points = m_points;
    cancel();
    event->accept();
    const QRectF bounds = points.boundingRect();
    // A click gives two equal points and an empty box, so it is dropped here. The larger side is
    // tested to keep strokes that are exactly straight.
    if (std::max(bounds.width(), bounds.height()) < MINIMAL_SIZE)
    {
        return;
    }
    // The stroke reaches half its width beyond the points; with a width of 2 the margin is 4
    // points, which covers that with room to spare.
    const double margin = getStyle().lineWidth + 2.0;
    PDFDictionary dictionary;
    dictionary.setEntry("Subtype", PDFObject::createName("Ink"));
    dictionary.setEntry("Rect", PDFDocumentBuilder::createRectangle(bounds.adjusted(-margin, -margin, margin, margin)));
    // InkList is an array of strokes, each an array of coordinates. One drag makes one stroke,
    // hence the outer array with a single item.
    PDFArray inkList;
    inkList.appendItem(pointArray(points));
    dictionary.setEntry("InkList", PDFObject::createArray(std::move(inkList)));
    addStyleEntries(&dictionary, false);
    createAnnotation(pageIndex, std::move(dictionary));
}

void PDFCreateFreehandCurveTool::drawPage(QPainter* painter, PDFInteger pageIndex, const PDFPrecompiledPage*, PDFTextLayoutGetter&,
                                          const QTransform& pagePointToDevicePointMatrix, const PDFColorConvertor& convertor, QList<PDFRenderError>&) const
{
    if (pageIndex != m_page || m_points.size() < 2)
    {
        return;
    }
    painter->setRenderHint(QPainter::Antialiasing);
    // Shows the line width already during the drawing, but not below 1, so that thin lines stay
    // visible.
    painter->setPen(previewPen(convertor, getStyle().strokeColor, std::max(1.0, getStyle().lineWidth)));
    painter->drawPolyline(pagePointToDevicePointMatrix.map(m_points));
}

// ---------------------------------------------------------------------------

PDFCreateStampTool::PDFCreateStampTool(PDFDrawWidgetProxy* proxy, PDFToolManager* toolManager, QActionGroup* actionGroup, QObject* parent)
    : PDFCreateAnnotationTool(proxy, toolManager, actionGroup, parent)
{
    PDFAnnotationStyle style = getStyle();
    // A stamp red takes the place of the base colour as the default for this tool.
    style.strokeColor = QColor(190, 25, 25);
    setStyle(style);
}

// Places a standard stamp with one click, without asking for anything. The checked action's data
// selects the stamp.
void PDFCreateStampTool::mousePressEvent(QWidget*, QMouseEvent* event)
{
    QPointF point;
    const PDFInteger pageIndex = event->button() == Qt::LeftButton ? pageAt(event->position().toPoint(), &point) : -1;
    if (pageIndex < 0)
    {
        event->ignore();
        return;
    }
    event->accept();
    // A number outside the standard stamps is moved to the nearest valid one, and missing data
    // gives the first.
    const int stamp = std::clamp(getVariant().toInt(), 0, PDFStampAnnotation::StandardStampCount - 1);
    const QString text = PDFStampAnnotation::getText(stamp, true).toUpper();
    // Wide enough for its words in bold at 60 % of the height.
    const double height = 40.0;
    const double width = std::max(120.0, PDFAnnotationAppearance::getTextWidth("Helvetica-Bold", text, height * 0.5) + height);
    PDFDictionary dictionary;
    dictionary.setEntry("Subtype", PDFObject::createName("Stamp"));
    // The name identifies the standard stamp to viewers; it is a different form of the text than
    // the upper case wording measured above.
    dictionary.setEntry("Name", PDFObject::createName(PDFStampAnnotation::getText(stamp, false).toLatin1()));
    // Centred on the click: with a height of 40 the stamp reaches 20 points above and below it.
    dictionary.setEntry("Rect", PDFDocumentBuilder::createRectangle(QRectF(point.x() - width / 2, point.y() - height / 2, width, height)));
    dictionary.setEntry("C", realArray(PDFAnnotationStyle::toColorArray(getStyle().strokeColor)));
    if (getStyle().opacity < 1.0)
    {
        dictionary.setEntry("CA", PDFObject::createReal(getStyle().opacity));
    }
    createAnnotation(pageIndex, std::move(dictionary));
}

// ---------------------------------------------------------------------------

PDFCreateFreeTextTool::PDFCreateFreeTextTool(PDFDrawWidgetProxy* proxy, PDFToolManager* toolManager, QAction* action, QObject* parent)
    : PDFCreateDraggedRectangleTool(proxy, toolManager, action, parent)
{
    PDFAnnotationStyle style = getStyle();
    // The stroke colour is not among the options of this tool, so black stays in place unless
    // setStyle() is called from outside.
    style.strokeColor = Qt::black;
    style.lineWidth = 1.0;
    setStyle(style);
}

// Leaves out the stroke colour and adds the font group, which brings font, size and text colour
// with it.
PDFAnnotationStyleWidget::Options PDFCreateFreeTextTool::getStyleOptions() const
{
    return PDFAnnotationStyleWidget::FillColor | PDFAnnotationStyleWidget::LineWidth | PDFAnnotationStyleWidget::Opacity |
           PDFAnnotationStyleWidget::Font;
}

// Creates the text box. Unlike in the other rectangle tools a click is welcome here and gives a
// box of default size. Cancelling the prompt or entering only blanks adds nothing.
void PDFCreateFreeTextTool::rectangleDrawn(PDFInteger pageIndex, const QRectF& rectangle)
{
    QRectF rect = rectangle;
    const PDFAnnotationStyle& style = getStyle();
    if (rect.width() < MINIMAL_SIZE || rect.height() < MINIMAL_SIZE)
    {
        // A click: a box of one line, 200 points wide, below the point.
        rect = QRectF(rect.left(), rect.top() - style.fontSize * 2.0, 200.0, style.fontSize * 2.0);
    }
    QString text;
    if (!promptText(tr("Text Box"), tr("Text:"), &text) || text.trimmed().isEmpty())
    {
        return;
    }
    PDFDictionary dictionary;
    dictionary.setEntry("Subtype", PDFObject::createName("FreeText"));
    dictionary.setEntry("Rect", PDFDocumentBuilder::createRectangle(rect));
    dictionary.setEntry("Contents", PDFObject::createString(PDFEncoding::convertToEncoding(text)));
    // The default appearance string carries font, size and text colour together; a FreeText
    // annotation has no separate entries for them.
    dictionary.setEntry("DA", PDFObject::createString(PDFAnnotationAppearance::createDefaultAppearance(style.fontName, style.fontSize, style.textColor)));
    if (style.fillColor.isValid())
    {
        // For a FreeText annotation C is the background, so the fill colour goes here and not into
        // IC. Without a fill the entry is left out.
        dictionary.setEntry("C", realArray(PDFAnnotationStyle::toColorArray(style.fillColor)));
    }
    if (style.opacity < 1.0)
    {
        dictionary.setEntry("CA", PDFObject::createReal(style.opacity));
    }
    PDFDictionary border;
    border.setEntry("W", PDFObject::createReal(style.lineWidth));
    dictionary.setEntry("BS", PDFObject::createDictionary(std::move(border)));
    createAnnotation(pageIndex, std::move(dictionary));
}

// A dashed frame marks the area only; it is not meant to resemble the finished box.
void PDFCreateFreeTextTool::drawDraggedRectangle(QPainter* painter, const QRectF& rectangle, const PDFColorConvertor& convertor) const
{
    painter->setPen(QPen(convertor.convert(QColor(Qt::black), false, true), 1.0, Qt::DashLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(rectangle);
}

// ---------------------------------------------------------------------------

PDFCreateHyperlinkTool::PDFCreateHyperlinkTool(PDFDrawWidgetProxy* proxy, PDFToolManager* toolManager, QAction* action, QObject* parent)
    : PDFCreateDraggedRectangleTool(proxy, toolManager, action, parent)
{
}

// Asks for the address and creates a link over the rectangle. A click is too small to be a usable
// link area and is dropped before the prompt appears.
void PDFCreateHyperlinkTool::rectangleDrawn(PDFInteger pageIndex, const QRectF& rectangle)
{
    if (rectangle.width() < MINIMAL_SIZE || rectangle.height() < MINIMAL_SIZE)
    {
        return;
    }
    QString address;
    if (!promptText(tr("Hyperlink"), tr("Web address:"), &address) || address.trimmed().isEmpty())
    {
        return;
    }
    // Accepts what people type into an address bar: a missing scheme is completed, so the stored
    // action holds a full address.
    const QUrl url = QUrl::fromUserInput(address.trimmed());
    if (!url.isValid())
    {
        emit messageDisplayRequest(tr("\"%1\" is no web address.").arg(address.trimmed()), 5000);
        return;
    }
    PDFDictionary action;
    action.setEntry("S", PDFObject::createName("URI"));
    // The encoded form contains only ASCII characters, as a URI action requires; other characters
    // are percent-encoded.
    action.setEntry("URI", PDFObject::createString(url.toEncoded()));
    PDFDictionary dictionary;
    dictionary.setEntry("Subtype", PDFObject::createName("Link"));
    dictionary.setEntry("Rect", PDFDocumentBuilder::createRectangle(rectangle));
    dictionary.setEntry("A", PDFObject::createDictionary(std::move(action)));
    // Three zeros give a border of no width. Without this entry viewers would draw a frame of 1
    // point around the link.
    dictionary.setEntry("Border", realArray({ 0, 0, 0 }));
    createAnnotation(pageIndex, std::move(dictionary));
}

void PDFCreateHyperlinkTool::drawDraggedRectangle(QPainter* painter, const QRectF& rectangle, const PDFColorConvertor& convertor) const
{
    painter->setPen(QPen(convertor.convert(QColor(30, 90, 220), false, true), 1.0, Qt::DashLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(rectangle);
}

PDFCreateInDocumentHyperlinkTool::PDFCreateInDocumentHyperlinkTool(PDFDrawWidgetProxy* proxy, PDFToolManager* toolManager, QActionGroup* actionGroup,
                                                                   QObject* parent)
    : PDFCreateHyperlinkTool(proxy, toolManager, nullptr, parent)
{
    // The base class was given no action, so the group's actions alone switch this tool, and their
    // data holds the kind of destination.
    connectGroup(actionGroup);
}

// Also forgets a link area that still waits for its target, so the next drag begins with the link
// again.
void PDFCreateInDocumentHyperlinkTool::cancel()
{
    PDFCreateHyperlinkTool::cancel();
    m_linkPage = -1;
}

// Handles the second step of making a link. The link area was dragged before; now a target point
// is wanted, so the place of the press counts and a small movement until the release does not
// matter. The first step, and the FitR target, take the normal drag path.
void PDFCreateInDocumentHyperlinkTool::mouseReleaseEvent(QWidget* widget, QMouseEvent* event)
{
    const int kind = getVariant().toInt();
    // The target of every kind but FitR is a click.
    if (isDragging() && m_linkPage >= 0 && kind != 6 && event->button() == Qt::LeftButton)
    {
        m_current = m_start;
        const PDFInteger pageIndex = m_page;
        endDrag();
        event->accept();
        // An empty rectangle at the pressed point stands for the point; its left() and top() are
        // then the x and y of the target.
        rectangleDrawn(pageIndex, QRectF(m_start, QSizeF(0, 0)));
        return;
    }
    PDFCreateHyperlinkTool::mouseReleaseEvent(widget, event);
}

// Called twice for each link. The first call stores the link area and asks for the target, the
// second one builds the destination and creates the link. The target may be on another page than
// the link.
void PDFCreateInDocumentHyperlinkTool::rectangleDrawn(PDFInteger pageIndex, const QRectF& rectangle)
{
    // A click only places the target of a link that leads to a point.
    const bool pointTarget = m_linkPage >= 0 && getVariant().toInt() != 6;
    // The link area and a FitR target are real rectangles and need a minimal size. If one is too
    // small, the call ends without losing the step already done.
    if (!pointTarget && (rectangle.width() < MINIMAL_SIZE || rectangle.height() < MINIMAL_SIZE))
    {
        return;
    }
    if (m_linkPage < 0)
    {
        m_linkPage = pageIndex;
        m_linkRectangle = rectangle;
        emit messageDisplayRequest(tr("Now click where the link leads to."), 5000);
        return;
    }
    const PDFPage* target = m_document->getCatalog()->getPage(size_t(pageIndex));
    if (!target)
    {
        cancel();
        return;
    }
    PDFArray destination;
    // The page is stored by reference and not by index, so the link still leads to the same page
    // after pages are inserted or moved.
    destination.appendItem(PDFObject::createReference(target->getPageReference()));
    const int kind = getVariant().toInt();
    const bool inheritZoom = getVariantProperty("inheritZoom").toBool();
    auto add = [&destination](double value) { destination.appendItem(PDFObject::createReal(value)); };
    // The numbers are those of DestinationType. Each kind takes its own coordinates after its
    // name, in a fixed order; a value without a matching case becomes XYZ.
    switch (kind)
    {
        case 3:
            destination.appendItem(PDFObject::createName("Fit"));
            break;
        case 4:
            destination.appendItem(PDFObject::createName("FitH"));
            add(rectangle.top());
            break;
        case 5:
            destination.appendItem(PDFObject::createName("FitV"));
            add(rectangle.left());
            break;
        case 6:
            destination.appendItem(PDFObject::createName("FitR"));
            add(rectangle.left());
            // In normalised page coordinates top() is the lower edge and bottom() the upper one,
            // so the order written is left, lower, right, upper, as FitR needs it.
            add(rectangle.top());
            add(rectangle.right());
            add(rectangle.bottom());
            break;
        case 7:
            destination.appendItem(PDFObject::createName("FitB"));
            break;
        case 8:
            destination.appendItem(PDFObject::createName("FitBH"));
            add(rectangle.top());
            break;
        case 9:
            destination.appendItem(PDFObject::createName("FitBV"));
            add(rectangle.left());
            break;
        default:
            destination.appendItem(PDFObject::createName("XYZ"));
            add(rectangle.left());
            add(rectangle.top());
            // A null zoom tells the viewer to keep its current zoom when the link is followed;
            // otherwise the zoom in use now is stored.
            if (inheritZoom)
                destination.appendItem(PDFObject());
            else
                add(m_proxy->getZoom());
            break;
    }
    PDFDictionary dictionary;
    dictionary.setEntry("Subtype", PDFObject::createName("Link"));
    dictionary.setEntry("Rect", PDFDocumentBuilder::createRectangle(m_linkRectangle));
    dictionary.setEntry("Dest", PDFObject::createArray(std::move(destination)));
    dictionary.setEntry("Border", realArray({ 0, 0, 0 }));
    // Copied because cancel() resets it. The link goes onto the page of the first step, not onto
    // the target page in pageIndex.
    const PDFInteger linkPage = m_linkPage;
    cancel();
    createAnnotation(linkPage, std::move(dictionary));
}

PDFCreateInsertPageNumbersTool::PDFCreateInsertPageNumbersTool(PDFDrawWidgetProxy* proxy, PDFToolManager* toolManager, QAction* action, QObject* parent)
    : PDFCreateAnnotationTool(proxy, toolManager, action, parent)
{
}

// One click numbers the whole document: the click fixes the place on one page, and each page gets
// its number at the same place. All go through one createAnnotations() call, so they form a single
// change that succeeds or fails as a whole.
void PDFCreateInsertPageNumbersTool::mousePressEvent(QWidget*, QMouseEvent* event)
{
    QPointF point;
    const PDFInteger pageIndex = event->button() == Qt::LeftButton ? pageAt(event->position().toPoint(), &point) : -1;
    const PDFPage* page = pageIndex >= 0 ? m_document->getCatalog()->getPage(size_t(pageIndex)) : nullptr;
    if (!page)
    {
        event->ignore();
        return;
    }
    // In page coordinates the media box's bottom() is its upper edge, which is why the distance
    // from the top is taken from it below.
    event->accept();
    // The distance from the page's top left corner is kept on every page.
    const QPointF offset(point.x() - page->getMediaBox().left(), page->getMediaBox().bottom() - point.y());
    std::vector<std::pair<PDFInteger, PDFDictionary>> annotations;
    const std::vector<PDFPage>& pages = m_document->getCatalog()->getPages();
    for (size_t i = 0; i < pages.size(); ++i)
    {
        const QRectF box = pages[i].getMediaBox();
        // A click at (50, 800) on a page 842 high lies 42 below the top; on a page 600 high the
        // number is then placed at y = 558. Numbers stay near the top edge in this way when page
        // sizes differ.
        const QPointF topLeft(box.left() + offset.x(), box.bottom() - offset.y());
        // Page indices start at 0, the numbers shown at 1.
        annotations.emplace_back(PDFInteger(i), createPlainText(topLeft, QString::number(i + 1)));
    }
    createAnnotations(std::move(annotations));
}

PDFTarnAddTextTool::PDFTarnAddTextTool(PDFDrawWidgetProxy* proxy, PDFToolManager* toolManager, QAction* action, QObject* parent)
    : PDFCreateAnnotationTool(proxy, toolManager, action, parent)
{
    setCursor(QCursor(Qt::IBeamCursor));
}

// Puts text on the page with the click as its top left corner. There is no box to draw, since
// createPlainText() sizes it from the text. Blank or cancelled input adds nothing.
void PDFTarnAddTextTool::mousePressEvent(QWidget*, QMouseEvent* event)
{
    QPointF point;
    const PDFInteger pageIndex = event->button() == Qt::LeftButton ? pageAt(event->position().toPoint(), &point) : -1;
    if (pageIndex < 0)
    {
        event->ignore();
        return;
    }
    event->accept();
    QString text;
    if (!promptText(tr("Add Text"), tr("Text:"), &text) || text.trimmed().isEmpty())
    {
        return;
    }
    createAnnotation(pageIndex, createPlainText(point, text));
}

// ---------------------------------------------------------------------------

PDFDeleteAnnotationTool::PDFDeleteAnnotationTool(PDFDrawWidgetProxy* proxy, PDFToolManager* toolManager, QAction* action, QObject* parent)
    : PDFCreateDraggedRectangleTool(proxy, toolManager, action, parent)
{
}

// rectangleDrawn() uses the annotation manager without testing it, so a release is passed on only
// when there is one.
void PDFDeleteAnnotationTool::mouseReleaseEvent(QWidget* widget, QMouseEvent* event)
{
    if (!m_proxy || !m_proxy->getAnnotationManager())
    {
        event->ignore();
        return;
    }
    PDFCreateDraggedRectangleTool::mouseReleaseEvent(widget, event);
}

// Deletes what was clicked or what the dragged rectangle encloses. The annotations are collected
// first and removed afterwards through one manipulator, so they go in a single change; a failure
// on one of them leaves the document as it was.
void PDFDeleteAnnotationTool::rectangleDrawn(PDFInteger pageIndex, const QRectF& rect)
{
    PDFWidgetAnnotationManager* manager = m_proxy->getAnnotationManager();
    std::vector<PDFObjectReference> annotations;
    // Both sides must be small for a click. A long flat drag is still a selection, unlike in the
    // ellipse tool, where one small side is enough to reject it.
    if (rect.width() < MINIMAL_SIZE && rect.height() < MINIMAL_SIZE)
    {
        // A click: the annotation under the point pressed.
        const PDFObjectReference annotation = manager->getAnnotationAt(pageIndex, m_start);
        // Nothing under the point gives an invalid reference; the list then stays empty and the
        // method ends quietly.
        if (annotation.isValid())
        {
            annotations.push_back(annotation);
        }
    }
    else
    {
        for (const PDFAnnotationPtr& annotation : manager->getPageAnnotations(pageIndex))
        {
            const AnnotationType type = annotation->getType();
            // A rectangle takes only annotations lying wholly inside it. Links, form fields and
            // replies are passed over, so sweeping over an area does not remove parts of the
            // document that are not visible remarks.
            if (type != AnnotationType::Link && type != AnnotationType::Widget && !annotation->isReplyTo() && rect.contains(annotation->getRectangle()))
            {
                annotations.push_back(annotation->getSelfReference());
            }
        }
    }
    // Without this an empty sweep would finalise and announce a document in which nothing was
    // removed.
    if (annotations.empty())
    {
        return;
    }
    PDFDocumentPointer document;
    PDFAnnotationManipulator manipulator(m_document);
    PDFOperationResult result;
    for (const PDFObjectReference& annotation : annotations)
    {
        result = manipulator.removeAnnotation(annotation);
        if (!result)
        {
            break;
        }
    }
    // Finalised only when each removal worked; after a failure the manipulator is discarded
    // together with the removals already made in it.
    if (result)
    {
        document = manipulator.finalize();
    }
    if (!result || !document)
    {
        // Shows the reason given by the failed removal, or a general text when finalising gave no
        // document.
        emit messageDisplayRequest(result ? tr("The annotations could not be deleted.") : result.getErrorMessage(), 5000);
        return;
    }
    if (getToolManager())
    {
        emit getToolManager()->documentModified(PDFModifiedDocument(document, m_proxy->getOptionalContentActivity(), manipulator.getFlags()));
    }
}

// The red dashed frame sets deleting apart from the black and blue frames of the tools that create
// something.
void PDFDeleteAnnotationTool::drawDraggedRectangle(QPainter* painter, const QRectF& rectangle, const PDFColorConvertor& convertor) const
{
    painter->setPen(QPen(convertor.convert(QColor(220, 0, 0), false, true), 1.0, Qt::DashLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(rectangle);
}

}   // namespace pdf
