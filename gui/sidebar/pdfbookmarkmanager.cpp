// SPDX-License-Identifier: AGPL-3.0-or-later
// Page bookmarks: automatic ones from the outline, the user's own, and their files.
#include "pdfbookmarkmanager.h"

#include "pdfaction.h"
#include "pdfoutline.h"
#include "pdfwidgetutils.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextOption>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>

#include <algorithm>
#include <cmath>

namespace pdfviewer
{

namespace
{

// A bookmark file holds a few hundred small records; anything far larger is not one.
constexpr qint64 MaximalBookmarkFileSize = 64 * 1024 * 1024;

// The page a go-to action leads to in this document, or -1.
pdf::PDFInteger getGoToPageIndex(const pdf::PDFDocument* document, const pdf::PDFActionGoTo* action)
{
    const pdf::PDFCatalog* catalog = document->getCatalog();
    pdf::PDFDestination destination = action->getDestination();
    // A named destination holds just a name, so it is looked up in the catalog and replaced by the
    // destination found there before the page is read.
    if (destination.getDestinationType() == pdf::DestinationType::Named)
    {
        const pdf::PDFObject namedDestination = catalog->getNamedDestination(destination.getName());
        if (!namedDestination.isNull())
        {
            destination = pdf::PDFDestination::parse(&document->getStorage(), namedDestination);
        }
    }

    // Only a valid page reference can be turned into an index. Without one the answer is -1, which
    // the caller takes as no target.
    if (destination.getDestinationType() == pdf::DestinationType::Invalid || !destination.hasPageReference() ||
        !destination.getPageReference().isValid())
    {
        return -1;
    }
    return catalog->getPageIndexFromPageReference(destination.getPageReference());
}

// The item's action; an item with only a destination goes to it.
pdf::PDFActionPtr getOutlineItemAction(const pdf::PDFDocument* document, const pdf::PDFOutlineItem* item)
{
    const pdf::PDFObjectStorage* storage = &document->getStorage();
    // An action that is present but cannot be parsed does not end the lookup; the destination is
    // tried next. The result is null when neither gives an action.
    if (!item->getActionObject().isNull())
    {
        if (pdf::PDFActionPtr action = pdf::PDFAction::parse(storage, item->getActionObject()))
        {
            return action;
        }
    }
    if (!item->getDestinationObject().isNull())
    {
        // Wrapping the destination in a go-to action lets the caller follow both forms of outline
        // item in the same way.
        return pdf::PDFActionPtr(new pdf::PDFActionGoTo(pdf::PDFDestination::parse(storage, item->getDestinationObject())));
    }
    return pdf::PDFActionPtr();
}

}   // namespace

PDFBookmarkManager::PDFBookmarkManager(QObject* parent) :
    QObject(parent)
{
}

PDFBookmarkManager::Bookmark PDFBookmarkManager::getBookmark(int index) const
{
    // An index out of range gives a default bookmark, so the model and the delegate can ask for a
    // row without checking it first.
    if (index < 0 || index >= getBookmarkCount())
    {
        return Bookmark();
    }
    return m_bookmarks[size_t(index)];
}

void PDFBookmarkManager::setDocument(const pdf::PDFModifiedDocument& modifiedDocument)
{
    // The signals come as a pair even when the list stays as it is, because PDFBookmarkItemModel
    // turns them into the start and the end of a model reset.
    emit bookmarksAboutToBeChanged();

    m_document = modifiedDocument;
    // Only a newly opened document starts a new list; refreshes, page
    // operations and unlocking keep the user's bookmarks.
    if (modifiedDocument.hasReset() && !modifiedDocument.hasPreserveView())
    {
        // The user's bookmarks belong to the previous document and go too;
        // regenerateAutoBookmarks() by itself would remove only the automatic ones.
        m_bookmarks.clear();
        regenerateAutoBookmarks();
    }

    emit bookmarksChanged();
}

void PDFBookmarkManager::setGenerateBookmarksAutomatically(bool generateBookmarksAutomatically)
{
    // An unchanged setting returns before the signals and so spares the views a reset.
    if (m_generateBookmarksAutomatically == generateBookmarksAutomatically)
    {
        return;
    }

    emit bookmarksAboutToBeChanged();
    m_generateBookmarksAutomatically = generateBookmarksAutomatically;
    // With a document set, switching on adds the bookmarks of the outline and switching off
    // removes them. The user's own stay in both cases.
    regenerateAutoBookmarks();
    emit bookmarksChanged();
}

// Has three outcomes for a page: without a bookmark it gets a user bookmark, an automatic one
// becomes the user's, and a user bookmark is removed. Removing an automatic one therefore takes
// two calls, the first to convert it and the second to erase it.
void PDFBookmarkManager::toggleBookmark(pdf::PDFInteger pageIndex)
{
    emit bookmarksAboutToBeChanged();

    // Several outline items can lead to the same page; the first match in the list is the one
    // changed.
    auto it = std::find_if(m_bookmarks.begin(), m_bookmarks.end(), [pageIndex](const Bookmark& bookmark) { return bookmark.pageIndex == pageIndex; });
    if (it != m_bookmarks.end())
    {
        if (it->isAuto)
        {
            // No longer automatic, the bookmark survives the next regenerateAutoBookmarks(), which
            // erases by this flag.
            it->isAuto = false;
        }
        else
        {
            m_bookmarks.erase(it);
        }
    }
    else
    {
        // The name counts pages from one, so index 4 is called page 5, while the stored index
        // stays zero-based.
        m_bookmarks.push_back(Bookmark{ false, tr("User bookmark for page %1").arg(pageIndex + 1), pageIndex });
        sortBookmarks();
    }

    emit bookmarksChanged();
}

void PDFBookmarkManager::goToNextBookmark()
{
    if (isEmpty())
    {
        return;
    }

    // Wraps from the last bookmark to the first: with three bookmarks, index 2 gives (2 + 1) % 3 =
    // 0. The check for an empty list above also prevents a division by zero.
    m_currentBookmark = (m_currentBookmark + 1) % getBookmarkCount();
    goToCurrentBookmark();
}

void PDFBookmarkManager::goToPreviousBookmark()
{
    if (isEmpty())
    {
        return;
    }

    // Index 0 wraps to the last bookmark, and so does a negative index: with three bookmarks both
    // lead to 2.
    if (m_currentBookmark <= 0)
    {
        m_currentBookmark = getBookmarkCount() - 1;
    }
    else
    {
        --m_currentBookmark;
    }
    goToCurrentBookmark();
}

void PDFBookmarkManager::goToCurrentBookmark()
{
    // goToBookmark() stores its index unchecked, and the list may have changed since the index was
    // set, so the range is tested here. An index outside it emits nothing.
    if (isEmpty() || m_currentBookmark < 0 || m_currentBookmark >= getBookmarkCount())
    {
        return;
    }
    // The manager does not move the view itself; it only announces which bookmark was activated.
    emit bookmarkActivated(m_currentBookmark, m_bookmarks[size_t(m_currentBookmark)]);
}

void PDFBookmarkManager::goToBookmark(int index, bool force)
{
    // Asking again for the current bookmark does nothing unless forced, which allows a return to
    // its page after scrolling away.
    if (index == m_currentBookmark && !force)
    {
        return;
    }
    m_currentBookmark = index;
    goToCurrentBookmark();
}

bool PDFBookmarkManager::saveToFile(const QString& fileName, QString* errorMessage)
{
    const QByteArray data = QJsonDocument(PDFBookmarkManagerHelper::convertBookmarksToJson(m_bookmarks)).toJson(QJsonDocument::Indented);

    QFile file(fileName);
    if (!file.open(QFile::WriteOnly | QFile::Truncate))
    {
        if (errorMessage)
        {
            *errorMessage = tr("Cannot write bookmarks to file '%1': %2").arg(fileName, file.errorString());
        }
        return false;
    }

    // write() may only fill a buffer, so flush() is part of the test; an error such as a full disk
    // can show up just there.
    const bool written = file.write(data) == data.size() && file.flush();
    // The error text is taken before close(), which resets it.
    const QString writeError = file.errorString();
    file.close();
    if (!written)
    {
        if (errorMessage)
        {
            *errorMessage = tr("Cannot write bookmarks to file '%1': %2").arg(fileName, writeError);
        }
        return false;
    }
    return true;
}

// Replaces the list with the one in a file. Size, format and page numbers are all checked before
// the list is touched, so a failed load changes nothing and emits no signal. A negative pageCount
// skips the page check.
bool PDFBookmarkManager::loadFromFile(const QString& fileName, QString* errorMessage, pdf::PDFInteger pageCount)
{
    // Stores the message if the caller wants one and returns false, so each failure below is a
    // single return statement.
    auto fail = [errorMessage](const QString& text)
    {
        if (errorMessage)
        {
            *errorMessage = text;
        }
        return false;
    };

    QFile file(fileName);
    if (!file.open(QFile::ReadOnly))
    {
        return fail(tr("Cannot read bookmarks from file '%1': %2").arg(fileName, file.errorString()));
    }
    if (file.size() > MaximalBookmarkFileSize)
    {
        return fail(tr("File '%1' is too large to be a bookmark file.").arg(fileName));
    }

    // One byte more than the limit is requested because the size reported above need not match
    // what can be read. A file of exactly the limit passes, and the extra byte reveals a longer
    // one.
    const QByteArray data = file.read(MaximalBookmarkFileSize + 1);
    file.close();
    if (data.size() > MaximalBookmarkFileSize)
    {
        return fail(tr("File '%1' is too large to be a bookmark file.").arg(fileName));
    }

    // A wrong file must not wipe the bookmarks, which exist nowhere else.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject() ||
        !PDFBookmarkManagerHelper::isBookmarkFile(document.object()))
    {
        return fail(tr("File '%1' is not a bookmark file.").arg(fileName));
    }

