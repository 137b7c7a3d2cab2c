// SPDX-License-Identifier: AGPL-3.0-or-later
// The side bar of the main windows: a column of page buttons beside a stack of
// pages (outline, thumbnails, layers, attachments, speech, signatures, page
// bookmarks and comments) for the current document.
#pragma once

#include "pdfdocument.h"
#include "pdfglobal.h"
#include "pdfsignaturehandler.h"

#include <QtCore/QList>
#include <QtCore/QPersistentModelIndex>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <map>
#include <vector>

// Declares a widget that pairs a button with a page widget for each Page value and keeps both in
// m_pageInfo, with m_selectedPage and m_collapsed as the state around them. A document comes in
// through setDocument together with its signature verification results. What the user sets off
// leaves as signals that carry the PDF action, the modified document or the dropped pages and
// files, so a window has to connect to them for anything to happen outside the side bar. The
// outline has a source model, a sort and filter proxy and one member per editing command, which
// lets single commands be updated later.
class QAbstractButton;
class QAction;
class QItemSelection;
class QLabel;
class QMimeData;
class QModelIndex;
class QSortFilterProxyModel;
class QToolButton;

namespace Ui
{
// The generated form class lives in the global Ui namespace and shares its name with the widget in
// pdfviewer. Inside the widget it therefore has to be written with the Ui:: prefix.
class PDFSidebarWidget;
}

namespace pdf
{
// Forward declarations are enough for these types because the header uses them only through
// pointers. The document and signature types are passed or stored by value, so their headers are
// included instead.
class PDFAction;
class PDFAttachmentsTreeItemModel;
class PDFCertificateStore;
class PDFAttachedFile;
class PDFDrawWidgetProxy;
class PDFOptionalContentActivity;
class PDFOptionalContentTreeItemModel;
class PDFOutlineTreeItemModel;
class PDFThumbnailsItemModel;
}   // namespace pdf

namespace pdfviewer
{

class PDFBookmarkItemModel;
class PDFBookmarkManager;
class PDFTextToSpeech;
class PDFViewerSettings;
// Declared in pdfviewer so that the friend declaration in the widget names this class.
class PDFSidebarWidgetTestAccess;
class PDFTarnCommentsPanel;

class PDFSidebarWidget : public QWidget
{
    Q_OBJECT

public:
    enum Page : int
    {
        // Zero stands for no page and is the start value of m_selectedPage. The real pages run
        // from 1 to 8 without gaps.
        Invalid = 0,
        Outline = 1,
        Thumbnails = 2,
        OptionalContent = 3,
        Attachments = 4,
        Speech = 5,
        Signatures = 6,
        Bookmarks = 7,
        Notes = 8
    };

    // The outline is made editable or read-only here, and no public function changes that later. A
    // window that needs the other kind has to create another widget.
    PDFSidebarWidget(pdf::PDFDrawWidgetProxy* proxy, PDFTextToSpeech* textToSpeech, pdf::PDFCertificateStore* certificateStore,
                     PDFBookmarkManager* bookmarkManager, PDFViewerSettings* settings, bool editableOutline, QWidget* parent);
    ~PDFSidebarWidget() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    void setDocument(const pdf::PDFModifiedDocument& document, const std::vector<pdf::PDFSignatureVerificationResult>& signatures);

    // True when no page has anything to show; the windows then hide the dock.
    bool isEmpty() const;
    bool isEmpty(Page page) const;

    void selectPage(Page page);
    // The number is cast without a range check, so the caller has to pass the value of a Page
    // enumerator, such as 2 for Thumbnails.
    void selectPage(int page) { selectPage(Page(page)); }

    void setCollapsed(bool collapsed);
    bool isCollapsed() const { return m_collapsed; }
    Page getSelectedPage() const { return m_selectedPage; }

    // The outline editing commands (empty for a read-only outline).
    QList<QAction*> getOutlineActions() const { return m_outlineActions; }
    // Null as long as the action has not been created, because the member starts as null.
    QAction* getNewOutlineItemAction() const { return m_actionOutlineNewItem; }

