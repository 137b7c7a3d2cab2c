// SPDX-License-Identifier: AGPL-3.0-or-later
// Links, comments and form fields in the view: activation, selection, highlights, filling in and form resets.
#include "pdfwidgetannotation.h"

#include "pdfannotationmanipulator.h"
#include "pdfcms.h"
#include "pdfdataloader.h"
#include "pdfdocumentbuilder.h"
#include "pdfform.h"
#include "pdfformfiller.h"
#include "pdftarncommentcard.h"
#include "pdftarnpermissions.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace pdf
{

namespace
{

// Calls visit(dictionary, rectangle) for each annotation of the subtype on the
// page that has a usable rectangle.
template <typename Visitor>
void forEachAnnotation(const PDFDocument* document, PDFInteger pageIndex, const char* subtype, Visitor visit)
{
    // A negative index is refused here because the cast to size_t below would turn -1 into the
    // largest page number. A missing document or page ends the call without a visit, so callers
    // need no check of their own.
    if (!document || pageIndex < 0)
    {
        return;
    }
    const PDFPage* page = document->getCatalog()->getPage(size_t(pageIndex));
    if (!page)
    {
        return;
    }
    const PDFObjectStorage& storage = document->getStorage();
    for (const PDFObjectReference& reference : page->getAnnotations())
    {
        const PDFDictionary* dictionary = storage.getDictionaryFromObject(storage.getObject(reference));
        if (!dictionary)
        {
            continue;
        }
        // /Subtype may itself be a reference, so it is resolved before the comparison with the
        // name, which is exact and case-sensitive.
        const PDFObject& type = storage.getObject(dictionary->get("Subtype"));
        if (!type.isName() || type.getString() != subtype)
        {
            continue;
        }
        // /Rect normalised; an unusable one gives an empty rectangle.
        const QRectF rectangle = PDFDocumentDataLoaderDecorator(&storage).readRectangleFromDictionary(dictionary, "Rect", QRectF());
        // QRectF::isEmpty() also holds for a rectangle with no width or no height, so such
        // annotations are skipped without notice. A visitor that pairs its calls with the page's
        // annotation list must allow for these gaps, as getFieldWidgets does.
        if (!rectangle.isEmpty())
        {
            visit(dictionary, rectangle);
        }
    }
}

}   // namespace

// Handles of a selected annotation, in widget pixels.
constexpr int HANDLE_SIZE = 8;
// A press moves less than this before it counts as a drag.
constexpr int DRAG_THRESHOLD = 3;

// Tries USER, then USERNAME, then on Unix the password database, and takes the first that is not
// empty. The result can still be empty when none of them knows the user. Both constructors store
// it as m_author, which modify() passes to the manipulator.
QString PDFAnnotationManager::getSystemUserName()
{
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty())
    {
        name = qEnvironmentVariable("USERNAME");
    }
#ifdef Q_OS_UNIX
    // Services and containers often start programs without these variables.
    if (name.isEmpty())
    {
        // getpwuid returns a pointer to storage that a later call may overwrite, or null for an
        // unknown user id, so the name is copied into a QString at once.
        if (const passwd* entry = getpwuid(getuid()))
        {
            name = QString::fromLocal8Bit(entry->pw_name);
        }
    }
#endif
    return name;
}

PDFAnnotationManager::PDFAnnotationManager(QObject* parent) : QObject(parent), m_author(getSystemUserName()) { }

PDFAnnotationManager::PDFAnnotationManager(const PDFFontCache* fontCache, const PDFCMSManager* cmsManager,
                                           PDFOptionalContentActivity* optionalContentActivity, const PDFMeshQualitySettings& meshQualitySettings,
                                           PDFRenderer::Features features, Target target, QObject* parent)
    : QObject(parent), m_optionalContentActivity(optionalContentActivity), m_cmsManager(cmsManager), m_target(target), m_author(getSystemUserName()),
      m_features(features), m_meshQualitySettings(meshQualitySettings)
{
    // Fonts come from MuPDF; there is no cache of our own to keep.
    Q_UNUSED(fontCache);
}

PDFAnnotationManager::~PDFAnnotationManager() = default;

// Installs the new document and drops what was derived from the old one. The optional content
// activity is replaced only when the caller brings one: form changes are sent out with a null
// activity, and the present one then stays. The links are cleared before onDocumentChanged() runs,
// so an override cannot pick up actions parsed from the old document.
void PDFAnnotationManager::setDocument(const PDFModifiedDocument& document)
{
    m_documentPointer = document.getDocumentPointer();
    m_document = document.getDocument();
    if (document.getOptionalContentActivity())
    {
        m_optionalContentActivity = document.getOptionalContentActivity();
    }
    m_links.clear();
    onDocumentChanged();
}

// Stops at the first annotation that parses. Unlike getPageAnnotations it applies no filter, so a
// document that holds nothing but hidden annotations or pop-ups also gives true.
bool PDFAnnotationManager::hasAnyPageAnnotation() const
{
    if (!m_document)
    {
        return false;
    }
    const PDFObjectStorage& storage = m_document->getStorage();
    for (const PDFPage& page : m_document->getCatalog()->getPages())
    {
        for (const PDFObjectReference& reference : page.getAnnotations())
        {
            if (PDFAnnotation::parse(&storage, reference))
            {
                return true;
            }
        }
    }
    return false;
}

// Parses the page's annotations anew on each call and keeps their order, which is also the drawing
// order that getAnnotationAt relies on when it searches from the end. Pop-ups and annotations
// whose flags exclude them from the current target are left out.
std::vector<PDFAnnotationPtr> PDFAnnotationManager::getPageAnnotations(PDFInteger pageIndex) const
{
    std::vector<PDFAnnotationPtr> result;
    const PDFPage* page = m_document && pageIndex >= 0 ? m_document->getCatalog()->getPage(size_t(pageIndex)) : nullptr;
    if (!page)
    {
        return result;
    }
    std::set<PDFObjectReference> seen;
    for (const PDFObjectReference& reference : page->getAnnotations())
    {
        // insert() reports false in second when the reference is already known, so an annotation
        // listed twice in /Annots appears once, at its first position.
        if (!seen.insert(reference).second)
        {
            continue;
        }
        PDFAnnotationPtr annotation = PDFAnnotation::parse(&m_document->getStorage(), reference);
        if (!annotation || annotation->getType() == AnnotationType::Popup)
        {
            continue;
        }
        // The two targets read the flags in opposite ways: on screen an annotation shows unless
        // NoView is set, while in print it is left out unless Print is set. An annotation with no
        // flags at all is therefore returned for View and dropped for Print. Hidden excludes it
        // from both.
        const PDFAnnotation::Flags flags = annotation->getFlags();
        if (flags.testFlag(PDFAnnotation::Hidden) || (m_target == Target::View && flags.testFlag(PDFAnnotation::NoView)) ||
            (m_target == Target::Print && !flags.testFlag(PDFAnnotation::Print)))
        {
            continue;
        }
        result.push_back(std::move(annotation));
    }
    return result;
}

void PDFAnnotationManager::drawPage(QPainter*, PDFInteger, const PDFPrecompiledPage*, PDFTextLayoutGetter&, const QTransform&, const PDFColorConvertor&,
                                    QList<PDFRenderError>&) const
{
    // The renderer has drawn the appearance streams (see the header); a
    // second pass would darken every transparent annotation.
}

bool PDFAnnotationManager::isModificationAllowed() const
{
    return PDFAnnotationManipulator::checkModificationAllowed(m_document).isSuccess();
}

bool PDFAnnotationManager::canModifyComment(PDFObjectReference annotation) const
{
    return PDFAnnotationManipulator::checkAnnotationModifiable(m_document, annotation).isSuccess();
}

// The common path of the annotation edits: check the permission, run edit on a manipulator over
// the current document, build the new document and send it out in documentModified. m_document is
// not changed here; setDocument does that when the new document is handed back. A refused
// permission, a failed edit or a failed build returns the error and emits nothing, so the shown
// document stays as it was.
template <typename Edit>
PDFOperationResult PDFAnnotationManager::modify(Edit edit)
{
    PDFOperationResult result = PDFAnnotationManipulator::checkModificationAllowed(m_document);
    if (!result)
    {
        return result;
    }
    PDFAnnotationManipulator manipulator(m_document);
    manipulator.setAuthor(m_author);
    result = edit(manipulator);
    if (!result)
    {
        return result;
    }
    PDFDocumentPointer document = manipulator.finalize();
    if (!document)
    {
        return PDFOperationResult(tr("The changed document could not be built."));
    }
    // The present optional content activity travels with the new document. A receiver connected
    // directly may call setDocument before this line returns, so pointers into the old document,
    // its links or its annotations must not be used afterwards.
    emit documentModified(PDFModifiedDocument(document, m_optionalContentActivity, manipulator.getFlags()));
    return result;
}

PDFOperationResult PDFAnnotationManager::addAnnotationReply(PDFObjectReference annotation, const QString& text)
{
    return modify([&](PDFAnnotationManipulator& manipulator) { return manipulator.addReply(annotation, text); });
}

PDFOperationResult PDFAnnotationManager::setAnnotationContents(PDFObjectReference annotation, const QString& text)
{
    return modify([&](PDFAnnotationManipulator& manipulator) { return manipulator.setContents(annotation, text); });
}

PDFOperationResult PDFAnnotationManager::setAnnotationReviewState(PDFObjectReference annotation, const QString& state)
{
    return modify([&](PDFAnnotationManipulator& manipulator) { return manipulator.setReviewState(annotation, state); });
}

PDFOperationResult PDFAnnotationManager::deleteAnnotation(PDFObjectReference annotation)
{
    return deleteAnnotations({ annotation });
}

// The whole list is removed in one call of modify(), which gives one new document and one signal
// however many annotations there are. The list is read before that signal goes out, so
// keyPressEvent can pass m_selection itself although installing the new document prunes it. An
// empty list is not filtered out here; it still builds a document.
PDFOperationResult PDFAnnotationManager::deleteAnnotations(const std::vector<PDFObjectReference>& annotations)
{
    return modify([&](PDFAnnotationManipulator& manipulator) {
        // All or nothing: one refused annotation keeps the whole selection.
        for (const PDFObjectReference& annotation : annotations)
        {
            PDFOperationResult result = manipulator.removeAnnotation(annotation);
            if (!result)
            {
                return result;
            }
        }
        return PDFOperationResult::success();
    });
}

PDFOperationResult PDFAnnotationManager::setAnnotationRectangle(PDFObjectReference annotation, const QRectF& rectangle)
{
    return modify([&](PDFAnnotationManipulator& manipulator) { return manipulator.setRectangle(annotation, rectangle); });
}

// The new reference is carried out of the edit through a captured variable. The dictionary is
// moved into the manipulator, which works because modify() runs the edit at most once. Pass a
// result pointer to learn why the call failed, or null to ignore the reason.
PDFObjectReference PDFAnnotationManager::addAnnotation(PDFInteger pageIndex, PDFDictionary dictionary, PDFOperationResult* result)
{
    PDFObjectReference reference;
    PDFOperationResult outcome = modify([&](PDFAnnotationManipulator& manipulator) {
        reference = manipulator.addAnnotation(pageIndex, std::move(dictionary));
        return reference.isValid() ? PDFOperationResult::success() : PDFOperationResult(tr("The page does not exist."));
    });
    if (result)
    {
        *result = outcome;
    }
    // The reference may have been set although building the document failed afterwards. It would
    // then name an object that exists in no installed document, so the overall outcome decides and
    // not the reference.
    return outcome ? reference : PDFObjectReference();
}

