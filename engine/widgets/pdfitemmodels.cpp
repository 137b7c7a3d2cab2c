// SPDX-License-Identifier: AGPL-3.0-or-later
// Item models of the side bar.
#include "pdfitemmodels.h"

#include "pdfencoding.h"
#include "pdfoptionalcontent.h"
#include "pdftarnpermissions.h"

#include <QtCore/QMimeData>
#include <QtGui/QFont>

#include <algorithm>
#include <functional>

namespace pdf
{

// Feeds tree views with a document's outline, its optional content groups and its attached files.
// The shared base model resets itself in setDocument and lets update() of the concrete model build
// a tree of heap-allocated items. Model indices carry raw pointers to these items, so rows must
// change between Qt's begin and end calls. The outline can also be edited: its items borrow the
// outline items beneath, both trees change in step, and a new stamp marks the edit. setDocument
// compares that stamp to keep the tree when the new document holds the same outline.
int PDFTreeItem::getRow() const
{
    if (!m_parent)
    {
        return 0;
    }

    const auto& siblings = m_parent->m_children;
    // A linear search by address: an item does not store its row, so inserting or removing
    // siblings leaves nothing to renumber. The price is that parent() takes longer for items with
    // many siblings before the parent.
    auto it = std::find_if(siblings.cbegin(), siblings.cend(), [this](const auto& child) { return child.get() == this; });
    return it != siblings.cend() ? int(std::distance(siblings.cbegin(), it)) : 0;
}

// Takes ownership of the child, which must not be null. The row is clamped instead of refused:
// with three children, row 7 appends at position 3 and row -1 inserts at 0.
void PDFTreeItem::insertChild(int row, std::unique_ptr<PDFTreeItem> child)
{
    child->m_parent = this;
    const int position = qBound(0, row, getChildCount());
    m_children.insert(m_children.begin() + position, std::move(child));
}

// Hands ownership of the child to the caller; dropping the result destroys the child with its
// whole subtree. A row out of range gives null and changes nothing. The parent pointer is cleared
// so that a detached item reports row 0 and no longer refers to its old parent.
std::unique_ptr<PDFTreeItem> PDFTreeItem::takeChild(int row)
{
    if (row < 0 || row >= getChildCount())
    {
        return nullptr;
    }
    std::unique_ptr<PDFTreeItem> child = std::move(m_children[size_t(row)]);
    m_children.erase(m_children.begin() + row);
    child->m_parent = nullptr;
    return child;
}

PDFTreeItemModel::PDFTreeItemModel(QObject* parent) :
    QAbstractItemModel(parent)
{
}

PDFTreeItemModel::~PDFTreeItemModel() = default;

void PDFTreeItemModel::setDocument(const PDFModifiedDocument& document)
{
    // Asked before m_document is replaced, and only when a tree exists already. A null document
    // fails the test and goes through the full reset, which leaves the model empty.
    if (m_root && document.getDocument() && isTreeOfDocument(document.getDocument()))
    {
        // Same tree: indices, selection and the current item stay.
        m_documentPointer = document.getDocumentPointer();
        m_document = document.getDocument();
        return;
    }

    beginResetModel();
    // The shared pointer keeps the document alive as long as items point into it.
    m_documentPointer = document.getDocumentPointer();
    m_document = document.getDocument();
    m_root.reset();
    // The concrete model builds its m_root here. Since this runs inside the reset, update() needs
    // no row signals of its own, and the items it replaces must not be reached through old indices
    // afterwards.
    update();
    endResetModel();
}

bool PDFTreeItemModel::isEmpty() const
{
    return rowCount(QModelIndex()) == 0;
}

// An invalid index stands for the hidden root, as Qt's models do for the top level. The result is
// null only before the first update() has made a root. The index must come from this model,
// because its internal pointer is cast without a check.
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
    // hasIndex asks rowCount and columnCount, so negative or too large positions end here and
    // getChild gets a row that exists.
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
    // The hidden root never gets an index of its own: its children report an invalid parent, which
    // views read as the top level.
    if (!parentItem || parentItem == m_root.get())
    {
        return QModelIndex();
    }
    // Column 0 matches rowCount, which gives children to the first column alone. A parent index in
    // another column would lead views to a row without children.
    return createIndex(parentItem->getRow(), 0, parentItem);
}