    std::vector<Bookmark> bookmarks = PDFBookmarkManagerHelper::convertBookmarksFromJson(document.object());
    // One page outside the document refuses the whole file. With a pageCount of 10 the indices 0
    // to 9 pass, and index 10 is reported as page 11.
    if (pageCount >= 0)
    {
        for (const Bookmark& bookmark : bookmarks)
        {
            if (bookmark.pageIndex < 0 || bookmark.pageIndex >= pageCount)
            {
                return fail(tr("File '%1' names page %2, which this document does not have.").arg(fileName).arg(bookmark.pageIndex + 1));
            }
        }
    }

    emit bookmarksAboutToBeChanged();
    // The loaded bookmarks replace the current ones, the user's included, and keep the order of
    // the file.
    m_bookmarks = std::move(bookmarks);
    emit bookmarksChanged();
    return true;
}

// Rebuilds the automatic bookmarks from the outline and leaves the user's alone. It emits no
// signals, so callers have to put it between bookmarksAboutToBeChanged and bookmarksChanged.
void PDFBookmarkManager::regenerateAutoBookmarks()
{
    const pdf::PDFDocument* document = m_document.getDocument();
    if (!document)
    {
        return;
    }

    // The old automatic bookmarks go before the setting is tested, so that switching the setting
    // off also removes them.
    std::erase_if(m_bookmarks, [](const Bookmark& bookmark) { return bookmark.isAuto; });

    if (!m_generateBookmarksAutomatically)
    {
        return;
    }

    const pdf::PDFOutlineItemPointer root = pdf::PDFOutlineItem::parse(document->getStorage(), document->getCatalog()->getOutlinesObject());
    if (!root || root->getChildCount() == 0)
    {
        return;
    }

    // Only the top-level items give bookmarks, in outline order.
    for (size_t i = 0; i < root->getChildCount(); ++i)
    {
        const pdf::PDFOutlineItem* item = root->getChild(i);
        // The index -1 means that no page has been found yet.
        Bookmark bookmark{ true, QString(), -1 };

        if (const pdf::PDFActionPtr action = getOutlineItemAction(document, item))
        {
            // A later go-to of the chain wins over an earlier one.
            for (const pdf::PDFAction* chainedAction : action->getActionList())
            {
                if (const pdf::PDFActionGoTo* goTo = dynamic_cast<const pdf::PDFActionGoTo*>(chainedAction))
                {
                    const pdf::PDFInteger pageIndex = getGoToPageIndex(document, goTo);
                    // A go-to whose page cannot be found leaves the result of an earlier one in
                    // the chain untouched.
                    if (pageIndex != -1)
                    {
                        bookmark.pageIndex = pageIndex;
                        bookmark.name = item->getTitle();
                    }
                }
            }
        }

        // Items that lead to no page of this document, such as a heading without a target, give no
        // bookmark.
        if (bookmark.pageIndex != -1)
        {
            m_bookmarks.push_back(std::move(bookmark));
        }
    }
}