// Links are parsed on the first request for a page and kept in m_links until setDocument clears
// it. The returned reference, and the pointers that getLinkAt and linkUnder take from it, must not
// be kept across a document change.
const std::vector<PDFAnnotationManager::Link>& PDFAnnotationManager::getLinks(PDFInteger pageIndex) const
{
    auto it = m_links.find(pageIndex);
    if (it != m_links.end())
    {
        return it->second;
    }
    // The entry is created before the page is searched, so a page without links is remembered as
    // empty and is not searched again on each mouse move.
    std::vector<Link>& links = m_links[pageIndex];
    forEachAnnotation(m_document, pageIndex, "Link", [&](const PDFDictionary* dictionary, const QRectF& rectangle) {
        const PDFObjectStorage& storage = m_document->getStorage();
        Link link;
        link.rectangle = rectangle;
        // /A takes precedence over /Dest. When /A is present but yields no action, /Dest is not
        // tried and the link is dropped below. A plain destination is wrapped in a go-to action,
        // so that the mouse handlers have one kind of thing to trigger.
        if (dictionary->hasKey("A"))
        {
            link.action = PDFAction::parse(&storage, dictionary->get("A"));
        }
        else if (dictionary->hasKey("Dest"))
        {
            PDFDestination destination = PDFDestination::parse(&storage, dictionary->get("Dest"));
            if (destination.isValid())
            {
                link.action.reset(new PDFActionGoTo(destination));
            }
        }
        // Stored links have an action for certain. mouseMoveEvent depends on this when it asks for
        // the action's type without a null check, and mouseReleaseEvent when it compares the
        // action with a possibly null pressed one.
        if (link.action)
        {
            links.push_back(std::move(link));
        }
    });
    return links;
}

const PDFAnnotationManager::Link* PDFAnnotationManager::getLinkAt(PDFInteger pageIndex, const QPointF& point) const
{
    const std::vector<Link>& links = getLinks(pageIndex);
    // The last one drawn is on top.
    for (auto it = links.rbegin(); it != links.rend(); ++it)
    {
        if (it->rectangle.contains(point))
        {
            return &*it;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------

PDFWidgetAnnotationManager::PDFWidgetAnnotationManager(PDFDrawWidgetProxy* proxy, QObject* parent)
    : PDFAnnotationManager(parent), m_proxy(proxy)
{
}

// Translates a widget position into a page and a point on it, then asks the link cache. Null
// covers no document, no page under the pointer and no link at that point.
const PDFAnnotationManager::Link* PDFWidgetAnnotationManager::linkUnder(QPoint position) const
{
    if (!m_document || !m_proxy)
    {
        return nullptr;
    }
    QPointF pagePoint;
    const PDFInteger pageIndex = m_proxy->getPageUnderPoint(position, &pagePoint);
    return pageIndex >= 0 ? getLinkAt(pageIndex, pagePoint) : nullptr;
}

// Finds the topmost annotation that can be selected. The margin of two page units on each side
// means that a line whose rectangle runs from y 200 to 201 responds from 198 to 203. An invalid
// reference means that nothing selectable was hit.
PDFObjectReference PDFWidgetAnnotationManager::getAnnotationAt(PDFInteger pageIndex, const QPointF& point) const
{
    const std::vector<PDFAnnotationPtr> annotations = getPageAnnotations(pageIndex);
    // The last one drawn is on top.
    for (auto it = annotations.rbegin(); it != annotations.rend(); ++it)
    {
        const PDFAnnotation* annotation = it->data();
        const AnnotationType type = annotation->getType();
        // Links and fields act on a click; replies are shown in the comment list.
        if (type == AnnotationType::Link || type == AnnotationType::Widget || annotation->isReplyTo())
        {
            continue;
        }
        // Thin lines are hard to hit exactly.
        if (annotation->getRectangle().adjusted(-2, -2, 2, 2).contains(point))
        {
            return annotation->getSelfReference();
        }
    }
    return PDFObjectReference();
}

// Sets the selection to those of the given annotations that are on a page of the current document,
// without duplicates and in the given order. The new list is built aside first, so m_selection
// itself may be passed in, as onDocumentChanged does to weed out entries that are gone.
void PDFWidgetAnnotationManager::setSelectedAnnotations(const std::vector<PDFObjectReference>& annotations)
{
    std::vector<PDFObjectReference> selection;
    for (const PDFObjectReference& annotation : annotations)
    {
        if (PDFAnnotationManipulator::findPageIndex(m_document, annotation) >= 0 &&
            std::find(selection.cbegin(), selection.cend(), annotation) == selection.cend())
        {
            selection.push_back(annotation);
        }
    }
    // The comparison includes the order. An unchanged selection causes neither a repaint nor
    // selectionChanged, which matters because this also runs on each document change.
    if (selection != m_selection)
    {
        m_selection = std::move(selection);
        if (m_proxy)
        {
            emit m_proxy->repaintNeeded();
        }
        emit selectionChanged();
    }
}

// Called by setDocument once the new document is in place and the links are cleared.
// m_pressedAction points into those links, so it has to be forgotten here. A drag in progress
// holds a rectangle of the old document and is abandoned.
void PDFWidgetAnnotationManager::onDocumentChanged()
{
    m_dragHandle = NoHandle;
    m_pressedAction = nullptr;
    // Annotations that are gone (deleted, undone) leave the selection.
    setSelectedAnnotations(m_selection);
}

// Gives the page and rectangle of the selection if exactly one annotation is selected, because
// resizing works on one rectangle. On false the outputs must not be used: the page index may
// already have been written when the annotation turns out to be unusable.
bool PDFWidgetAnnotationManager::selectedRectangle(PDFInteger* pageIndex, QRectF* rectangle) const
{
    if (m_selection.size() != 1 || !m_document)
    {
        return false;
    }
    PDFAnnotationPtr annotation = PDFAnnotation::parse(&m_document->getStorage(), m_selection.front());
    *pageIndex = PDFAnnotationManipulator::findPageIndex(m_document, m_selection.front());
    // An annotation whose rectangle has no width or no height gets no handle from handleAt, since
    // there is no area to resize.
    if (!annotation || *pageIndex < 0 || annotation->getRectangle().isEmpty())
    {
        return false;
    }
    *rectangle = annotation->getRectangle();
    return true;
}

namespace
{

// Corners and edge middles of a widget rectangle, clockwise from the top left.
std::array<QPointF, 8> handlePoints(const QRectF& rect)
{
    // The position in this array is the handle's number: 0, 2, 4 and 6 are corners, 1, 3, 5 and 7
    // edge middles. handleAt returns these numbers, and draggedRectangle and getCursor switch on
    // them, so the order must change in all of them together. Top and bottom are meant as on the
    // screen, with y growing downwards.
    return { rect.topLeft(),     QPointF(rect.center().x(), rect.top()),    rect.topRight(),
             QPointF(rect.right(), rect.center().y()), rect.bottomRight(), QPointF(rect.center().x(), rect.bottom()),
             rect.bottomLeft(),  QPointF(rect.left(), rect.center().y()) };
}

}   // namespace

// Tells what a press at this widget position would take hold of: a handle number from 0 to 7, Move
// for the body, or NoHandle. The rectangle is mapped to widget pixels first, so the reach of a
// handle is the same at any zoom.
int PDFWidgetAnnotationManager::handleAt(QPoint position) const
{
    PDFInteger pageIndex = -1;
    QRectF rectangle;
    if (!m_proxy || !selectedRectangle(&pageIndex, &rectangle))
    {
        return NoHandle;
    }
    const QRectF widgetRect = m_proxy->getPagePointToWidgetMatrix(pageIndex).mapRect(rectangle);
    const std::array<QPointF, 8> points = handlePoints(widgetRect);
    for (int i = 0; i < 8; ++i)
    {
        // The reach is a circle of 8 pixels around the handle's centre, wider than the drawn
        // square, which extends 4 pixels to each side. The first match wins: in a rectangle of 10
        // by 10 pixels the centre is about 7.1 pixels from the top left corner, so a press there
        // takes handle 0 and not the body.
        if (QLineF(points[size_t(i)], position).length() <= HANDLE_SIZE)
        {
            return i;
        }
    }
    return widgetRect.adjusted(-2, -2, 2, 2).contains(position) ? int(Move) : int(NoHandle);
}

// Computes where the dragged rectangle would be with the pointer at this position, in page
// coordinates. It starts from the rectangle at the press and the whole distance since then, not
// from the last move, so rounding does not add up. The work is done in widget pixels, so a handle
// moves the edge the user sees even when the page is rotated. It needs m_dragHandle, m_dragPage,
// m_dragStart and m_dragStartRectangle to be set.
QRectF PDFWidgetAnnotationManager::draggedRectangle(QPoint position) const
{
    const QTransform matrix = m_proxy->getPagePointToWidgetMatrix(m_dragPage);
    QRectF rect = matrix.mapRect(m_dragStartRectangle);
    const QPointF delta = position - m_dragStart;
    switch (m_dragHandle)
    {
        case Move:
            rect.translate(delta);
            break;
        case 0:
            rect.setTopLeft(rect.topLeft() + delta);
            break;
        case 1:
            rect.setTop(rect.top() + delta.y());
            break;
        case 2:
            rect.setTopRight(rect.topRight() + delta);
            break;
        case 3:
            rect.setRight(rect.right() + delta.x());
            break;
        case 4:
            rect.setBottomRight(rect.bottomRight() + delta);
            break;
        case 5:
            rect.setBottom(rect.bottom() + delta.y());
            break;
        case 6:
            rect.setBottomLeft(rect.bottomLeft() + delta);
            break;
        case 7:
            rect.setLeft(rect.left() + delta.x());
            break;
        default:
            break;
    }
    // A side may be dragged past its opposite. With left 100 and right 150, moving the left handle
    // by 70 gives left 170 and a width of -20; normalising turns that into 150 to 170.
    rect = rect.normalized();
    // Never smaller than a handle, so that it can be taken again.
    if (rect.width() < HANDLE_SIZE)
    {
        // setWidth keeps the left edge and moves the right one; setHeight below likewise keeps the
        // top edge.
        rect.setWidth(HANDLE_SIZE);
    }
    if (rect.height() < HANDLE_SIZE)
    {
        rect.setHeight(HANDLE_SIZE);
    }
    // Back from widget pixels to page coordinates, which is what setAnnotationRectangle and the
    // matrix in drawPage expect.
    return matrix.inverted().mapRect(rect);
}

// Shows the error of a failed result and does nothing for a success, so callers can pass the
// outcome of an edit straight in.
void PDFWidgetAnnotationManager::reportFailure(const PDFOperationResult& result)
{
    if (!result)
    {
        emit messageDisplayRequest(result.getErrorMessage(), 5000);
    }
}

// Handles the delete keys and Escape while there is a selection or a drag to act on. Other keys,
// and these keys with nothing to act on, are ignored so that the view can use them.
void PDFWidgetAnnotationManager::keyPressEvent(QWidget*, QKeyEvent* event)
{
    if (!m_selection.empty() && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace))
    {
        // The key is accepted even when the deletion is refused. The user then sees the message,
        // and the key does not go on to trigger something else.
        reportFailure(deleteAnnotations(m_selection));
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && (m_dragHandle != NoHandle || !m_selection.empty()))
    {
        // Escape first drops a drag, then the selection.
        if (m_dragHandle != NoHandle)
        {
            m_dragHandle = NoHandle;
            // A drag is started only by mousePressEvent, which requires m_proxy, so the pointer is
            // not checked again here. The annotation was not changed during the drag; the repaint
            // just removes the preview.
            emit m_proxy->repaintNeeded();
        }
        else
        {
            setSelectedAnnotations({});
        }
        event->accept();
        return;
    }
    event->ignore();
}

// Decides what the press belongs to, in this order: a handle or the body of the selected
// annotation, a link, another annotation, empty page. The handle comes first because it can reach
// beyond the annotation and over a link. What is noted here is finished in mouseReleaseEvent.
void PDFWidgetAnnotationManager::mousePressEvent(QWidget*, QMouseEvent* event)
{
    m_pressedAction = nullptr;
    if (event->button() != Qt::LeftButton || !m_document || !m_proxy)
    {
        event->ignore();
        return;
    }
    const QPoint position = event->position().toPoint();

    // A handle of the selected annotation (or its body) starts a drag.
    const int handle = handleAt(position);
    // With Shift or Ctrl held no drag starts, even on the selected annotation. The press then
    // reaches the toggling code below, which is how a selected annotation is taken out of the
    // selection.
    if (handle != NoHandle && !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)))
    {
        PDFInteger pageIndex = -1;
        QRectF rectangle;
        // The return value can be ignored: handleAt has just succeeded, and it made the same call
        // on the same selection.
        selectedRectangle(&pageIndex, &rectangle);
        m_dragHandle = handle;
        m_dragPage = pageIndex;
        m_dragStartRectangle = rectangle;
        m_dragStart = m_dragCurrent = position;
        m_dragMoved = false;
        event->accept();
        return;
    }

    if (const Link* link = linkUnder(position))
    {
        // Only the action's address is noted. The link is followed on release, and only if the
        // pointer is then over a link with the same action, so a user can still move away to
        // cancel.
        m_pressedAction = link->action.data();
        event->accept();
        return;
    }

    QPointF pagePoint;
    const PDFInteger pageIndex = m_proxy->getPageUnderPoint(position, &pagePoint);
    const PDFObjectReference annotation = pageIndex >= 0 ? getAnnotationAt(pageIndex, pagePoint) : PDFObjectReference();
    // A press on nothing selectable clears the selection but is ignored, so that panning, text
    // selection or another tool can take it.
    if (!annotation.isValid())
    {
        if (!m_selection.empty())
        {
            setSelectedAnnotations({});
        }
        event->ignore();
        return;
    }

    // Shift or Ctrl adds the annotation or, if it is already selected, removes it. No drag is
    // prepared in this case.
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))
    {
        std::vector<PDFObjectReference> selection = m_selection;
        auto it = std::find(selection.begin(), selection.end(), annotation);
        if (it != selection.end())
        {
            selection.erase(it);
        }
        else
        {
            selection.push_back(annotation);
        }
        setSelectedAnnotations(selection);
    }
    else
    {
        // Selecting and dragging work in a single gesture: the annotation is selected and a move
        // is prepared at once. m_dragMoved stays false until the pointer has gone far enough, so a
        // plain click selects without writing a new rectangle.
        setSelectedAnnotations({ annotation });
        PDFAnnotationPtr parsed = PDFAnnotation::parse(&m_document->getStorage(), annotation);
        m_dragHandle = Move;
        m_dragPage = pageIndex;
        m_dragStartRectangle = parsed ? parsed->getRectangle() : QRectF();
        m_dragStart = m_dragCurrent = position;
        m_dragMoved = false;
    }
    event->accept();
}

