// SPDX-License-Identifier: AGPL-3.0-or-later
// Item models of the side bar: the document outline, the optional content
// groups (layers) and the embedded files. Each is a tree of items rebuilt from
// the document whenever a document is set.
#pragma once

#include "pdfwidgetsglobal.h"
#include "pdfaction.h"
#include "pdfdocument.h"
#include "pdfattachedfile.h"
#include "pdfoptionalcontent.h"
#include "pdfoutline.h"

#include <QtCore/QAbstractItemModel>
#include <QtCore/QPointer>
#include <QtGui/QIcon>

#include <functional>
#include <memory>
#include <vector>

namespace pdf
{


// One node of a model's tree; the models derive their own items from it.
class VANTORWIDGETS_EXPORT PDFTreeItem
{
public:
    virtual ~PDFTreeItem() = default;

    PDFTreeItem* getParent() const { return m_parent; }
    int getChildCount() const { return int(m_children.size()); }
    PDFTreeItem* getChild(int index) const { return index >= 0 && index < getChildCount() ? m_children[size_t(index)].get() : nullptr; }
    // Row of this item below its parent (0 for the root).
    int getRow() const;

    // Inserts at the row (clamped to the end) and takes ownership.
    void insertChild(int row, std::unique_ptr<PDFTreeItem> child);
    // Null for a row outside the children.
    std::unique_ptr<PDFTreeItem> takeChild(int row);

    // Takes ownership of the child.
    template<typename T>
    T* addChild(std::unique_ptr<T> child)
    {
        T* result = child.get();
        child->m_parent = this;
        m_children.push_back(std::move(child));
        return result;
    }

private:
    PDFTreeItem* m_parent = nullptr;
    std::vector<std::unique_ptr<PDFTreeItem>> m_children;
};

class VANTORWIDGETS_EXPORT PDFTreeItemModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit PDFTreeItemModel(QObject* parent);
    ~PDFTreeItemModel() override;

    // Rebuilds the tree for the document (none clears it); the rebuild is a
    // model reset.
    void setDocument(const PDFModifiedDocument& document);
    const PDFDocument* getDocument() const { return m_document; }

    // No rows at the top level.
    bool isEmpty() const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;

protected:
    // Fills m_root from m_document; called inside the model reset.
    virtual void update() = 0;
    // True when the tree already shows the document (it was built from this
    // very tree); the model then takes the document without a reset.
    virtual bool isTreeOfDocument(const PDFDocument* document) const { Q_UNUSED(document); return false; }

    PDFTreeItem* getItem(const QModelIndex& index) const;

    PDFDocumentPointer m_documentPointer;
    const PDFDocument* m_document = nullptr;
    std::unique_ptr<PDFTreeItem> m_root;
};

// The outline of the document. Built editable, it also changes the tree (each
// change reported by the standard model signals); the caller turns the tree
// into a document (PDFDocumentBuilder::setOutline). A document whose
// permissions forbid content changes is never edited.
class VANTORWIDGETS_EXPORT PDFOutlineTreeItemModel : public PDFTreeItemModel
{
    Q_OBJECT

public:
    PDFOutlineTreeItemModel(QIcon itemIcon, bool editable, QObject* parent);
    ~PDFOutlineTreeItemModel() override;

    bool isEditable() const { return m_editable; }
    // Editable and the document (if any) allows changing its content.
    bool isEditingAllowed() const;

    // The root of the shown outline (no title of its own); null without outline.
    const PDFOutlineItem* getRootOutlineItem() const { return m_rootOutlineItem.data(); }
    const PDFOutlineItem* getOutlineItem(const QModelIndex& index) const;
    // What clicking the item does: its /A action, or a go-to action for its
    // /Dest entry; null when it has neither.
    const PDFAction* getAction(const QModelIndex& index) const;

    // Each is false (nothing changed) for an invalid index or when editing is
    // not allowed. A destination replaces the item's action.
    bool setDestination(const QModelIndex& index, const PDFDestination& destination);
    bool setFontBold(const QModelIndex& index, bool bold);
    bool setFontItalics(const QModelIndex& index, bool italics);

    // Row path from the top level down to the item, and back.
    static QList<int> getRowPath(const QModelIndex& index);
    QModelIndex getIndex(const QList<int>& rowPath) const;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // New items have no title and no destination.
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    // The destination row counts positions before the move; an item cannot
    // move below itself.
    bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count, const QModelIndex& destinationParent, int destinationChild) override;

    // Dragging inside the tree: a drop is one moveRows.
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) override;

protected:
    void update() override;
    bool isTreeOfDocument(const PDFDocument* document) const override;

private:
    PDFOutlineItem* getEditableItem(const QModelIndex& index) const;
    // A new stamp for the tree after each change.
    void markChanged();
    // Changes the item and reports it (false when it may not be changed).
    bool changeItem(const QModelIndex& index, const QList<int>& roles, const std::function<void(PDFOutlineItem*)>& change);

    QIcon m_icon;
    bool m_editable = false;
    PDFOutlineItemPointer m_rootOutlineItem;
};

class VANTORWIDGETS_EXPORT PDFOptionalContentTreeItemModel : public PDFTreeItemModel
{
    Q_OBJECT

public:
    explicit PDFOptionalContentTreeItemModel(QObject* parent);
    ~PDFOptionalContentTreeItemModel() override;

    // The states the check boxes show and change; may be null (no check boxes).
    void setActivity(PDFOptionalContentActivity* activity);
    PDFOptionalContentActivity* getActivity() const { return m_activity.data(); }

    // The group of a row; invalid for label rows.
    PDFObjectReference getOptionalContent(const QModelIndex& index) const;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

protected:
    void update() override;

private:
    void onActivityChanged();

    QPointer<PDFOptionalContentActivity> m_activity;
    QMetaObject::Connection m_activityConnection;
};

// The document's embedded files, then, below a row for each page that has
// any, the files attached through the page's file-attachment comments.
class VANTORWIDGETS_EXPORT PDFAttachmentsTreeItemModel : public PDFTreeItemModel
{
    Q_OBJECT

public:
    enum Column
    {
        Title,
        Description,
        LastColumn
    };

    explicit PDFAttachmentsTreeItemModel(QObject* parent);
    ~PDFAttachmentsTreeItemModel() override;

    // The /Filespec dictionary of a row (null object for none and for the page rows).
    PDFObject getAttachedFileObject(const QModelIndex& index) const;
    // The file of a row; null for rows that are no file (the page rows). Valid until the next document.
    const PDFAttachedFile* getAttachedFile(const QModelIndex& index) const;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

protected:
    void update() override;
};

}   // namespace pdf
