// SPDX-License-Identifier: AGPL-3.0-or-later
// The side bar: outline, thumbnails, layers, attachments, speech, signatures and bookmarks.
#include "pdfsidebarwidget.h"

#include "ui_pdfsidebarwidget.h"

#include "controller/pdftexttospeech.h"
#include "controller/pdfviewersettings.h"
#include "sidebar/pdfbookmarkmanager.h"
#include "sidebar/pdftarncommentspanel.h"
#include "speech/pdftarnnaturalspeech.h"

#include "pdfaction.h"
#include "pdfcertificatestore.h"
#include "pdfdocumentbuilder.h"
#include "pdfattachedfile.h"
#include "pdfdrawwidget.h"
#include "pdfitemmodels.h"
#include "pdfoptionalcontent.h"
#include "pdftarnpageorganizer.h"
#include "pdftarnpermissions.h"
#include "pdfthumbnailsitemmodel.h"
#include "pdfutils.h"
#include "pdfwidgettool.h"
#include "pdfwidgetutils.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QStandardPaths>
#include <QtCore/QUuid>
#include <QtCore/QMimeData>
#include <QtCore/QRegularExpression>
#include <QtCore/QSortFilterProxyModel>
#include <QtCore/QUrl>
#include <QtCore/QTimer>
#include <QtGui/QDesktopServices>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDragMoveEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QKeySequence>
#include <QtGui/QShortcut>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace pdfviewer
{

// Builds the pages of the side bar and wires each to its model. Models come first, then
// m_pageInfo, which ties a page to its button and its widget, then the first selectPage() and
// updateButtons(), which walk that table. Later setDocument() feeds the models, isEmpty() decides
// which pages are offered and selectPage() shows one. Outline edits leave through documentModified
// and page drops through the thumbnail signals, so the widget itself never installs a changed
// document.
PDFSidebarWidget::PDFSidebarWidget(pdf::PDFDrawWidgetProxy* proxy, PDFTextToSpeech* textToSpeech, pdf::PDFCertificateStore* certificateStore,
                                   PDFBookmarkManager* bookmarkManager, PDFViewerSettings* settings, bool editableOutline, QWidget* parent) :
    QWidget(parent),
    ui(new Ui::PDFSidebarWidget),
    m_proxy(proxy),
    m_textToSpeech(textToSpeech),
    m_certificateStore(certificateStore),
    m_bookmarkManager(bookmarkManager),
    m_settings(settings)
{
    // Creates the child widgets, so it has to come before the first use of any ui member below.
    ui->setupUi(this);

    // Outline
    m_outlineTreeModel = new pdf::PDFOutlineTreeItemModel(QIcon(":/resources/outline.svg"), editableOutline, this);
    // The tree view works on this proxy, not on the outline model. An index taken from the view
    // must go through mapToSource() before it is given to m_outlineTreeModel, and a model index
    // through mapFromSource() before it is given to the view.
    m_outlineSortFilterProxyModel = new QSortFilterProxyModel(this);
    m_outlineSortFilterProxyModel->setFilterKeyColumn(0);
    m_outlineSortFilterProxyModel->setFilterRole(Qt::DisplayRole);
    m_outlineSortFilterProxyModel->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // Recursive filtering keeps the ancestors of a matching title visible, so a hit deep in the
    // tree can still be reached. With automatic acceptance of child rows off, the children of a
    // hit are shown only when they, or something below them, match too.
    m_outlineSortFilterProxyModel->setRecursiveFilteringEnabled(true);
    m_outlineSortFilterProxyModel->setAutoAcceptChildRows(false);
    m_outlineSortFilterProxyModel->setSourceModel(m_outlineTreeModel);
    ui->outlineTreeView->setModel(m_outlineSortFilterProxyModel);
    ui->outlineTreeView->header()->hide();
    connect(ui->outlineSearchLineEdit, &QLineEdit::editingFinished, this, &PDFSidebarWidget::onOutlineSearchText);
    connect(ui->outlineSearchLineEdit, &QLineEdit::textChanged, this, &PDFSidebarWidget::onOutlineSearchText);
    // An outline that is not editable gets no actions, no drag and drop and no change handlers.
    // m_outlineActions then stays empty, which is what updateOutlineActions() tests before it
    // touches the action members.
    if (editableOutline)
    {
        ui->outlineTreeView->setSelectionMode(QAbstractItemView::ExtendedSelection);
        ui->outlineTreeView->setSelectionBehavior(QAbstractItemView::SelectRows);
        ui->outlineTreeView->setDragEnabled(true);
        ui->outlineTreeView->setAcceptDrops(true);
        ui->outlineTreeView->setDropIndicatorShown(true);
        ui->outlineTreeView->setDragDropMode(QAbstractItemView::InternalMove);
        ui->outlineTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(ui->outlineTreeView, &QTreeView::customContextMenuRequested, this, &PDFSidebarWidget::onOutlineTreeViewContextMenuRequested);
        // These four signals cover edits made in place, through the actions and by dragging. Each
        // one leads to onOutlineItemsChanged(), which turns the changed tree into a new document
        // or defers that work.
        connect(m_outlineTreeModel, &QAbstractItemModel::dataChanged, this, &PDFSidebarWidget::onOutlineItemsChanged);
        connect(m_outlineTreeModel, &QAbstractItemModel::rowsInserted, this, &PDFSidebarWidget::onOutlineItemsChanged);
        connect(m_outlineTreeModel, &QAbstractItemModel::rowsRemoved, this, &PDFSidebarWidget::onOutlineItemsChanged);
        connect(m_outlineTreeModel, &QAbstractItemModel::rowsMoved, this, &PDFSidebarWidget::onOutlineItemsChanged);
        createOutlineActions();
        // The selection model exists only once setModel() has run, and setting another model would
        // replace it and drop this connection. The actions must exist as well, as the slot enables
        // and checks them.
        connect(ui->outlineTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this, &PDFSidebarWidget::updateOutlineActions);
        // The hint tells how editing ended. finishOutlineItemCreation() needs it to tell a title
        // that was entered from one given up with Escape.
        connect(ui->outlineTreeView->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
                [this](QWidget* editor, QAbstractItemDelegate::EndEditHint hint) { onOutlineItemEditorClosed(editor, int(hint)); });
        // A reset invalidates every index, so the place of the current item is stored as a row
        // path before it and looked up again after it.
        connect(m_outlineTreeModel, &QAbstractItemModel::modelAboutToBeReset, this, &PDFSidebarWidget::onOutlineModelAboutToBeReset);
        connect(m_outlineTreeModel, &QAbstractItemModel::modelReset, this, &PDFSidebarWidget::onOutlineModelReset);
        updateOutlineActions();
    }
    connect(ui->outlineTreeView, &QTreeView::clicked, this, &PDFSidebarWidget::onOutlineItemClicked);

    // Thumbnails
    m_thumbnailsModel = new pdf::PDFThumbnailsItemModel(proxy, this);
    // The delegate of the list draws an item inside a focus margin. Twice the margin plus one is
    // added to the width for both sides, and one margin plus a line of text to the height, for the
    // page label. With a margin of 2 and a line of 15 pixels that makes 6 and 18 extra pixels.
    const int focusMargin = ui->thumbnailsListView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, ui->thumbnailsListView);
    const int lineSpacing = ui->thumbnailsListView->fontMetrics().lineSpacing();
    m_thumbnailsModel->setExtraItemWidthHint(2 * (focusMargin + 1));
    m_thumbnailsModel->setExtraItemHeightHint(focusMargin + 1 + lineSpacing);
    ui->thumbnailsListView->setModel(m_thumbnailsModel);
    connect(ui->thumbnailsSizeSlider, &QSlider::valueChanged, this, &PDFSidebarWidget::onThumbnailsSizeChanged);
    connect(ui->thumbnailsListView, &QListView::clicked, this, &PDFSidebarWidget::onThumbnailClicked);
    // The slider reports only changes, so its starting value is applied by hand once.
    onThumbnailsSizeChanged(ui->thumbnailsSizeSlider->value());

    m_thumbnailsSelectButton = new QToolButton(ui->thumbnailsToolbarWidget);
    m_thumbnailsSelectButton->setObjectName("thumbnailsSelectButton");
    m_thumbnailsSelectButton->setText(tr("Select"));
    m_thumbnailsSelectButton->setCheckable(true);
    m_thumbnailsSelectButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_thumbnailsSelectButton->setToolTip(tr("Pick several pages: every click adds a page or removes it again. Then right-click a picked page to rotate, move, copy, extract or delete them all (or press Delete). Ctrl + click and Shift + click work too. Drag pages to move them; hold Ctrl while dropping to copy them."));
    ui->thumbnailsToolbarLayout->insertWidget(1, m_thumbnailsSelectButton);
    connect(m_thumbnailsSelectButton, &QToolButton::toggled, this, &PDFSidebarWidget::setThumbnailSelectMode);

    // A hidden label takes no room in the layout, so the list moves down only while
    // updateThumbnailsHint() has something to say.
    m_thumbnailsHintLabel = new QLabel(ui->thumbnailsPage);
    m_thumbnailsHintLabel->setObjectName("thumbnailsHintLabel");
    m_thumbnailsHintLabel->setWordWrap(true);
    m_thumbnailsHintLabel->hide();
    ui->thumbnailsLayout->insertWidget(ui->thumbnailsLayout->indexOf(ui->thumbnailsToolbarWidget) + 1, m_thumbnailsHintLabel);

    // Has to follow setModel() on the list, which creates the selection model.
    connect(ui->thumbnailsListView->selectionModel(), &QItemSelectionModel::selectionChanged, this, &PDFSidebarWidget::updateThumbnailsHint);

    ui->thumbnailsListView->setDragEnabled(true);
    ui->thumbnailsListView->setDragDropMode(QAbstractItemView::DragDrop);
    ui->thumbnailsListView->setDefaultDropAction(Qt::MoveAction);
    // The list's own drop indicator is off because eventFilter() handles the drags itself and
    // shows m_thumbnailsDropIndicator between the pages instead.
    ui->thumbnailsListView->setDropIndicatorShown(false);
    ui->thumbnailsListView->viewport()->setAcceptDrops(true);
    // Drag and drop events of an item view arrive at its viewport, while key presses arrive at the
    // view. That is why the filter is installed on both, and why eventFilter() tells them apart by
    // the watched object.
    ui->thumbnailsListView->viewport()->installEventFilter(this);
    // The view follows a page chosen with the keyboard as it follows a click.
    ui->thumbnailsListView->installEventFilter(this);

    m_thumbnailsDropIndicator = new QWidget(ui->thumbnailsListView->viewport());
    m_thumbnailsDropIndicator->setObjectName("thumbnailsDropIndicator");
    // The bar lies over the viewport and must let the mouse through, or it would cover the
    // thumbnails beneath it. A plain QWidget paints a style sheet background only with the styled
    // background attribute set.
    m_thumbnailsDropIndicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_thumbnailsDropIndicator->setAttribute(Qt::WA_StyledBackground);
    m_thumbnailsDropIndicator->setStyleSheet("QWidget#thumbnailsDropIndicator { background-color: #f2561d; border-radius: 2px; }");
    m_thumbnailsDropIndicator->hide();

    // Optional content (layers): checking a layer is the model's work.
    ui->optionalContentTreeView->header()->hide();
    m_optionalContentTreeModel = new pdf::PDFOptionalContentTreeItemModel(this);
    ui->optionalContentTreeView->setModel(m_optionalContentTreeModel);

    // Attachments
    m_attachmentsTreeModel = new pdf::PDFAttachmentsTreeItemModel(this);
    ui->attachmentsTreeView->setModel(m_attachmentsTreeModel);
    ui->attachmentsTreeView->header()->hide();
    ui->attachmentsTreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    ui->attachmentsTreeView->setSelectionBehavior(QAbstractItemView::SelectItems);
    ui->attachmentsTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->attachmentsTreeView, &QTreeView::doubleClicked, this, &PDFSidebarWidget::onAttachmentDoubleClicked);
    connect(ui->attachmentsTreeView, &QTreeView::customContextMenuRequested, this, &PDFSidebarWidget::onAttachmentCustomContextMenuRequested);

    // Signatures
    ui->signatureTreeWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->signatureTreeWidget, &QTreeWidget::customContextMenuRequested, this, &PDFSidebarWidget::onSignatureCustomContextMenuRequested);

    // Bookmarks
    if (m_bookmarkManager)
    {
        m_bookmarkItemModel = new PDFBookmarkItemModel(m_bookmarkManager, this);
        ui->bookmarksView->setModel(m_bookmarkItemModel);
        ui->bookmarksView->setItemDelegate(new PDFBookmarkItemDelegate(m_bookmarkManager, this));
        // The manager and the view drive each other: activating a bookmark selects its row, and a
        // new current row activates its bookmark. m_bookmarkChangeInProgress stops that from going
        // round in circles.
        connect(m_bookmarkManager, &PDFBookmarkManager::bookmarkActivated, this, [this](int index, PDFBookmarkManager::Bookmark) { onBookmarkActivated(index); });
        connect(ui->bookmarksView->selectionModel(), &QItemSelectionModel::currentChanged, this, &PDFSidebarWidget::onBookmarsCurrentIndexChanged);
        connect(ui->bookmarksView, &QListView::clicked, this, &PDFSidebarWidget::onBookmarkClicked);
    }

    // Notes: the comments panel is the page's only content.
    m_commentsPanel = new PDFTarnCommentsPanel(m_proxy, ui->notesPage);
    ui->notesPageLayout->addWidget(m_commentsPanel);

    // The page table, in the order of the page enumeration.
    m_pageInfo[Invalid] = { nullptr, ui->emptyPage };
    m_pageInfo[Outline] = { ui->outlineButton, ui->outlinePage };
    m_pageInfo[Thumbnails] = { ui->thumbnailsButton, ui->thumbnailsPage };
    m_pageInfo[OptionalContent] = { ui->optionalContentButton, ui->optionalContentPage };
    m_pageInfo[Attachments] = { ui->attachmentsButton, ui->attachmentsPage };
    m_pageInfo[Speech] = { ui->speechButton, ui->speechPage };
    m_pageInfo[Signatures] = { ui->signaturesButton, ui->signaturesPage };
    m_pageInfo[Bookmarks] = { ui->bookmarksButton, ui->bookmarksPage };
    m_pageInfo[Notes] = { ui->notesButton, ui->notesPage };

    for (const auto& [page, info] : m_pageInfo)
    {
        if (info.button)
        {
            connect(info.button, &QAbstractButton::clicked, this, &PDFSidebarWidget::onPageButtonClicked);
        }
    }

    // Speech: the text to speech drives these controls from now on.
    m_textToSpeech->initializeUI(ui->speechLocaleComboBox, ui->speechVoiceComboBox, ui->speechRateEdit, ui->speechPitchEdit,
                                 ui->speechVolumeEdit, ui->speechPlayButton, ui->speechPauseButton, ui->speechStopButton,
                                 ui->speechSynchronizeButton, ui->speechRateValueLabel, ui->speechPitchValueLabel,
                                 ui->speechVolumeValueLabel, ui->speechActualTextEdit);

    if (pdf::PDFWidgetUtils::isDarkTheme())
    {
        // Runs after all buttons exist, those made in code included, because findChildren() sees
        // only what is there already. Each icon is converted for the size and pixel ratio its
        // button has at this moment.
        for (QToolButton* button : findChildren<QToolButton*>())
        {
            button->setIcon(pdf::PDFWidgetUtils::convertIconForDarkTheme(button->icon(), button->iconSize(), button->devicePixelRatioF()));
        }
    }

    // Needs the filled page table. It shows the empty page until setDocument() picks a real one.
    selectPage(Invalid);
    updateButtons();
    updatePageButtonIconSize();
    if (m_settings)
    {
        connect(m_settings, &PDFViewerSettings::settingsChanged, this, &PDFSidebarWidget::updatePageButtonIconSize);
        // The thumbnails keep to the cache limit of the settings (kilobytes).
        auto applyThumbnailsCacheLimit = [this]() { m_thumbnailsModel->setCacheLimit(m_settings->getSettings().thumbnailsCacheLimit); };
        applyThumbnailsCacheLimit();
        connect(m_settings, &PDFViewerSettings::settingsChanged, this, applyThumbnailsCacheLimit);
    }
}