int PDFTreeItemModel::rowCount(const QModelIndex& parent) const
{
    // With several columns, as in the attachments model, every cell of a row carries the same
    // item. Without this test the subtree would hang below each of the cells.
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

// A row of the outline tree. The outline item is borrowed from the tree that m_rootOutlineItem
// holds, so it must not be used after that tree lets it go. In the hidden root the pointer stays
// null, which is why the editing methods take m_rootOutlineItem for the top level.
class PDFOutlineTreeItem : public PDFTreeItem
{
public:
    PDFOutlineItem* outlineItem = nullptr;
    PDFActionPtr action;
};

// The private drag format: mimeData writes it, and canDropMimeData and dropMimeData accept nothing
// else.
const char* const outlineItemMimeType = "application/x-pdftarn-outline-item";

// The action entry wins over the destination. When it is missing or cannot be parsed, a valid
// destination is wrapped in a go-to action, so callers of getAction handle one kind of object.
// Null means the item leads nowhere.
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

// Adds one tree item for each outline child in the same order. This sets up the rule that the
// editing methods rely on: row i below a tree item is child i of its outline item.
void fillOutlineItems(const PDFObjectStorage& storage, PDFTreeItem* parent, PDFOutlineItem* outlineParent)
{
    for (size_t i = 0; i < outlineParent->getChildCount(); ++i)
    {
        PDFOutlineItem* outlineChild = outlineParent->getChild(i);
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
    // The root is made even without a document or an outline, so that an empty model can still
    // take inserted rows. The tree items are replaced before the outline items they point into are
    // released.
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
    // An index of another model would carry a pointer to some other item type, and the cast below
    // would misread it. The invalid index is refused too, as it would lead to the hidden root.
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
            // A plain item gives no font at all, so the view keeps its own. For the others a
            // default font is made, and only its weight and slant come from the item.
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
    const bool editing = isEditingAllowed();
    if (!index.isValid())
    {
        // Drops on the empty area below the items land at the top level.
        return editing ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
    }

    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (editing)
    {
        result |= Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    }
    return result;
}

// The single gate for editing: flags, drag and drop, and the changing methods ask it. A model made
// as not editable refuses in any case; without a document the flag alone decides, otherwise the
// document's permissions must agree as well.
bool PDFOutlineTreeItemModel::isEditingAllowed() const
{
    return m_editable && (!m_document || PDFTarnPermissions::canModifyContent(m_document));
}

bool PDFOutlineTreeItemModel::isTreeOfDocument(const PDFDocument* document) const
{
    // A zero stamp never matches, so an outline without a stamp is rebuilt. After an edit the tree
    // has a new stamp, and the present document no longer matches until one arrives that carries
    // the same stamp.
    return m_rootOutlineItem && m_rootOutlineItem->getStamp() != 0 && document->getOutlineStamp() == m_rootOutlineItem->getStamp();
}

PDFOutlineItem* PDFOutlineTreeItemModel::getEditableItem(const QModelIndex& index) const
{
    if (!isEditingAllowed() || !index.isValid() || index.model() != this)
    {
        return nullptr;
    }
    return static_cast<PDFOutlineTreeItem*>(getItem(index))->outlineItem;
}

// Call it after each change of the outline, before the signal that announces the change: a
// listener that takes the outline in response then sees the new stamp with the new content.
void PDFOutlineTreeItemModel::markChanged()
{
    if (m_rootOutlineItem)
    {
        m_rootOutlineItem->setStamp(PDFOutlineItem::createStamp());
    }
}

// The common path of the edits to a single item: it checks the permission and the index, applies
// the change, renews the stamp and then tells the views. False means that nothing was touched and
// the change was not called. An empty role list tells Qt that any role may have changed.
bool PDFOutlineTreeItemModel::changeItem(const QModelIndex& index, const QList<int>& roles, const std::function<void(PDFOutlineItem*)>& change)
{
    PDFOutlineItem* item = getEditableItem(index);
    if (!item)
    {
        return false;
    }

    change(item);
    markChanged();
    emit dataChanged(index, index, roles);
    return true;
}

bool PDFOutlineTreeItemModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // The three roles are listed together because data() answers them from the same title. Other
    // roles are refused before the item is looked up.
    return role == Qt::EditRole &&
           changeItem(index, { Qt::DisplayRole, Qt::EditRole, Qt::ToolTipRole }, [&value](PDFOutlineItem* item) { item->setTitle(value.toString()); });
}

bool PDFOutlineTreeItemModel::setDestination(const QModelIndex& index, const PDFDestination& destination)
{
    if (!destination.isValid())
    {
        return false;
    }
    return changeItem(index, {}, [&](PDFOutlineItem* item) {
        // The old action has to go, since createOutlineAction prefers an action to a destination
        // and would bring the old target back at the next parse. The parsed action kept in the
        // tree item is replaced as well, because getAction reads it and not the outline item.
        item->setActionObject(PDFObject());
        item->setDestinationObject(destination.createObject());
        static_cast<PDFOutlineTreeItem*>(getItem(index))->action = PDFActionPtr(new PDFActionGoTo(destination));
    });
}

bool PDFOutlineTreeItemModel::setFontBold(const QModelIndex& index, bool bold)
{
    return changeItem(index, { Qt::FontRole }, [bold](PDFOutlineItem* item) { item->setFontBold(bold); });
}

bool PDFOutlineTreeItemModel::setFontItalics(const QModelIndex& index, bool italics)
{
    return changeItem(index, { Qt::FontRole }, [italics](PDFOutlineItem* item) { item->setFontItalics(italics); });
}

bool PDFOutlineTreeItemModel::insertRows(int row, int count, const QModelIndex& parent)
{
    // A row equal to the row count is allowed and appends. The checks come before beginInsertRows,
    // because once that is called the announced rows must really appear.
    if (!isEditingAllowed() || !m_root || count < 1 || (parent.isValid() && parent.model() != this) || row < 0 || row > rowCount(parent))
    {
        return false;
    }

    // A document without an outline has no root to insert below, so an empty one is made for the
    // first item.
    if (!m_rootOutlineItem)
    {
        m_rootOutlineItem.reset(new PDFOutlineItem());
    }
    PDFOutlineTreeItem* parentItem = static_cast<PDFOutlineTreeItem*>(getItem(parent));
    PDFOutlineItem* outlineParent = parent.isValid() ? parentItem->outlineItem : m_rootOutlineItem.data();

    // Qt wants the first and the last new row, both included: three rows inserted at row 2 are
    // announced as 2 to 4, and the loop below puts them at 2, 3 and 4.
    beginInsertRows(parent, row, row + count - 1);
    for (int i = 0; i < count; ++i)
    {
        PDFOutlineItemPointer outlineItem(new PDFOutlineItem());
        auto item = std::make_unique<PDFOutlineTreeItem>();
        // The raw pointer is taken before the outline parent receives the item. The parent's
        // shared pointer then keeps the item alive after the local one goes out of scope. The new
        // row has no action until setDestination gives it one.
        item->outlineItem = outlineItem.data();
        outlineParent->insertChild(size_t(row + i), outlineItem);
        parentItem->insertChild(row + i, std::move(item));
    }
    markChanged();
    endInsertRows();
    return true;
}

bool PDFOutlineTreeItemModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (!isEditingAllowed() || !m_rootOutlineItem || count < 1 || (parent.isValid() && parent.model() != this) || row < 0 ||
        row + count > rowCount(parent))
    {
        return false;
    }

    PDFOutlineTreeItem* parentItem = static_cast<PDFOutlineTreeItem*>(getItem(parent));
    PDFOutlineItem* outlineParent = parent.isValid() ? parentItem->outlineItem : m_rootOutlineItem.data();

    beginRemoveRows(parent, row, row + count - 1);
    // The row stays the same in each pass, because the rows behind the removed one move up.
    // Removing two rows at 3 takes row 3 twice.
    for (int i = 0; i < count; ++i)
    {
        // The tree item points into the outline item: it goes first.
        parentItem->takeChild(row);
        outlineParent->takeChild(size_t(row));
    }
    markChanged();
    endRemoveRows();
    return true;
}

