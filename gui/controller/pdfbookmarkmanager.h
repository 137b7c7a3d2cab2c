// Page bookmarks of the current document: the user's own and, when wanted,
// automatic ones made from the top-level outline items.
#pragma once

#include "pdfdocument.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <vector>

namespace pdfviewer
{

// The controller hands over each installed document and the setting, and moves the view when
// bookmarkActivated is emitted.
class PDFBookmarkManager : public QObject
{
    Q_OBJECT

public:
    explicit PDFBookmarkManager(QObject* parent);

    struct Bookmark
    {
        bool isAuto = false;
        QString name;
        // Zero-based; -1 means no page and is not used for automatic bookmarks.
        pdf::PDFInteger pageIndex = -1;
    };

    void setDocument(const pdf::PDFModifiedDocument& document);

    bool isGeneratingBookmarksAutomatically() const { return m_generateBookmarksAutomatically; }
    void setGenerateBookmarksAutomatically(bool generateBookmarksAutomatically);

    // Positions in this list are valid only until the next bookmarksAboutToBeChanged.
    const std::vector<Bookmark>& getBookmarks() const { return m_bookmarks; }
    const pdf::PDFDocument* getDocument() const { return m_document.getDocument(); }

signals:
    void bookmarksAboutToBeChanged();
    void bookmarksChanged();
    void bookmarkActivated(int index, pdfviewer::PDFBookmarkManager::Bookmark bookmark);

private:
    void regenerateAutoBookmarks();

    pdf::PDFModifiedDocument m_document;
    std::vector<Bookmark> m_bookmarks;
    // Starts true, so switching it on at start returns early without signals.
    bool m_generateBookmarksAutomatically = true;
};

}   // namespace pdfviewer

Q_DECLARE_METATYPE(pdfviewer::PDFBookmarkManager::Bookmark)