// A double click with the left button on a selectable annotation opens its text for editing. An
// unusable page or a missed annotation leaves the event to others.
void PDFWidgetAnnotationManager::mouseDoubleClickEvent(QWidget*, QMouseEvent* event)
{
    QPointF pagePoint;
    const PDFInteger pageIndex = m_proxy && m_document ? m_proxy->getPageUnderPoint(event->position().toPoint(), &pagePoint) : -1;
    const PDFObjectReference annotation = pageIndex >= 0 ? getAnnotationAt(pageIndex, pagePoint) : PDFObjectReference();
    if (event->button() != Qt::LeftButton || !annotation.isValid())
    {
        event->ignore();
        return;
    }
    // No drag may be pending while the modal dialog is open, or later pointer moves would still be
    // taken as dragging. The event is accepted first because editContents returns only when the
    // dialog is closed.
    m_dragHandle = NoHandle;
    event->accept();
    editContents(annotation);
}

// Lets the user change the annotation's text in a modal dialog and writes it through
// setAnnotationContents. parsed is a copy of the state before the dialog and serves as the
// comparison afterwards.
void PDFWidgetAnnotationManager::editContents(PDFObjectReference annotation)
{
    PDFAnnotationPtr parsed = PDFAnnotation::parse(&m_document->getStorage(), annotation);
    if (!parsed)
    {
        return;
    }
    // Asked before the dialog opens, so that nobody types a text that would then be refused.
    // modify() checks the general permission again when the text is saved.
    PDFOperationResult allowed = PDFAnnotationManipulator::checkAnnotationModifiable(m_document, annotation);
    if (!allowed)
    {
        reportFailure(allowed);
        return;
    }
    const PDFMarkupAnnotation* markup = parsed->asMarkupAnnotation();
    QDialog dialog(m_proxy->getWidget());
    dialog.setWindowTitle(tr("Edit Comment"));
    QVBoxLayout* layout = new QVBoxLayout(&dialog);
    PDFTarnCommentCard* card = new PDFTarnCommentCard(markup ? markup->getWindowTitle() : QString(), tr("Edit comment"), parsed->getContents(),
                                                      tr("Add a comment"), &dialog);
    card->setPostButtonText(tr("Save"));
    layout->addWidget(card);
    QString text;
    // The lambda writes to local variables by reference. That holds because exec() keeps this
    // function running while the dialog can send signals, and the card is a child of the dialog
    // and goes with it. The text is stored before accept() ends the dialog.
    connect(card, &PDFTarnCommentCard::posted, &dialog, [&](const QString& posted) {
        text = posted;
        dialog.accept();
    });
    connect(card, &PDFTarnCommentCard::cancelled, &dialog, &QDialog::reject);
    card->getTextEdit()->setFocus();
    // Saving an unchanged text writes nothing, so it creates no new document.
    if (dialog.exec() == QDialog::Accepted && text != parsed->getContents())
    {
        reportFailure(setAnnotationContents(annotation, text));
    }
}

// Ends a drag or follows a link, whichever the press prepared. A drag takes the release wherever
// the pointer is by then.
void PDFWidgetAnnotationManager::mouseReleaseEvent(QWidget*, QMouseEvent* event)
{
    if (m_dragHandle != NoHandle && event->button() == Qt::LeftButton)
    {
        const bool moved = m_dragMoved;
        // The rectangle and the annotation are taken before m_dragHandle is reset, since
        // draggedRectangle switches on it. The reset in turn comes before setAnnotationRectangle,
        // because that call emits documentModified and a receiver should not find a drag still
        // active.
        const QRectF rectangle = moved ? draggedRectangle(event->position().toPoint()) : QRectF();
        const PDFObjectReference annotation = m_selection.size() == 1 ? m_selection.front() : PDFObjectReference();
        m_dragHandle = NoHandle;
        event->accept();
        if (moved && annotation.isValid())
        {
            reportFailure(setAnnotationRectangle(annotation, rectangle));
        }
        emit m_proxy->repaintNeeded();
        return;
    }

    const Link* link = event->button() == Qt::LeftButton ? linkUnder(event->position().toPoint()) : nullptr;
    const PDFAction* pressed = m_pressedAction;
    m_pressedAction = nullptr;
    // A link counts as clicked when press and release hit the same action. If the press was not on
    // a link, pressed is null and matches nothing, because stored links have an action. A document
    // change between press and release also resets it.
    if (link && link->action.data() == pressed)
    {
        event->accept();
        // link and pressed point into the link cache, which a receiver may empty by installing
        // another document. For this reason the event is accepted first and nothing is read from
        // them after the signal.
        emit actionTriggered(pressed);
        return;
    }
    event->ignore();
}

// During a drag it updates the preview and consumes the event. Otherwise it records what lies
// under the pointer in m_hoverHandle, m_overLink and m_tooltip, for getCursor and the tooltip to
// read.
void PDFWidgetAnnotationManager::mouseMoveEvent(QWidget*, QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    if (m_dragHandle != NoHandle)
    {
        m_dragCurrent = position;
        // manhattanLength adds both directions, so 2 pixels right and 1 down make 3 and reach the
        // threshold. Once set, m_dragMoved stays set: bringing the pointer back to the start still
        // counts as a move and not as a click.
        if ((position - m_dragStart).manhattanLength() >= DRAG_THRESHOLD)
        {
            m_dragMoved = true;
        }
        emit m_proxy->repaintNeeded();
        event->accept();
        return;
    }

    m_hoverHandle = handleAt(position);
    const Link* link = linkUnder(position);
    m_overLink = link != nullptr;
    m_tooltip.clear();
    if (link)
    {
        if (link->action->getType() == ActionType::URI)
        {
            m_tooltip = static_cast<const PDFActionURI*>(link->action.data())->getURIString();
        }
    }
    // Moving never consumes the event: tools and panning still see it.
    event->ignore();
}

// Turns the state left by mouseMoveEvent into a cursor. The handle being dragged goes before the
// one hovered over, so the cursor does not change when the pointer runs ahead of the edge.
// Opposite handles share a shape. No value means that this manager has no wish and another may
// choose.
std::optional<QCursor> PDFWidgetAnnotationManager::getCursor() const
{
    const int handle = m_dragHandle != NoHandle ? m_dragHandle : m_hoverHandle;
    switch (handle)
    {
        case 0:
        case 4:
            return QCursor(Qt::SizeFDiagCursor);
        case 2:
        case 6:
            return QCursor(Qt::SizeBDiagCursor);
        case 1:
        case 5:
            return QCursor(Qt::SizeVerCursor);
        case 3:
        case 7:
            return QCursor(Qt::SizeHorCursor);
        case Move:
            return QCursor(Qt::SizeAllCursor);
        default:
            break;
    }
    if (m_overLink)
    {
        return QCursor(Qt::PointingHandCursor);
    }
    return std::nullopt;
}