PDFSidebarWidget::~PDFSidebarWidget()
{
    // Frees only the struct with the widget pointers; the widgets are children of this object and
    // go with the QWidget destructor. eventFilter() tests the pointer, which is why it is set to
    // null.
    delete ui;
    ui = nullptr;
}

// Hands a new or changed document to each page, then chooses the page to show. The members are
// stored first because isEmpty(), updateGUI() and updateOutlineActions() read them. This also runs
// after the widget's own outline edits, once the document sent through documentModified comes
// back, so it has to keep the user's place when the document is only a changed one.
void PDFSidebarWidget::setDocument(const pdf::PDFModifiedDocument& document, const std::vector<pdf::PDFSignatureVerificationResult>& signatures)
{
    m_document = document.getDocument();
    m_optionalContentActivity = document.getOptionalContentActivity();
    // isEmpty(Signatures) looks at this list and not at the tree, so it must be set before
    // updateGUI(), although the tree is filled only later.
    m_signatures = signatures;

    // Outline
    m_outlineTreeModel->setDocument(document);
    updateOutlineActions();

    // Thumbnails: a document read again keeps its place in the list.
    const int thumbnailsScrollPosition = ui->thumbnailsListView->verticalScrollBar()->value();
    m_thumbnailsModel->setDocument(document);
    // Only a reset that does not ask for the view to be kept counts as a new document. An edit
    // without a reset, or a reload with the preserve flag, leaves the list position and the chosen
    // page alone.
    const bool isNewDocument = document.hasReset() && !document.hasPreserveView();
    bool pageStays = false;
    if (m_document && !isNewDocument)
    {
        // The layout is forced now because a scroll bar clamps its value to its current range.
        // Before the items are laid out again that range may be too short for the old position.
        ui->thumbnailsListView->doItemsLayout();
        ui->thumbnailsListView->verticalScrollBar()->setValue(thumbnailsScrollPosition);
        pageStays = true;
    }
    updateThumbnailsHint();

    // Optional content
    m_optionalContentTreeModel->setDocument(document);
    m_optionalContentTreeModel->setActivity(m_optionalContentActivity);
    ui->optionalContentTreeView->expandAll();

    // Attachments
    m_attachmentsTreeModel->setDocument(document);
    ui->attachmentsTreeView->expandAll();
    ui->attachmentsTreeView->resizeColumnToContents(0);

    // The document can ask for a page to be shown when it is opened. For full screen mode the wish
    // is taken from the viewer preferences, which name the page to show outside full screen.
    Page preferred = Invalid;
    if (m_document)
    {
        const pdf::PDFCatalog* catalog = m_document->getCatalog();
        switch (catalog->getPageMode())
        {
            case pdf::PageMode::UseOutlines:
                preferred = Outline;
                break;

            case pdf::PageMode::UseThumbnails:
                preferred = Thumbnails;
                break;

            case pdf::PageMode::Fullscreen:
            {
                switch (catalog->getViewerPreferences().getNonFullScreenPageMode())
                {
                    case pdf::PDFViewerPreferences::NonFullScreenPageMode::UseOutline:
                        preferred = Outline;
                        break;
                    case pdf::PDFViewerPreferences::NonFullScreenPageMode::UseThumbnails:
                        preferred = Thumbnails;
                        break;
                    case pdf::PDFViewerPreferences::NonFullScreenPageMode::UseOptionalContent:
                        preferred = OptionalContent;
                        break;
                    default:
                        preferred = Invalid;
                        break;
                }
                break;
            }

            case pdf::PageMode::UseOptionalContent:
                preferred = OptionalContent;
                break;

            case pdf::PageMode::UseAttachments:
                preferred = Attachments;
                break;

            default:
                preferred = Invalid;
                break;
        }
    }

    // A changed document does not pull the user away from the open page, unless that page has just
    // become empty, for example when the last attachment has gone. Then the document's wish or the
    // first page with content is used.
    if (pageStays && m_selectedPage != Invalid && !isEmpty(m_selectedPage))
    {
        preferred = m_selectedPage;
    }

    // The page is chosen before the buttons are refreshed; both ask isEmpty(), so the chosen page
    // is one whose button will be shown.
    updateGUI(preferred);
    updateButtons();
    updateSignatures(m_signatures);
    if (document.hasReset() || document.hasFlag(pdf::PDFModifiedDocument::Annotation))
    {
        updateNotes();
    }
    else
    {
        // The annotations are the same, but the old document may go away.
        m_commentsPanel->setDocument(m_document, false);
    }
}

// The whole side bar is empty when no page has content. The loop counts on the enumeration running
// without gaps from Outline to Notes, as does getValidPages().
bool PDFSidebarWidget::isEmpty() const
{
    for (int page = Outline; page <= Notes; ++page)
    {
        if (!isEmpty(Page(page)))
        {
            return false;
        }
    }
    return true;
}

// Decides whether a page is offered. updateButtons() hides the buttons of empty pages, and
// updateGUI() does not choose such a page.
bool PDFSidebarWidget::isEmpty(Page page) const
{
    switch (page)
    {
        case Outline:
            // An editable outline counts as filled even without items once a document is open.
            // Otherwise the page could not be reached to add the first item.
            if (m_document && m_outlineTreeModel->isEditable())
            {
                return false;
            }
            return m_outlineTreeModel->isEmpty();

        case Thumbnails:
            return m_thumbnailsModel->isEmpty();

        case OptionalContent:
            return m_optionalContentTreeModel->isEmpty();

        case Attachments:
            return m_attachmentsTreeModel->isEmpty();

        case Speech:
            // Speech depends on the engine alone, so this page can be available with no document
            // open.
            return !m_textToSpeech->isValid();

        case Signatures:
            return m_signatures.empty();

        case Bookmarks:
            // The bookmark page stays available with an empty list, since having a document is
            // enough to begin adding bookmarks.
            return !m_document || !m_bookmarkManager;

        case Notes:
            return !m_document || !hasAnyPageAnnotation();

        default:
            break;
    }

    return true;
}

std::vector<PDFSidebarWidget::Page> PDFSidebarWidget::getValidPages() const
{
    std::vector<Page> result;
    for (int page = Outline; page <= Notes; ++page)
    {
        if (!isEmpty(Page(page)))
        {
            result.push_back(Page(page));
        }
    }
    return result;
}

// Shows the preferred page if it has content, else the first page that has, in the order of the
// enumeration, else the empty page. With Attachments preferred but empty, and only Thumbnails and
// Speech filled, Thumbnails is shown.
void PDFSidebarWidget::updateGUI(Page preferredPage)
{
    if (preferredPage != Invalid && !isEmpty(preferredPage))
    {
        selectPage(preferredPage);
        return;
    }

    const std::vector<Page> validPages = getValidPages();
    selectPage(validPages.empty() ? Invalid : validPages.front());
}

// Makes a page current without testing whether it is empty; that is the caller's part. The
// collapsed state is left as it is, so a page can be selected while the side bar is folded.
void PDFSidebarWidget::selectPage(Page page)
{
    m_selectedPage = page;

    for (const auto& [itemPage, info] : m_pageInfo)
    {
        if (info.button)
        {
            // While the side bar is collapsed no button is checked, but the bold font still marks
            // the page that will appear when it is opened again.
            info.button->setChecked(itemPage == page && !m_collapsed);
            QFont font = info.button->font();
            font.setWeight(itemPage == page ? QFont::Bold : QFont::Normal);
            info.button->setFont(font);
        }

        if (itemPage == page)
        {
            ui->stackedWidget->setCurrentWidget(info.page);
        }
    }

    // An empty voice list means that reading aloud cannot work, so the reason is given as soon as
    // the page is chosen. The causes are tried from the most basic one: no voice folder, then an
    // error reported by the engine, then incomplete settings. The message box is modal, so this
    // call returns only after it is closed.
    if (page == Speech && ui->speechVoiceComboBox->count() == 0)
    {
        QString message;
        if (PDFTarnNaturalSpeech::getVoiceDirectory().isEmpty())
        {
            message = tr("Reading aloud is unavailable - the natural voices of PDF Tarn are not installed. Reinstall PDF Tarn.");
        }
        else if (!m_textToSpeech->getErrorMessage().isEmpty())
        {
            message = tr("Speech engine failed to initialize. Reported error: %1").arg(m_textToSpeech->getErrorMessage());
        }
        else
        {
            message = tr("The speech feature is available, but its options are not properly set. Please check the speech settings in the options dialog.");
        }
        QMessageBox::critical(this, tr("Error"), message, QMessageBox::Ok);
    }
}

void PDFSidebarWidget::setCollapsed(bool collapsed)
{
    // Stopping here when nothing changes keeps collapsedChanged from being sent without cause.
    if (m_collapsed == collapsed)
    {
        return;
    }

    m_collapsed = collapsed;
    ui->stackedWidget->setVisible(!collapsed);
    // The page stays the same, but the checked state of its button depends on m_collapsed and has
    // to be worked out again.
    selectPage(m_selectedPage);
    emit collapsedChanged(collapsed);
}

// Works out the page from the button that sent the signal, so it must be called through a signal
// connection. A click on the button of the current page folds or unfolds the side bar; a click on
// another button switches to that page and unfolds the side bar if needed.
void PDFSidebarWidget::onPageButtonClicked()
{
    QObject* button = sender();
    auto it = std::find_if(m_pageInfo.cbegin(), m_pageInfo.cend(), [button](const auto& item) { return item.second.button && item.second.button == button; });
    if (it == m_pageInfo.cend())
    {
        return;
    }

    const Page page = it->first;
    if (page == m_selectedPage)
    {
        setCollapsed(!m_collapsed);
        return;
    }

    // Set before the side bar is unfolded, because setCollapsed() calls selectPage() with
    // m_selectedPage. Without this the former page would come up.
    m_selectedPage = page;
    if (!m_collapsed)
    {
        selectPage(page);
    }
    else
    {
        setCollapsed(false);
    }
}