void PDFBookmarkManager::sortBookmarks()
{
    // The order is by page alone; std::sort does not promise to keep bookmarks of the same page in
    // their former order.
    std::sort(m_bookmarks.begin(), m_bookmarks.end(), [](const Bookmark& l, const Bookmark& r) { return l.pageIndex < r.pageIndex; });
}

// Reads leniently: a missing or mistyped field takes its default, so an entry that is not an
// object becomes a user bookmark with an empty name on page index 0. The array itself is checked
// beforehand by isBookmarkFile().
std::vector<PDFBookmarkManager::Bookmark> PDFBookmarkManagerHelper::convertBookmarksFromJson(const QJsonObject& object)
{
    std::vector<PDFBookmarkManager::Bookmark> bookmarks;
    const QJsonArray array = object.value("bookmarks").toArray();
    bookmarks.reserve(size_t(array.size()));
    for (const QJsonValue& value : array)
    {
        const QJsonObject bookmarkObject = value.toObject();
        PDFBookmarkManager::Bookmark bookmark;
        bookmark.isAuto = bookmarkObject.value("isAuto").toBool(false);
        bookmark.name = bookmarkObject.value("name").toString();
        bookmark.pageIndex = bookmarkObject.value("pageIndex").toInteger(0);
        bookmarks.push_back(std::move(bookmark));
    }
    return bookmarks;
}