// Moves rows within this model, also to another parent. destinationChild is counted as Qt counts
// it, before the rows are taken out, and names the row they shall stand in front of; the row count
// of the destination means the end.
bool PDFOutlineTreeItemModel::moveRows(const QModelIndex& sourceParent, int sourceRow, int count, const QModelIndex& destinationParent, int destinationChild)
{
    if (!isEditingAllowed() || !m_rootOutlineItem || count < 1 || (sourceParent.isValid() && sourceParent.model() != this) ||
        (destinationParent.isValid() && destinationParent.model() != this) || sourceRow < 0 || sourceRow + count > rowCount(sourceParent) ||
        destinationChild < 0 || destinationChild > rowCount(destinationParent))
    {
        return false;
    }

    // Qt refuses moves into the moved rows themselves and moves onto the same place.
    if (!beginMoveRows(sourceParent, sourceRow, sourceRow + count - 1, destinationParent, destinationChild))
    {
        return false;
    }

    // These pointers stay good while rows are taken and inserted, since the items live on the heap
    // and only the pointers to them move. Indices would not do, as their row numbers change on the
    // way.
    PDFOutlineTreeItem* sourceItem = static_cast<PDFOutlineTreeItem*>(getItem(sourceParent));
    PDFOutlineTreeItem* destinationItem = static_cast<PDFOutlineTreeItem*>(getItem(destinationParent));
    PDFOutlineItem* sourceOutline = sourceParent.isValid() ? sourceItem->outlineItem : m_rootOutlineItem.data();
    PDFOutlineItem* destinationOutline = destinationParent.isValid() ? destinationItem->outlineItem : m_rootOutlineItem.data();

    // The rows are taken out completely before the first is inserted again. Both lists hold
    // ownership in between, so neither the tree items nor the outline items are destroyed during
    // the move.
    std::vector<std::unique_ptr<PDFTreeItem>> items;
    std::vector<PDFOutlineItemPointer> outlineItems;
    for (int i = 0; i < count; ++i)
    {
        items.push_back(sourceItem->takeChild(sourceRow));
        outlineItems.push_back(sourceOutline->takeChild(size_t(sourceRow)));
    }

    int position = destinationChild;
    // Taking rows out above the destination shifts it up when both share a parent. Moving A in A B
    // C D in front of D gives sourceRow 0 and destinationChild 3; without A, D is at 2, so the
    // position becomes 2 and the result is B C A D.
    if (sourceItem == destinationItem && destinationChild > sourceRow)
    {
        position -= count;
    }
    for (int i = 0; i < count; ++i)
    {
        destinationItem->insertChild(position + i, std::move(items[size_t(i)]));
        destinationOutline->insertChild(size_t(position + i), std::move(outlineItems[size_t(i)]));
    }
    markChanged();
    endMoveRows();
    return true;
}