// Draws just the selection frame and handles over the page; the annotations themselves come with
// the page content.
void PDFWidgetAnnotationManager::drawPage(QPainter* painter, PDFInteger pageIndex, const PDFPrecompiledPage*, PDFTextLayoutGetter&,
                                          const QTransform& pagePointToDevicePointMatrix, const PDFColorConvertor& convertor,
                                          QList<PDFRenderError>&) const
{
    if (m_selection.empty() || !m_document)
    {
        return;
    }
    const QColor accent = convertor.convert(QColor(0xf2, 0x56, 0x1d), false, true);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    for (const PDFObjectReference& reference : m_selection)
    {
        // With several annotations selected they may lie on different pages, while this call draws
        // one page.
        if (PDFAnnotationManipulator::findPageIndex(m_document, reference) != pageIndex)
        {
            continue;
        }
        PDFAnnotationPtr annotation = PDFAnnotation::parse(&m_document->getStorage(), reference);
        if (!annotation)
        {
            continue;
        }
        QRectF rect = annotation->getRectangle();
        // While a drag is under way the frame shows the future rectangle. The annotation itself is
        // redrawn at its new place only after the release has written it.
        if (m_dragHandle != NoHandle && m_dragMoved && m_dragPage == pageIndex && m_selection.size() == 1)
        {
            rect = draggedRectangle(m_dragCurrent);
        }
        const QRectF deviceRect = pagePointToDevicePointMatrix.mapRect(rect);
        painter->setPen(QPen(accent, 1.0, Qt::DashLine));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(deviceRect);
        // Handles appear only where a resize can succeed: one annotation, not locked, in a
        // document that may be changed. In other cases the dashed frame alone marks the selection.
        if (m_selection.size() == 1 && !annotation->isLocked() && isModificationAllowed())
        {
            painter->setPen(QPen(accent, 1.0));
            painter->setBrush(Qt::white);
            for (const QPointF& point : handlePoints(deviceRect))
            {
                // The square is centred on the handle's point: for a point at 100, 50 it covers 96
                // to 104 across and 46 to 54 down.
                painter->drawRect(QRectF(point - QPointF(HANDLE_SIZE / 2.0, HANDLE_SIZE / 2.0), QSizeF(HANDLE_SIZE, HANDLE_SIZE)));
            }
        }
    }
    painter->restore();
}

// ---------------------------------------------------------------------------

PDFFormManager::PDFFormManager(QObject* parent) : QObject(parent) { }

PDFFormManager::~PDFFormManager() = default;

// Drops what was derived from the previous document; getForm and getFieldWidgets rebuild it on
// demand. m_fieldsByReference holds plain pointers to fields owned by m_form, so the two must be
// cleared together. Field and widget pointers obtained earlier are invalid after this call.
void PDFFormManager::setDocument(const PDFModifiedDocument& document)
{
    m_documentPointer = document.getDocumentPointer();
    m_document = document.getDocument();
    m_fieldWidgets.clear();
    m_fieldsByReference.clear();
    m_form.reset();
}

void PDFFormManager::setAppearanceFlags(FormAppearanceFlags flags)
{
    if (m_appearanceFlags != flags)
    {
        m_appearanceFlags = flags;
        // The cached widgets store whether they are read-only, and that depends on
        // AllowEditingReadOnlyFields. Without clearing them the highlights would follow the old
        // flags.
        m_fieldWidgets.clear();
        emit appearanceFlagsChanged();
    }
}

// A form dictionary alone is not enough: without an entry in /Fields there is nothing to fill in,
// and the document counts as having no form.
bool PDFFormManager::hasAcroForm() const
{
    if (!m_document)
    {
        return false;
    }
    const PDFDictionary* form = m_document->getStorage().getDictionaryFromObject(m_document->getCatalog()->getFormObject());
    if (!form)
    {
        return false;
    }
    const PDFArray* fields = m_document->getStorage().getObject(form->get("Fields")).getArray();
    return fields && !fields->isEmpty();
}

// Parses the form at the first request and indexes its fields by reference. With a document
// present the result is not null even if the document has no form, so use hasAcroForm to ask for
// that. The form stays valid until setDocument.
const PDFForm* PDFFormManager::getForm() const
{
    if (!m_document)
    {
        return nullptr;
    }
    if (!m_form)
    {
        m_form = std::make_shared<PDFForm>(PDFForm::parse(m_document, m_document->getCatalog()->getFormObject()));
        m_fieldsByReference.clear();
        // The index points into m_form, so it is filled only after the form has reached its final
        // place. emplace keeps the first field if a reference occurs twice.
        m_form->apply([this](const PDFFormField* field) { m_fieldsByReference.emplace(field->getSelfReference(), field); });
    }
    return m_form.get();
}

const PDFFormField* PDFFormManager::getField(PDFObjectReference reference) const
{
    if (!getForm())
    {
        return nullptr;
    }
    auto it = m_fieldsByReference.find(reference);
    return it != m_fieldsByReference.end() ? it->second : nullptr;
}

// Tells whether a read-only field may be filled in by hand because its value would come from a
// calculation. Such a field is recognised by a calculate action on itself or on one of its
// widgets. Once the form contains a signature the exception no longer applies, and the field stays
// read-only.
bool PDFFormManager::isCalculatedFieldUnlocked(const PDFFormField* field) const
{
    const PDFForm* form = getForm();
    if (!field || !field->isReadOnly() || !form || form->getSignatureFlags().testFlag(PDFForm::SignaturesExist))
    {
        return false;
    }
    // A calculate action (/AA /C) on the field or one of its widgets.
    const PDFObjectStorage& storage = m_document->getStorage();
    std::vector<PDFObjectReference> owners = field->getWidgets();
    // The widgets come first and the field itself last. For a field merged with its single widget
    // both can name the same object, which merely checks it twice.
    owners.push_back(field->getSelfReference());
    for (const PDFObjectReference& owner : owners)
    {
        const PDFDictionary* dictionary = storage.getDictionaryFromObject(storage.getObject(owner));
        const PDFDictionary* actions = dictionary ? storage.getDictionaryFromObject(dictionary->get("AA")) : nullptr;
        if (actions && actions->hasKey("C"))
        {
            return true;
        }
    }
    return false;
}

bool PDFFormManager::hasUnlockedCalculatedFields() const
{
    const PDFForm* form = getForm();
    bool unlocked = false;
    if (form && hasAcroForm())
    {
        // apply() visits the fields without a way to stop it from here. The short circuit at least
        // skips the action lookup once one unlocked field is known.
        form->apply([&](const PDFFormField* field) { unlocked = unlocked || isCalculatedFieldUnlocked(field); });
    }
    return unlocked;
}

bool PDFFormManager::canFillForms() const
{
    return m_document && hasAcroForm() && PDFTarnPermissions::canFillForms(m_document);
}

// Decides whether a field can take a value from the user. A field with children holds no value of
// its own to edit, and a push button has none either; signature and unknown types are refused.
// What remains must be writable, or be released by AllowEditingReadOnlyFields or by the rule for
// calculated fields.
bool PDFFormManager::isFieldEditable(PDFObjectReference reference) const
{
    const PDFFormField* field = getField(reference);
    if (!field || !field->getChildFields().empty())
    {
        return false;
    }
    switch (field->getFieldType())
    {
        case PDFFormField::FieldType::Text:
        case PDFFormField::FieldType::Choice:
            break;
        case PDFFormField::FieldType::Button:
            if (field->getButtonType() == PDFFormField::ButtonType::PushButton)
            {
                return false;
            }
            break;
        default:
            return false;
    }
    return !field->isReadOnly() || m_appearanceFlags.testFlag(AllowEditingReadOnlyFields) || isCalculatedFieldUnlocked(field);
}

// The common path of the field edits: check permission and field, run edit on a builder over the
// current document, build the new document and emit documentModified. False means that nothing was
// written. edit must return false if it changed nothing, which ends the call before a document is
// built.
template <typename Edit>
bool PDFFormManager::fill(PDFObjectReference field, Edit edit)
{
    if (!canFillForms() || !isFieldEditable(field))
    {
        return false;
    }
    PDFDocumentModifier modifier(m_document);
    if (!edit(modifier.getBuilder()))
    {
        return false;
    }
    modifier.markFormFieldsChanged();
    modifier.markAnnotationsChanged();
    // Building the document can fail by returning false or by throwing. Both are turned into false
    // here, so the callers in the event handlers see no exception.
    try
    {
        if (!modifier.finalize())
        {
            return false;
        }
    }
    catch (const PDFException&)
    {
        return false;
    }
    // The null activity tells the annotation manager's setDocument to keep the one it has. A
    // directly connected receiver may install the new document during this line, after which a
    // caller's PDFFormField pointer is no longer valid. This is why the edits pass references and
    // not pointers.
    emit documentModified(PDFModifiedDocument(modifier.getDocument(), nullptr, modifier.getFlags()));
    return true;
}

// Writes the value of a text or choice field. False covers both a refusal and a value that is
// already there, so callers cannot take it as an error.
bool PDFFormManager::setFieldText(PDFObjectReference field, const QString& text)
{
    const PDFFormField* formField = getField(field);
    if (!formField || (formField->getFieldType() != PDFFormField::FieldType::Text && formField->getFieldType() != PDFFormField::FieldType::Choice))
    {
        return false;
    }
    QString value = text;
    if (formField->getFieldType() == PDFFormField::FieldType::Text && formField->getMaxLength() > 0)
    {
        // A text is cut to the field's limit and not refused: with a limit of 5, ABCDEFG is stored
        // as ABCDE. This happens before the comparison below, so text that differs only beyond the
        // limit counts as unchanged.
        value.truncate(int(formField->getMaxLength()));
    }
    const PDFObjectStorage& storage = m_document->getStorage();
    // A value stored as a name is written again even if it reads the same, which replaces the name
    // by a text value.
    if (PDFFormFiller::getText(&storage, formField->getValue()) == value && !storage.getObject(formField->getValue()).isName())
    {
        return false;
    }
    return fill(field, [&](PDFDocumentBuilder* builder) { return PDFFormFiller::setText(builder, field, value); });
}

// Writes the selection of a choice field as a list of export values. The comparison depends on the
// order; commitEditor delivers the values in the order of the options.
bool PDFFormManager::setFieldChoices(PDFObjectReference field, const QStringList& values)
{
    const PDFFormField* formField = getField(field);
    if (!formField || formField->getFieldType() != PDFFormField::FieldType::Choice ||
        PDFFormFiller::getTexts(&m_document->getStorage(), formField->getValue()) == values)
    {
        return false;
    }
    return fill(field, [&](PDFDocumentBuilder* builder) { return PDFFormFiller::setChoices(builder, field, values); });
}

// Sets a check box or radio group to the named state. An empty state means Off.
bool PDFFormManager::setFieldButtonState(PDFObjectReference field, const QByteArray& state)
{
    const PDFFormField* formField = getField(field);
    if (!formField || formField->getFieldType() != PDFFormField::FieldType::Button)
    {
        return false;
    }
    const QByteArray value = state.isEmpty() ? QByteArrayLiteral("Off") : state;
    const PDFObject& present = m_document->getStorage().getObject(formField->getValue());
    // A button without a name as its value counts as Off. Switching such a field to Off therefore
    // writes nothing, while switching it to another state does.
    if (present.isName() ? present.getString() == value : value == "Off")
    {
        return false;
    }
    return fill(field, [&](PDFDocumentBuilder* builder) { return PDFFormFiller::setButtonState(builder, field, value); });
}

