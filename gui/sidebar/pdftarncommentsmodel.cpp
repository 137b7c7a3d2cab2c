// SPDX-License-Identifier: AGPL-3.0-or-later
// Builds the comment list from the pages' annotation lists.
#include "pdftarncommentsmodel.h"

#include "pdfannotationmanipulator.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QRectF>

#include <algorithm>
#include <map>
#include <set>

namespace pdfviewer
{

namespace
{

// Turns the annotation list of each page into a sorted list of comments with their replies
// attached. For each page, build first gathers the markup annotations, then makes an item for
// every one that is not a reply, and only then hangs the replies on those items, since a reply may
// stand before its comment in the page's list. States set on a comment are collected apart and
// folded into one text per item. Finally the items are ordered by position and moved to the
// result. The remaining functions count, name and search the finished items and keep no state.
PDFTarnCommentItem makeItem(const pdf::PDFAnnotation* annotation, pdf::PDFObjectReference reference, pdf::PDFInteger pageIndex)
{
    const pdf::PDFMarkupAnnotation* markup = annotation->asMarkupAnnotation();
    PDFTarnCommentItem item;
    item.reference = reference;
    item.pageIndex = pageIndex;
    item.type = annotation->getType();
    item.author = markup->getWindowTitle();
    item.contents = annotation->getContents();
    item.typeName = PDFTarnCommentsModel::getTypeName(item.type);
    item.date = annotation->getLastModifiedDateTime().isValid() ? annotation->getLastModifiedDateTime() : markup->getCreationDate();
    item.locked = annotation->isLocked();
    // Only a sticky note without a colour of its own gets the default note colour. Other types go
    // through the conversion below even when their colour array is empty.
    if (item.type == pdf::AnnotationType::Text && annotation->getColor().empty())
    {
        item.color = pdf::PDFAnnotationManipulator::getDefaultStickyNoteColor();
    }
    else
    {
        item.color = pdf::PDFAnnotation::getDrawColorFromAnnotationColor(annotation->getColor(), 1.0);
    }
    return item;
}

}   // namespace

std::vector<PDFTarnCommentItem> PDFTarnCommentsModel::build(const pdf::PDFDocument* document)
{
    std::vector<PDFTarnCommentItem> result;
    if (!document)
    {
        return result;
    }

    const pdf::PDFObjectStorage* storage = &document->getStorage();
    const std::vector<pdf::PDFPage>& pages = document->getCatalog()->getPages();
    for (size_t pageIndex = 0; pageIndex < pages.size(); ++pageIndex)
    {
        // Owns the parsed annotations of the page. The raw pointers in statusReplies point into
        // these objects, so the map has to live until the states have been read.
        std::map<pdf::PDFObjectReference, pdf::PDFAnnotationPtr> gathered;
        // Keeps the order of the page's list, which the map, sorted by reference, would lose.
        std::vector<pdf::PDFObjectReference> order;
        for (const pdf::PDFObjectReference& reference : pages[pageIndex].getAnnotations())
        {
            // A reference that the page lists twice yields one comment, not two.
            if (gathered.count(reference))
            {
                continue;
            }
            pdf::PDFAnnotationPtr annotation = pdf::PDFAnnotation::parse(storage, reference);
            // Only markup annotations get past this point, so makeItem and the climb below can use
            // asMarkupAnnotation() without a null check.
            if (!annotation || !annotation->asMarkupAnnotation())
            {
                continue;
            }
            gathered.emplace(reference, annotation);
            order.push_back(reference);
        }

        std::vector<PDFTarnCommentItem> items;
        std::map<pdf::PDFObjectReference, size_t> itemIndex;
        std::vector<QRectF> rectangles;
        for (const pdf::PDFObjectReference& reference : order)
        {
            const pdf::PDFAnnotation* annotation = gathered.at(reference).data();
            if (annotation->isReplyTo())
            {
                continue;
            }
            // An index and not a pointer, because items may still reallocate while it grows.
            itemIndex[reference] = items.size();
            items.push_back(makeItem(annotation, reference, pdf::PDFInteger(pageIndex)));
            rectangles.push_back(annotation->getRectangle().normalized());
        }

        // Runs parallel to items, so it can be sized only now that all comments have been added.
        std::vector<std::vector<const pdf::PDFAnnotation*>> statusReplies(items.size());
        for (const pdf::PDFObjectReference& reference : order)
        {
            const pdf::PDFAnnotation* annotation = gathered.at(reference).data();
            if (!annotation->isReplyTo())
            {
                continue;
            }

            // Climb the /IRT chain to the comment on this page; a loop has none.
            pdf::PDFObjectReference current = reference;
            // Stays invalid unless the climb reaches an annotation that is not a reply.
            pdf::PDFObjectReference root;
            std::set<pdf::PDFObjectReference> visited;
            // Inserting a reference for the second time fails, which ends a loop: with A answering
            // B and B answering A, the walk visits A, B and stops at A with no root. For C
            // answering B and B answering note A, both B and C end up directly under A.
            while (visited.insert(current).second)
            {
                auto it = gathered.find(current);
                if (it == gathered.end())
                {
                    // The parent is not a markup annotation of this page, so there is no root and
                    // the reply is dropped below.
                    break;
                }
                if (!it->second->isReplyTo())
                {
                    root = current;
                    break;
                }
                current = it->second->asMarkupAnnotation()->getInReplyTo();
            }
            auto rootItem = itemIndex.find(root);
            if (!root.isValid() || rootItem == itemIndex.end())
            {
                continue;
            }

            if (pdf::PDFAnnotationManipulator::isStatusReply(annotation))
            {
                // A state set on a reply says nothing about the comment.
                if (annotation->asMarkupAnnotation()->getInReplyTo() == root)
                {
                    statusReplies[rootItem->second].push_back(annotation);
                }
                // A state reply never becomes a visible reply, whether or not its state was taken
                // over.
                continue;
            }
            items[rootItem->second].replies.push_back(makeItem(annotation, reference, pdf::PDFInteger(pageIndex)));
        }

        for (size_t i = 0; i < items.size(); ++i)
        {
            items[i].reviewState = pdf::PDFAnnotationManipulator::getReviewState(statusReplies[i]);
            std::stable_sort(items[i].replies.begin(), items[i].replies.end(), [](const PDFTarnCommentItem& a, const PDFTarnCommentItem& b) {
                return a.date.isValid() && b.date.isValid() && a.date < b.date;
            });
        }

        // Sort indices, so that the rectangles go along with their items.
        std::vector<size_t> positions(items.size());
        for (size_t i = 0; i < positions.size(); ++i)
        {
            positions[i] = i;
        }
        // PDF page coordinates grow upwards, so the upper edge is y plus height and the larger
        // value comes first. A rectangle at y 700 with height 20 (top 720) precedes one at y 650
        // with height 40 (top 690).
        std::stable_sort(positions.begin(), positions.end(), [&rectangles](size_t a, size_t b) {
            const QRectF& ra = rectangles[a];
            const QRectF& rb = rectangles[b];
            const qreal topA = ra.y() + ra.height();
            const qreal topB = rb.y() + rb.height();
            if (qFuzzyCompare(topA, topB))
            {
                return ra.x() < rb.x();
            }
            return topA > topB;
        });
        for (size_t position : positions)
        {
            // Each index occurs once in positions, so no item is moved twice, and items is not
            // read again afterwards.
            result.push_back(std::move(items[position]));
        }
    }
    return result;
}

// Two comments, one of them with three replies, give 1 + 4 = 5.
size_t PDFTarnCommentsModel::count(const std::vector<PDFTarnCommentItem>& items)
{
    size_t total = 0;
    for (const PDFTarnCommentItem& item : items)
    {
        total += 1 + item.replies.size();
    }
    return total;
}

QString PDFTarnCommentsModel::getTypeName(pdf::AnnotationType type)
{
    // This class is not a QObject and has no tr of its own, so the names are looked up in the
    // translation context of the comments panel.
    auto tr = [](const char* text) { return QCoreApplication::translate("pdfviewer::PDFTarnCommentsPanel", text); };
    switch (type)
    {
        case pdf::AnnotationType::Text:
            return tr("Sticky note");
        case pdf::AnnotationType::FreeText:
            return tr("Text box");
        case pdf::AnnotationType::Line:
            return tr("Line");
        case pdf::AnnotationType::Square:
            return tr("Rectangle");
        case pdf::AnnotationType::Circle:
            return tr("Oval");
        case pdf::AnnotationType::Polygon:
            return tr("Polygon");
        case pdf::AnnotationType::PolyLine:
            return tr("Polyline");
        case pdf::AnnotationType::Highlight:
            return tr("Highlight");
        case pdf::AnnotationType::Underline:
            return tr("Underline");
        case pdf::AnnotationType::Squiggly:
            return tr("Squiggly underline");
        case pdf::AnnotationType::StrikeOut:
            return tr("Strikethrough");
        case pdf::AnnotationType::Stamp:
            return tr("Stamp");
        case pdf::AnnotationType::Caret:
            return tr("Inserted text");
        case pdf::AnnotationType::Ink:
            return tr("Drawing");
        case pdf::AnnotationType::FileAttachment:
            return tr("File attachment");
        case pdf::AnnotationType::Sound:
            return tr("Sound");
        case pdf::AnnotationType::Redact:
            return tr("Redaction");
        default:
            return tr("Comment");
    }
}

bool PDFTarnCommentsModel::matches(const PDFTarnCommentItem& item, const QString& query)
{
    // Blanks around the query do not count, and a query of blanks alone matches every item. The
    // type name compared below is the translated one, so the search finds what the card displays.
    const QString text = query.trimmed();
    if (text.isEmpty())
    {
        return true;
    }
    auto has = [&text](const QString& field) { return field.contains(text, Qt::CaseInsensitive); };
    if (has(item.author) || has(item.contents) || has(item.typeName) || has(item.reviewState))
    {
        return true;
    }
    return std::any_of(item.replies.cbegin(), item.replies.cend(), [&has](const PDFTarnCommentItem& reply) { return has(reply.author) || has(reply.contents); });
}

}   // namespace pdfviewer