// Has to be called whenever the result of isEmpty() may have changed. The tool tip repeats the
// button text, which is the only place to read it when the buttons show icons alone.
void PDFSidebarWidget::updateButtons()
{
    for (const auto& [page, info] : m_pageInfo)
    {
        if (info.button)
        {
            const bool available = !isEmpty(page);
            info.button->setEnabled(available);
            info.button->setVisible(available);
            info.button->setToolTip(info.button->text());
        }
    }
}

// Turns the size setting into an icon edge and a column width by scaling 64 and 96 pixels. Setting
// 0 gives 64 * 0.4 = 25.6, rounded to 26, and 38 for the width; setting 1 gives 45 and 67; setting
// 3 gives 80 and 120. Without settings, size 0 is used.
void PDFSidebarWidget::updatePageButtonIconSize()
{
    const int setting = m_settings ? m_settings->getSettings().sidebarButtonIconSize : 0;

    int iconEdge = 64;
    int width = 96;
    double scale = 1.0;
    bool known = true;
    switch (setting)
    {
        case 0:
            scale = 0.4;
            break;
        case 1:
            scale = 0.7;
            break;
        case 2:
            scale = 1.0;
            break;
        case 3:
            scale = 1.25;
            break;
        // An unknown value keeps the unscaled 64 and 96 pixels set above.
        default:
            known = false;
            break;
    }

    if (known)
    {
        // Adding 0.5 before the cut to int rounds to the nearest pixel, as the scaled values are
        // positive.
        iconEdge = int(64 * scale + 0.5);
        width = int(96 * scale + 0.5);
    }
    // The two small sizes leave no room for a caption, so only the icon is drawn there.
    const Qt::ToolButtonStyle style = setting < 2 ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon;

    // Plain pixels: the column has the buttons' own width.
    ui->scrollArea->setWidgetResizable(true);
    ui->scrollArea->setFixedWidth(width);
    ui->scrollAreaWidgetContents->setFixedWidth(width);
    ui->scrollArea->updateGeometry();
    ui->scrollAreaWidgetContents->updateGeometry();

    for (const auto& [page, info] : m_pageInfo)
    {
        if (QToolButton* button = qobject_cast<QToolButton*>(info.button))
        {
            button->setIconSize(QSize(iconEdge, iconEdge));
            button->setFixedWidth(width);
            button->setToolButtonStyle(style);
        }
    }
}

// ---------------------------------------------------------------------------
// Outline page

void PDFSidebarWidget::createOutlineActions()
{
    struct ActionInfo
    {
        // Where the new action is stored: a member for the actions used elsewhere, or a slot of
        // the local array for the target kinds.
        QAction** target;
        const char* objectName;
        QString text;
        QKeySequence shortcut;
        // For a target kind, the number that onOutlineActionSetTargetByType() casts to
        // pdf::DestinationType, so it has to match that enumeration. Zero means that no data is
        // attached.
        int data = 0;
        bool checkable = false;
        // Puts the action into m_outlineSetTargetActions too, the list that fills the "Set Target"
        // menu.
        bool setTarget = false;
    };

    // Slot 0 is the named destination, which has a handler of its own with a dialog. Slots 1 to 8
    // share one handler that tells them apart by their data.
    QAction* setTargetActions[9] = { };

    const std::vector<ActionInfo> infos = {
        { &m_actionOutlineFollow, "actionOutlineFollow", tr("Follow"), QKeySequence() },
        { &m_actionOutlineNewItem, "actionOutlineNewItem", tr("New Outline Item"), QKeySequence("Ctrl+B") },
        { &m_actionOutlineDelete, "actionOutlineDelete", tr("Delete"), QKeySequence() },
        { &m_actionOutlineRename, "actionOutlineRename", tr("Rename"), QKeySequence() },
        { &m_actionOutlineMoveUp, "actionOutlineMoveUp", tr("Move Up"), QKeySequence("Alt+Up") },
        { &m_actionOutlineMoveDown, "actionOutlineMoveDown", tr("Move Down"), QKeySequence("Alt+Down") },
        { &m_actionOutlineMoveLeft, "actionOutlineMoveLeft", tr("Move Left"), QKeySequence("Alt+Left") },
        { &m_actionOutlineMoveRight, "actionOutlineMoveRight", tr("Move Right"), QKeySequence("Alt+Right") },
        { &m_actionOutlineFontBold, "actionOutlineFontBold", tr("Font Bold"), QKeySequence(), 0, true },
        { &m_actionOutlineFontItalic, "actionOutlineFontItalic", tr("Font Italic"), QKeySequence(), 0, true },
        { &setTargetActions[0], "actionOutlineSetTargetNamedDestination", tr("Named Destination"), QKeySequence(), 0, false, true },
        { &setTargetActions[1], "actionOutlineSetTargetFitPage", tr("Fit Page"), QKeySequence(), 3, false, true },
        { &setTargetActions[2], "actionOutlineSetTargetFitPageHorizontally", tr("Fit Page Horizontally"), QKeySequence(), 4, false, true },
        { &setTargetActions[3], "actionOutlineSetTargetFitPageVertically", tr("Fit Page Vertically"), QKeySequence(), 5, false, true },
        { &setTargetActions[4], "actionOutlineSetTargetFitRectangle", tr("Fit Rectangle"), QKeySequence(), 6, false, true },
        { &setTargetActions[5], "actionOutlineSetTargetFitBoundingBox", tr("Fit Bounding Box"), QKeySequence(), 7, false, true },
        { &setTargetActions[6], "actionOutlineSetTargetFitBoundingBoxHorizontally", tr("Fit Bounding Box Horizontally"), QKeySequence(), 8, false, true },
        { &setTargetActions[7], "actionOutlineSetTargetFitBoundingBoxVertically", tr("Fit Bounding Box Vertically"), QKeySequence(), 9, false, true },
        { &setTargetActions[8], "actionOutlineSetTargetXYZ", tr("XYZ"), QKeySequence(), 2, false, true },
        { &m_actionOutlineInheritZoom, "actionOutlineInheritZoom", tr("Inherit Zoom"), QKeySequence() },
        { &m_actionOutlineInheritZoomForAllChapters, "actionOutlineInheritZoomForAllChapters", tr("Inherit Zoom for All Chapters"), QKeySequence() },
    };

    const QString category = tr("Outline");
    for (const ActionInfo& info : infos)
    {
        QAction* action = new QAction(info.text, this);
        action->setObjectName(QString::fromLatin1(info.objectName));
        action->setProperty("vantorActionCategory", category);
        // The shortcut works only while the tree view or one of its children has the focus, so
        // Alt+Left and the like stay free for other parts of the window.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        if (!info.shortcut.isEmpty())
        {
            action->setShortcut(info.shortcut);
        }
        if (info.data != 0)
        {
            action->setData(info.data);
        }
        action->setCheckable(info.checkable);
        ui->outlineTreeView->addAction(action);
        *info.target = action;
        m_outlineActions << action;
        if (info.setTarget)
        {
            m_outlineSetTargetActions << action;
        }
    }

    // This action replaces the context set in the loop: Ctrl+B is meant to work from anywhere in
    // the window, for example while reading a page. insertOutlineItem() then asks for the side bar
    // to be shown.
    m_actionOutlineNewItem->setShortcutContext(Qt::WindowShortcut);
    m_actionOutlineNewItem->setIcon(QIcon(":/resources/outline.svg"));
    m_actionOutlineNewItem->setToolTip(tr("Create a new outline item pointing to the current page and start editing its title."));
    m_actionOutlineMoveLeft->setToolTip(tr("Move the item one level up in the outline hierarchy."));
    m_actionOutlineMoveRight->setToolTip(tr("Make the item a child of the preceding item."));

    connect(m_actionOutlineFollow, &QAction::triggered, this, &PDFSidebarWidget::onOutlineActionFollow);
    connect(m_actionOutlineNewItem, &QAction::triggered, this, &PDFSidebarWidget::onOutlineActionInsert);
    connect(m_actionOutlineDelete, &QAction::triggered, this, &PDFSidebarWidget::onOutlineActionDelete);
    connect(m_actionOutlineRename, &QAction::triggered, this, &PDFSidebarWidget::onOutlineActionRename);
    connect(m_actionOutlineMoveUp, &QAction::triggered, this, &PDFSidebarWidget::onOutlineActionMoveUp);
    connect(m_actionOutlineMoveDown, &QAction::triggered, this, &PDFSidebarWidget::onOutlineActionMoveDown);
    connect(m_actionOutlineMoveLeft, &QAction::triggered, this, &PDFSidebarWidget::onOutlineActionMoveLeft);
    connect(m_actionOutlineMoveRight, &QAction::triggered, this, &PDFSidebarWidget::onOutlineActionMoveRight);
    connect(m_actionOutlineFontBold, &QAction::triggered, this, &PDFSidebarWidget::onOutlineActionFontBold);
    connect(m_actionOutlineFontItalic, &QAction::triggered, this, &PDFSidebarWidget::onOutlineActionFontItalic);
    connect(setTargetActions[0], &QAction::triggered, this, &PDFSidebarWidget::onOutlineActionSetTargetNamedDestination);
    for (int i = 1; i < 9; ++i)
    {
        connect(setTargetActions[i], &QAction::triggered, this, &PDFSidebarWidget::onOutlineActionSetTargetByType);
    }
    connect(m_actionOutlineInheritZoom, &QAction::triggered, this, &PDFSidebarWidget::onOutlineActionInheritZoom);
    connect(m_actionOutlineInheritZoomForAllChapters, &QAction::triggered, this, &PDFSidebarWidget::onOutlineActionInheritZoomForAllChapters);
}

// The current item as an index of the outline model, invalid when there is none. Use this for
// calls on m_outlineTreeModel and the view's own currentIndex() for calls on the view or on its
// model.
QModelIndex PDFSidebarWidget::getCurrentOutlineSourceIndex() const
{
    return m_outlineSortFilterProxyModel->mapToSource(ui->outlineTreeView->currentIndex());
}

// Brings the enabled and checked states in line with the current item, the document and its
// permissions. It has to run after each change that may affect one of these, as the actions do not
// watch the model themselves.
void PDFSidebarWidget::updateOutlineActions()
{
    // Without an editable outline the actions were never created, and the members below must not
    // be used.
    if (m_outlineActions.isEmpty())
    {
        return;
    }

    const QModelIndex index = getCurrentOutlineSourceIndex();
    const pdf::PDFOutlineItem* item = m_outlineTreeModel->getOutlineItem(index);
    const bool hasItem = index.isValid();
    const int row = hasItem ? index.row() : 0;
    const int siblings = hasItem ? m_outlineTreeModel->rowCount(index.parent()) : 0;

    m_actionOutlineFollow->setEnabled(hasItem);
    m_actionOutlineDelete->setEnabled(hasItem);
    m_actionOutlineRename->setEnabled(hasItem);
    m_actionOutlineNewItem->setEnabled(m_document != nullptr);
    // Moving up needs a sibling above, moving down one below. Moving left needs a parent to leave,
    // and moving right a preceding sibling to become the new parent. In a group of three, the item
    // in row 0 can move down, but neither up nor right.
    m_actionOutlineMoveUp->setEnabled(hasItem && row > 0);
    m_actionOutlineMoveDown->setEnabled(hasItem && row + 1 < siblings);
    m_actionOutlineMoveLeft->setEnabled(hasItem && index.parent().isValid());
    m_actionOutlineMoveRight->setEnabled(hasItem && row > 0);
    m_actionOutlineFontBold->setEnabled(hasItem);
    m_actionOutlineFontItalic->setEnabled(hasItem);
    m_actionOutlineFontBold->setChecked(item && item->isFontBold());
    m_actionOutlineFontItalic->setChecked(item && item->isFontItalics());
    for (QAction* action : m_outlineSetTargetActions)
    {
        action->setEnabled(hasItem);
    }

    // The cast gives null for an item without an action and for one whose action is of another
    // kind, so one test covers both. Only a target of type XYZ offers zoom inheritance.
    const pdf::PDFActionGoTo* goTo = dynamic_cast<const pdf::PDFActionGoTo*>(m_outlineTreeModel->getAction(index));
    m_actionOutlineInheritZoom->setEnabled(goTo && goTo->getDestination().getDestinationType() == pdf::DestinationType::XYZ);
    m_actionOutlineInheritZoomForAllChapters->setEnabled(countInheritableZoomLinks() > 0);

    // Comes last so that it overrules all that was enabled above. When the document forbids
    // changes, following an item is the only action left.
    if (m_document && !pdf::PDFTarnPermissions::canModifyContent(m_document))
    {
        for (QAction* action : m_outlineActions)
        {
            if (action != m_actionOutlineFollow)
            {
                action->setEnabled(false);
            }
        }
    }
}

// Both signals of the search field lead here, so the filter follows every keystroke. An empty text
// is an empty fixed string, which matches each title and shows the full tree again.
void PDFSidebarWidget::onOutlineSearchText()
{
    const QString text = ui->outlineSearchLineEdit->text();
    if (text.contains('*') || text.contains('?'))
    {
        // Wildcards match anywhere in the title, slashes included.
        const QString pattern = pdf::wildcardToRegularExpression(text);
        // The new expression brings its own case setting, so the option has to be given with it to
        // keep the search blind to case.
        m_outlineSortFilterProxyModel->setFilterRegularExpression(QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption));
    }
    else
    {
        // Taken literally, so signs such as a bracket or a dot in a title have no special meaning.
        m_outlineSortFilterProxyModel->setFilterFixedString(text);
    }
}