// Puts the fields in the action's scope back to their default values and makes their widgets
// match, all in one new document. The steps are: collect the listed fields, write the changes
// through setEntry, build, and announce the result later from the event loop.
void PDFFormManager::performResetAction(const PDFActionResetForm* action)
{
    if (!action || !m_document || !hasAcroForm())
    {
        return;
    }

    const PDFObjectStorage& storage = m_document->getStorage();
    const PDFForm form = PDFForm::parse(m_document, m_document->getCatalog()->getFormObject());

    // A listed field stands for itself and all fields below it.
    std::set<const PDFFormField*> listed;
    // Fields are found by reference or by full name, and a child joins when its parent is already
    // in the set. This needs apply() to reach a parent before its children. The set holds pointers
    // into form, so the second pass below has to run over the same form object.
    form.apply([&](const PDFFormField* field) {
        const std::vector<PDFObjectReference>& references = action->getFieldReferences();
        const bool isListed = std::find(references.begin(), references.end(), field->getSelfReference()) != references.end() ||
                              action->getFieldNames().contains(field->getFullName());
        if (isListed || (field->getParentField() && listed.count(field->getParentField())))
        {
            listed.insert(field);
        }
    });

    PDFDocumentModifier modifier(m_document);
    PDFDocumentBuilder* builder = modifier.getBuilder();
    bool changed = false;

    // Writes one entry of an object, or removes it if the value is null, and notes in changed
    // whether anything differed. The object is read through the builder and not from the old
    // storage. A field merged with its widget is changed twice here, first /V and then /AS or /AP,
    // and the second change must build on the first.
    auto setEntry = [&](PDFObjectReference reference, const QByteArray& key, PDFObject value) {
        const PDFDictionary* dictionary = builder->getDictionaryFromObject(builder->getObject(reference));
        if (!dictionary || (value.isNull() ? !dictionary->hasKey(key) : dictionary->get(key) == value))
        {
            return;
        }
        PDFDictionaryBuilder entries(dictionary);
        if (value.isNull())
        {
            entries.removeEntry(key);
        }
        else
        {
            entries.setEntry(PDFInplaceOrMemoryString(key), std::move(value));
        }
        builder->setObject(reference, entries.buildObject());
        changed = true;
    };

    form.apply([&](const PDFFormField* field) {
        // Without a list the whole form is reset. With a list, the comparison flips its meaning
        // when the action excludes: a listed field gives true != false, so it is reset, while
        // under exclusion it gives true != true and is left alone. Unlisted fields behave the
        // other way round.
        const bool inScope = !action->hasFieldList() || (listed.count(field) != 0) != action->isExclude();
        const bool isTerminal = field->getChildFields().empty();
        // Values are kept by the fields at the ends of the tree, so groups are passed over.
        // Signature fields are left untouched by a reset.
        if (!inScope || !isTerminal || !field->getSelfReference().isValid() || field->getFieldType() == PDFFormField::FieldType::Signature)
        {
            return;
        }
        if (field->getFieldType() == PDFFormField::FieldType::Button && field->getButtonType() == PDFFormField::ButtonType::PushButton)
        {
            return;
        }

        // A field without a default value gives null here, and setEntry then removes /V, which
        // leaves the field empty.
        const PDFObject& defaultValue = field->getDefaultValue();
        setEntry(field->getSelfReference(), "V", defaultValue);

        for (const PDFObjectReference& widget : field->getWidgets())
        {
            const PDFDictionary* widgetDictionary = storage.getDictionaryFromObject(storage.getObject(widget));
            if (!widgetDictionary)
            {
                continue;
            }
            if (field->getFieldType() == PDFFormField::FieldType::Button)
            {
                // The widget shows the state named by the value when it has one.
                QByteArray state = "Off";
                const PDFDictionary* appearance = storage.getDictionaryFromObject(widgetDictionary->get("AP"));
                const PDFDictionary* normal = appearance ? storage.getDictionaryFromObject(appearance->get("N")) : nullptr;
                // A radio group has one default for several widgets. With the default B, the
                // widget that has a normal appearance named B gets /AS B and the others get Off. A
                // default that is no name, or that no appearance matches, switches the widget off.
                if (defaultValue.isName() && normal && normal->hasKey(defaultValue.getString()))
                {
                    state = defaultValue.getString();
                }
                setEntry(widget, "AS", PDFObject::createName(state));
            }
            else
            {
                // The appearance shows the old value; without one the renderer
                // builds it from the field's value.
                setEntry(widget, "AP", PDFObject());
            }
        }
    });

    // If the form already shows its defaults, no document is built and no signal goes out.
    if (!changed)
    {
        return;
    }

    try
    {
        modifier.markFormFieldsChanged();
        modifier.markAnnotationsChanged();
        if (!modifier.finalize())
        {
            return;
        }
    }
    catch (const PDFException&)
    {
        return;
    }

    const PDFModifiedDocument document(modifier.getDocument(), nullptr, modifier.getFlags());
    // The signal is queued, so the document is not replaced while the caller may still be using
    // the action, which can belong to the old one. The lambda holds its own copy of the new
    // document, and Qt drops the call if this manager is destroyed first.
    QMetaObject::invokeMethod(this, [this, document]() { emit documentModified(document); }, Qt::QueuedConnection);
}

// Lists the form widgets of a page in /Annots order, hidden ones included, and caches them until
// the document or the appearance flags change. Callers that keep a pointer to an entry must look
// it up again after such a change. The index must not be negative, because it is cast to size_t;
// findWidget checks this for its callers.
const std::vector<PDFFormManager::FieldWidget>& PDFFormManager::getFieldWidgets(PDFInteger pageIndex) const
{
    auto it = m_fieldWidgets.find(pageIndex);
    if (it != m_fieldWidgets.end())
    {
        return it->second;
    }
    std::vector<FieldWidget>& widgets = m_fieldWidgets[pageIndex];
    if (!hasAcroForm())
    {
        return widgets;
    }
    const PDFObjectStorage& storage = m_document->getStorage();
    const PDFForm* form = getForm();
    const PDFPage* page = m_document->getCatalog()->getPage(size_t(pageIndex));
    const std::vector<PDFObjectReference> annotations = page ? page->getAnnotations() : std::vector<PDFObjectReference>();
    size_t next = 0;
    // forEachAnnotation hands over dictionaries without their references, so next walks along the
    // page's list until the same dictionary turns up. For the list link, widget A, widget B the
    // first visit moves next from 0 to 1, takes A and leaves next at 2. Because next is not reset,
    // the page's list is walked once and not once for each widget.
    forEachAnnotation(m_document, pageIndex, "Widget", [&](const PDFDictionary* dictionary, const QRectF& rectangle) {
        FieldWidget widget;
        widget.rectangle = rectangle;
        // The visitor sees the page's annotations in order; find this one's reference.
        while (next < annotations.size() && storage.getDictionaryFromObject(storage.getObject(annotations[next])) != dictionary)
        {
            ++next;
        }
        if (next < annotations.size())
        {
            widget.annotation = annotations[next++];
        }
        // A widget that the form does not know still gets an entry, with an invalid field
        // reference. Its flags are then read from the dictionaries directly, so that it is
        // highlighted correctly, but it cannot be filled in.
        const PDFFormField* field = form ? form->getFormFieldForWidget(widget.annotation) : nullptr;
        if (field)
        {
            widget.field = field->getSelfReference();
            // readOnly means read-only in effect: a flagged field that isFieldEditable releases is
            // shown as a fillable one.
            widget.readOnly = field->isReadOnly() && !isFieldEditable(widget.field);
            widget.required = field->isRequired();
        }
        else
        {
            // Field flags are inherited from the parents; the chain is bounded.
            const PDFDictionary* owner = dictionary;
            for (int depth = 0; owner && depth < 32; ++depth)
            {
                // The nearest /Ff decides and ends the walk upwards. Its lowest bit is read-only
                // and the next one required, so a value of 3 sets both and 2 only the latter.
                const PDFObject& flags = storage.getObject(owner->get("Ff"));
                if (flags.isInt())
                {
                    widget.readOnly = flags.getInteger() & 1;
                    widget.required = flags.getInteger() & 2;
                    break;
                }
                owner = storage.getDictionaryFromObject(owner->get("Parent"));
            }
        }
        // /F: Hidden (2) or NoView (32).
        const PDFObject& annotationFlags = storage.getObject(dictionary->get("F"));
        widget.hidden = annotationFlags.isInt() && (annotationFlags.getInteger() & (2 | 32));
        widgets.push_back(widget);
    });
    return widgets;
}

// ---------------------------------------------------------------------------

namespace
{

// Keeps the keyboard for a focused check box or radio button; it draws
// nothing, the focus frame is drawn with the page.
class ButtonFocusHolder : public QWidget
{
public:
    explicit ButtonFocusHolder(QWidget* parent) : QWidget(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
};

// Translates /Q of a field: 1 is centred, 2 is right, and 0 or an unknown value is left.
Qt::Alignment alignmentOf(PDFInteger quadding)
{
    switch (quadding)
    {
        case 1:
            return Qt::AlignHCenter;
        case 2:
            return Qt::AlignRight;
        default:
            return Qt::AlignLeft;
    }
}

}   // namespace

PDFWidgetFormManager::PDFWidgetFormManager(PDFDrawWidgetProxy* proxy, QObject* parent) : PDFFormManager(parent), m_proxy(proxy)
{
    if (m_proxy)
    {
        // The editor is an ordinary widget laid over the drawn page. Without this connection it
        // would stay where it is while the page scrolls or changes its zoom beneath it.
        connect(m_proxy, &PDFDrawWidgetProxy::drawSpaceChanged, this, &PDFWidgetFormManager::placeEditor);
    }
}

PDFWidgetFormManager::~PDFWidgetFormManager()
{
    // The editor is a child of the draw widget and not of this manager, so it would outlive the
    // manager if it were not removed here.
    deleteEditor();
}

// Separates documents that come from the manager's own commit from those that come from elsewhere.
// m_isCommitting is set only during the commit call, so the distinction works when the receiver of
// documentModified calls this function directly. After an own change the focus and the editor
// stay, and typing can go on.
void PDFWidgetFormManager::setDocument(const PDFModifiedDocument& document)
{
    const bool ownChange = m_isCommitting;
    PDFFormManager::setDocument(document);
    if (ownChange)
    {
        return;
    }
    // Another document, or this one changed from outside (undo, an edit): the
    // editor's value would write over what is there now.
    const bool keepFocus = m_document && !document.hasReset() && !m_editor && findWidget(m_focus.pageIndex, m_focus.annotation);
    // The focus survives only if no editor is open and its widget still exists in the changed
    // document. An open editor is closed without a commit, so text typed but not yet committed is
    // given up.
    if (!keepFocus)
    {
        clearFocus(false);
    }
    else if (m_proxy)
    {
        emit m_proxy->repaintNeeded();
    }
}

// The page number and the reference are checked before the widget cache is asked, so a stale focus
// cannot create an entry for a page that does not exist. The result points into that cache and is
// lost with the next document.
const PDFFormManager::FieldWidget* PDFWidgetFormManager::findWidget(PDFInteger pageIndex, PDFObjectReference annotation) const
{
    if (!m_document || pageIndex < 0 || size_t(pageIndex) >= m_document->getCatalog()->getPageCount() || !annotation.isValid())
    {
        return nullptr;
    }
    for (const FieldWidget& widget : getFieldWidgets(pageIndex))
    {
        if (widget.annotation == annotation)
        {
            return &widget;
        }
    }
    return nullptr;
}

// Used before a field gets the focus. It asks isFieldEditable and not the cached readOnly, because
// the former also refuses push buttons and signature fields.
bool PDFWidgetFormManager::isFillable(const FieldWidget& widget) const
{
    return !widget.hidden && widget.field.isValid() && isFieldEditable(widget.field);
}

// Finds the visible widget under a position, including read-only ones. pageIndex is written only
// when a widget is found.
const PDFFormManager::FieldWidget* PDFWidgetFormManager::widgetAt(QPoint position, PDFInteger* pageIndex) const
{
    if (!m_proxy || !m_document)
    {
        return nullptr;
    }
    QPointF point;
    const PDFInteger page = m_proxy->getPageUnderPoint(position, &point);
    if (page < 0)
    {
        return nullptr;
    }
    const std::vector<FieldWidget>& widgets = getFieldWidgets(page);
    // The last one in /Annots is drawn on top.
    for (auto it = widgets.rbegin(); it != widgets.rend(); ++it)
    {
        if (!it->hidden && it->rectangle.contains(point))
        {
            *pageIndex = page;
            return &*it;
        }
    }
    return nullptr;
}

// A press on a fillable widget opens its editor and also takes effect inside it: a button toggles,
// the text cursor goes to the clicked place, a list box chooses the row. A press outside the
// widgets commits the open editor and is not accepted, so links and tools can still use it.
void PDFWidgetFormManager::mousePressEvent(QWidget*, QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !canFillForms())
    {
        return;
    }
    PDFInteger pageIndex = -1;
    const FieldWidget* widget = widgetAt(event->position().toPoint(), &pageIndex);
    if (!widget || !widget->field.isValid())
    {
        if (m_focus.annotation.isValid())
        {
            clearFocus(true);
        }
        return;
    }
    event->accept();
    if (!isFillable(*widget))
    {
        // Read-only: the click is taken, nothing changes.
        clearFocus(true);
        return;
    }
    // Copied because focusWidget may commit the previous field. That installs a new document and
    // empties the cache that widget points into, so widget must not be used below.
    const PDFObjectReference annotation = widget->annotation;
    const bool wasFocused = m_focus.annotation == annotation && m_editor;
    if (wasFocused)
    {
        // The view took the keyboard with the click; the editor keeps it.
        m_editor->setFocus(Qt::MouseFocusReason);
    }
    else if (!focusWidget(pageIndex, annotation))
    {
        return;
    }
    const PDFFormField* field = getField(m_focus.field);
    if (field && field->getFieldType() == PDFFormField::FieldType::Button)
    {
        toggleButton();
    }
    else if (QLineEdit* lineEdit = qobject_cast<QLineEdit*>(m_editor.data()))
    {
        // The event position is in the coordinates of the draw widget, the editor's parent, so it
        // is mapped into the line edit before it is turned into a cursor position.
        lineEdit->setCursorPosition(lineEdit->cursorPositionAt(lineEdit->mapFrom(m_editor->parentWidget(), event->position().toPoint())));
    }
    else if (QComboBox* comboBox = qobject_cast<QComboBox*>(m_editor.data()); comboBox && !comboBox->isEditable())
    {
        comboBox->showPopup();
    }
    else if (QListWidget* list = qobject_cast<QListWidget*>(m_editor.data()))
    {
        // The click that opened the list chooses the item drawn under it.
        QPointF point;
        m_proxy->getPageUnderPoint(event->position().toPoint(), &point);
        const PDFFormFiller::ListLayout layout = PDFFormFiller::getListLayout(&m_document->getStorage(), *getForm(), m_focus.field, m_focus.annotation);
        // Page y grows upwards, so the distance from the top of the list is top minus y. With top
        // 700, leading 12, topIndex 3 and a click at 680 this gives 20 / 12 = 1.67, so row 3 + 1 =
        // 4. floor matters just above the first row: it gives -1 where a plain cast would give 0.
        const int row = layout.topIndex + int(std::floor((layout.top - point.y()) / layout.leading));
        if (QListWidgetItem* item = row >= 0 ? list->item(row) : nullptr)
        {
            // NoUpdate moves the current row without touching the selection. The next line then
            // changes the selection itself: toggled in a multiple choice, set in a single one.
            list->setCurrentItem(item, QItemSelectionModel::NoUpdate);
            item->setSelected(list->selectionMode() == QAbstractItemView::MultiSelection ? !item->isSelected() : true);
        }
    }
}

