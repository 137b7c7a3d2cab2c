// SPDX-License-Identifier: AGPL-3.0-or-later
// Page bookmarks of the shown document: the user's own ones and automatic ones
// made from the top-level outline items; their list model and row painter.
#pragma once

#include "pdfdocument.h"

#include <QtCore/QAbstractItemModel>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtWidgets/QStyledItemDelegate>

#include <vector>

namespace pdfviewer
{

class PDFBookmarkManager : public QObject
{
    Q_OBJECT

public:
    explicit PDFBookmarkManager(QObject* parent);

    struct Bookmark
    {
        bool isAuto = false;
        QString name;
        pdf::PDFInteger pageIndex = -1;

        bool operator==(const Bookmark&) const = default;
    };

    bool isEmpty() const { return m_bookmarks.empty(); }
    int getBookmarkCount() const { return int(m_bookmarks.size()); }
    // A default record (page -1) for an index outside the list.
    Bookmark getBookmark(int index) const;
    const std::vector<Bookmark>& getBookmarks() const { return m_bookmarks; }
    int getCurrentBookmarkIndex() const { return m_currentBookmark; }

    const pdf::PDFDocument* getDocument() const { return m_document.getDocument(); }
    void setDocument(const pdf::PDFModifiedDocument& modifiedDocument);

    bool isGeneratingBookmarksAutomatically() const { return m_generateBookmarksAutomatically; }
    void setGenerateBookmarksAutomatically(bool generateBookmarksAutomatically);

    // An automatic bookmark of the page becomes the user's, a user bookmark is
    // removed, otherwise a new user bookmark is added.
    void toggleBookmark(pdf::PDFInteger pageIndex);

    void goToNextBookmark();
    void goToPreviousBookmark();
    void goToCurrentBookmark();
    void goToBookmark(int index, bool force);

    // Both return false, with a text for the user in errorMessage, when the
    // file cannot be written or read. A file that is not a bookmark file leaves
    // the bookmarks as they were; so does one naming a page outside
    // 0..pageCount-1 when a page count (not negative) is given.
    bool saveToFile(const QString& fileName, QString* errorMessage = nullptr);
    bool loadFromFile(const QString& fileName, QString* errorMessage = nullptr, pdf::PDFInteger pageCount = -1);

signals:
    void bookmarksAboutToBeChanged();
    void bookmarksChanged();
    void bookmarkActivated(int index, pdfviewer::PDFBookmarkManager::Bookmark bookmark);

private:
    void regenerateAutoBookmarks();
    void sortBookmarks();

    // The shared pointer inside keeps the document alive for a later regeneration.
    pdf::PDFModifiedDocument m_document;
    std::vector<Bookmark> m_bookmarks;
    int m_currentBookmark = -1;
    bool m_generateBookmarksAutomatically = true;
};

class PDFBookmarkManagerHelper
{
public:
    // The bookmarks that a bookmark file's root object describes; missing or
    // mistyped values take their defaults.
    static std::vector<PDFBookmarkManager::Bookmark> convertBookmarksFromJson(const QJsonObject& object);
    static QJsonObject convertBookmarksToJson(const std::vector<PDFBookmarkManager::Bookmark>& bookmarks);
    // True when the root object carries a "bookmarks" array.
    static bool isBookmarkFile(const QJsonObject& object);

    // The bookmark file offered for a document: its absolute path with a final
    // ".pdf" (any case) replaced by ".json", or ".json" appended. A document
    // without a file gives the working folder.
    static QString getSuggestedFileName(const QString& documentFileName);
    // The folder to import from: the document's folder, else the working folder.
    static QString getImportFolder(const QString& documentFileName);
};

class PDFBookmarkItemModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    PDFBookmarkItemModel(PDFBookmarkManager* bookmarkManager, QObject* parent);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    PDFBookmarkManager* m_bookmarkManager = nullptr;
};

class PDFBookmarkItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    PDFBookmarkItemDelegate(PDFBookmarkManager* bookmarkManager, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    QString getPageText(const PDFBookmarkManager::Bookmark& bookmark) const;

    static QColor getStarColor(const PDFBookmarkManager::Bookmark& bookmark, bool selected);
    static void drawStar(QPainter& painter, const QPointF& center, double radius, const QColor& color);

private:
    static constexpr int Margin = 6;
    static constexpr int StarSize = 32;

    PDFBookmarkManager* m_bookmarkManager = nullptr;
};

}   // namespace pdfviewer

Q_DECLARE_METATYPE(pdfviewer::PDFBookmarkManager::Bookmark)
