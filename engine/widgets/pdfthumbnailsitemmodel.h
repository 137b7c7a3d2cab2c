// SPDX-License-Identifier: AGPL-3.0-or-later
// A list model with one thumbnail per page of the document a draw widget
// proxy shows. Thumbnails are drawn in the background, visible rows first,
// and kept in a cache bounded by the thumbnails cache limit.
#pragma once

#include "pdfwidgetsglobal.h"
#include "pdfdocument.h"

#include <QtCore/QAbstractItemModel>

#include <memory>
#include <vector>

class QMimeData;

namespace pdf
{

class PDFDrawWidgetProxy;

class VANTORWIDGETS_EXPORT PDFThumbnailsItemModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    PDFThumbnailsItemModel(PDFDrawWidgetProxy* proxy, QObject* parent);
    ~PDFThumbnailsItemModel() override;

    // One row per page; a new document (flag 0x01) or changed pages drop the
    // thumbnails that no longer fit.
    void setDocument(const PDFModifiedDocument& document);
    const PDFDocument* getDocument() const;
    bool isEmpty() const;

    // The longest edge of a thumbnail, in pixels.
    void setThumbnailsSize(int size);
    int getThumbnailsSize() const;
    // Room added around each thumbnail by the view (focus frame, caption line).
    void setExtraItemWidthHint(int extraItemWidthHint);
    void setExtraItemHeightHint(int extraItemHeightHint);

    // Cache limit in kilobytes for the rendered thumbnails.
    void setCacheLimit(int kilobytes);
    int getCacheLimit() const;
    // Bytes the cached thumbnails take now.
    qint64 getCacheSize() const;

    // The 0-based page of a row; -1 for an invalid index.
    PDFInteger getPageIndex(const QModelIndex& index) const;

    // The pages a drag of this model's thumbnails carries, when the drag came
    // from the given document; empty for any other drag.
    static std::vector<PDFInteger> getDraggedPages(const QMimeData* mimeData, const PDFDocument* document);
    static QString getMimeType();

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}   // namespace pdf