// Rows from the top level down to the item: the second child of the first child of the third
// top-level item gives 2, 0, 1. getIndex walks the same path back. An invalid index gives an empty
// path.
QList<int> PDFOutlineTreeItemModel::getRowPath(const QModelIndex& index)
{
    QList<int> path;
    for (QModelIndex current = index; current.isValid(); current = current.parent())
    {
        path.prepend(current.row());
    }
    return path;
}

QModelIndex PDFOutlineTreeItemModel::getIndex(const QList<int>& rowPath) const
{
    QModelIndex current;
    for (int row : rowPath)
    {
        current = index(row, 0, current);
        // Stopping here matters: an invalid index means the top level, so the next row of a broken
        // path would be looked up there and find an unrelated item. The caller gets an invalid
        // index instead.
        if (!current.isValid())
        {
            break;
        }
    }
    return current;
}

Qt::DropActions PDFOutlineTreeItemModel::supportedDropActions() const
{
    return isEditingAllowed() ? Qt::MoveAction : Qt::IgnoreAction;
}

Qt::DropActions PDFOutlineTreeItemModel::supportedDragActions() const
{
    return supportedDropActions();
}

QStringList PDFOutlineTreeItemModel::mimeTypes() const
{
    return { QString::fromLatin1(outlineItemMimeType) };
}

QMimeData* PDFOutlineTreeItemModel::mimeData(const QModelIndexList& indexes) const
{
    // One item at a time: several scattered items cannot move as one block.
    QModelIndex dragged;
    for (const QModelIndex& index : indexes)
    {
        if (index.isValid() && index.column() == 0)
        {
            if (dragged.isValid() && dragged != index)
            {
                return nullptr;
            }
            dragged = index;
        }
    }
    // Also ends the drag when the list held no usable index, since dragged is then still invalid,
    // and when editing is not allowed.
    if (!getEditableItem(dragged))
    {
        return nullptr;
    }

    QStringList path;
    for (int row : getRowPath(dragged))
    {
        path << QString::number(row);
    }
    QMimeData* data = new QMimeData();
    // The model's address, a colon and the row path, such as 2/0/1 after the colon. The address
    // ties the drag to this model object, as the same path in another outline would name a
    // different item.
    data->setData(QString::fromLatin1(outlineItemMimeType), QByteArray::number(quintptr(this)) + ':' + path.join('/').toLatin1());
    return data;
}

bool PDFOutlineTreeItemModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) const
{
    Q_UNUSED(row);
    Q_UNUSED(column);
    Q_UNUSED(parent);
    // Tells only whether the kind of drop is acceptable. Whether the place is possible, for
    // instance not inside the dragged item itself, is found out by moveRows.
    return isEditingAllowed() && action == Qt::MoveAction && data && data->hasFormat(QString::fromLatin1(outlineItemMimeType));
}

bool PDFOutlineTreeItemModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
    {
        return false;
    }

    const QByteArray bytes = data->data(QString::fromLatin1(outlineItemMimeType));
    const qsizetype separator = bytes.indexOf(':');
    if (separator < 0 || bytes.left(separator) != QByteArray::number(quintptr(this)))
    {
        return false;
    }
    QList<int> path;
    for (const QByteArray& part : bytes.mid(separator + 1).split('/'))
    {
        // An empty path is refused here as well: splitting it gives one empty part, which is no
        // number.
        bool ok = false;
        path << part.toInt(&ok);
        if (!ok)
        {
            return false;
        }
    }

    const QModelIndex source = getIndex(path);
    if (!source.isValid() || (parent.isValid() && parent.model() != this))
    {
        return false;
    }
    // Children belong to column 0, so a drop on another column is led to the first cell of the
    // same row. For the top level the index stays invalid.
    const QModelIndex destinationParent = parent.sibling(parent.row(), 0);
    // Qt passes row -1 for a drop onto an item instead of between two; the dragged item then
    // becomes the last child there.
    const int destinationRow = row < 0 ? rowCount(destinationParent) : row;
    moveRows(source.parent(), source.row(), 1, destinationParent, destinationRow);

    // The item has moved already; reporting no drop keeps the view from
    // removing the dragged rows as a move between models would.
    return false;
}

// ---------------------------------------------------------------------------
// Optional content

namespace
{

// A row for a group or for a label. Labels have no valid reference, and by this the model gives
// them no check box.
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
    // Bounds the recursion for deeply nested arrays and for arrays that contain themselves through
    // a reference. The top array has depth 0, so depth 32 is still read and 33 is dropped.
    if (depth > MaximalDepth)
    {
        return;
    }