// The index comes from the view and is mapped to the outline model first. An item without an
// action, such as a plain heading, does nothing when clicked.
void PDFSidebarWidget::onOutlineItemClicked(const QModelIndex& index)
{
    if (const pdf::PDFAction* action = m_outlineTreeModel->getAction(m_outlineSortFilterProxyModel->mapToSource(index)))
    {
        emit actionTriggered(action);
    }
}

void PDFSidebarWidget::onOutlineActionFollow()
{
    if (const pdf::PDFAction* action = m_outlineTreeModel->getAction(getCurrentOutlineSourceIndex()))
    {
        emit actionTriggered(action);
    }
}

namespace
{

// Chooses one of the document's named destinations.
class SelectNamedDestinationDialog : public QDialog
{
public:
    SelectNamedDestinationDialog(const QStringList& names, QWidget* parent) : QDialog(parent)
    {
        setWindowTitle(PDFSidebarWidget::tr("Select Named Destination"));
        setMinimumWidth(pdf::PDFWidgetUtils::scaleDPI_x(this, 150));

        QVBoxLayout* layout = new QVBoxLayout(this);
        m_comboBox = new QComboBox(this);
        m_comboBox->setObjectName("namedDestinationComboBox");
        m_comboBox->setEditable(false);
        m_comboBox->addItems(names);
        layout->addWidget(m_comboBox);

        QHBoxLayout* buttons = new QHBoxLayout();
        QPushButton* okButton = new QPushButton(PDFSidebarWidget::tr("OK"), this);
        QPushButton* cancelButton = new QPushButton(PDFSidebarWidget::tr("Cancel"), this);
        okButton->setDefault(true);
        buttons->addStretch();
        buttons->addWidget(okButton);
        buttons->addWidget(cancelButton);
        layout->addLayout(buttons);
        connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
        connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    }

    QString getSelectedName() const { return m_comboBox->currentText(); }

private:
    QComboBox* m_comboBox = nullptr;
};

// The number of characters of selected text that are used as the title of a new item. A longer
// text is cut here and gets an ellipsis on top, so the title can have 129 characters.
constexpr int outlineTitleLimit = 128;

}   // namespace

void PDFSidebarWidget::onOutlineTreeViewContextMenuRequested(const QPoint& point)
{
    const QModelIndex index = ui->outlineTreeView->indexAt(point);
    // The item under the pointer becomes current because the actions work on the current item and
    // not on the point that was clicked. Below the last item the current one stays, so the menu
    // still applies to it, but "Set Target" is disabled.
    if (index.isValid())
    {
        ui->outlineTreeView->setCurrentIndex(index);
    }
    updateOutlineActions();

    QMenu menu(this);
    menu.addAction(m_actionOutlineFollow);
    menu.addSeparator();
    menu.addAction(m_actionOutlineDelete);
    menu.addAction(m_actionOutlineNewItem);
    menu.addAction(m_actionOutlineRename);
    menu.addSeparator();
    menu.addAction(m_actionOutlineMoveUp);
    menu.addAction(m_actionOutlineMoveDown);
    menu.addAction(m_actionOutlineMoveLeft);
    menu.addAction(m_actionOutlineMoveRight);
    menu.addSeparator();
    menu.addAction(m_actionOutlineFontBold);
    menu.addAction(m_actionOutlineFontItalic);
    QMenu* targetMenu = menu.addMenu(tr("Set Target"));
    targetMenu->setObjectName("outlineSetTargetMenu");
    for (QAction* action : m_outlineSetTargetActions)
    {
        targetMenu->addAction(action);
    }
    targetMenu->addSeparator();
    targetMenu->addAction(m_actionOutlineInheritZoom);
    targetMenu->addAction(m_actionOutlineInheritZoomForAllChapters);
    targetMenu->menuAction()->setEnabled(index.isValid());
    menu.exec(ui->outlineTreeView->viewport()->mapToGlobal(point));
}

// Builds a new document from the present outline and sends it out. While a batch of changes is
// running or a new item is still being named, it only notes that something is pending;
// commitOutlineChanges() catches up later. One insertion with a target and a title thus becomes
// one document change, not three.
void PDFSidebarWidget::onOutlineItemsChanged()
{
    if (m_outlineUpdating || m_outlineItemBeingNamed.isValid())
    {
        m_outlineChangesPending = true;
        return;
    }

    if (!m_document)
    {
        return;
    }

    pdf::PDFDocumentPointer document;
    // Building can throw. The error is shown and nothing is sent, so the document stays as it was
    // while the tree keeps the edit.
    try
    {
        pdf::PDFDocumentBuilder builder(m_document);
        builder.setOutline(m_outlineTreeModel->getRootOutlineItem());
        document.reset(new pdf::PDFDocument(builder.build()));
    }
    catch (const pdf::PDFException& exception)
    {
        QMessageBox::critical(this, tr("Error"), tr("The outline could not be changed: %1").arg(exception.getMessage()));
        return;
    }

    // The controller installs the document before this returns; the caller's
    // indices may be stale afterwards.
    emit documentModified(pdf::PDFModifiedDocument(document, m_optionalContentActivity, pdf::PDFModifiedDocument::None));
}

// Carries out a change that was put off. The flag is cleared first because onOutlineItemsChanged()
// sets it again if the reason for waiting still holds, as during the naming of a new item.
void PDFSidebarWidget::commitOutlineChanges()
{
    if (m_outlineChangesPending)
    {
        m_outlineChangesPending = false;
        onOutlineItemsChanged();
    }
}

void PDFSidebarWidget::onOutlineModelAboutToBeReset()
{
    // A reset replaces the whole tree, so the item being named is gone, and changes noted for the
    // old tree no longer have anything to refer to.
    m_outlineItemBeingNamed = QPersistentModelIndex();
    m_outlineChangesPending = false;
    // Has to be taken before the reset, while the index is still valid. The path holds rows rather
    // than pointers, so it can be looked up in the rebuilt tree.
    m_outlineResetPath = m_outlineTreeModel->getRowPath(getCurrentOutlineSourceIndex());
}

void PDFSidebarWidget::onOutlineModelReset()
{
    // Undo and redo rebuild the tree: the item at the same place becomes current again.
    const QModelIndex index = m_outlineTreeModel->getIndex(m_outlineResetPath);
    m_outlineResetPath.clear();
    if (index.isValid())
    {
        setCurrentOutlineSourceIndex(index);
    }
}

// Makes an item of the outline model current in the view and scrolls to it. An item hidden by the
// filter has no view index, and then nothing happens; clear the filter first if the item must be
// shown.
void PDFSidebarWidget::setCurrentOutlineSourceIndex(const QModelIndex& sourceIndex)
{
    const QModelIndex viewIndex = m_outlineSortFilterProxyModel->mapFromSource(sourceIndex);
    if (viewIndex.isValid())
    {
        ui->outlineTreeView->setCurrentIndex(viewIndex);
        ui->outlineTreeView->scrollTo(viewIndex);
    }
}

void PDFSidebarWidget::clearOutlineFilter()
{
    if (!ui->outlineSearchLineEdit->text().isEmpty())
    {
        ui->outlineSearchLineEdit->clear();
    }
}

void PDFSidebarWidget::onOutlineActionInsert()
{
    insertOutlineItem();
}

// Adds an item behind the current one, gives it a target and perhaps a title, and opens its
// editor. The item counts as being named until the editor closes, and only then does
// finishOutlineItemCreation() keep or remove it. The document is therefore built once, with the
// final title.
void PDFSidebarWidget::insertOutlineItem()
{
    if (!m_document || !m_outlineTreeModel->isEditingAllowed())
    {
        return;
    }

    // An item that is still being named is finished first. Moving the focus to the tree closes its
    // editor, which normally does the work through closeEditor; the direct call covers the case
    // where it did not. If the item is already finished, that call merely commits what is pending.
    if (m_outlineItemBeingNamed.isValid())
    {
        ui->outlineTreeView->setFocus();
        finishOutlineItemCreation(int(QAbstractItemDelegate::NoHint));
    }

    emit sidebarVisibilityRequested();
    // A filter could hide the new item, which would leave nothing to edit. Clearing it also
    // ensures that the new index can be mapped to the view.
    clearOutlineFilter();

    // The old value is restored later instead of false, so this stays right when the method runs
    // inside another batch.
    const bool oldUpdating = m_outlineUpdating;
    m_outlineUpdating = true;

    const QModelIndex current = getCurrentOutlineSourceIndex();
    const QModelIndex parent = current.isValid() ? current.parent() : QModelIndex();
    // The new item becomes the next sibling of the current one: with row 2 current it gets row 3
    // under the same parent. Without a current item it goes to the end of the top level.
    const int row = current.isValid() ? current.row() + 1 : m_outlineTreeModel->rowCount(QModelIndex());
    if (!m_outlineTreeModel->insertRows(row, 1, parent))
    {
        m_outlineUpdating = oldUpdating;
        return;
    }

    const QModelIndex index = m_outlineTreeModel->index(row, 0, parent);
    const std::vector<pdf::PDFInteger> pages = m_proxy ? m_proxy->getVisiblePages() : std::vector<pdf::PDFInteger>();
    // The target is the first visible page, shown as a whole. When no page is visible, or it
    // cannot be found, the item is kept without a target.
    if (!pages.empty())
    {
        if (const pdf::PDFPage* page = m_document->getCatalog()->getPage(size_t(pages.front())))
        {
            pdf::PDFDestination destination;
            destination.setDestinationType(pdf::DestinationType::Fit);
            destination.setPageIndex(pages.front());
            // The reference to the page object is stored along with the index.
            destination.setPageReference(page->getPageReference());
            destination.setZoom(m_proxy->getZoom());
            m_outlineTreeModel->setDestination(index, destination);
        }
    }
    const QString title = getSelectedTextAsOutlineItemTitle(pages);
    if (!title.isEmpty())
    {
        m_outlineTreeModel->setData(index, title, Qt::EditRole);
    }
    // Kept as a persistent index because the calls below run other handlers, and a plain index
    // does not follow changes of the model.
    const QPersistentModelIndex viewIndex(m_outlineSortFilterProxyModel->mapFromSource(index));

    // The flag goes back before editing starts. From here on it is m_outlineItemBeingNamed that
    // holds back the document change.
    m_outlineUpdating = oldUpdating;

    if (viewIndex.isValid())
    {
        selectPage(Outline);
        ui->outlineTreeView->setCurrentIndex(viewIndex);
        ui->outlineTreeView->scrollTo(viewIndex);
        ui->outlineTreeView->setFocus();
        ui->outlineTreeView->edit(viewIndex);
        // While an editor is open, indexWidget() returns it. If none was opened, nobody would ever
        // finish the naming, so the item is not marked and the next step commits it with the title
        // it has.
        if (ui->outlineTreeView->indexWidget(viewIndex))
        {
            m_outlineItemBeingNamed = viewIndex;
        }
    }

    // With an open editor this only leaves the change pending; without one it builds the document
    // at once.
    commitOutlineChanges();
    updateOutlineActions();
}

// Text selected on the visible pages, proposed as the title. An empty result means there is no
// selection or no tool to ask, and the caller then keeps the title the model gave the item. Line
// breaks and runs of spaces become single spaces, so a heading over two lines fits in one.
QString PDFSidebarWidget::getSelectedTextAsOutlineItemTitle(const std::vector<pdf::PDFInteger>& pages) const
{
    if (pages.empty() || !m_proxy || !m_proxy->getWidget())
    {
        return QString();
    }

    pdf::PDFToolManager* toolManager = m_proxy->getWidget()->getToolManager();
    pdf::PDFSelectTextTool* tool = toolManager ? toolManager->getSelectTextTool() : nullptr;
    if (!tool)
    {
        return QString();
    }

    QString text = tool->getSelectedText(pages).simplified();
    if (text.size() > outlineTitleLimit)
    {
        // Trimmed again after the cut, which may fall just behind a space, so that the ellipsis
        // stands directly after a word.
        text = text.left(outlineTitleLimit).trimmed() + QChar(0x2026);
    }
    return text;
}

void PDFSidebarWidget::onOutlineItemEditorClosed(QWidget* editor, int hint)
{
    Q_UNUSED(editor);
    finishOutlineItemCreation(hint);
}