// The key names must match those in convertBookmarksFromJson(), where an unknown key is ignored
// and a missing one silently becomes a default.
QJsonObject PDFBookmarkManagerHelper::convertBookmarksToJson(const std::vector<PDFBookmarkManager::Bookmark>& bookmarks)
{
    QJsonArray array;
    for (const PDFBookmarkManager::Bookmark& bookmark : bookmarks)
    {
        QJsonObject bookmarkObject;
        bookmarkObject["isAuto"] = bookmark.isAuto;
        bookmarkObject["name"] = bookmark.name;
        // The cast selects the integer form of a JSON value, which toInteger() reads back
        // unchanged.
        bookmarkObject["pageIndex"] = qint64(bookmark.pageIndex);
        array.append(bookmarkObject);
    }

    QJsonObject object;
    object["bookmarks"] = array;
    return object;
}

bool PDFBookmarkManagerHelper::isBookmarkFile(const QJsonObject& object)
{
    // Only the outer form is tested. An empty array passes, so a file saved without bookmarks can
    // be loaded again.
    return object.value("bookmarks").isArray();
}

// Proposes a name beside the document: "/a/Report.PDF" gives "/a/Report.json", and "/a/notes.txt"
// gives "/a/notes.txt.json". Without a document name the result is a folder and not a file.
QString PDFBookmarkManagerHelper::getSuggestedFileName(const QString& documentFileName)
{
    if (documentFileName.isEmpty())
    {
        return QDir::currentPath();
    }

    // Only the suffix changes: a folder named "x.pdf" or a file "Report.PDF"
    // must not lead to overwriting the document itself.
    QString fileName = QFileInfo(documentFileName).absoluteFilePath();
    if (fileName.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
    {
        // Four characters are the length of ".pdf", in whatever case it is written.
        fileName.chop(4);
    }
    return fileName + QLatin1String(".json");
}

QString PDFBookmarkManagerHelper::getImportFolder(const QString& documentFileName)
{
    if (documentFileName.isEmpty())
    {
        return QDir::currentPath();
    }
    return QFileInfo(documentFileName).absolutePath();
}

PDFBookmarkItemModel::PDFBookmarkItemModel(PDFBookmarkManager* bookmarkManager, QObject* parent) :
    QAbstractItemModel(parent),
    m_bookmarkManager(bookmarkManager)
{
    if (m_bookmarkManager)
    {
        // Each change of the list reaches the views as a full reset. The manager must send the two
        // signals in pairs, since a reset that begins has to end.
        connect(m_bookmarkManager, &PDFBookmarkManager::bookmarksAboutToBeChanged, this, &PDFBookmarkItemModel::beginResetModel);
        connect(m_bookmarkManager, &PDFBookmarkManager::bookmarksChanged, this, &PDFBookmarkItemModel::endResetModel);
    }
}

QModelIndex PDFBookmarkItemModel::index(int row, int column, const QModelIndex& parent) const
{
    // The list is flat, so an index below another item does not exist. The row is not checked
    // here; getBookmark() copes with one out of range.
    if (parent.isValid())
    {
        return QModelIndex();
    }
    return createIndex(row, column);
}

QModelIndex PDFBookmarkItemModel::parent(const QModelIndex& child) const
{
    Q_UNUSED(child);
    return QModelIndex();
}

int PDFBookmarkItemModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a bookmark row, which has no children. Returning the count for it would
    // make the flat list look like a tree without end.
    if (parent.isValid() || !m_bookmarkManager)
    {
        return 0;
    }
    return m_bookmarkManager->getBookmarkCount();
}

int PDFBookmarkItemModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant PDFBookmarkItemModel::data(const QModelIndex& index, int role) const
{
    // Only the name is offered as model data; the delegate takes the page and the kind straight
    // from the manager.
    if (!index.isValid() || !m_bookmarkManager || role != Qt::DisplayRole)
    {
        return QVariant();
    }
    return m_bookmarkManager->getBookmark(index.row()).name;
}

PDFBookmarkItemDelegate::PDFBookmarkItemDelegate(PDFBookmarkManager* bookmarkManager, QObject* parent) :
    QStyledItemDelegate(parent),
    m_bookmarkManager(bookmarkManager)
{
}

// Lets the style draw the item without text, then puts the star and two lines over it, the page in
// bold and the name below. The row number is used directly as the manager's index, so the view
// must show the rows in the manager's order.
void PDFBookmarkItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem styleOption = option;
    initStyleOption(&styleOption, index);
    const PDFBookmarkManager::Bookmark bookmark = m_bookmarkManager ? m_bookmarkManager->getBookmark(index.row()) : PDFBookmarkManager::Bookmark();
    // initStyleOption() has filled in the name; left there, the style would draw it underneath the
    // two lines painted below.
    styleOption.text = QString();

    QStyle* style = styleOption.widget ? styleOption.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &styleOption, painter);

    const int margin = pdf::PDFWidgetUtils::scaleDPI_x(styleOption.widget, Margin);
    const int starSize = pdf::PDFWidgetUtils::scaleDPI_x(styleOption.widget, StarSize);
    const int lineSpacing = styleOption.fontMetrics.lineSpacing();
    const QRect rect = styleOption.rect;

    const QColor color = getStarColor(bookmark, styleOption.state.testFlag(QStyle::State_Selected));
    QRect starRect(0, 0, starSize, starSize);
    starRect.moveCenter(QPoint(rect.left() + starSize / 2, rect.center().y()));
    drawStar(*painter, QPointF(starRect.center()), starSize * 0.5, color);

    const int left = starRect.right() + margin;
    // Centres the block of two lines in the row: a height of 50 with a line spacing of 16 leaves
    // (50 - 32) / 2 = 9 above it.
    const int top = rect.top() + (rect.height() - 2 * lineSpacing) / 2;
    // QRect::right() is the last pixel inside the rectangle, hence the added one.
    const int width = rect.right() - left + 1;

    painter->save();
    QFont boldFont = styleOption.font;
    boldFont.setWeight(QFont::Bold);
    painter->setFont(boldFont);
    painter->drawText(QRectF(left, top, width, lineSpacing), getPageText(bookmark), QTextOption());
    painter->setFont(styleOption.font);
    painter->drawText(QRectF(left, top + lineSpacing, width, lineSpacing), bookmark.name, QTextOption());
    painter->restore();
}

