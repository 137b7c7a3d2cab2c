// SPDX-License-Identifier: AGPL-3.0-or-later
// The form design tool: field frames and names on the page, placing, selecting, moving, resizing and copying fields.
#include "pdftarnformdesigntool.h"

#include "pdftarnformfieldscanner.h"
#include "pdftarnpermissions.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QMessageBox>

#include <set>

namespace pdf
{

namespace
{

// Lets the user place, select, move, resize and copy form fields on the page. Mouse events collect
// a drag in page coordinates, draggedRectangle turns it into a rectangle for both the preview in
// drawPage and the release, and a drag changes the document only on release. Every change runs
// through modify, which edits by a builder and publishes a new document. The selection is a page
// index with a widget reference; as documents get replaced, isSelectionValid checks it against the
// current one before use, and setDocument repairs or clears it.
const QColor FRAME_COLOR(0, 120, 215);
// Widget pixels. The drawn square is 7 wide, but handleAt accepts 7 to either side of the corner,
// so a handle is easier to catch than it looks.
constexpr int HANDLE_SIZE = 7;
// Page units: the least side after a resize, and the size below which a dragged-out new field
// counts as a click.
constexpr double MINIMAL_SIZE = 4.0;

}   // namespace

PDFTarnFormDesignTool::PDFTarnFormDesignTool(PDFDrawWidgetProxy* proxy, PDFToolManager* toolManager, QObject* parent) : PDFWidgetTool(proxy, parent)
{
    setToolManager(toolManager);
}

// Sizes are in points as seen on the upright page; getDefaultRectangle turns them for a rotated
// page.
QSizeF PDFTarnFormDesignTool::getDefaultSize(PDFTarnFormFields::Type type)
{
    switch (type)
    {
        case PDFTarnFormFields::TextBox:
            return QSizeF(200, 60);
        case PDFTarnFormFields::Date:
            return QSizeF(90, 20);
        case PDFTarnFormFields::CheckBox:
        case PDFTarnFormFields::RadioButton:
            return QSizeF(14, 14);
        case PDFTarnFormFields::DropDown:
            return QSizeF(120, 20);
        case PDFTarnFormFields::ListBox:
            return QSizeF(120, 60);
        case PDFTarnFormFields::Signature:
            return QSizeF(180, 36);
        default:
            return QSizeF(150, 20);
    }
}

// The point is the upper left corner of the new field as the reader sees it. It is mapped to the
// upright page, where y grows upwards, extended right and down, and mapped back. With an identity
// transform, a date field at (100, 700) covers x 100 to 190 and y 680 to 700.
QRectF PDFTarnFormDesignTool::getDefaultRectangle(const PDFPage* page, const QPointF& point, PDFTarnFormFields::Type type)
{
    const QSizeF size = getDefaultSize(type);
    const QTransform upright = page ? PDFTarnFormFieldScanner::getUprightTransform(page) : QTransform();
    const QPointF corner = upright.map(point);
    return upright.inverted().mapRect(QRectF(corner.x(), corner.y() - size.height(), size.width(), size.height()));
}

void PDFTarnFormDesignTool::setPlacedType(std::optional<PDFTarnFormFields::Type> type)
{
    m_placedType = type;
    m_placing = false;
    setCursor(type ? std::optional<QCursor>(Qt::CrossCursor) : std::nullopt);
    requestRepaint();
}

PDFObjectReference PDFTarnFormDesignTool::pageReference(PDFInteger pageIndex) const
{
    const PDFPage* page = m_document && pageIndex >= 0 ? m_document->getCatalog()->getPage(size_t(pageIndex)) : nullptr;
    return page ? page->getPageReference() : PDFObjectReference();
}

// A reference may outlive its field, so it counts only while the selected page still lists it
// among its widgets.
bool PDFTarnFormDesignTool::isSelectionValid() const
{
    if (!m_document || !m_selectedWidget.isValid())
    {
        return false;
    }
    const std::vector<PDFObjectReference> widgets = PDFTarnFormFields::getWidgets(&m_document->getStorage(), pageReference(m_selectedPage));
    return std::find(widgets.begin(), widgets.end(), m_selectedWidget) != widgets.end();
}

void PDFTarnFormDesignTool::setSelectedField(PDFInteger pageIndex, PDFObjectReference widget)
{
    // Selecting the same field again sends no second selectionChanged.
    if (m_selectedPage == pageIndex && m_selectedWidget == widget)
    {
        return;
    }
    m_selectedPage = widget.isValid() ? pageIndex : -1;
    m_selectedWidget = widget;
    requestRepaint();
    emit selectionChanged();
}

void PDFTarnFormDesignTool::clearSelection()
{
    setSelectedField(-1, PDFObjectReference());
}

// Runs one edit as a whole: permission check, the edit on a builder, then a new document. It
// returns false, with the current document untouched, when there is no document, no permission,
// nothing finalized or a PDFException. Callers should copy what they still need from the tool
// beforehand, as a success can lead to setDocument and a changed selection.
bool PDFTarnFormDesignTool::modify(const Modification& modification)
{
    if (!m_document)
    {
        return false;
    }
    QWidget* parentWidget = m_proxy ? m_proxy->getWidget() : nullptr;
    if (!PDFTarnPermissions::canDesignForms(m_document))
    {
        emit messageDisplayRequest(PDFTarnPermissions::getRestrictionReason(m_document), 5000);
        return false;
    }
    PDFDocumentModifier modifier(m_document);
    try
    {
        modification(modifier.getBuilder());
        // Set before finalize; getFlags later tells the receivers of the document what has
        // changed.
        modifier.markFormFieldsChanged();
        modifier.markAnnotationsChanged();
        if (!modifier.finalize())
        {
            return false;
        }
    }
    catch (const PDFException& exception)
    {
        // The document stays as it was; the user learns why.
        QMessageBox::critical(parentWidget, tr("Form Fields"), tr("The form could not be changed: %1").arg(exception.getMessage()));
        return false;
    }
    const PDFModifiedDocument modified(modifier.getDocument(), m_proxy ? m_proxy->getOptionalContentActivity() : nullptr, modifier.getFlags());
    // With a manager the new document is only announced, and this tool takes it up when
    // setDocument is called; without one it does so itself.
    if (getToolManager())
    {
        emit getToolManager()->documentModified(modified);
    }
    else
    {
        setDocument(modified);
    }
    return true;
}

void PDFTarnFormDesignTool::setDocument(const PDFModifiedDocument& document)
{
    // First, because the checks below must look at the new document.
    PDFWidgetTool::setDocument(document);
    if (m_selectedWidget.isValid() && !isSelectionValid())
    {
        // The field may be on another page now (pages moved); else it is gone.
        PDFInteger found = -1;
        if (m_document)
        {
            for (size_t i = 0; i < m_document->getCatalog()->getPageCount() && found < 0; ++i)
            {
                const std::vector<PDFObjectReference> widgets =
                    PDFTarnFormFields::getWidgets(&m_document->getStorage(), m_document->getCatalog()->getPage(i)->getPageReference());
                if (std::find(widgets.begin(), widgets.end(), m_selectedWidget) != widgets.end())
                {
                    found = PDFInteger(i);
                }
            }
        }
        if (found >= 0)
        {
            setSelectedField(found, m_selectedWidget);
        }
        else
        {
            clearSelection();
        }
    }
    // A running drag holds a page index and a rectangle from the former document, so it is
    // dropped.
    m_dragHandle = NoHandle;
    m_placing = false;
}

void PDFTarnFormDesignTool::onActiveChanged(bool active)
{
    if (!active)
    {
        // The clipboard is not reset, so a copied field can still be pasted after the tool is
        // switched on again.
        m_placedType.reset();
        m_dragHandle = NoHandle;
        m_placing = false;
        setCursor(std::nullopt);
        clearSelection();
    }
}

PDFObjectReference PDFTarnFormDesignTool::widgetAt(PDFInteger pageIndex, const QPointF& point) const
{
    if (!m_document)
    {
        return PDFObjectReference();
    }
    const std::vector<PDFObjectReference> widgets = PDFTarnFormFields::getWidgets(&m_document->getStorage(), pageReference(pageIndex));
    // The last one is drawn on top.
    for (auto it = widgets.rbegin(); it != widgets.rend(); ++it)
    {
        const QRectF rect = PDFTarnFormFields::getWidgetRect(&m_document->getStorage(), *it);
        // One unit of margin on each side, so a 14 by 14 check box reacts over 16 by 16.
        if (rect.adjusted(-1, -1, 1, 1).contains(point))
        {
            return *it;
        }
    }
    return PDFObjectReference();
}

int PDFTarnFormDesignTool::handleAt(QPoint position) const
{
    if (!isSelectionValid())
    {
        return NoHandle;
    }
    const QRectF rect = PDFTarnFormFields::getWidgetRect(&m_document->getStorage(), m_selectedWidget);
    const QTransform matrix = m_proxy->getPagePointToWidgetMatrix(m_selectedPage);
    // The index is the meaning of the handle, used by draggedRectangle and the cursors. In page
    // coordinates top() is the smaller y, so on an unrotated page the corners run lower left,
    // lower right, upper right, upper left.
    const QPointF corners[] = { { rect.left(), rect.top() }, { rect.right(), rect.top() }, { rect.right(), rect.bottom() }, { rect.left(), rect.bottom() } };
    for (int i = 0; i < 4; ++i)
    {
        const QPointF corner = matrix.map(corners[i]);
        // Compared in widget pixels, so the catching area stays the same at every zoom.
        if (std::abs(corner.x() - position.x()) <= HANDLE_SIZE && std::abs(corner.y() - position.y()) <= HANDLE_SIZE)
        {
            return i;
        }
    }
    return NoHandle;
}

QRectF PDFTarnFormDesignTool::draggedRectangle() const
{
    const QPointF delta = m_dragCurrent - m_dragStart;
    if (m_placing)
    {
        return QRectF(m_dragStart, m_dragCurrent).normalized();
    }
    if (m_dragHandle == Move)
    {
        return m_dragStartRectangle.translated(delta);
    }
    // A corner moves one vertical and one horizontal side: 0 and 3 the left, 0 and 1 the one with
    // the smaller y. With x 100 to 200, y 50 to 80, handle 2 and a delta of (10, 5), the result is
    // x 100 to 210, y 50 to 85.
    double x1 = m_dragStartRectangle.left();
    double x2 = m_dragStartRectangle.right();
    double y1 = m_dragStartRectangle.top();
    double y2 = m_dragStartRectangle.bottom();
    (m_dragHandle == 0 || m_dragHandle == 3 ? x1 : x2) += delta.x();
    (m_dragHandle == 0 || m_dragHandle == 1 ? y1 : y2) += delta.y();
    // Dragging a corner past the opposite one swaps the sides instead of giving a negative size.
    QRectF rect = QRectF(QPointF(x1, y1), QPointF(x2, y2)).normalized();
    // Growing to the minimum keeps the left side and the smaller y in place.
    rect.setWidth(std::max(rect.width(), MINIMAL_SIZE));
    rect.setHeight(std::max(rect.height(), MINIMAL_SIZE));
    return rect;
}

PDFTarnFormFields::Settings PDFTarnFormDesignTool::copyOf(const PDFObjectStorage* storage, const PDFTarnFormFields::Settings& settings) const
{
    PDFTarnFormFields::Settings copy = settings;
    if (copy.type != PDFTarnFormFields::RadioButton)
    {
        // The storage has to be the one being edited, so that names given earlier in the same edit
        // are seen as taken.
        copy.name = PDFTarnFormFields::createUniqueName(storage, settings.name);
        return copy;
    }
    // A radio button stays in its group with a value of its own.
    std::set<QString> values;
    const PDFDocumentBuilder reader(*storage, PDFVersion(1, 7));
    for (PDFObjectReference page : reader.getPages())
    {
        for (PDFObjectReference widget : PDFTarnFormFields::getWidgets(storage, page))
        {
            const std::optional<PDFTarnFormFields::Settings> other = PDFTarnFormFields::readField(storage, widget);
            if (other && other->type == PDFTarnFormFields::RadioButton && other->name == settings.name)
            {
                values.insert(other->exportValue);
            }
        }
    }
    // Takes the first free number: with Choice1 and Choice3 in use the copy becomes Choice2. The
    // set is finite, so the loop ends.
    for (int number = 1;; ++number)
    {
        const QString value = QStringLiteral("Choice%1").arg(number);
        if (!values.count(value))
        {
            copy.exportValue = value;
            break;
        }
    }
    // Only one button of a group can be on, and the original may hold that default already.
    copy.checkedByDefault = false;
    return copy;
}

// Creates all fields in one edit, so copying to many pages yields one new document. With keepName
// the settings are used unchanged; otherwise copyOf adapts them for each place.
void PDFTarnFormDesignTool::createFields(const std::vector<std::pair<PDFInteger, QRectF>>& places, const PDFTarnFormFields::Settings& settings,
                                         bool keepName)
{
    std::vector<std::pair<PDFInteger, PDFObjectReference>> created;
    const bool done = modify([&](PDFDocumentBuilder* builder) {
        for (const auto& [pageIndex, rect] : places)
        {
            // Reads the builder's storage, not m_document, since fields from earlier rounds exist
            // only there.
            PDFTarnFormFields::Settings field = keepName ? settings : copyOf(&builder->getStorage(), settings);
            const PDFObjectReference widget = PDFTarnFormFields::createField(builder, pageReference(pageIndex), rect, field);
            if (widget.isValid())
            {
                created.emplace_back(pageIndex, widget);
            }
        }
    });
    if (done && !created.empty())
    {
        setSelectedField(created.back().first, created.back().second);
    }
}

void PDFTarnFormDesignTool::duplicateSelected()
{
    if (!isSelectionValid())
    {
        return;
    }
    const std::optional<PDFTarnFormFields::Settings> settings = PDFTarnFormFields::readField(&m_document->getStorage(), m_selectedWidget);
    if (settings)
    {
        const QRectF rect = PDFTarnFormFields::getWidgetRect(&m_document->getStorage(), m_selectedWidget);
        // Shifted by 12 to the right and 12 down on an unrotated page, so the copy does not hide
        // the original.
        createFields({ { m_selectedPage, rect.translated(12, -12) } }, *settings, false);
    }
}

void PDFTarnFormDesignTool::copySelectedToAllPages()
{
    if (!isSelectionValid())
    {
        return;
    }
    const std::optional<PDFTarnFormFields::Settings> settings = PDFTarnFormFields::readField(&m_document->getStorage(), m_selectedWidget);
    if (!settings)
    {
        return;
    }
    const QRectF rect = PDFTarnFormFields::getWidgetRect(&m_document->getStorage(), m_selectedWidget);
    std::vector<std::pair<PDFInteger, QRectF>> places;
    for (PDFInteger i = 0; i < PDFInteger(m_document->getCatalog()->getPageCount()); ++i)
    {
        if (i != m_selectedPage)
        {
            places.emplace_back(i, rect);
        }
    }
    // Saved because createFields selects the last copy it made.
    const PDFObjectReference original = m_selectedWidget;
    const PDFInteger originalPage = m_selectedPage;
    createFields(places, *settings, false);
    // The field the user chose stays selected.
    if (m_document)
    {
        setSelectedField(originalPage, original);
    }
}

void PDFTarnFormDesignTool::deleteSelected()
{
    if (!isSelectionValid())
    {
        return;
    }
    const PDFObjectReference widget = m_selectedWidget;
    const PDFObjectReference page = pageReference(m_selectedPage);
    if (modify([widget, page](PDFDocumentBuilder* builder) {
            const PDFObjectStorage& storage = builder->getStorage();
            const PDFDictionary* dictionary = storage.getDictionaryFromObject(PDFObject::createReference(widget));
            // Taken before the removal, after which the widget can no longer be asked for its
            // parent.
            const PDFObject parent = dictionary ? dictionary->get("Parent") : PDFObject();
            builder->removeAnnotation(page, widget);
            // A radio group without buttons is no field any more.
            const PDFDictionary* group = parent.isReference() ? storage.getDictionaryFromObject(parent) : nullptr;
            // Read after the removal, as it matters which buttons are left.
            const PDFArray* kids = group ? storage.getObject(group->get("Kids")).getArray() : nullptr;
            // A group with a parent of its own is not listed in the form's Fields, so only a
            // topmost one is taken out there.
            if (kids && kids->isEmpty() && !group->get("Parent").isReference())
            {
                const PDFDictionary* catalog = builder->getCatalogDictionary();
                const PDFObject& formObject = catalog ? catalog->get("AcroForm") : PDFObject();
                const PDFDictionary* form = storage.getDictionaryFromObject(formObject);
                // The changed form is written back under its reference, which an AcroForm stored
                // directly in the catalog does not have.
                if (form && formObject.isReference())
                {
                    PDFArray fields;
                    for (const PDFObject& item : *storage.getObject(form->get("Fields")).getArray())
                    {
                        if (!(item.isReference() && item.getReference() == parent.getReference()))
                        {
                            fields.appendItem(item);
                        }
                    }
                    // Starts from a copy so that the other form entries survive.
                    PDFDictionary newForm = *form;
                    newForm.setEntry("Fields", PDFObject::createArray(std::move(fields)));
                    builder->setObject(formObject.getReference(), PDFObject::createDictionary(std::move(newForm)));
                    builder->removeObject(parent.getReference());
                }
            }
        }))
    {
        clearSelection();
    }
}

void PDFTarnFormDesignTool::copySelected()
{
    if (!isSelectionValid())
    {
        return;
    }
    // Holds settings and size but no reference, so pasting still works after the original has been
    // deleted.
    m_clipboard = PDFTarnFormFields::readField(&m_document->getStorage(), m_selectedWidget);
    m_clipboardSize = PDFTarnFormFields::getWidgetRect(&m_document->getStorage(), m_selectedWidget).size();
}

void PDFTarnFormDesignTool::pasteAt(QPoint position)
{
    QPointF point;
    const PDFInteger pageIndex = m_clipboard && m_document ? m_proxy->getPageUnderPoint(position, &point) : -1;
    if (pageIndex < 0)
    {
        return;
    }
    createFields({ { pageIndex, QRectF(point.x(), point.y() - m_clipboardSize.height(), m_clipboardSize.width(), m_clipboardSize.height()) } },
                 *m_clipboard, false);
}

void PDFTarnFormDesignTool::drawPage(QPainter* painter, PDFInteger pageIndex, const PDFPrecompiledPage*, PDFTextLayoutGetter&,
                                     const QTransform& pagePointToDevicePointMatrix, const PDFColorConvertor&, QList<PDFRenderError>&) const
{
    if (!isActive() || !m_document)
    {
        return;
    }
    const PDFObjectStorage* storage = &m_document->getStorage();
    painter->save();
    QFont font = painter->font();
    font.setPixelSize(10);
    painter->setFont(font);
    for (PDFObjectReference widget : PDFTarnFormFields::getWidgets(storage, pageReference(pageIndex)))
    {
        const QRectF rect = pagePointToDevicePointMatrix.mapRect(PDFTarnFormFields::getWidgetRect(storage, widget));
        const bool selected = widget == m_selectedWidget && pageIndex == m_selectedPage;
        QColor fill = FRAME_COLOR;
        fill.setAlpha(selected ? 45 : 25);
        painter->fillRect(rect, fill);
        painter->setPen(QPen(FRAME_COLOR, selected ? 2.0 : 1.0, selected ? Qt::SolidLine : Qt::DashLine));
        painter->drawRect(rect);
        const std::optional<PDFTarnFormFields::Settings> settings = PDFTarnFormFields::readField(storage, widget);
        // Heights are in device pixels here; on a page shown very small the names would crowd the
        // fields.
        if (settings && rect.height() >= 8)
        {
            // At least 12 pixels for the name even on a narrow field: a width of 14 leaves 10, so
            // 12 is used.
            const QString name = painter->fontMetrics().elidedText(settings->name, Qt::ElideRight, std::max(int(rect.width()) - 4, 12));
            const QRectF label(rect.left() + 2, rect.top() - 13, painter->fontMetrics().horizontalAdvance(name) + 4, 13);
            painter->fillRect(label, QColor(255, 255, 255, 200));
            painter->setPen(FRAME_COLOR.darker(130));
            painter->drawText(label, Qt::AlignLeft | Qt::AlignVCenter, name);
        }
        if (selected)
        {
            painter->setPen(QPen(FRAME_COLOR, 1.0));
            painter->setBrush(Qt::white);
            for (const QPointF& corner : { rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight() })
            {
                painter->drawRect(QRectF(corner - QPointF(HANDLE_SIZE / 2.0, HANDLE_SIZE / 2.0), QSizeF(HANDLE_SIZE, HANDLE_SIZE)));
            }
            // Otherwise the next drawRect would fill its frame with white and hide the page
            // beneath.
            painter->setBrush(Qt::NoBrush);
        }
    }
    if (m_dragPage == pageIndex && m_dragMoved && (m_placing || m_dragHandle != NoHandle))
    {
        painter->setPen(QPen(FRAME_COLOR.darker(150), 1.0, Qt::DashLine));
        painter->drawRect(pagePointToDevicePointMatrix.mapRect(draggedRectangle()));
    }
    painter->restore();
}

// Accepting here makes Qt deliver the key to keyPressEvent instead of triggering a shortcut of the
// program. The conditions have to match those in keyPressEvent: a key claimed here but not handled
// there would do nothing. Without a selected field, Ctrl+C is left to others.
void PDFTarnFormDesignTool::shortcutOverrideEvent(QWidget*, QKeyEvent* event)
{
    event->ignore();
    if (!isActive())
    {
        return;
    }
    const bool selection = isSelectionValid();
    if ((selection && (event->key() == Qt::Key_Delete || event->matches(QKeySequence::Copy) ||
                       (event->key() == Qt::Key_D && event->modifiers() == Qt::ControlModifier))) ||
        (m_clipboard && event->matches(QKeySequence::Paste)) || event->key() == Qt::Key_Escape)
    {
        event->accept();
    }
}

void PDFTarnFormDesignTool::keyPressEvent(QWidget*, QKeyEvent* event)
{
    event->ignore();
    if (!isActive())
    {
        return;
    }
    if (event->key() == Qt::Key_Delete && isSelectionValid())
    {
        deleteSelected();
    }
    else if (event->key() == Qt::Key_D && event->modifiers() == Qt::ControlModifier && isSelectionValid())
    {
        duplicateSelected();
    }
    else if (event->matches(QKeySequence::Copy) && isSelectionValid())
    {
        copySelected();
    }
    else if (event->matches(QKeySequence::Paste) && m_clipboard)
    {
        // A key event has no position, so the last one seen by the mouse handlers is used.
        pasteAt(m_lastMousePosition);
    }
    else if (event->key() == Qt::Key_Escape)
    {
        // Ends a running drag without a change: mouseReleaseEvent then finds nothing to do. The
        // placed type stays chosen.
        m_dragHandle = NoHandle;
        m_placing = false;
        clearSelection();
    }
    else
    {
        return;
    }
    event->accept();
}

void PDFTarnFormDesignTool::mousePressEvent(QWidget*, QMouseEvent* event)
{
    event->ignore();
    if (!isActive() || !m_document)
    {
        return;
    }
    const QPoint position = event->position().toPoint();
    m_lastMousePosition = position;
    QPointF point;
    const PDFInteger pageIndex = m_proxy->getPageUnderPoint(position, &point);
    if (event->button() == Qt::RightButton)
    {
        // A right click on empty space keeps the selection and still asks for the menu.
        const PDFObjectReference widget = pageIndex >= 0 ? widgetAt(pageIndex, point) : PDFObjectReference();
        if (widget.isValid())
        {
            setSelectedField(pageIndex, widget);
        }
        emit contextMenuRequested(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton)
    {
        return;
    }
    // Handles come before fields and pages, since they reach outside the field and even over the
    // page edge, and another field may lie below them.
    const int handle = handleAt(position);
    if (handle != NoHandle)
    {
        m_dragHandle = handle;
        m_dragPage = m_selectedPage;
        // Computed with the matrix of the selected page, as the pointer may be off it.
        m_dragStart = m_dragCurrent = m_proxy->getPagePointToWidgetMatrix(m_dragPage).inverted().map(QPointF(position));
        // Every move applies the whole distance to this first rectangle, so no rounding adds up.
        m_dragStartRectangle = PDFTarnFormFields::getWidgetRect(&m_document->getStorage(), m_selectedWidget);
        m_dragMoved = false;
        event->accept();
        return;
    }
    if (pageIndex < 0)
    {
        clearSelection();
        return;
    }
    const PDFObjectReference widget = widgetAt(pageIndex, point);
    m_dragPage = pageIndex;
    m_dragStart = m_dragCurrent = point;
    m_dragMoved = false;
    // An existing field takes precedence over placing, even with a type chosen. In placing mode a
    // press on empty space keeps the selection, which mouseReleaseEvent needs for joining a radio
    // group.
    if (widget.isValid())
    {
        setSelectedField(pageIndex, widget);
        m_dragHandle = Move;
        m_dragStartRectangle = PDFTarnFormFields::getWidgetRect(&m_document->getStorage(), widget);
    }
    else if (m_placedType)
    {
        m_placing = true;
    }
    else
    {
        clearSelection();
    }
    event->accept();
}

void PDFTarnFormDesignTool::mouseMoveEvent(QWidget*, QMouseEvent* event)
{
    event->ignore();
    if (!isActive() || !m_document)
    {
        return;
    }
    const QPoint position = event->position().toPoint();
    m_lastMousePosition = position;
    if (m_placing || m_dragHandle != NoHandle)
    {
        // Stays with the page where the drag began, even when the pointer is over another.
        m_dragCurrent = m_proxy->getPagePointToWidgetMatrix(m_dragPage).inverted().map(QPointF(position));
        const QPointF widgetStart = m_proxy->getPagePointToWidgetMatrix(m_dragPage).map(m_dragStart);
        // More than 3 pixels make a drag: (2, 1) sums to 3 and is still a click, (2, 2) is not.
        // Once set it remains, so returning to the start does not undo it.
        m_dragMoved = m_dragMoved || (widgetStart - QPointF(position)).manhattanLength() > 3;
        requestRepaint();
        event->accept();
        return;
    }
    QPointF point;
    const PDFInteger pageIndex = m_proxy->getPageUnderPoint(position, &point);
    const int handle = handleAt(position);
    // Corners 0 and 2 lie on the rising diagonal of an unrotated page, 1 and 3 on the falling one.
    if (handle == 0 || handle == 2)
    {
        setCursor(QCursor(Qt::SizeBDiagCursor));
    }
    else if (handle == 1 || handle == 3)
    {
        setCursor(QCursor(Qt::SizeFDiagCursor));
    }
    else if (pageIndex >= 0 && widgetAt(pageIndex, point).isValid())
    {
        setCursor(QCursor(Qt::SizeAllCursor));
    }
    else
    {
        setCursor(m_placedType ? std::optional<QCursor>(Qt::CrossCursor) : std::nullopt);
    }
}

void PDFTarnFormDesignTool::mouseReleaseEvent(QWidget*, QMouseEvent* event)
{
    event->ignore();
    if (!isActive() || !m_document || event->button() != Qt::LeftButton || (!m_placing && m_dragHandle == NoHandle))
    {
        return;
    }
    event->accept();
    // Before the reset below, because draggedRectangle reads m_placing and m_dragHandle.
    const QRectF rect = draggedRectangle();
    const bool placing = m_placing;
    const int handle = m_dragHandle;
    const PDFInteger pageIndex = m_dragPage;
    // Cleared before the edit, which can replace the document or open a message box that handles
    // further events.
    m_placing = false;
    m_dragHandle = NoHandle;
    if (placing && m_placedType)
    {
        PDFTarnFormFields::Settings settings = PDFTarnFormFields::getDefaultSettings(*m_placedType);
        if (settings.type == PDFTarnFormFields::RadioButton && isSelectionValid())
        {
            // A new button joins the group of the selected button.
            const std::optional<PDFTarnFormFields::Settings> selected = PDFTarnFormFields::readField(&m_document->getStorage(), m_selectedWidget);
            if (selected && selected->type == PDFTarnFormFields::RadioButton)
            {
                settings.name = selected->name;
            }
        }
        QRectF place = rect;
        // A click, or a rectangle such as 30 by 3 with a side under 4, gives the default size from
        // the point pressed.
        if (!m_dragMoved || rect.width() < MINIMAL_SIZE || rect.height() < MINIMAL_SIZE)
        {
            place = getDefaultRectangle(m_document->getCatalog()->getPage(size_t(pageIndex)), m_dragStart, *m_placedType);
        }
        createFields({ { pageIndex, place } }, settings, false);
    }
    else if (handle != NoHandle && m_dragMoved && isSelectionValid())
    {
        const PDFObjectReference widget = m_selectedWidget;
        modify([widget, rect](PDFDocumentBuilder* builder) { PDFTarnFormFields::setWidgetRect(builder, widget, rect); });
    }
    m_dragMoved = false;
    requestRepaint();
}

void PDFTarnFormDesignTool::mouseDoubleClickEvent(QWidget*, QMouseEvent* event)
{
    event->ignore();
    if (!isActive() || !m_document || event->button() != Qt::LeftButton)
    {
        return;
    }
    QPointF point;
    const PDFInteger pageIndex = m_proxy->getPageUnderPoint(event->position().toPoint(), &point);
    const PDFObjectReference widget = pageIndex >= 0 ? widgetAt(pageIndex, point) : PDFObjectReference();
    if (widget.isValid())
    {
        // The release after the double click must not finish a drag.
        m_dragHandle = NoHandle;
        m_placing = false;
        // Before the signal, so that its receiver finds the right field selected.
        setSelectedField(pageIndex, widget);
        emit propertiesRequested();
        event->accept();
    }
}

}   // namespace pdf
