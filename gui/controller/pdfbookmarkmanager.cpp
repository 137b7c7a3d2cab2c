/*
 * Keeps a list of page bookmarks in step with the document and fills its automatic part from the
 * first level of the outline. A new document and the on/off switch both lead to the same
 * regeneration step, enclosed by a pair of signals so that listeners hear of the change before and
 * after it. For each outline item the target is taken from its own destination or its go-to action
 * and resolved to a page index, where -1 means no page and drops the item. The merged list ends up
 * sorted by page.
 */
#include "pdfbookmarkmanager.h"

#include "pdfaction.h"
#include "pdfencoding.h"

#include <set>

namespace pdfviewer
{

namespace
{

// Outlines of damaged files can be huge or cyclic; the bookmarks list stays small.
constexpr int MaximalOutlineItemCount = 10000;

pdf::PDFInteger pageOfDestination(const pdf::PDFDocument* document, const pdf::PDFObject& destinationObject)
{
    const pdf::PDFObjectStorage* storage = &document->getStorage();
    pdf::PDFDestination destination = pdf::PDFDestination::parse(storage, destinationObject);
    if (destination.getDestinationType() == pdf::DestinationType::Named)
    {
        // The catalog may hold the destination itself or a dictionary that wraps it under D; both
        // forms are parsed again below.
        pdf::PDFObject named = document->getObject(document->getCatalog()->getNamedDestination(destination.getName()));
        if (const pdf::PDFDictionary* dictionary = named.getDictionary())
        {
            named = document->getObject(dictionary->get("D"));
        }
        destination = pdf::PDFDestination::parse(storage, named);
        // Only one lookup is made: a name that leads to another name counts as no page, so names
        // that refer to each other cannot loop.
        if (destination.getDestinationType() == pdf::DestinationType::Named)
        {
            return -1;
        }
    }

    if (!destination.isValid())
    {
        return -1;
    }
    if (destination.hasPageReference())
    {
        return document->getCatalog()->getPageIndexFromPageReference(destination.getPageReference());
    }
    const pdf::PDFInteger pageIndex = destination.getPageIndex();
    // Page indexes start at zero: in a document of 10 pages 9 is accepted and 10 gives -1.
    return (pageIndex >= 0 && pageIndex < pdf::PDFInteger(document->getCatalog()->getPageCount())) ? pageIndex : -1;
}

// A destination of the item's own wins over its action, and an action other than GoTo gives -1.
pdf::PDFInteger pageOfOutlineItem(const pdf::PDFDocument* document, const pdf::PDFDictionary* item)
{
    if (item->hasKey("Dest"))
    {
        return pageOfDestination(document, document->getObject(item->get("Dest")));
    }

    const pdf::PDFDictionary* action = document->getDictionaryFromObject(item->get("A"));
    if (action)
    {
        const pdf::PDFObject& type = document->getObject(action->get("S"));
        if (type.isName() && type.getString() == "GoTo")
        {
            return pageOfDestination(document, document->getObject(action->get("D")));
        }
    }
    return -1;
}

}   // namespace

PDFBookmarkManager::PDFBookmarkManager(QObject* parent) :
    QObject(parent)
{
}

void PDFBookmarkManager::setDocument(const pdf::PDFModifiedDocument& document)
{
    emit bookmarksAboutToBeChanged();

    m_document = document;
    // Only a newly opened document drops the list, the user's bookmarks included; after an edit
    // the list stays as it is.
    if (document.hasReset() && !document.hasPreserveView())
    {
        m_bookmarks.clear();
        if (m_generateBookmarksAutomatically)
        {
            regenerateAutoBookmarks();
        }
    }

    emit bookmarksChanged();
}

void PDFBookmarkManager::setGenerateBookmarksAutomatically(bool generateBookmarksAutomatically)
{
    if (m_generateBookmarksAutomatically == generateBookmarksAutomatically)
    {
        return;
    }

    emit bookmarksAboutToBeChanged();
    m_generateBookmarksAutomatically = generateBookmarksAutomatically;
    regenerateAutoBookmarks();
    emit bookmarksChanged();
}

void PDFBookmarkManager::regenerateAutoBookmarks()
{
    // The user's own bookmarks stay, also when automatic generation has just been switched off.
    std::erase_if(m_bookmarks, [](const Bookmark& bookmark) { return bookmark.isAuto; });

    const pdf::PDFDocument* document = m_document.getDocument();
    if (!m_generateBookmarksAutomatically || !document)
    {
        return;
    }

    const pdf::PDFDictionary* outlines = document->getDictionaryFromObject(document->getCatalog()->getOutlinesObject());
    if (!outlines)
    {
        return;
    }

    std::vector<Bookmark> automatic;
    std::set<pdf::PDFObjectReference> visited;
    pdf::PDFObject itemObject = outlines->get("First");
    for (int count = 0; count < MaximalOutlineItemCount; ++count)
    {
        // A reference met twice means the Next chain runs in a circle. Items that are not
        // references cannot be recognised this way; the count limit ends those.
        if (itemObject.isReference() && !visited.insert(itemObject.getReference()).second)
        {
            break;
        }
        const pdf::PDFDictionary* item = document->getDictionaryFromObject(itemObject);
        if (!item)
        {
            break;
        }

        const pdf::PDFInteger pageIndex = pageOfOutlineItem(document, item);
        if (pageIndex >= 0)
        {
            const pdf::PDFObject& title = document->getObject(item->get("Title"));
            automatic.push_back(Bookmark{ true, title.isString() ? pdf::PDFEncoding::convertTextString(title.getString()) : QString(), pageIndex });
        }
        itemObject = item->get("Next");
    }

    m_bookmarks.insert(m_bookmarks.end(), automatic.begin(), automatic.end());
    // A stable sort keeps the order within one page: bookmarks already in the list come before the
    // automatic ones just appended.
    std::stable_sort(m_bookmarks.begin(), m_bookmarks.end(), [](const Bookmark& l, const Bookmark& r) { return l.pageIndex < r.pageIndex; });
}

}   // namespace pdfviewer