// Ends the naming of a new item, with the hint telling how its editor closed. It also runs when
// the title of an existing item was edited; no item is marked then, and only pending changes are
// committed.
void PDFSidebarWidget::finishOutlineItemCreation(int hint)
{
    const QPersistentModelIndex index = m_outlineItemBeingNamed;
    // Cleared before anything else. As long as the index is valid, onOutlineItemsChanged() would
    // put off the change that is to be committed here.
    m_outlineItemBeingNamed = QPersistentModelIndex();

    if (!index.isValid())
    {
        commitOutlineChanges();
        return;
    }

    const QString title = index.data(Qt::DisplayRole).toString().trimmed();
    // Escape closes the editor with the revert hint. A new item that was given up in this way, or
    // whose title is blank, is taken out again.
    if (hint == int(QAbstractItemDelegate::RevertModelCache) || title.isEmpty())
    {
        const bool oldUpdating = m_outlineUpdating;
        m_outlineUpdating = true;
        // The index belongs to the view, so the row is removed through the view's model, which
        // passes it on to the outline model.
        ui->outlineTreeView->model()->removeRows(index.row(), 1, index.parent());
        m_outlineUpdating = oldUpdating;
        // Insertion and removal cancel each other out, and no document was built in between, so
        // there is nothing left to commit.
        m_outlineChangesPending = false;
    }
    else
    {
        commitOutlineChanges();
    }
    updateOutlineActions();
}

void PDFSidebarWidget::onOutlineActionRename()
{
    const QModelIndex index = ui->outlineTreeView->currentIndex();
    if (index.isValid())
    {
        ui->outlineTreeView->edit(index);
    }
}

void PDFSidebarWidget::onOutlineActionDelete()
{
    const QModelIndex index = ui->outlineTreeView->currentIndex();
    if (index.isValid())
    {
        // Removes the item with all below it. The model then reports the removed rows, and
        // onOutlineItemsChanged() builds the document from that.
        ui->outlineTreeView->model()->removeRows(index.row(), 1, index.parent());
    }
}

// Moves the current item to a place given in indices of the outline model. The row counts as in
// QAbstractItemModel::moveRows(): it is the row before which the item is put, counted while the
// item is still in its old place. All four move actions end here.
void PDFSidebarWidget::moveOutlineItem(const QModelIndex& destinationParent, int destinationRow)
{
    const QPersistentModelIndex item(getCurrentOutlineSourceIndex());
    if (!item.isValid())
    {
        return;
    }

    // The destination comes from the unfiltered tree; clearing the filter
    // leaves the source model (and so these indices) as they are.
    const QPersistentModelIndex parent(destinationParent);
    clearOutlineFilter();
    if (!m_outlineTreeModel->moveRows(item.parent(), item.row(), 1, parent, destinationRow))
    {
        return;
    }

    // The move has already produced a new document by now, and installing it may have rebuilt the
    // tree. The index is therefore tested again before it is used.
    if (item.isValid())
    {
        setCurrentOutlineSourceIndex(item);
    }
    updateOutlineActions();
}

void PDFSidebarWidget::onOutlineActionMoveUp()
{
    const QModelIndex index = getCurrentOutlineSourceIndex();
    if (index.isValid() && index.row() > 0)
    {
        moveOutlineItem(index.parent(), index.row() - 1);
    }
}

void PDFSidebarWidget::onOutlineActionMoveDown()
{
    const QModelIndex index = getCurrentOutlineSourceIndex();
    if (index.isValid() && index.row() + 1 < m_outlineTreeModel->rowCount(index.parent()))
    {
        // Two and not one, since the row is counted before the item is taken out. To swap rows 1
        // and 2, the item of row 1 must go in front of row 3; row 2 would be the place it already
        // has.
        moveOutlineItem(index.parent(), index.row() + 2);
    }
}

void PDFSidebarWidget::onOutlineActionMoveLeft()
{
    const QModelIndex index = getCurrentOutlineSourceIndex();
    const QModelIndex parent = index.parent();
    if (index.isValid() && parent.isValid())
    {
        // The item lands directly behind its former parent. A child of the item in row 4 gets row
        // 5, one level up.
        moveOutlineItem(parent.parent(), parent.row() + 1);
    }
}

void PDFSidebarWidget::onOutlineActionMoveRight()
{
    const QModelIndex index = getCurrentOutlineSourceIndex();
    if (index.isValid() && index.row() > 0)
    {
        // The preceding sibling becomes the parent, and the item is added behind its last child.
        // The first item of a group has no such sibling and cannot move right.
        const QModelIndex sibling = index.sibling(index.row() - 1, 0);
        moveOutlineItem(sibling, m_outlineTreeModel->rowCount(sibling));
    }
}

void PDFSidebarWidget::onOutlineActionFontBold()
{
    const QModelIndex index = getCurrentOutlineSourceIndex();
    if (index.isValid())
    {
        // The state is switched from what the item holds, not from the check mark of the action,
        // which updateOutlineActions() sets.
        const pdf::PDFOutlineItem* item = m_outlineTreeModel->getOutlineItem(index);
        m_outlineTreeModel->setFontBold(index, !item || !item->isFontBold());
    }
}

void PDFSidebarWidget::onOutlineActionFontItalic()
{
    const QModelIndex index = getCurrentOutlineSourceIndex();
    if (index.isValid())
    {
        const pdf::PDFOutlineItem* item = m_outlineTreeModel->getOutlineItem(index);
        m_outlineTreeModel->setFontItalics(index, !item || !item->isFontItalics());
    }
}

// Shared by the eight target kinds. It starts a pick on the page and returns at once; the target
// is set later, when the user has picked a page or a rectangle.
void PDFSidebarWidget::onOutlineActionSetTargetByType()
{
    QAction* action = qobject_cast<QAction*>(sender());
    const QModelIndex index = getCurrentOutlineSourceIndex();
    pdf::PDFToolManager* toolManager = m_proxy && m_proxy->getWidget() ? m_proxy->getWidget()->getToolManager() : nullptr;
    if (!action || !index.isValid() || !toolManager)
    {
        return;
    }

    const pdf::DestinationType type = pdf::DestinationType(action->data().toInt());
    // Persistent, so that it follows the item if rows move in the meantime and turns invalid if
    // the item goes away.
    const QPersistentModelIndex item(index);
    // The pick ends later; the outline may have been rebuilt by then.
    auto createDestination = [this, type, item](pdf::PDFInteger pageIndex) -> std::optional<pdf::PDFDestination> {
        const pdf::PDFPage* page = m_document && pageIndex >= 0 ? m_document->getCatalog()->getPage(size_t(pageIndex)) : nullptr;
        if (!item.isValid() || !page)
        {
            return std::nullopt;
        }
        pdf::PDFDestination destination;
        destination.setDestinationType(type);
        destination.setPageIndex(pageIndex);
        destination.setPageReference(page->getPageReference());
        destination.setZoom(m_proxy->getZoom());
        return destination;
    };

    // These two kinds need a place on the page, so a rectangle is picked. For all the others the
    // page is enough.
    if (type == pdf::DestinationType::XYZ || type == pdf::DestinationType::FitR)
    {
        toolManager->pickRectangle([this, item, createDestination](pdf::PDFInteger pageIndex, QRectF rectangle) {
            if (std::optional<pdf::PDFDestination> destination = createDestination(pageIndex))
            {
                destination->setLeft(rectangle.left());
                destination->setRight(rectangle.left() + rectangle.width());
                // The y axis of a PDF page points upwards, so the smaller y is the bottom edge. A
                // rectangle with y = 100 and a height of 50 gives bottom 100 and top 150.
                destination->setBottom(rectangle.y());
                destination->setTop(rectangle.y() + rectangle.height());
                m_outlineTreeModel->setDestination(item, *destination);
            }
        });
    }
    else
    {
        toolManager->pickPage([this, item, createDestination](pdf::PDFInteger pageIndex) {
            if (std::optional<pdf::PDFDestination> destination = createDestination(pageIndex))
            {
                m_outlineTreeModel->setDestination(item, *destination);
            }
        });
    }
}

void PDFSidebarWidget::onOutlineActionSetTargetNamedDestination()
{
    // The dialog runs its own event loop, in which the outline may change. The persistent index is
    // tested again after it closes.
    const QPersistentModelIndex index(getCurrentOutlineSourceIndex());
    if (!index.isValid() || !m_document)
    {
        return;
    }

    QStringList names;
    for (const auto& [name, destination] : m_document->getCatalog()->getNamedDestinations())
    {
        // Latin-1 maps each byte to one character and back, so toLatin1() below returns exactly
        // the bytes of the name in the document.
        names << QString::fromLatin1(name);
    }

    QWidget* parent = m_proxy && m_proxy->getWidget() ? static_cast<QWidget*>(m_proxy->getWidget()) : this;
    SelectNamedDestinationDialog dialog(names, parent);
    if (dialog.exec() == QDialog::Accepted && index.isValid() && !dialog.getSelectedName().isEmpty())
    {
        m_outlineTreeModel->setDestination(index, pdf::PDFDestination::createNamed(dialog.getSelectedName().toLatin1()));
    }
}

void PDFSidebarWidget::onOutlineActionInheritZoom()
{
    const QModelIndex index = getCurrentOutlineSourceIndex();
    const pdf::PDFActionGoTo* goTo = dynamic_cast<const pdf::PDFActionGoTo*>(m_outlineTreeModel->getAction(index));
    if (goTo && goTo->getDestination().getDestinationType() == pdf::DestinationType::XYZ)
    {
        pdf::PDFDestination destination = goTo->getDestination();
        // A zoom that is not a number stands for "keep the current zoom".
        // getInheritableZoomLinks() uses the same mark to leave out targets that inherit already.
        destination.setZoom(std::numeric_limits<double>::quiet_NaN());
        m_outlineTreeModel->setDestination(index, destination);
    }
}

// Collects the XYZ targets with a zoom of their own, parents before their children. It returns row
// paths instead of indices because the caller changes the items one by one, and each change may
// lead to a rebuilt tree.
std::vector<QList<int>> PDFSidebarWidget::getInheritableZoomLinks() const
{
    std::vector<QList<int>> result;
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int row = 0; row < m_outlineTreeModel->rowCount(parent); ++row)
        {
            const QModelIndex index = m_outlineTreeModel->index(row, 0, parent);
            const pdf::PDFActionGoTo* goTo = dynamic_cast<const pdf::PDFActionGoTo*>(m_outlineTreeModel->getAction(index));
            // A NaN is unequal to everything, itself included, so it can be found only with
            // isnan() and not by comparison.
            if (goTo && goTo->getDestination().getDestinationType() == pdf::DestinationType::XYZ && !std::isnan(goTo->getDestination().getZoom()))
            {
                result.push_back(m_outlineTreeModel->getRowPath(index));
            }
            walk(index);
        }
    };
    walk(QModelIndex());
    return result;
}

int PDFSidebarWidget::countInheritableZoomLinks() const
{
    return int(getInheritableZoomLinks().size());
}