    // Thumbnails page.
    bool isThumbnailSelectMode() const;
    void setThumbnailSelectMode(bool on);
    std::vector<pdf::PDFInteger> getSelectedThumbnailPages() const;
    void selectThumbnailPages(const std::vector<pdf::PDFInteger>& pages);
    void setCurrentPages(const std::vector<pdf::PDFInteger>& pages);
    void setThumbnailActions(const QList<QAction*>& actions);
    void updateThumbnailsHint();

signals:
    void sidebarVisibilityRequested();
    void actionTriggered(const pdf::PDFAction* action);
    // The modified document travels by value, so a receiver gets its own object and does not
    // depend on a local variable of the sender.
    void documentModified(pdf::PDFModifiedDocument document);
    void collapsedChanged(bool collapsed);
    void thumbnailPagesDropped(std::vector<pdf::PDFInteger> pages, pdf::PDFInteger position, bool copy);
    void thumbnailFilesDropped(QList<QString> fileNames, pdf::PDFInteger position);

private:
    friend class PDFSidebarWidgetTestAccess;

    // Both pointers start as null, so an entry that m_pageInfo creates through operator[] has
    // neither a button nor a page until they are assigned.
    struct PageInfo
    {
        QAbstractButton* button = nullptr;
        QWidget* page = nullptr;
    };

    std::vector<Page> getValidPages() const;
    void updateGUI(Page preferredPage);
    void updateButtons();
    void updatePageButtonIconSize();
    void onPageButtonClicked();

    // Outline page.
    void createOutlineActions();
    void updateOutlineActions();
    void onOutlineSearchText();
    void onOutlineItemClicked(const QModelIndex& index);
    void onOutlineActionFollow();
    QModelIndex getCurrentOutlineSourceIndex() const;
    void onOutlineTreeViewContextMenuRequested(const QPoint& point);
    void onOutlineItemsChanged();
    void commitOutlineChanges();
    // A model reset invalidates every index into the model, persistent ones included. The current
    // item can therefore cross a reset only as a row path: {2, 0} is the first child of the third
    // top-level item.
    void onOutlineModelAboutToBeReset();
    void onOutlineModelReset();
    void clearOutlineFilter();
    void onOutlineActionInsert();
    void insertOutlineItem();
    QString getSelectedTextAsOutlineItemTitle(const std::vector<pdf::PDFInteger>& pages) const;
    void onOutlineItemEditorClosed(QWidget* editor, int hint);
    void finishOutlineItemCreation(int hint);
    void onOutlineActionRename();
    void onOutlineActionDelete();
    void moveOutlineItem(const QModelIndex& destinationParent, int destinationRow);
    void onOutlineActionMoveUp();
    void onOutlineActionMoveDown();
    void onOutlineActionMoveLeft();
    void onOutlineActionMoveRight();
    void onOutlineActionFontBold();
    void onOutlineActionFontItalic();
    void onOutlineActionSetTargetByType();
    void onOutlineActionSetTargetNamedDestination();
    void onOutlineActionInheritZoom();
    void onOutlineActionInheritZoomForAllChapters();
    int countInheritableZoomLinks() const;
    // Depth-first row paths of the items whose link zoom can be inherited.
    std::vector<QList<int>> getInheritableZoomLinks() const;
    void setCurrentOutlineSourceIndex(const QModelIndex& sourceIndex);

    // Thumbnails page.
    void onThumbnailsSizeChanged(int value);
    void onThumbnailClicked(const QModelIndex& index);
    pdf::PDFInteger getThumbnailDropPosition(const QPoint& point, QRect* indicator) const;
    QStringList getDroppedFiles(const QMimeData* mimeData) const;
    bool canDropOnThumbnails() const;

    // Bookmarks page.
    void onBookmarkActivated(int index);
    void onBookmarsCurrentIndexChanged(const QModelIndex& current, const QModelIndex& previous);
    void onBookmarkClicked(const QModelIndex& index);

    // Signatures and notes pages.
    void updateSignatures(const std::vector<pdf::PDFSignatureVerificationResult>& signatures);
    void onSignatureCustomContextMenuRequested(const QPoint& pos);
    void addTrustedCertificate(const pdf::PDFCertificateInfo& info);

