// SPDX-License-Identifier: AGPL-3.0-or-later
// Links and form fields in the view: activation, highlights and form resets.
#include "pdfwidgetannotation.h"

#include "pdfcms.h"
#include "pdfdataloader.h"
#include "pdfdocumentbuilder.h"
#include "pdfform.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <set>

namespace pdf
{

namespace
{

// Calls visit(dictionary, rectangle) for each annotation of the subtype on the
// page that has a usable rectangle.
template <typename Visitor>
void forEachAnnotation(const PDFDocument* document, PDFInteger pageIndex, const char* subtype, Visitor visit)
{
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
        const PDFObject& type = storage.getObject(dictionary->get("Subtype"));
        if (!type.isName() || type.getString() != subtype)
        {
            continue;
        }
        // /Rect normalised; an unusable one gives an empty rectangle.
        const QRectF rectangle = PDFDocumentDataLoaderDecorator(&storage).readRectangleFromDictionary(dictionary, "Rect", QRectF());
        if (!rectangle.isEmpty())
        {
            visit(dictionary, rectangle);
        }
    }
}

}   // namespace

PDFAnnotationManager::PDFAnnotationManager(QObject* parent) : QObject(parent) { }

PDFAnnotationManager::~PDFAnnotationManager() = default;

void PDFAnnotationManager::setDocument(const PDFModifiedDocument& document)
{
    m_documentPointer = document.getDocumentPointer();
    m_document = document.getDocument();
    m_links.clear();
}

const std::vector<PDFAnnotationManager::Link>& PDFAnnotationManager::getLinks(PDFInteger pageIndex) const
{
    auto it = m_links.find(pageIndex);
    if (it != m_links.end())
    {
        return it->second;
    }
    std::vector<Link>& links = m_links[pageIndex];
    forEachAnnotation(m_document, pageIndex, "Link", [&](const PDFDictionary* dictionary, const QRectF& rectangle) {
        const PDFObjectStorage& storage = m_document->getStorage();
        Link link;
        link.rectangle = rectangle;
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

void PDFWidgetAnnotationManager::mousePressEvent(QWidget*, QMouseEvent* event)
{
    const Link* link = event->button() == Qt::LeftButton ? linkUnder(event->position().toPoint()) : nullptr;
    m_pressedAction = link ? link->action.data() : nullptr;
    if (link)
        event->accept();
    else
        event->ignore();
}

void PDFWidgetAnnotationManager::mouseReleaseEvent(QWidget*, QMouseEvent* event)
{
    const Link* link = event->button() == Qt::LeftButton ? linkUnder(event->position().toPoint()) : nullptr;
    const PDFAction* pressed = m_pressedAction;
    m_pressedAction = nullptr;
    if (link && link->action.data() == pressed)
    {
        event->accept();
        emit actionTriggered(pressed);
        return;
    }
    event->ignore();
}

void PDFWidgetAnnotationManager::mouseMoveEvent(QWidget*, QMouseEvent* event)
{
    const Link* link = linkUnder(event->position().toPoint());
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

std::optional<QCursor> PDFWidgetAnnotationManager::getCursor() const
{
    if (m_overLink)
    {
        return QCursor(Qt::PointingHandCursor);
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------

PDFFormManager::PDFFormManager(QObject* parent) : QObject(parent) { }

PDFFormManager::~PDFFormManager() = default;

void PDFFormManager::setDocument(const PDFModifiedDocument& document)
{
    m_documentPointer = document.getDocumentPointer();
    m_document = document.getDocument();
    m_fieldWidgets.clear();
}

void PDFFormManager::setAppearanceFlags(FormAppearanceFlags flags)
{
    if (m_appearanceFlags != flags)
    {
        m_appearanceFlags = flags;
        emit appearanceFlagsChanged();
    }
}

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
        const bool inScope = !action->hasFieldList() || (listed.count(field) != 0) != action->isExclude();
        const bool isTerminal = field->getChildFields().empty();
        if (!inScope || !isTerminal || !field->getSelfReference().isValid() || field->getFieldType() == PDFFormField::FieldType::Signature)
        {
            return;
        }
        if (field->getFieldType() == PDFFormField::FieldType::Button && field->getButtonType() == PDFFormField::ButtonType::PushButton)
        {
            return;
        }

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
    QMetaObject::invokeMethod(this, [this, document]() { emit documentModified(document); }, Qt::QueuedConnection);
}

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
    forEachAnnotation(m_document, pageIndex, "Widget", [&](const PDFDictionary* dictionary, const QRectF& rectangle) {
        FieldWidget widget;
        widget.rectangle = rectangle;
        // Field flags are inherited from the parents; the chain is bounded.
        const PDFDictionary* field = dictionary;
        for (int depth = 0; field && depth < 32; ++depth)
        {
            const PDFObject& flags = storage.getObject(field->get("Ff"));
            if (flags.isInt())
            {
                widget.readOnly = flags.getInteger() & 1;
                widget.required = flags.getInteger() & 2;
                break;
            }
            field = storage.getDictionaryFromObject(field->get("Parent"));
        }
        widgets.push_back(widget);
    });
    return widgets;
}

// ---------------------------------------------------------------------------

PDFWidgetFormManager::PDFWidgetFormManager(PDFDrawWidgetProxy* proxy, QObject* parent) : PDFFormManager(parent), m_proxy(proxy) { }

PDFWidgetFormManager::~PDFWidgetFormManager() = default;

void PDFWidgetFormManager::drawPage(QPainter* painter, PDFInteger pageIndex, const PDFPrecompiledPage*, PDFTextLayoutGetter&,
                                    const QTransform& pagePointToDevicePointMatrix, const PDFColorConvertor& convertor, QList<PDFRenderError>&) const
{
    if (!m_appearanceFlags.testFlag(HighlightFields) && !m_appearanceFlags.testFlag(HighlightRequiredFields))
    {
        return;
    }
    const QColor fill = convertor.convert(QColor(0, 100, 255, 32), false, true);
    const QColor required = convertor.convert(QColor(220, 0, 0), false, true);
    for (const FieldWidget& widget : getFieldWidgets(pageIndex))
    {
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
    }
}

}   // namespace pdf