void PDFSidebarWidget::onOutlineActionInheritZoomForAllChapters()
{
    const std::vector<QList<int>> links = getInheritableZoomLinks();
    if (links.empty())
    {
        return;
    }

    if (QMessageBox::warning(this, tr("Inherit Zoom for All Chapters"),
                             tr("%n link(s) will be fixed to inherit zoom.\n\nDo you want to perform this action?", nullptr, int(links.size())),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    {
        return;
    }

    // Every change is committed at once; row paths survive it, as zoom
    // changes leave the structure alone.
    for (const QList<int>& path : links)
    {
        // Looked up anew for each path, and the target is tested again, because the change before
        // may have replaced the items.
        const QModelIndex index = m_outlineTreeModel->getIndex(path);
        const pdf::PDFActionGoTo* goTo = dynamic_cast<const pdf::PDFActionGoTo*>(m_outlineTreeModel->getAction(index));
        if (goTo && goTo->getDestination().getDestinationType() == pdf::DestinationType::XYZ)
        {
            pdf::PDFDestination destination = goTo->getDestination();
            destination.setZoom(std::numeric_limits<double>::quiet_NaN());
            m_outlineTreeModel->setDestination(index, destination);
        }
    }
    updateOutlineActions();
}

// ---------------------------------------------------------------------------
// Thumbnails page

void PDFSidebarWidget::onThumbnailsSizeChanged(int value)
{
    // The slider counts in steps of ten units of the size that getPixelSize() converts into pixels
    // for this widget.
    m_thumbnailsModel->setThumbnailsSize(pdf::PDFWidgetUtils::getPixelSize(this, value * 10.0));
}

void PDFSidebarWidget::onThumbnailClicked(const QModelIndex& index)
{
    if (index.isValid() && m_proxy)
    {
        m_proxy->goToPage(m_thumbnailsModel->getPageIndex(index));
    }
}

bool PDFSidebarWidget::isThumbnailSelectMode() const
{
    return m_thumbnailsSelectButton && m_thumbnailsSelectButton->isChecked();
}

// In select mode each click adds or removes a page; otherwise the usual extended selection with
// Ctrl and Shift applies. A selection of two or more pages is kept when the mode is turned on,
// while a single page, most likely just the current one, is dropped so that picking starts from
// nothing.
void PDFSidebarWidget::setThumbnailSelectMode(bool on)
{
    QListView* list = ui->thumbnailsListView;
    QItemSelectionModel* selectionModel = list->selectionModel();
    if (on)
    {
        list->setSelectionMode(QAbstractItemView::MultiSelection);
        if (selectionModel && selectionModel->selectedIndexes().size() < 2)
        {
            selectionModel->clearSelection();
        }
    }
    else
    {
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        if (selectionModel)
        {
            // Leaving the mode drops the picked pages but selects the current one, so the list
            // looks as it does after a plain click.
            selectionModel->clearSelection();
            const QModelIndex current = list->currentIndex();
            if (current.isValid())
            {
                selectionModel->select(current, QItemSelectionModel::Select);
            }
        }
    }
    updateThumbnailsHint();
}

// Chooses the text by the number of selected pages. Several pages give a hint in both modes; one
// page or none gives one in select mode only. In normal use with one page selected the label is
// hidden. It runs on every change of the selection, of the mode and of the document.
void PDFSidebarWidget::updateThumbnailsHint()
{
    QItemSelectionModel* selectionModel = ui->thumbnailsListView->selectionModel();
    if (!m_thumbnailsHintLabel || !selectionModel)
    {
        return;
    }

    const qsizetype count = selectionModel->selectedIndexes().size();
    const bool selectMode = isThumbnailSelectMode();

    QString text;
    if (count > 1)
    {
        text = tr("%1 pages selected - right-click one of them to rotate, copy, extract or delete them all, or drag them to another place (Ctrl copies).").arg(count);
    }
    else if (selectMode && count == 1)
    {
        text = tr("1 page selected - right-click it to rotate, copy, extract or delete it, or drag it to another place.");
    }
    else if (selectMode && count == 0)
    {
        text = tr("Click the pages you want. A second click removes a page again.");
    }

    m_thumbnailsHintLabel->setText(text);
    m_thumbnailsHintLabel->setVisible(!text.isEmpty());
}

// The selected pages in ascending order, each once, whatever order they were clicked in. While the
// list is not visible the result is empty, so a selection the user cannot see has no effect on
// page commands.
std::vector<pdf::PDFInteger> PDFSidebarWidget::getSelectedThumbnailPages() const
{
    std::vector<pdf::PDFInteger> pages;
    QItemSelectionModel* selectionModel = ui->thumbnailsListView->selectionModel();
    if (!ui->thumbnailsListView->isVisible() || !selectionModel)
    {
        return pages;
    }

    for (const QModelIndex& index : selectionModel->selectedIndexes())
    {
        const pdf::PDFInteger page = m_thumbnailsModel->getPageIndex(index);
        if (page >= 0)
        {
            pages.push_back(page);
        }
    }
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return pages;
}

// Selects exactly the given pages and scrolls to the first of them that exists. Pages outside the
// document are passed over; if none is left, the selection stays as it was, whereas an empty list
// clears it.
void PDFSidebarWidget::selectThumbnailPages(const std::vector<pdf::PDFInteger>& pages)
{
    QItemSelectionModel* selectionModel = ui->thumbnailsListView->selectionModel();
    if (!selectionModel)
    {
        return;
    }

    if (pages.empty())
    {
        selectionModel->clearSelection();
        return;
    }

    QItemSelection selection;
    QModelIndex first;
    const int rowCount = m_thumbnailsModel->rowCount();
    for (const pdf::PDFInteger page : pages)
    {
        if (page < 0 || page >= rowCount)
        {
            continue;
        }
        const QModelIndex index = m_thumbnailsModel->index(int(page), 0);
        if (!index.isValid())
        {
            continue;
        }
        selection.select(index, index);
        if (!first.isValid())
        {
            first = index;
        }
    }

    if (!first.isValid())
    {
        return;
    }

    // The current item is set without touching the selection, and the selection follows in one
    // step. With setCurrentIndex() of the view the selection would change twice. No click is
    // reported, so the page view does not jump.
    selectionModel->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    selectionModel->select(selection, QItemSelectionModel::ClearAndSelect);
    ui->thumbnailsListView->scrollTo(first, QAbstractItemView::EnsureVisible);
}

// Lets the list follow the pages now visible in the page view. It does nothing while several pages
// are selected or select mode is on, because a new current item would spoil the user's selection.
// The pages must be in ascending order, as they are searched by halving.
void PDFSidebarWidget::setCurrentPages(const std::vector<pdf::PDFInteger>& pages)
{
    QItemSelectionModel* selectionModel = ui->thumbnailsListView->selectionModel();
    if (selectionModel && selectionModel->selectedIndexes().size() > 1)
    {
        return;
    }

    if (isThumbnailSelectMode() || pages.empty() || !ui->synchronizeThumbnailsButton->isChecked())
    {
        return;
    }

    const pdf::PDFInteger firstPage = pages.front();
    if (firstPage < 0 || firstPage >= m_thumbnailsModel->rowCount())
    {
        return;
    }
    const QModelIndex index = m_thumbnailsModel->index(int(firstPage), 0);
    if (!index.isValid())
    {
        return;
    }

    ui->thumbnailsListView->scrollTo(index, QAbstractItemView::EnsureVisible);

    const QModelIndex current = ui->thumbnailsListView->currentIndex();
    // If the current thumbnail is among the visible pages it stays. With pages 4 and 5 visible and
    // 5 current, the list does not jump back to 4.
    if (current.isValid() && std::binary_search(pages.cbegin(), pages.cend(), m_thumbnailsModel->getPageIndex(current)))
    {
        return;
    }
    ui->thumbnailsListView->setCurrentIndex(index);
}

// Gives the page commands to the list as its context menu and sets up the keys for some of them,
// found by object name. Call it once, since each call adds another set of shortcuts.
void PDFSidebarWidget::setThumbnailActions(const QList<QAction*>& actions)
{
    QListView* list = ui->thumbnailsListView;
    list->setSelectionMode(isThumbnailSelectMode() ? QAbstractItemView::MultiSelection : QAbstractItemView::ExtendedSelection);
    list->setContextMenuPolicy(Qt::ActionsContextMenu);
    list->addActions(actions);

    static const std::map<QString, QKeySequence> shortcuts = {
        { QStringLiteral("actionDeletePages"), QKeySequence(QKeySequence::Delete) },
        { QStringLiteral("actionCopyPages"), QKeySequence(QKeySequence::Copy) },
        { QStringLiteral("actionCutPages"), QKeySequence(QKeySequence::Cut) },
        { QStringLiteral("actionPastePages"), QKeySequence(QKeySequence::Paste) },
        { QStringLiteral("actionDuplicatePages"), QKeySequence(QStringLiteral("Ctrl+D")) },
    };

    for (QAction* action : actions)
    {
        if (!action)
        {
            continue;
        }

        auto it = shortcuts.find(action->objectName());
        if (it == shortcuts.cend())
        {
            continue;
        }

        // The key belongs to the list and not to the action, with a context that needs the focus
        // on the list itself. Delete or Ctrl+C thus acts on pages only there and keeps its meaning
        // elsewhere.
        QShortcut* shortcut = new QShortcut(it->second, list);
        shortcut->setContext(Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, action, &QAction::trigger);
    }
}

// Gives the position in front of which dropped pages are to be inserted, from 0 to the page count,
// where the count means behind the last page. If asked for, it also gives the bar that marks the
// place, in viewport coordinates; that stays a null rectangle for an empty list.
pdf::PDFInteger PDFSidebarWidget::getThumbnailDropPosition(const QPoint& point, QRect* indicator) const
{
    if (indicator)
    {
        *indicator = QRect();
    }

    const int count = m_thumbnailsModel->rowCount();
    if (count == 0)
    {
        return 0;
    }

    const QListView* list = ui->thumbnailsListView;
    int row = -1;
    QRect itemRect;

    const QModelIndex hit = list->indexAt(point);
    if (hit.isValid())
    {
        row = hit.row();
        itemRect = list->visualRect(hit);
    }
    else
    {
        // Between and below the thumbnails the nearest one counts, so a drop into a gap still
        // finds a place. The distances are 64 bits wide because their squares may exceed an int.
        qint64 bestDistance = std::numeric_limits<qint64>::max();
        for (int i = 0; i < count; ++i)
        {
            const QRect rect = list->visualRect(m_thumbnailsModel->index(i, 0));
            // A thumbnail that has no area in the layout cannot be the nearest.
            if (rect.right() < rect.left() || rect.bottom() < rect.top())
            {
                continue;
            }

            // The distance to the nearest edge, zero when the point lies within the item's span.
            // With an item from x = 10 to 59, a point at 70 is 11 away, a point at 4 is 6 away and
            // one at 30 is 0 away.
            const qint64 dx = std::max<qint64>(0, std::max<qint64>(qint64(rect.left()) - point.x(), qint64(point.x()) - rect.right()));
            const qint64 dy = std::max<qint64>(0, std::max<qint64>(qint64(rect.top()) - point.y(), qint64(point.y()) - rect.bottom()));
            const qint64 distance = dx * dx + dy * dy;
            if (distance < bestDistance)
            {
                bestDistance = distance;
                row = i;
                itemRect = rect;
            }
        }

        // No thumbnail has a place yet, so the pages go to the end.
        if (row < 0)
        {
            return count;
        }
    }

    const int thickness = std::max(3, pdf::PDFWidgetUtils::scaleDPI_x(list, 4));
    const QRect viewportRect = list->viewport()->rect();

    bool after = false;
    QRect bar;
    // An item wider than half the viewport leaves no room for a second one beside it. With a
    // viewport of 300 pixels, items of 160 stand in one column, and the bar lies across; items of
    // 140 can stand side by side, and the bar stands upright.
    if (2 * itemRect.width() > viewportRect.width())
    {
        // One item per row: the upper and lower halves decide.
        after = (itemRect.top() + itemRect.bottom()) / 2 < point.y();
        bar = QRect(itemRect.left(), after ? itemRect.bottom() + 1 : itemRect.top() - thickness, itemRect.width(), thickness);
    }
    else
    {
        // The left half of an item means in front of it, the right half behind it. For an item
        // from 100 to 199 the middle is 149, so x = 149 is still in front and x = 150 is behind.
        after = (itemRect.left() + itemRect.right()) / 2 < point.x();
        bar = QRect(after ? itemRect.right() + 1 : itemRect.left() - thickness, itemRect.top(), thickness, itemRect.height());
    }

    if (indicator)
    {
        *indicator = bar.intersected(viewportRect);
    }

    // Dropping behind the item in row 3 gives 4, the same position as dropping in front of row 4.
    return after ? row + 1 : row;
}

// The local files of a drag that can be added as pages: PDF files, whatever the case of their
// suffix, and supported images. Other files are left out without a message, so a mixed drag brings
// in only the fitting ones.
QStringList PDFSidebarWidget::getDroppedFiles(const QMimeData* mimeData) const
{
    QStringList files;
    if (!mimeData || !mimeData->hasUrls())
    {
        return files;
    }

    for (const QUrl& url : mimeData->urls())
    {
        const QString path = url.toLocalFile();
        if (path.isEmpty())
        {
            continue;
        }
        if (pdf::PDFTarnPageOrganizer::isSupportedImageFile(path) || QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0)
        {
            files << path;
        }
    }
    return files;
}

bool PDFSidebarWidget::canDropOnThumbnails() const
{
    return m_document && pdf::PDFTarnPermissions::canAssemblePages(m_document);
}

// Handles two things for the thumbnail list: a page chosen with the keyboard is shown in the page
// view, and drags over the viewport are taken over in full. Returning true keeps the list from
// handling a drag event as well; everything else goes on to the base class.
bool PDFSidebarWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (ui && watched == ui->thumbnailsListView && event->type() == QEvent::KeyPress)
    {
        // The list moves its current thumbnail (arrows, Home, End, a typed
        // page number) after this filter.
        const QPersistentModelIndex before(ui->thumbnailsListView->currentIndex());
        // The zero timer runs once the list has handled the key, and only then can a new current
        // item be seen. A key that moves nothing leaves the index equal and does not scroll the
        // page view.
        QTimer::singleShot(0, this, [this, before]() {
            const QModelIndex current = ui->thumbnailsListView->currentIndex();
            if (current.isValid() && current != before)
            {
                onThumbnailClicked(current);
            }
        });
        return QObject::eventFilter(watched, event);
    }

    if (!ui || watched != ui->thumbnailsListView->viewport())
    {
        return QObject::eventFilter(watched, event);
    }

    switch (event->type())
    {
        // A QDragEnterEvent is also a QDragMoveEvent, so both kinds can share the cast and the
        // code.
        case QEvent::DragEnter:
        case QEvent::DragMove:
        {
            QDragMoveEvent* dragEvent = static_cast<QDragMoveEvent*>(event);
            const bool can = canDropOnThumbnails();
            // Dragged pages of the document go first; files are looked at only when there are
            // none. A drag with neither is refused and hides the bar.
            const std::vector<pdf::PDFInteger> pages = pdf::PDFThumbnailsItemModel::getDraggedPages(dragEvent->mimeData(), m_document);
            QStringList files;
            if (pages.empty())
            {
                files = getDroppedFiles(dragEvent->mimeData());
                if (files.isEmpty())
                {
                    m_thumbnailsDropIndicator->hide();
                    dragEvent->ignore();
                    return true;
                }
            }

            if (!can)
            {
                m_thumbnailsDropIndicator->hide();
                dragEvent->ignore();
                return true;
            }

            QRect indicator;
            getThumbnailDropPosition(dragEvent->position().toPoint(), &indicator);
            m_thumbnailsDropIndicator->setGeometry(indicator);
            // Clipping to the viewport can leave nothing of the bar, and then it is hidden.
            m_thumbnailsDropIndicator->setVisible(indicator.isValid());
            m_thumbnailsDropIndicator->raise();

            QListView* list = ui->thumbnailsListView;
            const int edge = pdf::PDFWidgetUtils::scaleDPI_y(list, 24);
            const int y = dragEvent->position().toPoint().y();
            QScrollBar* scrollBar = list->verticalScrollBar();
            // Near the upper or lower edge the list scrolls by one step for each move event, so
            // that pages outside the visible part can be reached during a drag.
            if (y < edge)
            {
                scrollBar->setValue(scrollBar->value() - scrollBar->singleStep());
            }
            else if (y > list->viewport()->height() - edge)
            {
                scrollBar->setValue(scrollBar->value() + scrollBar->singleStep());
            }

            if (!files.isEmpty())
            {
                // Files are always copied in, so Ctrl makes no difference for them. Pages are
                // moved, or copied while Ctrl is held; the drop decides by the same rule.
                dragEvent->setDropAction(Qt::CopyAction);
            }
            else
            {
                dragEvent->setDropAction(dragEvent->modifiers().testFlag(Qt::ControlModifier) ? Qt::CopyAction : Qt::MoveAction);
            }
            dragEvent->accept();
            return true;
        }

        case QEvent::DragLeave:
            m_thumbnailsDropIndicator->hide();
            return true;

        case QEvent::Drop:
        {
            QDropEvent* dropEvent = static_cast<QDropEvent*>(event);
            m_thumbnailsDropIndicator->hide();

            // A drop that no drag-move accepted must still respect the permissions.
            if (!canDropOnThumbnails())
            {
                dropEvent->ignore();
                return true;
            }

            // Worked out afresh from the drop point, as the list may have scrolled since the bar
            // was last placed.
            const pdf::PDFInteger position = getThumbnailDropPosition(dropEvent->position().toPoint(), nullptr);
            const std::vector<pdf::PDFInteger> pages = pdf::PDFThumbnailsItemModel::getDraggedPages(dropEvent->mimeData(), m_document);
            if (!pages.empty())
            {
                const bool copy = dropEvent->modifiers().testFlag(Qt::ControlModifier);
                dropEvent->setDropAction(copy ? Qt::CopyAction : Qt::MoveAction);
                dropEvent->accept();
                // Sent from the event loop after this event is over. The receiver may change the
                // document and so reset the model, which must not happen while the list is still
                // in the middle of its drag.
                QMetaObject::invokeMethod(this, [this, pages, position, copy]() { emit thumbnailPagesDropped(pages, position, copy); }, Qt::QueuedConnection);
                return true;
            }

            const QStringList files = getDroppedFiles(dropEvent->mimeData());
            if (files.isEmpty())
            {
                dropEvent->ignore();
                return true;
            }

            dropEvent->setDropAction(Qt::CopyAction);
            dropEvent->accept();
            // Queued for the same reason as the page drop above; the files and the position are
            // copied into the call.
            QMetaObject::invokeMethod(this, [this, files, position]() { emit thumbnailFilesDropped(files, position); }, Qt::QueuedConnection);
            return true;
        }

        default:
            break;
    }

    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Bookmarks page

void PDFSidebarWidget::onBookmarkActivated(int index)
{
    if (m_bookmarkChangeInProgress || !m_bookmarkItemModel)
    {
        return;
    }

    // Setting the current row makes the selection model report a change. The flag keeps
    // onBookmarsCurrentIndexChanged() from sending the manager to the same bookmark again.
    m_bookmarkChangeInProgress = true;
    const QModelIndex modelIndex = m_bookmarkItemModel->index(index, 0, QModelIndex());
    ui->bookmarksView->selectionModel()->select(modelIndex, QItemSelectionModel::SelectCurrent);
    ui->bookmarksView->setCurrentIndex(modelIndex);
    m_bookmarkChangeInProgress = false;
}

// Goes to the bookmark of a row that became current, by mouse or by keyboard. The manager answers
// with bookmarkActivated, which the flag makes onBookmarkActivated() skip.
void PDFSidebarWidget::onBookmarsCurrentIndexChanged(const QModelIndex& current, const QModelIndex& previous)
{
    Q_UNUSED(previous);

    if (m_bookmarkChangeInProgress)
    {
        return;
    }

    m_bookmarkChangeInProgress = true;
    m_bookmarkManager->goToBookmark(current.row(), false);
    m_bookmarkChangeInProgress = false;
}

// A click on the row that is already current changes no index, so onBookmarsCurrentIndexChanged()
// is not called. This handler still brings the user back to the bookmark after scrolling away.
void PDFSidebarWidget::onBookmarkClicked(const QModelIndex& index)
{
    if (m_bookmarkChangeInProgress)
    {
        return;
    }

    if (index == ui->bookmarksView->currentIndex())
    {
        const bool oldValue = m_bookmarkChangeInProgress;
        m_bookmarkChangeInProgress = true;
        m_bookmarkManager->goToCurrentBookmark();
        m_bookmarkChangeInProgress = oldValue;
    }
}

// ---------------------------------------------------------------------------
// Signatures and notes pages: their contents come with their own pages; the
// frame needs only what decides whether they are empty.

namespace
{

// Text from the document or a certificate, never read as rich text.
QString plainToolTip(const QString& text)
{
    return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(text.toHtmlEscaped());
}

// A message box guesses by default whether its text is rich text. Setting the plain format shows
// names from documents, certificates and files just as they are written. The static functions of
// QMessageBox offer no such choice.
QMessageBox::StandardButton showPlainMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                                             QMessageBox::StandardButtons buttons = QMessageBox::Ok)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    return QMessageBox::StandardButton(box.exec());
}

QString shortDateTime(const QDateTime& dateTime)
{
    return QLocale::system().toString(dateTime.toLocalTime(), QLocale::ShortFormat);
}

}   // namespace