// Updates the tooltip and m_overField, which getCursor reads. The tooltip also appears on fields
// that cannot be filled in, with a note saying so, while the hand cursor is kept for fillable
// ones. The event is neither accepted nor ignored here.
void PDFWidgetFormManager::mouseMoveEvent(QWidget*, QMouseEvent* event)
{
    PDFInteger pageIndex = -1;
    const FieldWidget* widget = canFillForms() ? widgetAt(event->position().toPoint(), &pageIndex) : nullptr;
    m_overField = widget && isFillable(*widget);
    m_tooltip.clear();
    if (widget)
    {
        if (const PDFFormField* field = getField(widget->field))
        {
            m_tooltip = field->getName(PDFFormField::UserCaption);
            if (!m_overField)
            {
                m_tooltip = m_tooltip.isEmpty() ? tr("This field is read-only.") : tr("%1 (read-only)").arg(m_tooltip);
            }
        }
    }
}

std::optional<QCursor> PDFWidgetFormManager::getCursor() const
{
    if (m_overField)
    {
        return QCursor(Qt::PointingHandCursor);
    }
    return std::nullopt;
}

// Moves the focus to a widget: commit and close the old editor, note the new focus, scroll it into
// view, open its editor. It returns false if the widget cannot be filled in or has gone. If that
// comes to light after the commit, the old focus is already cleared.
bool PDFWidgetFormManager::focusWidget(PDFInteger pageIndex, PDFObjectReference annotation)
{
    const FieldWidget* widget = findWidget(pageIndex, annotation);
    if (!widget || !isFillable(*widget) || !canFillForms())
    {
        return false;
    }
    // A copy, because clearFocus(true) may replace the document and empty the cache that widget
    // points into.
    const FieldWidget target = *widget;
    if (m_focus.annotation.isValid())
    {
        clearFocus(true);
        // The commit installed a new document; the widget is looked up again.
        if (!findWidget(pageIndex, annotation))
        {
            return false;
        }
    }
    m_focus.pageIndex = pageIndex;
    m_focus.annotation = target.annotation;
    m_focus.field = target.field;
    if (m_proxy)
    {
        // The view is scrolled before the editor is created, so that the editor is placed straight
        // at its final position.
        m_proxy->goToPageAndEnsureVisible(pageIndex, target.rectangle);
    }
    createEditor();
    if (m_proxy)
    {
        emit m_proxy->repaintNeeded();
    }
    return true;
}

// Moves the focus to the next or previous fillable widget in tab order and across pages. It
// returns false if there is no other one; the Tab handling in eventFilter then gives up the focus.
bool PDFWidgetFormManager::focusNextWidget(bool forward)
{
    if (!m_document || !canFillForms())
    {
        return false;
    }
    const PDFInteger pageCount = PDFInteger(m_document->getCatalog()->getPageCount());
    if (pageCount == 0)
    {
        return false;
    }
    // Without a focus, going forward starts on the first page and going backward on the last.
    const PDFInteger startPage = m_focus.annotation.isValid() ? m_focus.pageIndex : (forward ? 0 : pageCount - 1);
    const PDFObjectReference current = m_focus.annotation;
    const int step = forward ? 1 : -1;

    // Every page once, starting (and ending) with the focused one; after the
    // last page comes the first again.
    for (PDFInteger visited = 0; visited <= pageCount; ++visited)
    {
        // The remainder of a negative number is negative in C++, hence the added page count. With
        // 3 pages, going back from page 0 gives -1 % 3 = -1, then -1 + 3 = 2, the last page.
        const PDFInteger page = ((startPage + step * visited) % pageCount + pageCount) % pageCount;
        const std::vector<const FieldWidget*> widgets = getTabOrder(page);
        const int count = int(widgets.size());
        int index = forward ? 0 : count - 1;
        if (visited == 0 && current.isValid())
        {
            auto it = std::find_if(widgets.begin(), widgets.end(), [&](const FieldWidget* widget) { return widget->annotation == current; });
            // On the first page of the search, start beside the focused widget. If that widget is
            // no longer on the page, the whole page is searched from its beginning or end.
            index = it != widgets.end() ? int(it - widgets.begin()) + step : index;
        }
        for (; index >= 0 && index < count; index += step)
        {
            // The extra round returns to the start page to cover the widgets before the focused
            // one. Reaching the focused one again means that there is no other candidate.
            if (visited == pageCount && widgets[size_t(index)]->annotation == current)
            {
                return false;
            }
            if (isFillable(*widgets[size_t(index)]))
            {
                // The search ends here whatever the result. focusWidget may install a new
                // document, which leaves the pointers in widgets invalid, so the loop could not go
                // on.
                return focusWidget(page, widgets[size_t(index)]->annotation);
            }
        }
    }
    return false;
}

// Gives the page's widgets in the order in which Tab visits them. Hidden and read-only ones are
// included, and focusNextWidget skips them. The pointers lead into the widget cache.
std::vector<const PDFFormManager::FieldWidget*> PDFWidgetFormManager::getTabOrder(PDFInteger pageIndex) const
{
    std::vector<const FieldWidget*> order;
    for (const FieldWidget& widget : getFieldWidgets(pageIndex))
    {
        order.push_back(&widget);
    }
    // /Tabs: R by rows, C by columns; S (structure) and none keep /Annots.
    const PDFPage* page = m_document ? m_document->getCatalog()->getPage(size_t(pageIndex)) : nullptr;
    const PDFObjectStorage* storage = m_document ? &m_document->getStorage() : nullptr;
    const PDFDictionary* dictionary = page ? storage->getDictionaryFromObject(storage->getObject(page->getPageReference())) : nullptr;
    const PDFObject& tabs = dictionary ? storage->getObject(dictionary->get("Tabs")) : PDFObject();
    if (!tabs.isName() || (tabs.getString() != "R" && tabs.getString() != "C"))
    {
        return order;
    }
    // In page coordinates y grows upwards, so QRectF::bottom(), the larger y, is a widget's upper
    // edge on the page. Sorting by descending bottom() therefore goes from the top of the page
    // down.
    const bool rows = tabs.getString() == "R";
    // Lines (rows or columns) are laid down from the first widget in reading
    // order; a widget whose centre lies within a line's first widget joins it.
    std::stable_sort(order.begin(), order.end(), [rows](const FieldWidget* a, const FieldWidget* b) {
        return rows ? a->rectangle.bottom() > b->rectangle.bottom() : a->rectangle.left() < b->rectangle.left();
    });
    std::vector<std::vector<const FieldWidget*>> lines;
    for (const FieldWidget* widget : order)
    {
        // By rows, take widgets spanning y 700 to 720, 698 to 718 and 670 to 690. The second has
        // its centre at 708, inside the first, and joins its row; the third has 680 and starts a
        // new one. The comparison is with the first widget of the line, so slightly shifted
        // neighbours cannot make a line drift down the page.
        const QRectF& first = lines.empty() ? QRectF() : lines.back().front()->rectangle;
        const bool joins = !lines.empty() && (rows ? widget->rectangle.center().y() >= first.top() && widget->rectangle.center().y() <= first.bottom()
                                                   : widget->rectangle.center().x() >= first.left() && widget->rectangle.center().x() <= first.right());
        if (!joins)
        {
            lines.emplace_back();
        }
        lines.back().push_back(widget);
    }
    order.clear();
    for (std::vector<const FieldWidget*>& line : lines)
    {
        // Within a line the other direction decides: left to right in a row, top to bottom in a
        // column. The stable sort keeps widgets with equal positions in /Annots order.
        std::stable_sort(line.begin(), line.end(), [rows](const FieldWidget* a, const FieldWidget* b) {
            return rows ? a->rectangle.left() < b->rectangle.left() : a->rectangle.bottom() > b->rectangle.bottom();
        });
        order.insert(order.end(), line.begin(), line.end());
    }
    return order;
}

