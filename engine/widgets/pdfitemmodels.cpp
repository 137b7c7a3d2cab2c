// SPDX-License-Identifier: AGPL-3.0-or-later
// Item models of the side bar: outline, layers and embedded files.
#include "pdfitemmodels.h"

#include "pdfencoding.h"
#include "pdfoptionalcontent.h"

#include <QtGui/QFont>

#include <algorithm>
#include <functional>

namespace pdf
{

int PDFTreeItem::getRow() const
{
    if (!m_parent)
    {
        return 0;
    }

    const auto& siblings = m_parent->m_children;
    auto it = std::find_if(siblings.cbegin(), siblings.cend(), [this](const auto& child) { return child.get() == this; });
    return it != siblings.cend() ? int(std::distance(siblings.cbegin(), it)) : 0;
}

PDFTreeItemModel::PDFTreeItemModel(QObject* parent) :
    QAbstractItemModel(parent)
{
}

PDFTreeItemModel::~PDFTreeItemModel() = default;

void PDFTreeItemModel::setDocument(const PDFModifiedDocument& document)
{
    beginResetModel();
    // The shared pointer keeps the document alive as long as items point into it.
    m_documentPointer = document.getDocumentPointer();
    m_document = document.getDocument();
    m_root.reset();
    update();
    endResetModel();
}

bool PDFTreeItemModel::isEmpty() const
{
    return rowCount(QModelIndex()) == 0;
}

PDFTreeItem* PDFTreeItemModel::getItem(const QModelIndex& index) const
{
    if (index.isValid())
    {
        return static_cast<PDFTreeItem*>(index.internalPointer());
    }
    return m_root.get();
}

QModelIndex PDFTreeItemModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!hasIndex(row, column, parent))
    {
        return QModelIndex();
    }

    PDFTreeItem* parentItem = getItem(parent);
    PDFTreeItem* child = parentItem ? parentItem->getChild(row) : nullptr;
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex PDFTreeItemModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
    {
        return QModelIndex();
    }

    PDFTreeItem* item = static_cast<PDFTreeItem*>(child.internalPointer());
    PDFTreeItem* parentItem = item->getParent();
    if (!parentItem || parentItem == m_root.get())
    {
        return QModelIndex();
    }
    return createIndex(parentItem->getRow(), 0, parentItem);
}

int PDFTreeItemModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
    {
        return 0;
    }

    PDFTreeItem* item = getItem(parent);
    return item ? item->getChildCount() : 0;
}

bool PDFTreeItemModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

// ---------------------------------------------------------------------------
// Outline

namespace
{

class PDFOutlineTreeItem : public PDFTreeItem
{
public:
    const PDFOutlineItem* outlineItem = nullptr;
    PDFActionPtr action;
};

PDFActionPtr createOutlineAction(const PDFObjectStorage& storage, const PDFOutlineItem* item)
{
    if (!item->getActionObject().isNull())
    {
        if (PDFActionPtr action = PDFAction::parse(&storage, item->getActionObject()))
        {
            return action;
        }
    }

    if (!item->getDestinationObject().isNull())
    {
        PDFDestination destination = PDFDestination::parse(&storage, item->getDestinationObject());
        if (destination.isValid())
        {
            return PDFActionPtr(new PDFActionGoTo(std::move(destination)));
        }
    }

    return nullptr;
}

void fillOutlineItems(const PDFObjectStorage& storage, PDFTreeItem* parent, const PDFOutlineItem* outlineParent)
{
    for (size_t i = 0; i < outlineParent->getChildCount(); ++i)
    {
        const PDFOutlineItem* outlineChild = outlineParent->getChild(i);
        auto item = std::make_unique<PDFOutlineTreeItem>();
        item->outlineItem = outlineChild;
        item->action = createOutlineAction(storage, outlineChild);
        PDFTreeItem* added = parent->addChild(std::move(item));
        // The parser already bounds depth and count, so recursion stays shallow.
        fillOutlineItems(storage, added, outlineChild);
    }
}

}   // namespace