// Rebuilds the signature tree, with one top-level item for each result that is not of the invalid
// type. Below it come the verdicts, details and certificates. m_certificateInfos is rebuilt in
// step, since certificate items hold a position in it for the context menu.
void PDFSidebarWidget::updateSignatures(const std::vector<pdf::PDFSignatureVerificationResult>& signatures)
{
    using Result = pdf::PDFSignatureVerificationResult;
    using Certificate = pdf::PDFCertificateInfo;

    QTreeWidget* tree = ui->signatureTreeWidget;
    // Painting is held back until the tree is complete and must be switched on again at the end.
    tree->setUpdatesEnabled(false);
    tree->clear();
    m_certificateInfos.clear();

    const QIcon okIcon(QStringLiteral(":/resources/result-ok.svg"));
    const QIcon errorIcon(QStringLiteral(":/resources/result-error.svg"));
    const QIcon informationIcon(QStringLiteral(":/resources/result-information.svg"));
    // The setting changes only the icon of warnings; the texts and their order remain the same.
    const bool warningsAsErrors = m_settings && m_settings->getSettings().signatureTreatWarningsAsErrors;
    const QIcon warningIcon = warningsAsErrors ? errorIcon : QIcon(QStringLiteral(":/resources/result-warning.svg"));

    auto addChild = [](QTreeWidgetItem* parent, const QIcon& icon, const QString& text) {
        QTreeWidgetItem* item = new QTreeWidgetItem(parent, QStringList(text));
        item->setIcon(0, icon);
        return item;
    };
    auto addValueChild = [&](QTreeWidgetItem* parent, const QString& caption, const QString& value) {
        QTreeWidgetItem* item = addChild(parent, informationIcon, QStringLiteral("%1: %2").arg(caption, value));
        // The tool tip shows the value in full, as a long reason or address may not fit the width
        // of the tree.
        item->setData(0, Qt::ToolTipRole, plainToolTip(value));
        return item;
    };

    for (const Result& result : signatures)
    {
        if (result.getType() == Result::Type::Invalid)
        {
            continue;
        }

        const std::vector<Certificate>& chain = result.getCertificateInfos();
        // The first certificate of the chain names the signer. The chain can be empty, for example
        // when no certificate could be read.
        const QString signer = chain.empty() ? tr("Unknown") : chain.front().getNameEntry(Certificate::CommonName);
        QString caption;
        if (result.getType() == Result::Type::Timestamp)
        {
            // A timestamp is recognised by its type. Of the rest, a permission below 1 is a plain
            // signature and 1 or more a certification. A permission of 2 thus gives the caption
            // "Certification" and, further down, the line on form filling and signing.
            caption = tr("Timestamp - %1").arg(signer);
        }
        else if (result.getCertificationPermission() < 1)
        {
            caption = tr("Signature - %1").arg(signer);
        }
        else
        {
            caption = tr("Certification - %1").arg(signer);
        }

        QTreeWidgetItem* root = new QTreeWidgetItem(QStringList(caption));
        // A result that is not OK shows the error icon even if it has warnings too; warnings show
        // only on a result that is otherwise OK.
        if (!result.hasFlag(Result::OK))
        {
            root->setIcon(0, errorIcon);
        }
        else if (result.hasWarning())
        {
            root->setIcon(0, warningIcon);
        }
        else
        {
            root->setIcon(0, okIcon);
        }

        if (result.hasFlag(Result::Certificate_OK))
        {
            addChild(root, okIcon, tr("Certificate is valid."));
        }
        if (result.hasFlag(Result::Signature_OK))
        {
            addChild(root, okIcon, tr("Signature is valid."));
        }
        for (const QString& error : result.getErrors())
        {
            addChild(root, errorIcon, error);
        }
        for (const QString& warning : result.getWarnings())
        {
            addChild(root, warningIcon, warning);
        }

        const QString hashAlgorithms = result.getHashAlgorithms().join(QStringLiteral(", ")).toUpper();
        if (!hashAlgorithms.isEmpty())
        {
            addChild(root, informationIcon, tr("Hash algorithm: %1").arg(hashAlgorithms));
        }
        if (result.getSignatureDate().isValid())
        {
            // QString::arg() fills the marker with the lowest number, so a lone %2 is replaced
            // just as %1 would be.
            addChild(root, informationIcon, QStringLiteral("Signing date/time: %2").arg(shortDateTime(result.getSignatureDate())));
        }
        if (result.getTimestampDate().isValid())
        {
            addChild(root, informationIcon, QStringLiteral("Timestamp: %2").arg(shortDateTime(result.getTimestampDate())));
        }

        switch (result.getCertificationPermission())
        {
            case 1:
                addValueChild(root, tr("Certified"), tr("no changes allowed"));
                break;
            case 2:
                addValueChild(root, tr("Certified"), tr("form filling and signing allowed"));
                break;
            case 3:
                addValueChild(root, tr("Certified"), tr("form filling, signing and comments allowed"));
                break;
            default:
                break;
        }
        if (!result.getReason().isEmpty())
        {
            addValueChild(root, tr("Reason"), result.getReason());
        }
        if (!result.getLocation().isEmpty())
        {
            addValueChild(root, tr("Location"), result.getLocation());
        }
        if (!result.getContactInfo().isEmpty())
        {
            addValueChild(root, tr("Contact"), result.getContactInfo());
        }

        if (!result.getSigningRecord().isEmpty())
        {
            QTreeWidgetItem* record = addChild(root, informationIcon, tr("Signing record (covered by the signature)"));
            record->setData(0, Qt::ToolTipRole, plainToolTip(result.getSigningRecord()));
            const QStringList lines = result.getSigningRecord().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // Starts at the second line; the tool tip of the parent item holds the whole record,
            // the first line included.
            for (qsizetype i = 1; i < lines.size(); ++i)
            {
                QTreeWidgetItem* line = new QTreeWidgetItem(record, QStringList(lines[i]));
                line->setData(0, Qt::ToolTipRole, plainToolTip(lines[i]));
            }
        }

        if (!chain.empty())
        {
            QTreeWidgetItem* chainItem = addChild(root, informationIcon, tr("Certificate validation chain"));
            for (const Certificate& certificate : chain)
            {
                QTreeWidgetItem* certificateItem = addChild(chainItem, informationIcon, certificate.getNameEntry(Certificate::CommonName));
                // The item keeps the position of its certificate, counted across all signatures.
                // If the first chain has two certificates, they get 0 and 1, and the next chain
                // starts at 2. The position must be taken before the certificate is appended.
                // Items without this value get no context menu.
                certificateItem->setData(0, Qt::UserRole, int(m_certificateInfos.size()));
                m_certificateInfos.push_back(certificate);

                // QT_TR_NOOP marks the captions for translation without translating them, as a
                // static table is filled only once. The translation happens in the loop, in the
                // language then in use.
                static const std::pair<Certificate::NameEntry, const char*> captions[] = {
                    { Certificate::CountryName, QT_TR_NOOP("Country") },       { Certificate::OrganizationName, QT_TR_NOOP("Organization") },
                    { Certificate::OrganizationalUnitName, QT_TR_NOOP("Org. unit") }, { Certificate::DistinguishedName, QT_TR_NOOP("Name") },
                    { Certificate::StateOrProvinceName, QT_TR_NOOP("State") },  { Certificate::SerialNumber, QT_TR_NOOP("Serial number") },
                    { Certificate::LocalityName, QT_TR_NOOP("Locality") },      { Certificate::Title, QT_TR_NOOP("Title") },
                    { Certificate::Surname, QT_TR_NOOP("Surname") },            { Certificate::GivenName, QT_TR_NOOP("Forename") },
                    { Certificate::Initials, QT_TR_NOOP("Initials") },          { Certificate::Pseudonym, QT_TR_NOOP("Pseudonym") },
                    { Certificate::GenerationalQualifier, QT_TR_NOOP("Qualifier") }, { Certificate::Email, QT_TR_NOOP("Email") },
                };
                for (const auto& [entry, entryCaption] : captions)
                {
                    const QString& value = certificate.getNameEntry(entry);
                    if (!value.isEmpty())
                    {
                        addChild(certificateItem, informationIcon, QStringLiteral("%1: %2").arg(tr(entryCaption), value));
                    }
                }

                // The chosen text still contains its marker; the key size is put in below, once
                // for all cases.
                QString keyText;
                switch (certificate.getPublicKey())
                {
                    case Certificate::KeyRSA:
                        keyText = tr("Protected by RSA method, %1-bit key");
                        break;
                    case Certificate::KeyDSA:
                        keyText = tr("Protected by DSA method, %1-bit key");
                        break;
                    case Certificate::KeyEC:
                        keyText = tr("Protected by EC method, %1-bit key");
                        break;
                    case Certificate::KeyDH:
                        keyText = tr("Protected by DH method, %1-bit key");
                        break;
                    default:
                        keyText = tr("Unknown protection method, %1-bit key");
                        break;
                }
                addChild(certificateItem, informationIcon, keyText.arg(certificate.getKeySize()));

                if (certificate.getNotValidBefore().isValid())
                {
                    addChild(certificateItem, informationIcon, QStringLiteral("Valid from: %2").arg(shortDateTime(certificate.getNotValidBefore())));
                }
                if (certificate.getNotValidAfter().isValid())
                {
                    addChild(certificateItem, informationIcon, QStringLiteral("Valid to: %2").arg(shortDateTime(certificate.getNotValidAfter())));
                }

                static const std::pair<uint32_t, const char*> usages[] = {
                    { Certificate::KeyUsageDigitalSignature, QT_TR_NOOP("Digital signatures") },
                    { Certificate::KeyUsageNonRepudiation, QT_TR_NOOP("Non-repudiation") },
                    { Certificate::KeyUsageKeyEncipherment, QT_TR_NOOP("Key encipherement") },
                    { Certificate::KeyUsageDataEncipherment, QT_TR_NOOP("Application data encipherement") },
                    { Certificate::KeyUsageKeyAgreement, QT_TR_NOOP("Key agreement") },
                    { Certificate::KeyUsageCertSign, QT_TR_NOOP("Verify signatures on certificates") },
                    { Certificate::KeyUsageCrlSign, QT_TR_NOOP("Verify signatures on revocation information") },
                    { Certificate::KeyUsageEncipherOnly, QT_TR_NOOP("Encipher data during key agreement") },
                    { Certificate::KeyUsageDecipherOnly, QT_TR_NOOP("Decipher data during key agreement") },
                    { Certificate::KeyUsageExtended_TimeStamp, QT_TR_NOOP("Trusted timestamping") },
                };
                const uint32_t keyUsage = certificate.getKeyUsage();
                // Created with the first usage that is found, so a certificate without a known
                // usage shows no empty group.
                QTreeWidgetItem* usagesItem = nullptr;
                for (const auto& [bit, usageText] : usages)
                {
                    // The usages are single bits of one value, and a certificate may have several,
                    // so each one is tested on its own.
                    if (keyUsage & bit)
                    {
                        if (!usagesItem)
                        {
                            usagesItem = addChild(certificateItem, informationIcon, tr("Key usages"));
                        }
                        addChild(usagesItem, informationIcon, tr(usageText));
                    }
                }
            }
        }

        tree->addTopLevelItem(root);
    }

    // Opens the signatures and the groups directly below them. The certificates of a chain are
    // then visible, but their details stay folded.
    tree->expandToDepth(1);
    tree->setUpdatesEnabled(true);
}