// Builds the Qt widget that edits the focused field, fills it with the present value and gives it
// the keyboard. m_focus must be set beforehand. Without a draw widget no editor is made, and the
// focus then exists only as the frame in drawPage.
void PDFWidgetFormManager::createEditor()
{
    deleteEditor();
    const FieldWidget* widget = findWidget(m_focus.pageIndex, m_focus.annotation);
    const PDFFormField* field = getField(m_focus.field);
    QWidget* parent = m_proxy ? m_proxy->getDrawWidget() : nullptr;
    if (!widget || !field || !parent)
    {
        return;
    }
    const PDFObjectStorage& storage = m_document->getStorage();
    const PDFFormField::FieldFlags flags = field->getFlags();
    m_originalText = PDFFormFiller::getText(&storage, field->getValue());
    m_originalChoices = PDFFormFiller::getTexts(&storage, field->getValue());
    const PDFForm* form = getForm();
    // A quadding of 0 on the field falls back to the default of the form.
    const PDFInteger quadding = field->getQuadding() ? field->getQuadding() : (form ? form->getQuadding() : 0);

    QWidget* editor = nullptr;
    switch (field->getFieldType())
    {
        case PDFFormField::FieldType::Text:
            if (flags.testFlag(PDFFormField::Multiline))
            {
                QPlainTextEdit* textEdit = new QPlainTextEdit(parent);
                textEdit->setPlainText(m_originalText);
                textEdit->setFrameShape(QFrame::NoFrame);
                textEdit->moveCursor(QTextCursor::End);
                // Limited before the conversion to int, because the document can give a larger
                // number than an int holds.
                const int maxLength = int(std::min<PDFInteger>(field->getMaxLength(), 1 << 20));
                if (maxLength > 0)
                {
                    // QPlainTextEdit has no length limit of its own, so the text is cut after each
                    // change. setPlainText emits textChanged again, but the text is then at the
                    // limit and the second call does nothing. It also resets the cursor, which is
                    // why the position is saved, limited to the new length and restored.
                    connect(textEdit, &QPlainTextEdit::textChanged, textEdit, [textEdit, maxLength]() {
                        const QString text = textEdit->toPlainText();
                        if (text.size() > maxLength)
                        {
                            QTextCursor cursor = textEdit->textCursor();
                            const int position = std::min(cursor.position(), maxLength);
                            textEdit->setPlainText(text.left(maxLength));
                            cursor = textEdit->textCursor();
                            cursor.setPosition(position);
                            textEdit->setTextCursor(cursor);
                        }
                    });
                }
                editor = textEdit;
            }
            else
            {
                QLineEdit* lineEdit = new QLineEdit(parent);
                lineEdit->setFrame(false);
                if (field->getMaxLength() > 0)
                {
                    // Set before setText, so that a stored value that is too long is cut in the
                    // editor as well.
                    lineEdit->setMaxLength(int(std::min<PDFInteger>(field->getMaxLength(), 32767)));
                }
                lineEdit->setText(m_originalText);
                lineEdit->setAlignment(alignmentOf(quadding) | Qt::AlignVCenter);
                if (flags.testFlag(PDFFormField::Password))
                {
                    lineEdit->setEchoMode(QLineEdit::Password);
                }
                editor = lineEdit;
            }
            break;

        case PDFFormField::FieldType::Choice:
        {
            const std::vector<PDFFormFiller::Option> options = PDFFormFiller::getOptions(&storage, field);
            if (flags.testFlag(PDFFormField::Combo))
            {
                QComboBox* comboBox = new QComboBox(parent);
                // An editable combo box also accepts text that is not in its list. NoInsert keeps
                // Enter from adding such text to the options.
                comboBox->setEditable(flags.testFlag(PDFFormField::Edit));
                comboBox->setInsertPolicy(QComboBox::NoInsert);
                int current = -1;
                for (const PDFFormFiller::Option& option : options)
                {
                    // The field stores an option's export value, while the user sees its text. The
                    // first matching option becomes current, and the export value is kept as item
                    // data for commitEditor. If no option matches, current stays -1 and the box
                    // shows no choice.
                    if (option.exportValue == m_originalText && current < 0)
                    {
                        current = comboBox->count();
                    }
                    comboBox->addItem(option.text, option.exportValue);
                }
                comboBox->setCurrentIndex(current);
                if (comboBox->isEditable())
                {
                    comboBox->setEditText(current >= 0 ? comboBox->itemText(current) : m_originalText);
                    // The line edit inside the combo box receives the keys itself. Without a
                    // filter of its own, Tab, Enter and Escape would not reach eventFilter as they
                    // do for other editors.
                    comboBox->lineEdit()->installEventFilter(this);
                }
                // A choice from the list is a finished edit.
                connect(comboBox, QOverload<int>::of(&QComboBox::activated), this, [this]() {
                    // Queued, so that the combo box finishes handling the choice before the commit
                    // changes the document.
                    QMetaObject::invokeMethod(this, [this]() { commitEditor(); }, Qt::QueuedConnection);
                });
                editor = comboBox;
            }
            else
            {
                QListWidget* list = new QListWidget(parent);
                list->setFrameShape(QFrame::NoFrame);
                list->setSelectionMode(flags.testFlag(PDFFormField::MultiSelect) ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
                for (const PDFFormFiller::Option& option : options)
                {
                    // The constructor adds the item to the list at once, which setSelected below
                    // relies on: an item outside a list has no selection to change.
                    QListWidgetItem* item = new QListWidgetItem(option.text, list);
                    item->setData(Qt::UserRole, option.exportValue);
                    item->setSelected(m_originalChoices.contains(option.exportValue));
                    // The first selected row becomes the current one, so the arrow keys start from
                    // it.
                    if (item->isSelected() && !list->currentItem())
                    {
                        list->setCurrentItem(item, QItemSelectionModel::NoUpdate);
                    }
                }
                editor = list;
            }
            break;
        }

        case PDFFormField::FieldType::Button:
            m_originalText = QString::fromLatin1(storage.getObject(field->getValue()).isName() ? storage.getObject(field->getValue()).getString()
                                                                                                : QByteArrayLiteral("Off"));
            editor = new ButtonFocusHolder(parent);
            break;

        default:
            return;
    }

    editor->setObjectName(QStringLiteral("formFieldEditor"));
    editor->setToolTip(field->getName(PDFFormField::UserCaption));
    // The filter must be in place before the editor gets the keyboard, and m_editor must be set
    // before placeEditor, which works on it. setFocus comes last, when the editor is already
    // shown.
    editor->installEventFilter(this);
    m_editor = editor;
    placeEditor();
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
}

// Fits the editor to its widget at the present zoom and scroll position. It runs when the editor
// is created and on each drawSpaceChanged, so it sets geometry and font but leaves the typed text
// alone.
void PDFWidgetFormManager::placeEditor()
{
    if (!m_editor || !m_proxy)
    {
        return;
    }
    const FieldWidget* widget = findWidget(m_focus.pageIndex, m_focus.annotation);
    if (!widget)
    {
        return;
    }
    const QRect rect = m_proxy->getPagePointToWidgetMatrix(m_focus.pageIndex).mapRect(widget->rectangle).toAlignedRect();
    // A rectangle without area cannot hold an editor. It is only hidden, so its text remains, and
    // a later call shows it again at the end of this function.
    if (rect.isEmpty())
    {
        m_editor->hide();
        return;
    }
    // The text at the size of the field's /DA as the page is shown.
    const PDFFormField* field = getField(m_focus.field);
    const PDFForm* form = getForm();
    // The field's own default appearance goes before that of the form. From a string such as /Helv
    // 12 Tf 0 g the expression below takes 12. A size of 0, or no match, leads to the size being
    // chosen from the height.
    const QByteArray da = field && !field->getDefaultAppearance().isEmpty() ? field->getDefaultAppearance() : (form ? form->getDefaultAppearance() : QByteArray());
    static const QRegularExpression fontSize(QStringLiteral(R"(([0-9.]+)\s+Tf)"));
    const QRegularExpressionMatch match = fontSize.match(QString::fromLatin1(da));
    double points = match.hasMatch() ? match.captured(1).toDouble() : 0.0;
    const bool singleLine = qobject_cast<QLineEdit*>(m_editor.data()) || qobject_cast<QComboBox*>(m_editor.data());
    if (points <= 0.0)
    {
        // For a single line the size is 0.6 of the height, between 4 and 14 points: a height of 20
        // gives 12, a height of 40 would give 24 and is held at 14. A larger editor gets 12
        // points, since its height says nothing about the size of a line.
        points = singleLine ? std::clamp(widget->rectangle.height() * 0.6, 4.0, 14.0) : 12.0;
    }
    if (QListWidget* list = qobject_cast<QListWidget*>(m_editor.data()))
    {
        // The rows where the page draws them.
        const PDFFormFiller::ListLayout layout = PDFFormFiller::getListLayout(&m_document->getStorage(), *getForm(), m_focus.field, m_focus.annotation);
        points = layout.fontSize;
        // At least one pixel, so that the rows do not collapse at a very small zoom.
        const int rowHeight = std::max(1, int(std::lround(layout.leading * m_proxy->getPixelsPerPoint())));
        for (int i = 0; i < list->count(); ++i)
        {
            list->item(i)->setSizeHint(QSize(0, rowHeight));
        }
        // The gap between the widget's upper edge and the first row, in pixels. As padding it
        // moves the editor's rows onto the drawn ones, so opening the list does not make them
        // jump.
        const int top = std::max(0, int(std::lround((widget->rectangle.bottom() - layout.top) * m_proxy->getPixelsPerPoint())));
        list->setStyleSheet(QStringLiteral("QListWidget { padding-top: %1px; } QListWidget::item { padding: 0px; margin: 0px; }").arg(top));
        if (layout.topIndex > 0 && layout.topIndex < list->count())
        {
            list->scrollToItem(list->item(layout.topIndex), QAbstractItemView::PositionAtTop);
        }
    }
    QFont font = m_editor->font();
    const int pixels = int(std::lround(points * m_proxy->getPixelsPerPoint()));
    // A single line may be at most 2 pixels lower than the editor's height. The inner std::max
    // keeps the upper limit from falling below 4, because std::clamp requires its limits to be in
    // order.
    font.setPixelSize(std::clamp(pixels, 4, singleLine ? std::max(4, rect.height() - 2) : 400));
    QLineEdit* lineEdit = qobject_cast<QLineEdit*>(m_editor.data());
    if (lineEdit && field && field->getFlags().testFlag(PDFFormField::Comb) && field->getMaxLength() > 0)
    {
        // One character a cell, as the comb is drawn.
        const double cell = double(rect.width()) / double(field->getMaxLength());
        // The digit 0 stands for the width of a character. With 200 pixels for 10 characters a
        // cell is 20; if the digit is 8 wide, the spacing is 12 and the left margin 12 / 2 - 2 =
        // 4. Where the digit is wider than the cell, both become 0.
        const double advance = QFontMetricsF(font).horizontalAdvance(QLatin1Char('0'));
        font.setLetterSpacing(QFont::AbsoluteSpacing, std::max(0.0, cell - advance));
        lineEdit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        lineEdit->setTextMargins(int(std::max(0.0, (cell - advance) / 2 - 2)), 0, 0, 0);
    }
    m_editor->setFont(font);
    m_editor->setGeometry(rect);
    if (!m_editor->isVisible())
    {
        m_editor->show();
    }
}

// Writes the editor's value into the document and returns whether a new document came out of it.
// The editor and the focus stay; clearFocus removes them. For a button there is nothing to write
// here, because toggleButton writes at once.
bool PDFWidgetFormManager::commitEditor()
{
    // The commit can bring further events, such as a lost focus, that lead back here. The flag
    // ends such a nested call.
    if (!m_editor || m_isCommitting)
    {
        return false;
    }
    const PDFObjectReference field = m_focus.field;
    bool changed = false;
    // Set around the setField call, in which documentModified is emitted. It tells setDocument
    // that the new document is this editor's own work and that the editor must stay.
    m_isCommitting = true;
    if (QLineEdit* lineEdit = qobject_cast<QLineEdit*>(m_editor.data()))
    {
        m_originalText = lineEdit->text();
        changed = setFieldText(field, lineEdit->text());
    }
    else if (QPlainTextEdit* textEdit = qobject_cast<QPlainTextEdit*>(m_editor.data()))
    {
        m_originalText = textEdit->toPlainText();
        changed = setFieldText(field, textEdit->toPlainText());
    }
    else if (QComboBox* comboBox = qobject_cast<QComboBox*>(m_editor.data()))
    {
        QString value;
        const int index = comboBox->currentIndex();
        // Typed text is stored as it is, a listed option by its export value. For an option shown
        // as Germany with the export value DE, choosing it stores DE, and so does typing exactly
        // Germany, as long as that option is still current. Typing France with no such option
        // current stores France.
        if (comboBox->isEditable() && (index < 0 || comboBox->currentText() != comboBox->itemText(index)))
        {
            value = comboBox->currentText();
        }
        else if (index >= 0)
        {
            value = comboBox->itemData(index).toString();
        }
        else
        {
            // Nothing is chosen and nothing can be typed: the old value is passed on, so a value
            // that is not among the options survives opening the field.
            value = m_originalText;
        }
        m_originalText = value;
        changed = setFieldText(field, value);
    }
    else if (QListWidget* list = qobject_cast<QListWidget*>(m_editor.data()))
    {
        QStringList values;
        for (int i = 0; i < list->count(); ++i)
        {
            if (list->item(i)->isSelected())
            {
                values << list->item(i)->data(Qt::UserRole).toString();
            }
        }
        m_originalChoices = values;
        changed = setFieldChoices(field, values);
    }
    m_isCommitting = false;
    return changed;
}

// Switches the focused check box or radio button and writes the result at once. The value belongs
// to the field, so a radio button that is pressed while another of its group is on simply puts its
// own state in place of the other.
void PDFWidgetFormManager::toggleButton()
{
    const PDFFormField* field = getField(m_focus.field);
    if (!field || field->getFieldType() != PDFFormField::FieldType::Button || !m_document)
    {
        return;
    }
    const PDFObjectStorage& storage = m_document->getStorage();
    QByteArray onState = PDFFormFiller::getOnState(&storage, m_focus.annotation);
    // A widget that names no on state is switched on as Yes.
    if (onState.isEmpty())
    {
        onState = "Yes";
    }
    const PDFObject& value = storage.getObject(field->getValue());
    const bool isOn = value.isName() && value.getString() == onState;
    QByteArray state = onState;
    if (isOn)
    {
        // A chosen radio button stays chosen unless the group may be switched off.
        const bool radio = field->getButtonType() == PDFFormField::ButtonType::RadioButton;
        if (radio && field->getFlags().testFlag(PDFFormField::NoToggleToOff))
        {
            return;
        }
        state = "Off";
    }
    // As in commitEditor, the flag lets setDocument keep the focus through the change. field and
    // value point into the old document and must not be used after the call, which is why the
    // reference in m_focus is passed.
    m_isCommitting = true;
    setFieldButtonState(m_focus.field, state);
    m_isCommitting = false;
    if (m_proxy)
    {
        emit m_proxy->repaintNeeded();
    }
}

void PDFWidgetFormManager::commitPendingEdit()
{
    commitEditor();
}

// Removes the editor without writing its value. Calling it with no editor does nothing.
void PDFWidgetFormManager::deleteEditor()
{
    if (QWidget* editor = m_editor.data())
    {
        // m_editor is cleared and the filters are removed before the editor is hidden. Hiding
        // takes the keyboard away from it, and the resulting FocusOut must not start another
        // commit.
        m_editor = nullptr;
        editor->removeEventFilter(this);
        if (QComboBox* comboBox = qobject_cast<QComboBox*>(editor); comboBox && comboBox->lineEdit())
        {
            comboBox->lineEdit()->removeEventFilter(this);
        }
        // Asked before hide(), which would already have moved the focus. The keyboard goes back to
        // the view only if the editor had it, so it is not taken from another part of the window.
        const bool hadFocus = editor->hasFocus() || editor->isAncestorOf(QApplication::focusWidget());
        editor->hide();
        // This can run inside the editor's own key event, by way of eventFilter, so the widget
        // must not be destroyed before that event is finished.
        editor->deleteLater();
        if (hadFocus && m_proxy && m_proxy->getDrawWidget())
        {
            m_proxy->getDrawWidget()->setFocus(Qt::OtherFocusReason);
        }
    }
}

// Ends the editing of the focused field. With commit the value is written first, while the editor
// still exists; without it the typed text is dropped. Callers pass false after a commit of their
// own, for Escape, and when the document was changed from outside.
void PDFWidgetFormManager::clearFocus(bool commit)
{
    if (commit)
    {
        commitEditor();
    }
    deleteEditor();
    if (m_focus.annotation.isValid())
    {
        m_focus = Focus();
        if (m_proxy)
        {
            emit m_proxy->repaintNeeded();
        }
    }
}

// True while the list of a combo box is open. It then has the keyboard, which must count neither
// as leaving the field nor as finishing it.
bool PDFWidgetFormManager::isPopupShown() const
{
    QComboBox* comboBox = qobject_cast<QComboBox*>(m_editor.data());
    return comboBox && comboBox->view() && comboBox->view()->isVisible();
}

// Sees the events of the editor and its child widgets before they do. Returning true keeps an
// event from them; a break lets it go on to the editor as usual.
bool PDFWidgetFormManager::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_editor || (watched != m_editor && !m_editor->isAncestorOf(qobject_cast<QWidget*>(watched))))
    {
        return PDFFormManager::eventFilter(watched, event);
    }
    switch (event->type())
    {
        case QEvent::KeyPress:
        {
            QKeyEvent* keyEvent = static_cast<QKeyEvent*>(event);
            const int key = keyEvent->key();
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
            {
                // Shift+Tab usually arrives as Key_Backtab, but Tab with the Shift modifier is
                // also taken as going back.
                const bool forward = key == Qt::Key_Tab && !keyEvent->modifiers().testFlag(Qt::ShiftModifier);
                // The value is written before the next widget is looked for. focusWidget commits
                // once more when it closes this editor, which finds nothing changed. If there is
                // no other field, clearFocus(false) loses nothing for the same reason.
                commitEditor();
                if (!focusNextWidget(forward))
                {
                    clearFocus(false);
                }
                return true;
            }
            if (key == Qt::Key_Escape)
            {
                // The value the field had before: nothing is written.
                clearFocus(false);
                return true;
            }
            // ButtonFocusHolder declares no Q_OBJECT, so qobject_cast cannot tell it from a plain
            // QWidget and dynamic_cast is used.
            const bool isButton = dynamic_cast<ButtonFocusHolder*>(m_editor.data()) != nullptr;
            if (isButton && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter))
            {
                toggleButton();
                return true;
            }
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
            {
                // A multi-line field takes line breaks; Ctrl+Enter ends it.
                if (qobject_cast<QPlainTextEdit*>(m_editor.data()) && !keyEvent->modifiers().testFlag(Qt::ControlModifier))
                {
                    break;
                }
                if (isPopupShown())
                {
                    // With the list open, Enter belongs to the combo box, which chooses the
                    // highlighted entry.
                    break;
                }
                commitEditor();
                clearFocus(false);
                return true;
            }
            break;
        }

        case QEvent::MouseButtonPress:
            if (watched == m_editor && dynamic_cast<ButtonFocusHolder*>(m_editor.data()) &&
                static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            {
                toggleButton();
                return true;
            }
            break;

        case QEvent::FocusOut:
        {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            QWidget* focused = QApplication::focusWidget();
            // The combo box's own list, or a part of the editor, has the keyboard now.
            if (reason == Qt::PopupFocusReason || (focused && (focused == m_editor || m_editor->isAncestorOf(focused))) || isPopupShown())
            {
                break;
            }
            if (reason == Qt::ActiveWindowFocusReason)
            {
                // Another window became active. The value is written, but the editor stays, so the
                // user finds the field still open on coming back.
                commitEditor();
                break;
            }
            // Whether the focus is really lost shows only after the current event. A click into
            // the open editor's field first gives the keyboard to the view, and mousePressEvent
            // then returns it. The captured editor is compared with m_editor, so a late call
            // cannot close the editor of a field that was opened in the meantime.
            QMetaObject::invokeMethod(this, [this, editor = m_editor]() {
                if (editor && editor == m_editor && !m_editor->hasFocus() && !m_editor->isAncestorOf(QApplication::focusWidget()) && !isPopupShown())
                {
                    clearFocus(true);
                }
            }, Qt::QueuedConnection);
            break;
        }

        case QEvent::Wheel:
            // The page scrolls under the editor as it does elsewhere.
            if (watched == m_editor && !qobject_cast<QListWidget*>(m_editor.data()) && !qobject_cast<QPlainTextEdit*>(m_editor.data()) && m_proxy &&
                m_proxy->getDrawWidget())
            {
                // Passed to the view and reported as handled, which also keeps a combo box from
                // changing its value with the wheel. List boxes and multi-line fields are excepted
                // because they scroll their own content.
                QApplication::sendEvent(m_proxy->getDrawWidget(), event);
                return true;
            }
            break;

        default:
            break;
    }
    return PDFFormManager::eventFilter(watched, event);
}