    // Attachments page.
    void onAttachmentDoubleClicked(const QModelIndex& index);
    void onAttachmentCustomContextMenuRequested(const QPoint& pos);
    void onAttachmentSaveRequested(const pdf::PDFAttachedFile* attachedFile);
    void openAttachment(const pdf::PDFAttachedFile* attachedFile);
    bool saveAttachmentToFile(const pdf::PDFAttachedFile* attachedFile, const QString& fileName);
    QString createAttachmentFolder() const;
    void updateNotes();
    bool hasAnyPageAnnotation() const;

    // The form class is only forward declared here, so it can be held by pointer but not by value.
    // Code that reaches into it needs the generated header.
    Ui::PDFSidebarWidget* ui = nullptr;

    // Plain pointers to objects handed in from outside: they neither keep the objects alive nor
    // turn null when one is deleted, so the objects have to outlive their use here.
    pdf::PDFDrawWidgetProxy* m_proxy = nullptr;
    PDFTextToSpeech* m_textToSpeech = nullptr;
    pdf::PDFCertificateStore* m_certificateStore = nullptr;
    PDFBookmarkManager* m_bookmarkManager = nullptr;
    PDFViewerSettings* m_settings = nullptr;

    pdf::PDFOutlineTreeItemModel* m_outlineTreeModel = nullptr;
    // An index of this proxy is not valid in the source model, nor the other way round. It has to
    // go through mapToSource or mapFromSource before it is used with the other model.
    QSortFilterProxyModel* m_outlineSortFilterProxyModel = nullptr;
    pdf::PDFThumbnailsItemModel* m_thumbnailsModel = nullptr;
    QToolButton* m_thumbnailsSelectButton = nullptr;
    QLabel* m_thumbnailsHintLabel = nullptr;
    QWidget* m_thumbnailsDropIndicator = nullptr;
    pdf::PDFOptionalContentTreeItemModel* m_optionalContentTreeModel = nullptr;
    PDFBookmarkItemModel* m_bookmarkItemModel = nullptr;
    PDFTarnCommentsPanel* m_commentsPanel = nullptr;

    // Read-only access: changes to the document go out through documentModified and not through
    // this pointer.
    const pdf::PDFDocument* m_document = nullptr;
    pdf::PDFOptionalContentActivity* m_optionalContentActivity = nullptr;

    pdf::PDFAttachmentsTreeItemModel* m_attachmentsTreeModel = nullptr;
    // Ordered by the numeric value of Page, so iterating runs from Outline (1) to Notes (8),
    // whatever the order of insertion.
    std::map<Page, PageInfo> m_pageInfo;
    std::vector<pdf::PDFSignatureVerificationResult> m_signatures;
    std::vector<pdf::PDFCertificateInfo> m_certificateInfos;
    Page m_selectedPage = Invalid;
    bool m_collapsed = false;
    bool m_bookmarkChangeInProgress = false;

    // Outline editing.
    QList<QAction*> m_outlineActions;
    QList<QAction*> m_outlineSetTargetActions;
    QAction* m_actionOutlineFollow = nullptr;
    QAction* m_actionOutlineNewItem = nullptr;
    QAction* m_actionOutlineDelete = nullptr;
    QAction* m_actionOutlineRename = nullptr;
    QAction* m_actionOutlineMoveUp = nullptr;
    QAction* m_actionOutlineMoveDown = nullptr;
    QAction* m_actionOutlineMoveLeft = nullptr;
    QAction* m_actionOutlineMoveRight = nullptr;
    QAction* m_actionOutlineFontBold = nullptr;
    QAction* m_actionOutlineFontItalic = nullptr;
    QAction* m_actionOutlineInheritZoom = nullptr;
    QAction* m_actionOutlineInheritZoomForAllChapters = nullptr;
    // Persistent, because rows can be inserted or moved while the item is being named and a plain
    // QModelIndex would then go stale. It turns invalid when its row is removed or the model is
    // reset.
    QPersistentModelIndex m_outlineItemBeingNamed;
    bool m_outlineUpdating = false;
    bool m_outlineChangesPending = false;
    // The current item's row path across a rebuild of the tree (undo, redo).
    QList<int> m_outlineResetPath;
};

}   // namespace pdfviewer