// Offers to trust a certificate, and only on an item that stands for one. Any other item has no
// stored position, which makes the value invalid and ends the call. No menu appears either when
// the certificate is in the store already.
void PDFSidebarWidget::onSignatureCustomContextMenuRequested(const QPoint& pos)
{
    QTreeWidgetItem* item = ui->signatureTreeWidget->itemAt(pos);
    const QVariant index = item ? item->data(0, Qt::UserRole) : QVariant();
    if (!index.isValid() || index.toInt() < 0 || size_t(index.toInt()) >= m_certificateInfos.size())
    {
        return;
    }
    // A copy, because the menu runs an event loop in which a new document could rebuild the list.
    const pdf::PDFCertificateInfo info = m_certificateInfos[index.toInt()];
    if (!m_certificateStore || m_certificateStore->contains(info))
    {
        return;
    }

    QMenu menu;
    menu.addAction(tr("Add to trusted certificates"), this, [this, info]() { addTrustedCertificate(info); });
    menu.exec(ui->signatureTreeWidget->viewport()->mapToGlobal(pos));
}

// Asks first and adds the certificate to the store as a user entry only on a clear yes. The tree
// is not checked again here, so its icons stay as they are until the signatures are next updated.
void PDFSidebarWidget::addTrustedCertificate(const pdf::PDFCertificateInfo& info)
{
    const QString name = info.getNameEntry(pdf::PDFCertificateInfo::CommonName);
    if (showPlainMessage(this, QMessageBox::Question, tr("Add to Trusted Certificate Store"),
                         tr("Are you sure want to add '%1' to the trusted certificate store?").arg(name), QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes)
    {
        return;
    }
    if (!m_certificateStore->add(pdf::PDFCertificateEntry::EntryType::User, info))
    {
        QMessageBox::critical(this, tr("Trusted Certificate Store Error"), tr("Failed to add certificate to the trusted certificate store."));
    }
}

// ---------------------------------------------------------------------------
// Attachments page

void PDFSidebarWidget::onAttachmentDoubleClicked(const QModelIndex& index)
{
    if (const pdf::PDFAttachedFile* attachedFile = m_attachmentsTreeModel->getAttachedFile(index))
    {
        openAttachment(attachedFile);
    }
}

void PDFSidebarWidget::onAttachmentCustomContextMenuRequested(const QPoint& pos)
{
    const pdf::PDFAttachedFile* attachedFile = m_attachmentsTreeModel->getAttachedFile(ui->attachmentsTreeView->indexAt(pos));
    if (!attachedFile)
    {
        return;
    }

    QMenu menu(this);
    QStyle* style = this->style();
    menu.addAction(style->standardIcon(QStyle::SP_DialogOpenButton, nullptr, ui->attachmentsTreeView), tr("Open Attachment"), this,
                   [this, attachedFile]() { openAttachment(attachedFile); });
    menu.addAction(style->standardIcon(QStyle::SP_DialogSaveButton, nullptr, ui->attachmentsTreeView), tr("Save to File..."), this,
                   [this, attachedFile]() { onAttachmentSaveRequested(attachedFile); });
    menu.exec(ui->attachmentsTreeView->viewport()->mapToGlobal(pos));
}

// Asks for a target file and saves there. An attachment without data is reported before the file
// dialog opens, so the user does not choose a name in vain.
void PDFSidebarWidget::onAttachmentSaveRequested(const pdf::PDFAttachedFile* attachedFile)
{
    const pdf::PDFEmbeddedFile* file = attachedFile ? attachedFile->getPlatformFile() : nullptr;
    if (!file || !file->getStream())
    {
        QMessageBox::critical(this, tr("Error"), tr("Failed to save attachment to file. Attachment is corrupted."));
        return;
    }

    // The name comes from the document: only its file name part is proposed.
    const QString proposed = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QLatin1Char('/') +
                             QFileInfo(attachedFile->getPlatformFileName()).fileName();
    const QString fileName = QFileDialog::getSaveFileName(this, tr("Save attachment"), proposed);
    if (!fileName.isEmpty())
    {
        saveAttachmentToFile(attachedFile, fileName);
    }
}

// Decodes the attachment and writes it to the file, replacing what was there. It shows its own
// message for each failure and returns false, so callers only need to stop. openAttachment() uses
// it too.
bool PDFSidebarWidget::saveAttachmentToFile(const pdf::PDFAttachedFile* attachedFile, const QString& fileName)
{
    const pdf::PDFEmbeddedFile* file = attachedFile ? attachedFile->getPlatformFile() : nullptr;
    if (!file || !file->getStream() || !m_document)
    {
        QMessageBox::critical(this, tr("Error"), tr("Failed to save attachment to file. Attachment is corrupted."));
        return false;
    }

    try
    {
        const QByteArray data = m_document->getDecodedStream(file->getStream());
        QFile target(fileName);
        if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        {
            showPlainMessage(this, QMessageBox::Critical, tr("Error"), tr("Failed to save attachment to file. %1").arg(target.errorString()));
            return false;
        }
        // A short write or a failed flush (a full disk) must not pass for a saved file.
        const bool written = target.write(data) == data.size() && target.flush();
        // Kept before close(), which may clear the device's text. If closing reports an error
        // itself, that newer text is used instead.
        QString error = target.errorString();
        target.close();
        if (!written || target.error() != QFileDevice::NoError)
        {
            if (target.error() != QFileDevice::NoError)
            {
                error = target.errorString();
            }
            showPlainMessage(this, QMessageBox::Critical, tr("Error"), tr("Failed to save attachment to file. %1").arg(error));
            return false;
        }
        return true;
    }
    catch (const pdf::PDFException& exception)
    {
        showPlainMessage(this, QMessageBox::Critical, tr("Error"), tr("Failed to save attachment to file. %1").arg(exception.getMessage()));
    }
    return false;
}

// Creates a fresh folder that only the current user can enter and returns its path, or an empty
// string on failure. Each call makes a new one, so two attachments with the same name do not
// overwrite each other.
QString PDFSidebarWidget::createAttachmentFolder() const
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    if (base.isEmpty())
    {
        base = QDir::tempPath();
    }

    // The parents lie in a shared folder: refuse ones that another user planted.
    QString path = base;
    for (const char* part : { "VANTOR", "Attachments" })
    {
        path += QLatin1Char('/') + QLatin1String(part);
        // The two parents may be left from an earlier call, so an existing entry is accepted here
        // and then examined. Mode 0700 gives access to the owner alone.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        {
            return QString();
        }
        struct stat status = {};
        // lstat() looks at the entry itself and does not follow a symbolic link, so a link to a
        // folder does not pass as one. The owner must be the user the program runs as.
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        {
            return QString();
        }
    }

    path += QLatin1Char('/') + QUuid::createUuid().toString(QUuid::Id128);
    // Unlike for the parents, an existing entry counts as a failure here: the folder must have
    // been created by this very call.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0)
    {
        return QString();
    }
    return path;
}

// Opens an attachment with the application the desktop has for it. The settings must allow it and
// the user must agree before anything is written to disk. The file is left in its folder
// afterwards, since the other application may still be reading it.
void PDFSidebarWidget::openAttachment(const pdf::PDFAttachedFile* attachedFile)
{
    if (!attachedFile)
    {
        return;
    }
    if (m_settings && !m_settings->getSettings().allowLaunchApplications)
    {
        QMessageBox::warning(this, tr("Open Attachment"), tr("Opening attachments is disabled by application launch security settings."));
        return;
    }

    // Only the last part of the name is used, so a name with folders in it cannot lead out of the
    // new folder. Names that are empty or stand for a folder are replaced.
    QString name = QFileInfo(attachedFile->getPlatformFileName()).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
    {
        name = tr("attachment");
    }
    if (showPlainMessage(this, QMessageBox::Question, tr("Open Attachment"),
                         tr("Would you like to open attachment '%1' using the associated application?").arg(name),
                         QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    {
        return;
    }

    const QString folder = createAttachmentFolder();
    if (folder.isEmpty())
    {
        QMessageBox::critical(this, tr("Open Attachment"), tr("Failed to create temporary directory for attachment."));
        return;
    }

    const QString fileName = folder + QLatin1Char('/') + name;
    if (!saveAttachmentToFile(attachedFile, fileName))
    {
        return;
    }
    // Only a failure to start the application is reported here; what happens after that is not
    // known to the side bar.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(fileName)))
    {
        showPlainMessage(this, QMessageBox::Warning, tr("Open Attachment"), tr("Opening attachment '%1' failed.").arg(name));
    }
}

void PDFSidebarWidget::updateNotes()
{
    m_commentsPanel->setDocument(m_document);
}

// Stops at the first page with an annotation of whatever kind. The test reads the page's own list
// and does not load the annotations, which keeps it cheap enough for isEmpty(), called several
// times for each document.
bool PDFSidebarWidget::hasAnyPageAnnotation() const
{
    if (!m_document)
    {
        return false;
    }

    for (const pdf::PDFPage& page : m_document->getCatalog()->getPages())
    {
        if (!page.getAnnotations().empty())
        {
            return true;
        }
    }
    return false;
}

}   // namespace pdfviewer
