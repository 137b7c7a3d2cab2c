// SPDX-License-Identifier: AGPL-3.0-or-later
// The document outline (bookmarks tree of the PDF file) as a tree of items.
#pragma once

#include "pdfglobal.h"
#include "pdfobject.h"

#include <QtGui/QColor>
#include <QtCore/QSharedPointer>
#include <QtCore/QString>

#include <vector>

namespace pdf
{

class PDFObjectStorage;
class PDFOutlineItem;
using PDFOutlineItemPointer = QSharedPointer<PDFOutlineItem>;

class VANTORCORE_EXPORT PDFOutlineItem
{
public:
    // Damaged files can hold cyclic or absurdly deep outlines; parsing stops there.
    static constexpr int MaximalDepth = 64;
    static constexpr size_t MaximalItemCount = 100000;

    PDFOutlineItem() = default;

    // Builds the tree under an outline root (the catalog's /Outlines). The
    // returned item is the root itself, without a title; null when the object is
    // no dictionary. Items reached twice, items deeper than MaximalDepth and
    // items beyond MaximalItemCount are left out.
    static PDFOutlineItemPointer parse(const PDFObjectStorage& storage, const PDFObject& root);

    const QString& getTitle() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }

    size_t getChildCount() const { return m_children.size(); }
    // Null for an index outside the children.
    const PDFOutlineItem* getChild(size_t index) const { return index < m_children.size() ? m_children[index].data() : nullptr; }
    PDFOutlineItem* getChild(size_t index) { return index < m_children.size() ? m_children[index].data() : nullptr; }
    void addChild(PDFOutlineItemPointer child) { m_children.push_back(std::move(child)); }
    // Index is clamped to the end of the children.
    void insertChild(size_t index, PDFOutlineItemPointer child);
    // Null for an index outside the children.
    PDFOutlineItemPointer takeChild(size_t index);

    // Number of items below this one, at every depth.
    size_t getTotalCount() const;

    bool isFontBold() const { return m_fontBold; }
    void setFontBold(bool bold) { m_fontBold = bold; }
    bool isFontItalics() const { return m_fontItalics; }
    void setFontItalics(bool italics) { m_fontItalics = italics; }

    // Invalid when the item has no /C entry.
    const QColor& getTextColor() const { return m_textColor; }
    void setTextColor(const QColor& color) { m_textColor = color; }

    // The item's /A and /Dest entries as stored (references unresolved); the
    // widget layer turns them into actions and destinations.
    const PDFObject& getActionObject() const { return m_actionObject; }
    void setActionObject(PDFObject object) { m_actionObject = std::move(object); }
    const PDFObject& getDestinationObject() const { return m_destinationObject; }
    void setDestinationObject(PDFObject object) { m_destinationObject = std::move(object); }

    // Identifies an edited tree (kept on its root): a document built from the
    // tree carries the same stamp, so a view of the tree can tell that the
    // document holds exactly this outline. 0 for a tree read from a file.
    quint64 getStamp() const { return m_stamp; }
    void setStamp(quint64 stamp) { m_stamp = stamp; }
    // A stamp never handed out before (never 0).
    static quint64 createStamp();

private:
    quint64 m_stamp = 0;
    QString m_title;
    std::vector<PDFOutlineItemPointer> m_children;
    bool m_fontBold = false;
    bool m_fontItalics = false;
    QColor m_textColor;
    PDFObject m_actionObject;
    PDFObject m_destinationObject;
};

}   // namespace pdf