PDFOutlineTreeItemModel::PDFOutlineTreeItemModel(QIcon itemIcon, bool editable, QObject* parent) :
    PDFTreeItemModel(parent),
    m_icon(std::move(itemIcon)),
    m_editable(editable)
{
}

PDFOutlineTreeItemModel::~PDFOutlineTreeItemModel() = default;

void PDFOutlineTreeItemModel::update()
{
    m_root = std::make_unique<PDFOutlineTreeItem>();
    m_rootOutlineItem.reset();

    if (!m_document)
    {
        return;
    }

    const PDFObjectStorage& storage = m_document->getStorage();
    m_rootOutlineItem = PDFOutlineItem::parse(storage, m_document->getCatalog()->getOutlinesObject());
    if (m_rootOutlineItem)
    {
        fillOutlineItems(storage, m_root.get(), m_rootOutlineItem.data());
    }
}

const PDFOutlineItem* PDFOutlineTreeItemModel::getOutlineItem(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
    {
        return nullptr;
    }
    return static_cast<const PDFOutlineTreeItem*>(getItem(index))->outlineItem;
}

const PDFAction* PDFOutlineTreeItemModel::getAction(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
    {
        return nullptr;
    }
    return static_cast<const PDFOutlineTreeItem*>(getItem(index))->action.data();
}

int PDFOutlineTreeItemModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant PDFOutlineTreeItemModel::data(const QModelIndex& index, int role) const
{
    const PDFOutlineItem* item = getOutlineItem(index);
    if (!item)
    {
        return QVariant();
    }

    switch (role)
    {
        case Qt::DisplayRole:
        case Qt::EditRole:
        case Qt::ToolTipRole:
            return item->getTitle();

        case Qt::DecorationRole:
            return m_icon;

        case Qt::FontRole:
        {
            if (!item->isFontBold() && !item->isFontItalics())
            {
                return QVariant();
            }
            QFont font;
            font.setBold(item->isFontBold());
            font.setItalic(item->isFontItalics());
            return font;
        }

        case Qt::ForegroundRole:
            return item->getTextColor().isValid() ? QVariant(item->getTextColor()) : QVariant();

        default:
            break;
    }

    return QVariant();
}