// Draws the field highlights of one page and the frame of the focused widget. The frame comes last
// for its widget, so it lies over the fill and the required mark.
void PDFWidgetFormManager::drawPage(QPainter* painter, PDFInteger pageIndex, const PDFPrecompiledPage*, PDFTextLayoutGetter&,
                                    const QTransform& pagePointToDevicePointMatrix, const PDFColorConvertor& convertor, QList<PDFRenderError>&) const
{
    const QColor fill = convertor.convert(QColor(0, 100, 255, 32), false, true);
    const QColor required = convertor.convert(QColor(220, 0, 0), false, true);
    const QColor focus = convertor.convert(QColor(0, 90, 220), false, true);
    for (const FieldWidget& widget : getFieldWidgets(pageIndex))
    {
        if (widget.hidden)
        {
            continue;
        }
        // The four corners are mapped as a polygon, so the outline also fits when the matrix
        // rotates the page.
        const QPolygonF polygon = pagePointToDevicePointMatrix.map(QPolygonF(widget.rectangle));
        if (m_appearanceFlags.testFlag(HighlightFields) && !widget.readOnly)
        {
            painter->setPen(Qt::NoPen);
            painter->setBrush(fill);
            painter->drawPolygon(polygon);
        }
        if (m_appearanceFlags.testFlag(HighlightRequiredFields) && widget.required)
        {
            painter->setPen(QPen(required, 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawPolygon(polygon);
        }
        if (pageIndex == m_focus.pageIndex && widget.annotation == m_focus.annotation)
        {
            painter->setPen(QPen(focus, 1.5, Qt::DotLine));
            painter->setBrush(Qt::NoBrush);
            painter->drawPolygon(polygon);
        }
    }
}

}   // namespace pdf