QSize PDFBookmarkItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const PDFBookmarkManager::Bookmark bookmark = m_bookmarkManager ? m_bookmarkManager->getBookmark(index.row()) : PDFBookmarkManager::Bookmark();
    const int margin = pdf::PDFWidgetUtils::scaleDPI_x(option.widget, Margin);
    const int starSize = pdf::PDFWidgetUtils::scaleDPI_x(option.widget, StarSize);
    const int lineSpacing = option.fontMetrics.lineSpacing();

    const int textWidth = qMax(option.fontMetrics.horizontalAdvance(getPageText(bookmark)), option.fontMetrics.horizontalAdvance(option.text));
    // The height fits the two lines or the star, whichever is taller, plus a margin above and
    // below. With a margin of 6, a line spacing of 16 and a star of 24 it is 12 + 32 = 44.
    return QSize(starSize + 3 * margin + textWidth, 2 * margin + qMax(2 * lineSpacing, starSize));
}

QString PDFBookmarkItemDelegate::getPageText(const PDFBookmarkManager::Bookmark& bookmark) const
{
    if (bookmark.isAuto)
    {
        return tr("Page %1 | Generated").arg(bookmark.pageIndex + 1);
    }
    return tr("Page %1").arg(bookmark.pageIndex + 1);
}

QColor PDFBookmarkItemDelegate::getStarColor(const PDFBookmarkManager::Bookmark& bookmark, bool selected)
{
    // A selected row turns yellow for both kinds, and then only the text from getPageText() tells
    // them apart.
    if (selected)
    {
        return QColor(Qt::yellow);
    }
    return bookmark.isAuto ? QColor(0, 123, 255) : QColor(255, 159, 0);
}

// Draws a filled five-pointed star as a path of ten points, tips and notches in turn. The
// painter's pen and brush are restored afterwards, so paint() can go on with its own.
void PDFBookmarkItemDelegate::drawStar(QPainter& painter, const QPointF& center, double radius, const QColor& color)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);

    QPainterPath path;
    for (int k = 0; k < 10; ++k)
    {
        // The points are 36 degrees apart, starting at -18. That puts the tip for k = 8 at 270
        // degrees, which is straight up because y grows downwards.
        const double angle = k * M_PI / 5.0 - M_PI / 10.0;
        // Even points are tips at the full radius and odd ones notches nearer the centre: a radius
        // of 10 puts them at 4.
        const double distance = (k % 2 == 0) ? radius : radius / 2.5;
        const QPointF point(center.x() + distance * std::cos(angle), center.y() + distance * std::sin(angle));
        if (k == 0)
        {
            path.moveTo(point);
        }
        else
        {
            path.lineTo(point);
        }
    }
    path.closeSubpath();
    painter.drawPath(path);

    painter.restore();
}

}   // namespace pdfviewer