    // The group that a following nested array belongs to. For A [B C] ["L" D], the first array
    // puts B and C below A, and the second makes a label L with D below it. It is cleared after
    // each array, so a second plain array in a row is added at the level of the parent.
    PDFTreeItem* lastGroupItem = nullptr;
    for (size_t i = 0; i < order->getCount(); ++i)
    {
        const PDFObject& element = order->getItem(i);
        if (element.isReference())
        {
            auto it = groups.find(element.getReference());
            // A reference that names no known group is not dropped yet: it may point to a nested
            // array, which is resolved below. Anything else is passed over.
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

    // The former activity must stop notifying this model before the new one is connected. The
    // refresh at the end runs for a null activity too, as the check boxes then disappear.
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

    // Lets fillOrder find a group's name by its reference and tell groups from other objects. The
    // map sorts by reference, so the list without an order below goes through the properties again
    // to keep their sequence.
    std::map<PDFObjectReference, QString> groups;
    for (const PDFOptionalContentGroup& group : properties.getGroups())
    {
        groups[group.reference] = group.name;
    }

    const PDFObjectStorage& storage = m_document->getStorage();
    const PDFDictionary* ocProperties = storage.getDictionaryFromObject(m_document->getCatalog()->getOptionalContentProperties());
    const PDFDictionary* configuration = ocProperties ? storage.getDictionaryFromObject(ocProperties->get("D")) : nullptr;
    const PDFObject& order = configuration ? storage.getObject(configuration->get("Order")) : PDFObject();

    // An empty order array counts as an order too and leaves the tree empty; the plain list is
    // used only when there is no array.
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
            // Any state other than Off is shown as checked, so the box has two states even when
            // the activity reports something else.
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

    // A partial check counts as off, since only the full one turns the group on.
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
    // The same condition as for the check state in data(), so a row can be ticked exactly when it
    // shows a box.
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

// A row for a file or for a page that groups files. The parsed file is stored in the item itself,
// and getAttachedFile hands out a pointer to it that ends with the item.
class PDFAttachmentsTreeItem : public PDFTreeItem
{
public:
    // False for the rows that group the files of a page's comments.
    bool isFile = true;
    PDFObject fileObject;
    PDFAttachedFile attachedFile;
    QString title;
    QString description;
};

// The row of one /Filespec dictionary; none when it is no dictionary. The
// Unicode file name names it first, then the plain one, then the fallback.
std::unique_ptr<PDFAttachmentsTreeItem> createAttachmentItem(const PDFObjectStorage& storage, const PDFObject& object, const QString& fallbackTitle,
                                                             const QString& fallbackDescription)
{
    const PDFDictionary* dictionary = storage.getDictionaryFromObject(object);
    if (!dictionary)
    {
        return nullptr;
    }

    auto item = std::make_unique<PDFAttachmentsTreeItem>();
    item->fileObject = object;
    item->attachedFile = PDFAttachedFile::parse(&storage, object);
    for (const char* key : { "UF", "F" })
    {
        const PDFObject& value = storage.getObject(dictionary->get(key));
        // An empty name counts as missing, so the next key is tried and after that the fallback
        // title.
        if (value.isString() && !value.getString().isEmpty())
        {
            item->title = PDFEncoding::convertTextString(value.getString());
            break;
        }
    }
    if (item->title.isEmpty())
    {
        item->title = fallbackTitle;
    }

    const PDFObject& description = storage.getObject(dictionary->get("Desc"));
    // Unlike the title, a description that is present but empty is kept; the fallback stands in
    // only when the entry is no string.
    item->description = description.isString() ? PDFEncoding::convertTextString(description.getString()) : fallbackDescription;
    return item;
}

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
    const PDFCatalog* catalog = m_document->getCatalog();
    for (const auto& [name, object] : catalog->getEmbeddedFiles())
    {
        // The name from the catalog is the title when the file specification has none of its own.
        // An entry without a dictionary gets no row.
        if (std::unique_ptr<PDFAttachmentsTreeItem> item = createAttachmentItem(storage, object, PDFEncoding::convertTextString(name), QString()))
        {
            m_root->addChild(std::move(item));
        }
    }

    // Files attached through comments, below a row for each page that has any.
    for (size_t pageIndex = 0; pageIndex < catalog->getPageCount(); ++pageIndex)
    {
        const PDFPage* page = catalog->getPage(pageIndex);
        if (!page)
        {
            continue;
        }

        // Made with the first usable file of the page and added to the root after the loop, so
        // pages without such files leave no empty row.
        std::unique_ptr<PDFAttachmentsTreeItem> pageItem;
        for (const PDFObjectReference& annotationReference : page->getAnnotations())
        {
            const PDFDictionary* annotation = storage.getDictionaryFromObject(storage.getObject(annotationReference));
            if (!annotation)
            {
                continue;
            }
            const PDFObject& subtype = storage.getObject(annotation->get("Subtype"));
            if (!subtype.isName() || subtype.getString() != "FileAttachment")
            {
                continue;
            }

            // A comment without a file name is still told apart by its text.
            const PDFObject& contents = storage.getObject(annotation->get("Contents"));
            const QString text = contents.isString() ? PDFEncoding::convertTextString(contents.getString()) : QString();
            std::unique_ptr<PDFAttachmentsTreeItem> item = createAttachmentItem(storage, annotation->get("FS"), text, text);
            if (!item)
            {
                continue;
            }
            if (!pageItem)
            {
                pageItem = std::make_unique<PDFAttachmentsTreeItem>();
                pageItem->isFile = false;
                // The index starts at 0 and the shown number at 1: page index 4 becomes "Page 5".
                // It is the position in the document, not a page label.
                pageItem->title = tr("Page %1").arg(pageIndex + 1);
            }
            pageItem->addChild(std::move(item));
        }
        if (pageItem)
        {
            m_root->addChild(std::move(pageItem));
        }
    }
}

PDFObject PDFAttachmentsTreeItemModel::getAttachedFileObject(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
    {
        return PDFObject();
    }
    return static_cast<const PDFAttachmentsTreeItem*>(getItem(index))->fileObject;   // null for the page rows
}

// The pointer refers into the tree item and must not be kept beyond the next reset of the model.
// Page rows give null, as their attachedFile was never filled.
const PDFAttachedFile* PDFAttachmentsTreeItemModel::getAttachedFile(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
    {
        return nullptr;
    }
    const auto* item = static_cast<const PDFAttachmentsTreeItem*>(getItem(index));
    return item->isFile ? &item->attachedFile : nullptr;
}

int PDFAttachmentsTreeItemModel::columnCount(const QModelIndex&) const
{
    // The column enumeration ends with this value, so it serves as the number of columns.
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