Qt::ItemFlags PDFOutlineTreeItemModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
    {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// ---------------------------------------------------------------------------
// Optional content

namespace
{

class PDFOptionalContentTreeItem : public PDFTreeItem
{
public:
    PDFObjectReference reference;   // invalid for a label
    QString text;
};

// The /Order array of the default configuration: groups, and nested arrays
// that are either a labelled subtree (first element a string) or the
// children of the group just before them.
void fillOrder(const PDFObjectStorage& storage, const std::map<PDFObjectReference, QString>& groups, PDFTreeItem* parent, const PDFArray* order, int depth)
{
    constexpr int MaximalDepth = 32;
    if (depth > MaximalDepth)
    {
        return;
    }

    PDFTreeItem* lastGroupItem = nullptr;
    for (size_t i = 0; i < order->getCount(); ++i)
    {
        const PDFObject& element = order->getItem(i);
        if (element.isReference())
        {
            auto it = groups.find(element.getReference());
            if (it != groups.cend())
            {
                auto item = std::make_unique<PDFOptionalContentTreeItem>();
                item->reference = it->first;
                item->text = it->second;
                lastGroupItem = parent->addChild(std::move(item));
                continue;
            }
        }

        const PDFObject& resolved = storage.getObject(element);
        if (!resolved.isArray())
        {
            continue;
        }

        const PDFArray* subArray = resolved.getArray();
        const PDFObject& first = subArray->getCount() > 0 ? storage.getObject(subArray->getItem(0)) : PDFObject();
        if (first.isString())
        {
            auto label = std::make_unique<PDFOptionalContentTreeItem>();
            label->text = PDFEncoding::convertTextString(first.getString());
            PDFTreeItem* labelItem = parent->addChild(std::move(label));

            PDFArray rest;
            for (size_t j = 1; j < subArray->getCount(); ++j)
            {
                rest.appendItem(subArray->getItem(j));
            }
            fillOrder(storage, groups, labelItem, &rest, depth + 1);
            lastGroupItem = nullptr;
        }
        else
        {
            fillOrder(storage, groups, lastGroupItem ? lastGroupItem : parent, subArray, depth + 1);
            lastGroupItem = nullptr;
        }
    }
}

}   // namespace

PDFOptionalContentTreeItemModel::PDFOptionalContentTreeItemModel(QObject* parent) :
    PDFTreeItemModel(parent)
{
}

PDFOptionalContentTreeItemModel::~PDFOptionalContentTreeItemModel() = default;

void PDFOptionalContentTreeItemModel::setActivity(PDFOptionalContentActivity* activity)
{
    if (m_activity == activity)
    {
        return;
    }

    disconnect(m_activityConnection);
    m_activity = activity;
    if (activity)
    {
        m_activityConnection = connect(activity, &PDFOptionalContentActivity::optionalContentActivityChanged, this, &PDFOptionalContentTreeItemModel::onActivityChanged);
    }
    onActivityChanged();
}

void PDFOptionalContentTreeItemModel::onActivityChanged()
{
    // Radio-button groups switch other groups too, so every check box may change.
    std::function<void(const QModelIndex&)> notify = [&](const QModelIndex& parent) {
        const int count = rowCount(parent);
        if (count == 0)
        {
            return;
        }
        emit dataChanged(index(0, 0, parent), index(count - 1, 0, parent), { Qt::CheckStateRole });
        for (int row = 0; row < count; ++row)
        {
            notify(index(row, 0, parent));
        }
    };
    notify(QModelIndex());
}

void PDFOptionalContentTreeItemModel::update()
{
    m_root = std::make_unique<PDFOptionalContentTreeItem>();
    if (!m_document)
    {
        return;
    }

    PDFOptionalContentProperties properties = PDFOptionalContentProperties::parse(m_document);
    if (!properties.isValid())
    {
        return;
    }

    std::map<PDFObjectReference, QString> groups;
    for (const PDFOptionalContentGroup& group : properties.getGroups())
    {
        groups[group.reference] = group.name;
    }

    const PDFObjectStorage& storage = m_document->getStorage();
    const PDFDictionary* ocProperties = storage.getDictionaryFromObject(m_document->getCatalog()->getOptionalContentProperties());
    const PDFDictionary* configuration = ocProperties ? storage.getDictionaryFromObject(ocProperties->get("D")) : nullptr;
    const PDFObject& order = configuration ? storage.getObject(configuration->get("Order")) : PDFObject();

    if (order.isArray())
    {
        fillOrder(storage, groups, m_root.get(), order.getArray(), 0);
    }
    else
    {
        // Without an order every group is listed once, in /OCGs order.
        for (const PDFOptionalContentGroup& group : properties.getGroups())
        {
            auto item = std::make_unique<PDFOptionalContentTreeItem>();
            item->reference = group.reference;
            item->text = group.name;
            m_root->addChild(std::move(item));
        }
    }
}

PDFObjectReference PDFOptionalContentTreeItemModel::getOptionalContent(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
    {
        return PDFObjectReference();
    }
    return static_cast<const PDFOptionalContentTreeItem*>(getItem(index))->reference;
}

int PDFOptionalContentTreeItemModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant PDFOptionalContentTreeItemModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this)
    {
        return QVariant();
    }

    const auto* item = static_cast<const PDFOptionalContentTreeItem*>(getItem(index));
    switch (role)
    {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return item->text;

        case Qt::CheckStateRole:
        {
            if (!item->reference.isValid() || !m_activity)
            {
                return QVariant();
            }
            return m_activity->getState(item->reference) == OCState::Off ? Qt::Unchecked : Qt::Checked;
        }

        default:
            break;
    }

    return QVariant();
}

bool PDFOptionalContentTreeItemModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const PDFObjectReference reference = getOptionalContent(index);
    if (role != Qt::CheckStateRole || !reference.isValid() || !m_activity)
    {
        return false;
    }

    const bool checked = Qt::CheckState(value.toInt()) == Qt::Checked;
    // The activity announces the change; the view and this model follow it.
    m_activity->setState(reference, checked ? OCState::On : OCState::Off);
    return true;
}

Qt::ItemFlags PDFOptionalContentTreeItemModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
    {
        return Qt::NoItemFlags;
    }

    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (getOptionalContent(index).isValid() && m_activity)
    {
        result |= Qt::ItemIsUserCheckable;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Attachments

namespace
{

class PDFAttachmentsTreeItem : public PDFTreeItem
{
public:
    PDFObject fileSpecification;
    PDFFileSpecification specification;
    QString title;
    QString description;
};

}   // namespace

PDFAttachmentsTreeItemModel::PDFAttachmentsTreeItemModel(QObject* parent) :
    PDFTreeItemModel(parent)
{
}

PDFAttachmentsTreeItemModel::~PDFAttachmentsTreeItemModel() = default;

void PDFAttachmentsTreeItemModel::update()
{
    m_root = std::make_unique<PDFAttachmentsTreeItem>();
    if (!m_document)
    {
        return;
    }

    const PDFObjectStorage& storage = m_document->getStorage();
    for (const auto& [name, object] : m_document->getCatalog()->getEmbeddedFiles())
    {
        const PDFDictionary* dictionary = storage.getDictionaryFromObject(object);
        if (!dictionary)
        {
            continue;
        }

        auto item = std::make_unique<PDFAttachmentsTreeItem>();
        item->fileSpecification = object;
        item->specification = PDFFileSpecification::parse(&storage, object);

        // The Unicode file name first, then the plain one, then the tree's key.
        for (const char* key : { "UF", "F" })
        {
            const PDFObject& value = storage.getObject(dictionary->get(key));
            if (value.isString() && !value.getString().isEmpty())
            {
                item->title = PDFEncoding::convertTextString(value.getString());
                break;
            }
        }
        if (item->title.isEmpty())
        {
            item->title = PDFEncoding::convertTextString(name);
        }

        const PDFObject& description = storage.getObject(dictionary->get("Desc"));
        if (description.isString())
        {
            item->description = PDFEncoding::convertTextString(description.getString());
        }

        m_root->addChild(std::move(item));
    }
}

PDFObject PDFAttachmentsTreeItemModel::getFileSpecificationObject(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
    {
        return PDFObject();
    }
    return static_cast<const PDFAttachmentsTreeItem*>(getItem(index))->fileSpecification;
}

const PDFFileSpecification* PDFAttachmentsTreeItemModel::getFileSpecification(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
    {
        return nullptr;
    }
    return &static_cast<const PDFAttachmentsTreeItem*>(getItem(index))->specification;
}

int PDFAttachmentsTreeItemModel::columnCount(const QModelIndex&) const
{
    return LastColumn;
}

QVariant PDFAttachmentsTreeItemModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
    {
        return QVariant();
    }

    const auto* item = static_cast<const PDFAttachmentsTreeItem*>(getItem(index));
    switch (index.column())
    {
        case Title:
            return item->title;
        case Description:
            return item->description;
        default:
            break;
    }
    return QVariant();
}

QVariant PDFAttachmentsTreeItemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
    {
        return QVariant();
    }

    switch (section)
    {
        case Title:
            return tr("Name");
        case Description:
            return tr("Description");
        default:
            break;
    }
    return QVariant();
}

Qt::ItemFlags PDFAttachmentsTreeItemModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
    {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}   // namespace pdf
