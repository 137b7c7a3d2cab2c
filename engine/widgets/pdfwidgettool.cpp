// SPDX-License-Identifier: AGPL-3.0-or-later
// Tools of the view and the manager that routes the view's input to the active one.
#include "pdfwidgettool.h"

#include "pdfwidgetutils.h"

#include "pdfcms.h"
#include "pdftarnpermissions.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QtMath>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QImageWriter>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace pdf
{

// ---------------------------------------------------------------------------

PDFWidgetTool::PDFWidgetTool(PDFDrawWidgetProxy* proxy, QObject* parent) : QObject(parent), m_proxy(proxy) { }

// The action may be null: PDFPickTool passes none, because it is armed from code and not from a
// menu. With an action, the user's click is routed through the manager when there is one, so that
// the other tools are switched off first; a tool without a manager just switches itself.
PDFWidgetTool::PDFWidgetTool(PDFDrawWidgetProxy* proxy, QAction* action, QObject* parent) : QObject(parent), m_proxy(proxy), m_action(action)
{
    if (action)
    {
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this](bool checked) {
            if (m_toolManager)
            {
                m_toolManager->setActiveTool(checked ? this : nullptr);
            }
            else
            {
                setActive(checked);
            }
        });
    }
}

PDFWidgetTool::~PDFWidgetTool() = default;

// The one place where a tool's activity changes. Calls that would change nothing return early, so
// onActiveChanged and the signal come once per real change. That guard also ends the recursion
// when a listener of the signal calls back into setActive with the same value.
void PDFWidgetTool::setActive(bool active)
{
    if (m_active == active)
    {
        return;
    }
    // The state is set before anyone is told, so that isActive() already gives the new answer
    // inside onActiveChanged and in the slots of toolActivityChanged.
    m_active = active;
    if (m_action)
    {
        // setChecked emits toggled but not triggered, so ticking the action from here does not run
        // the constructor's triggered handler again.
        m_action->setChecked(active);
    }
    onActiveChanged(active);
    requestRepaint();
    emit toolActivityChanged(active);
}

// Overrides call this first and then use m_document. Without a document the tool is disabled and,
// if it was active, switched off, which runs its onActiveChanged(false) clean-up before this
// returns.
void PDFWidgetTool::setDocument(const PDFModifiedDocument& document)
{
    m_documentPointer = document.getDocumentPointer();
    m_document = document.getDocument();
    if (m_action)
    {
        m_action->setEnabled(m_document != nullptr);
    }
    if (!m_document)
    {
        setActive(false);
    }
}

void PDFWidgetTool::requestRepaint()
{
    if (m_proxy)
    {
        emit m_proxy->repaintNeeded();
    }
}

// ---------------------------------------------------------------------------

PDFFindTextTool::PDFFindTextTool(PDFDrawWidgetProxy* proxy, QAction* prevAction, QAction* nextAction, QObject* parent, QWidget* parentDialog)
    : PDFWidgetTool(proxy, parent), m_prevAction(prevAction), m_nextAction(nextAction), m_parentDialog(parentDialog)
{
    if (prevAction)
    {
        connect(prevAction, &QAction::triggered, this, &PDFFindTextTool::findPrevious);
    }
    if (nextAction)
    {
        connect(nextAction, &QAction::triggered, this, &PDFFindTextTool::findNext);
    }
    // The other half of setFindText: when the layouts were not ready there, it left
    // m_searchPending set, and the search runs here once they are. Layout changes with no search
    // waiting are ignored.
    connect(proxy->getTextLayoutCompiler(), &PDFAsynchronousTextLayoutCompiler::textLayoutChanged, this, [this]() {
        if (m_searchPending)
        {
            performSearch();
        }
    });
    updateDialog();
}

PDFFindTextTool::~PDFFindTextTool()
{
    // The dialog's parent is a widget and not this tool, so the tool has to delete it. If the
    // parent widget went first, m_dialog has already become null, and deleting null does nothing.
    delete m_dialog.data();
}

// The old hits hold page numbers and rectangles of the previous document, so they are dropped
// before anything else can draw or visit them. When the document is closed while the tool is
// active, the base call has already switched the tool off and emptied m_findText, so no search
// follows.
void PDFFindTextTool::setDocument(const PDFModifiedDocument& document)
{
    PDFWidgetTool::setDocument(document);
    m_results.clear();
    m_currentResult = -1;
    if (!m_findText.isEmpty() && m_document)
    {
        // Search again in the new document once its layouts are there.
        setFindText(m_findText, m_caseSensitive, m_wholeWords);
    }
    updateDialog();
}

// Starts a search from scratch. Whatever was found or still waiting before is forgotten first; an
// empty text or a missing document ends there, with listeners told that there are no hits.
// Otherwise the search runs at once if the page layouts exist, or is left pending while they are
// built.
void PDFFindTextTool::setFindText(const QString& text, bool caseSensitive, bool wholeWords)
{
    m_findText = text;
    m_caseSensitive = caseSensitive;
    m_wholeWords = wholeWords;
    m_results.clear();
    m_currentResult = -1;
    m_searchPending = false;
    if (text.isEmpty() || !m_document)
    {
        updateDialog();
        requestRepaint();
        emit resultsChanged();
        return;
    }
    // Set before the layouts are asked for, because the textLayoutChanged handler searches only
    // when this flag is up.
    m_searchPending = true;
    PDFAsynchronousTextLayoutCompiler* compiler = m_proxy->getTextLayoutCompiler();
    if (compiler->isTextLayoutReady())
    {
        performSearch();
    }
    else
    {
        compiler->makeTextLayout();
        updateDialog();
    }
}

// Collects the hits of each page into one sorted list and picks the one to show first. It is
// reached from setFindText or from the layout compiler's signal, and uses the text and options
// stored by setFindText.
void PDFFindTextTool::performSearch()
{
    const PDFTextLayoutStorage* storage = m_proxy->getTextLayoutCompiler()->getTextLayoutStorage();
    // Returning here leaves m_searchPending set, so the next textLayoutChanged tries again.
    if (!storage)
    {
        return;
    }
    m_searchPending = false;
    m_results.clear();
    const Qt::CaseSensitivity sensitivity = m_caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (size_t pageIndex = 0; pageIndex < storage->getCount(); ++pageIndex)
    {
        PDFFindResults pageResults = storage->getTextLayout(PDFInteger(pageIndex)).find(m_findText, sensitivity, m_wholeWords, PDFInteger(pageIndex));
        m_results.insert(m_results.end(), pageResults.begin(), pageResults.end());
    }
    std::stable_sort(m_results.begin(), m_results.end());

    // Start at the first hit on or after the page in view.
    m_currentResult = -1;
    if (!m_results.empty())
    {
        const std::vector<PDFInteger> pages = m_proxy->getVisiblePages();
        const PDFInteger firstPage = pages.empty() ? 0 : pages.front();
        // The fallback when no hit lies on or after the first visible page: the search wraps to
        // the first hit. With hits on pages 2, 5 and 9 and page 4 in view, the loop picks index 1
        // (page 5); with page 10 in view it finds none and index 0 (page 2) stays.
        m_currentResult = 0;
        for (size_t i = 0; i < m_results.size(); ++i)
        {
            if (m_results[i].getPageIndex() >= firstPage)
            {
                m_currentResult = int(i);
                break;
            }
        }
        goToCurrentResult();
    }
    updateDialog();
    requestRepaint();
    emit resultsChanged();
}

void PDFFindTextTool::findNext()
{
    if (m_results.empty())
    {
        return;
    }
    // Wraps from the last hit to the first: with 3 hits, index 2 gives (2 + 1) % 3 = 0.
    m_currentResult = (m_currentResult + 1) % int(m_results.size());
    goToCurrentResult();
    updateDialog();
    requestRepaint();
}

void PDFFindTextTool::findPrevious()
{
    if (m_results.empty())
    {
        return;
    }
    // The size is added before the remainder because -1 % 3 is -1 in C++. With 3 hits, index 0
    // gives (0 - 1 + 3) % 3 = 2, the last one.
    m_currentResult = (m_currentResult - 1 + int(m_results.size())) % int(m_results.size());
    goToCurrentResult();
    updateDialog();
    requestRepaint();
}

// Scrolls to the current hit; an index outside the list does nothing, which covers the -1 that
// stands for no current hit.
void PDFFindTextTool::goToCurrentResult()
{
    if (m_currentResult < 0 || m_currentResult >= int(m_results.size()))
    {
        return;
    }
    const PDFFindResult& result = m_results[size_t(m_currentResult)];
    // A hit can have several rectangles, for instance when it runs over a line break. They are
    // joined so that the whole hit is brought into view; the null rectangle at the start adds
    // nothing, since uniting it with another gives that other one.
    QRectF united;
    for (const QRectF& rectangle : result.rectangles)
    {
        united = united.united(rectangle);
    }
    m_proxy->goToPageAndEnsureVisible(result.getPageIndex(), united);
}

// Hands out the current hit as a text selection, empty when there is none. The other hits are not
// part of it. The selection is built only after its items were added.
PDFTextSelection PDFFindTextTool::getTextSelection() const
{
    PDFTextSelection selection;
    if (m_currentResult >= 0 && m_currentResult < int(m_results.size()))
    {
        selection.addItems(m_results[size_t(m_currentResult)].textSelectionItems, QColor(255, 140, 0, 128));
        selection.build();
    }
    return selection;
}

// Marks the hits that lie on this page, the current one in a stronger colour. The list covers the
// whole document, so hits of other pages are skipped here.
void PDFFindTextTool::drawPage(QPainter* painter, PDFInteger pageIndex, const PDFPrecompiledPage*, PDFTextLayoutGetter&,
                               const QTransform& pagePointToDevicePointMatrix, const PDFColorConvertor& convertor, QList<PDFRenderError>&) const
{
    if (m_results.empty())
    {
        return;
    }
    const QColor hitColor = convertor.convert(QColor(255, 230, 0, 110), false, true);
    const QColor currentColor = convertor.convert(QColor(255, 120, 0, 140), false, true);
    painter->setPen(Qt::NoPen);
    for (size_t i = 0; i < m_results.size(); ++i)
    {
        const PDFFindResult& result = m_results[i];
        if (result.getPageIndex() != pageIndex)
        {
            continue;
        }
        painter->setBrush(int(i) == m_currentResult ? currentColor : hitColor);
        for (const QRectF& rectangle : result.rectangles)
        {
            // Mapped as a polygon and not as a rectangle, because under a rotated matrix the
            // corners no longer form an upright rectangle.
            painter->drawPolygon(pagePointToDevicePointMatrix.map(QPolygonF(rectangle)));
        }
    }
}

void PDFFindTextTool::keyPressEvent(QWidget*, QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && isActive())
    {
        setActive(false);
        event->accept();
        return;
    }
    event->ignore();
}

// Activation shows the dialog, building it on the first use and keeping it afterwards;
// deactivation hides it and forgets the text and the hits. The repaint that removes the highlights
// comes from setActive, right after this returns.
void PDFFindTextTool::onActiveChanged(bool active)
{
    if (active)
    {
        if (!m_dialog)
        {
            QWidget* parentWidget = m_parentDialog ? m_parentDialog : m_proxy->getWidget();
            QDialog* dialog = new QDialog(parentWidget, Qt::Tool);
            dialog->setWindowTitle(tr("Find"));
            QGridLayout* layout = new QGridLayout(dialog);
            m_findEdit = new QLineEdit(dialog);
            m_findEdit->setPlaceholderText(tr("Text to find"));
            m_caseSensitiveCheckBox = new QCheckBox(tr("Case sensitive"), dialog);
            m_wholeWordsCheckBox = new QCheckBox(tr("Whole words only"), dialog);
            QPushButton* previousButton = new QPushButton(tr("Previous"), dialog);
            QPushButton* nextButton = new QPushButton(tr("Next"), dialog);
            m_resultLabel = new QLabel(dialog);
            layout->addWidget(m_findEdit, 0, 0, 1, 2);
            layout->addWidget(m_caseSensitiveCheckBox, 1, 0);
            layout->addWidget(m_wholeWordsCheckBox, 1, 1);
            layout->addWidget(previousButton, 2, 0);
            layout->addWidget(nextButton, 2, 1);
            layout->addWidget(m_resultLabel, 3, 0, 1, 2);
            // Reads the text and both options together, so whichever of the three widgets triggers
            // it, the search uses what the dialog shows at that moment.
            auto search = [this]() { setFindText(m_findEdit->text(), m_caseSensitiveCheckBox->isChecked(), m_wholeWordsCheckBox->isChecked()); };
            connect(m_findEdit, &QLineEdit::editingFinished, this, search);
            connect(m_caseSensitiveCheckBox, &QCheckBox::toggled, this, search);
            connect(m_wholeWordsCheckBox, &QCheckBox::toggled, this, search);
            connect(previousButton, &QPushButton::clicked, this, &PDFFindTextTool::findPrevious);
            connect(nextButton, &QPushButton::clicked, this, &PDFFindTextTool::findNext);
            // Closing the dialog or pressing Escape in it leaves the tool as well, so the tool is
            // not left active without its window.
            connect(dialog, &QDialog::rejected, this, [this]() { setActive(false); });
            PDFWidgetUtils::style(dialog);
            m_dialog = dialog;
        }
        m_findEdit->setText(m_findText);
        m_dialog->show();
        m_dialog->raise();
        m_findEdit->setFocus();
        m_findEdit->selectAll();
    }
    else
    {
        if (m_dialog)
        {
            m_dialog->hide();
        }
        m_results.clear();
        m_currentResult = -1;
        m_findText.clear();
        emit resultsChanged();
    }
    updateDialog();
}

// Brings the previous and next actions and the result label in line with the search state. It is
// called after each change of the results, the current index or the pending flag, since nothing
// else updates them.
void PDFFindTextTool::updateDialog()
{
    const bool hasResults = !m_results.empty();
    if (m_prevAction)
        m_prevAction->setEnabled(hasResults);
    if (m_nextAction)
        m_nextAction->setEnabled(hasResults);
    // The label exists only after the first activation built the dialog, but a search can be
    // started from code before that.
    if (!m_resultLabel)
    {
        return;
    }
    // Pending is tested first: while the layouts are being built the hit list is empty too, and
    // the later branches would report that the text was not found. The index counts from 0 and the
    // label from 1, so index 0 of 3 hits reads "Result 1 of 3".
    if (m_searchPending)
        m_resultLabel->setText(tr("Searching..."));
    else if (m_findText.isEmpty())
        m_resultLabel->clear();
    else if (!hasResults)
        m_resultLabel->setText(tr("Text not found"));
    else
        m_resultLabel->setText(tr("Result %1 of %2").arg(m_currentResult + 1).arg(m_results.size()));
}

// ---------------------------------------------------------------------------

PDFSelectTextTool::PDFSelectTextTool(PDFDrawWidgetProxy* proxy, QAction* action, QAction* copyTextAction, QAction* selectAllAction,
                                     QAction* deselectAction, QObject* parent)
    : PDFWidgetTool(proxy, action, parent), m_copyTextAction(copyTextAction), m_selectAllAction(selectAllAction), m_deselectAction(deselectAction)
{
    setCursor(QCursor(Qt::IBeamCursor));
    if (copyTextAction)
        connect(copyTextAction, &QAction::triggered, this, &PDFSelectTextTool::copyText);
    if (selectAllAction)
        connect(selectAllAction, &QAction::triggered, this, &PDFSelectTextTool::selectAll);
    if (deselectAction)
        connect(deselectAction, &QAction::triggered, this, &PDFSelectTextTool::deselect);
    connect(proxy->getTextLayoutCompiler(), &PDFAsynchronousTextLayoutCompiler::textLayoutChanged, this, [this]() { updateActions(); });
    updateActions();
}

// The cached layout belongs to the old document and is dropped in any case. The selection goes
// only when the document was replaced or its page contents changed; after a change of, say,
// annotations alone the text is the same, so the user keeps what was selected.
void PDFSelectTextTool::setDocument(const PDFModifiedDocument& document)
{
    PDFWidgetTool::setDocument(document);
    m_layoutPage = -1;
    m_layout = PDFTextLayout();
    if (document.hasReset() || document.hasFlag(PDFModifiedDocument::PageContents))
    {
        setSelection(PDFTextSelection());
    }
    updateActions();
}

// Gives a page's text layout whether or not the whole document's layouts are ready. Until they
// are, the last page asked for is kept in m_layout, because a drag asks for the same page on each
// mouse move. setDocument must reset m_layoutPage, or a page of the old document would be
// returned.
PDFTextLayout PDFSelectTextTool::layoutOf(PDFInteger pageIndex) const
{
    PDFAsynchronousTextLayoutCompiler* compiler = m_proxy->getTextLayoutCompiler();
    if (compiler->isTextLayoutReady())
    {
        return compiler->getTextLayout(pageIndex);
    }
    if (m_layoutPage != pageIndex)
    {
        m_layout = compiler->getTextLayoutLazy(pageIndex).getTextLayout();
        m_layoutPage = pageIndex;
    }
    return m_layout;
}

// The selection is replaced only through here, so that the actions, the view and the listeners
// follow it. An equal selection returns early, which spares a repaint and a signal for mouse moves
// that do not reach another character.
void PDFSelectTextTool::setSelection(PDFTextSelection selection)
{
    if (m_selection == selection)
    {
        return;
    }
    m_selection = std::move(selection);
    updateActions();
    requestRepaint();
    emit selectionChanged();
}

void PDFSelectTextTool::updateActions()
{
    const bool hasDocument = m_document != nullptr;
    if (m_copyTextAction)
        m_copyTextAction->setEnabled(isTextSelected());
    if (m_deselectAction)
        m_deselectAction->setEnabled(isTextSelected());
    if (m_selectAllAction)
        m_selectAllAction->setEnabled(hasDocument);
}

// Selects the text between two points in page space on one page. A negative page number leaves the
// new selection empty, which clears the old one.
void PDFSelectTextTool::selectText(PDFInteger pageIndex, const QPointF& start, const QPointF& end)
{
    PDFTextSelection selection;
    if (pageIndex >= 0)
    {
        const PDFTextLayout layout = layoutOf(pageIndex);
        selection.addItems(layout.createTextSelection(pageIndex, start, end), QColor(0, 120, 215, 90));
        selection.build();
    }
    setSelection(std::move(selection));
}

void PDFSelectTextTool::selectAll()
{
    if (!m_document)
    {
        return;
    }
    PDFAsynchronousTextLayoutCompiler* compiler = m_proxy->getTextLayoutCompiler();
    std::vector<PDFInteger> pages;
    // The storage is null until the layouts of the document have been built. In that case the
    // selection covers the visible pages, whose layouts layoutOf fetches one by one; once the
    // build is done, calling this again covers the whole document.
    if (const PDFTextLayoutStorage* storage = compiler->getTextLayoutStorage())
    {
        for (size_t i = 0; i < storage->getCount(); ++i)
            pages.push_back(PDFInteger(i));
    }
    else
    {
        // Layouts of every page are not there yet: the shown pages now, the build starts.
        pages = m_proxy->getVisiblePages();
        compiler->makeTextLayout();
    }
    PDFTextSelection selection;
    for (PDFInteger pageIndex : pages)
    {
        selection.addItems(layoutOf(pageIndex).selectAll(pageIndex), QColor(0, 120, 215, 90));
    }
    selection.build();
    setSelection(std::move(selection));
}

void PDFSelectTextTool::deselect()
{
    setSelection(PDFTextSelection());
}

// Joins the selected text page by page, in the order in which the selection lists its pages. An
// empty list of pages means no restriction; otherwise selected pages outside the list are skipped.
QString PDFSelectTextTool::getSelectedText(const std::vector<PDFInteger>& pages) const
{
    std::vector<PDFInteger> selectedPages = m_selection.getPages();
    QString text;
    for (PDFInteger pageIndex : selectedPages)
    {
        if (!pages.empty() && std::find(pages.begin(), pages.end(), pageIndex) == pages.end())
        {
            continue;
        }
        text += layoutOf(pageIndex).getTextFromSelection(m_selection, pageIndex);
    }
    // Lines end with a line break; the last one belongs to no following text.
    while (text.endsWith(QLatin1Char('\n')))
    {
        text.chop(1);
    }
    return text;
}

// Returns true only when text reached the clipboard. The permission is checked at the moment of
// copying and not in updateActions, so the action stays enabled and the user is told why nothing
// was copied.
bool PDFSelectTextTool::copyText()
{
    if (!isTextSelected())
    {
        return false;
    }
    if (!PDFTarnPermissions::canCopyContent(m_document))
    {
        emit messageDisplayRequest(tr("The document does not allow copying its text."), 5000);
        return false;
    }
    QApplication::clipboard()->setText(getSelectedText(), QClipboard::Clipboard);
    return true;
}

void PDFSelectTextTool::drawPage(QPainter* painter, PDFInteger pageIndex, const PDFPrecompiledPage*, PDFTextLayoutGetter& layoutGetter,
                                 const QTransform& pagePointToDevicePointMatrix, const PDFColorConvertor& convertor, QList<PDFRenderError>&) const
{
    // Equal begin and end mean that the selection has no items on this page, so the painter object
    // is not set up for it.
    if (m_selection.isEmpty() || m_selection.beginPage(pageIndex) == m_selection.endPage(pageIndex))
    {
        return;
    }
    PDFTextSelectionPainter selectionPainter(&m_selection);
    selectionPainter.draw(painter, pageIndex, layoutGetter, pagePointToDevicePointMatrix, convertor);
}

// A press drops the old selection, so a plain click deselects. Off the pages the press is still
// accepted, but m_selecting stays false and the moves that follow select nothing.
void PDFSelectTextTool::mousePressEvent(QWidget*, QMouseEvent* event)
{
    if (!isActive() || event->button() != Qt::LeftButton)
    {
        event->ignore();
        return;
    }
    QPointF pagePoint;
    const PDFInteger pageIndex = m_proxy->getPageUnderPoint(event->position().toPoint(), &pagePoint);
    m_selecting = pageIndex >= 0;
    m_startPage = pageIndex;
    // The start is kept in page space. If the view scrolls or zooms during the drag it still marks
    // the same place in the text, while the moving end is mapped anew with the current matrix on
    // each event.
    m_startPoint = pagePoint;
    setSelection(PDFTextSelection());
    event->accept();
}

void PDFSelectTextTool::mouseMoveEvent(QWidget*, QMouseEvent* event)
{
    if (!isActive())
    {
        event->ignore();
        return;
    }
    if (m_selecting)
    {
        // The selection stays on the page where it started.
        const QPointF point = m_proxy->getPagePointToWidgetMatrix(m_startPage).inverted().map(event->position());
        selectText(m_startPage, m_startPoint, point);
    }
    event->accept();
}

void PDFSelectTextTool::mouseReleaseEvent(QWidget*, QMouseEvent* event)
{
    if (!isActive() || !m_selecting)
    {
        event->ignore();
        return;
    }
    // The end is taken again from the release itself, because the last move event may have been at
    // another position.
    const QPointF point = m_proxy->getPagePointToWidgetMatrix(m_startPage).inverted().map(event->position());
    selectText(m_startPage, m_startPoint, point);
    m_selecting = false;
    event->accept();
}

void PDFSelectTextTool::keyPressEvent(QWidget*, QKeyEvent* event)
{
    // There is no isActive() test here on purpose: PDFToolManager also passes keys to this tool
    // while it is inactive, so that a selection can be copied under another tool. Selecting
    // everything does need the tool to be active.
    if (event->matches(QKeySequence::Copy) && isTextSelected())
    {
        copyText();
        event->accept();
        return;
    }
    if (isActive() && event->matches(QKeySequence::SelectAll))
    {
        selectAll();
        event->accept();
        return;
    }
    event->ignore();
}

// ---------------------------------------------------------------------------

PDFMagnifierTool::PDFMagnifierTool(PDFDrawWidgetProxy* proxy, QAction* action, QObject* parent) : PDFWidgetTool(proxy, action, parent)
{
    // The lens is drawn around the mouse position, so a visible cursor would cover its centre.
    setCursor(QCursor(Qt::BlankCursor));
    // The proxy announces rendered regions to whoever listens, and PDFScreenshotTool uses the same
    // signal. The id tells this tool's latest request from those of others and from its own older
    // ones, whose images would show another place.
    connect(proxy, &PDFDrawWidgetProxy::regionRendered, this, [this](quint64 id, PDFInteger, QImage image) {
        if (id != m_requestId)
        {
            return;
        }
        m_requestId = 0;
        m_sharpImage = std::move(image);
        // The image is filed under the key it was requested with and not under a freshly computed
        // one, as the key has to describe what the image shows.
        m_sharpKey = m_requestKey;
        requestRepaint();
    });
    // The view moved under the lens: the sharp image no longer fits.
    connect(proxy, &PDFDrawWidgetProxy::drawSpaceChanged, this, [this]() {
        if (isActive() && m_hasPosition)
            requestSharpImage();
    });
}

// Gathers what the sharp image depends on. Two equal keys mean the same image, so the page matrix
// is included: scrolling or zooming changes it even when the mouse stands still. Off the pages the
// page number is negative and the matrix is the identity.
PDFMagnifierTool::LensKey PDFMagnifierTool::currentKey() const
{
    LensKey key;
    key.pageIndex = m_proxy->getPageUnderPoint(m_mousePosition);
    key.position = m_mousePosition;
    key.size = m_magnifierSize;
    key.zoom = m_magnifierZoom;
    key.pageMatrix = key.pageIndex >= 0 ? m_proxy->getPagePointToWidgetMatrix(key.pageIndex) : QTransform();
    return key;
}

// Asks for a rendering of the lens area at full resolution; the answer arrives later through
// regionRendered. An unfinished request is cancelled first, since it was made for an earlier
// position. Nothing new is asked for off the pages, or when the image at hand already has the
// current key.
void PDFMagnifierTool::requestSharpImage()
{
    if (m_requestId)
    {
        m_proxy->cancelRegionRender(m_requestId);
        m_requestId = 0;
    }
    const LensKey key = currentKey();
    if (key.pageIndex < 0 || (key == m_sharpKey && !m_sharpImage.isNull()))
    {
        return;
    }
    // Page space to lens image: the view's page matrix, enlarged around the mouse,
    // with the lens's top left corner as the image origin.
    const qreal dpr = m_proxy->getDrawWidget() ? m_proxy->getDrawWidget()->devicePixelRatioF() : 1.0;
    // The steps apply in the order written. With the mouse at (300, 200), a lens of 200, zoom 2
    // and a pixel ratio of 1.5, the widget point (310, 200) becomes (10, 0), then (20, 0), then
    // (120, 100), then (180, 150). The mouse itself lands on (150, 150), the middle of the 300
    // pixel image.
    QTransform lens;
    lens.translate(-m_mousePosition.x(), -m_mousePosition.y());
    lens *= QTransform::fromScale(m_magnifierZoom, m_magnifierZoom);
    lens *= QTransform::fromTranslate(m_magnifierSize * 0.5, m_magnifierSize * 0.5);
    lens *= QTransform::fromScale(dpr, dpr);
    // With Qt's row vectors the left factor applies first: page space to widget space, then widget
    // space to the lens image.
    const QTransform matrix = key.pageMatrix * lens;
    const int pixels = qCeil(m_magnifierSize * dpr);
    m_requestKey = key;
    m_requestId = m_proxy->requestRegionRender(key.pageIndex, QSize(pixels, pixels), matrix);
}

// On leaving, the running request is cancelled and the image freed. Clearing m_hasPosition keeps
// the lens from showing up at the old place when the tool is activated again; it appears with the
// first mouse move.
void PDFMagnifierTool::onActiveChanged(bool active)
{
    if (!active)
    {
        if (m_requestId)
            m_proxy->cancelRegionRender(m_requestId);
        m_requestId = 0;
        m_sharpImage = QImage();
        m_sharpKey = LensKey();
        m_hasPosition = false;
    }
}

void PDFMagnifierTool::mouseMoveEvent(QWidget*, QMouseEvent* event)
{
    if (!isActive())
    {
        event->ignore();
        return;
    }
    m_mousePosition = event->position().toPoint();
    m_hasPosition = true;
    requestSharpImage();
    requestRepaint();
    event->accept();
}

void PDFMagnifierTool::mousePressEvent(QWidget*, QMouseEvent* event)
{
    // Dragging still pans the view under the lens.
    event->ignore();
}

void PDFMagnifierTool::mouseReleaseEvent(QWidget*, QMouseEvent* event)
{
    event->ignore();
}

// Draws the lens in three passes: the enlarged images of the view, the sharp image over them once
// it is there, and the ring. Each pass has its own save and restore, so that clip and transform do
// not leak into the next one.
void PDFMagnifierTool::drawPostRendering(QPainter* painter, QRect rect) const
{
    if (!isActive() || !m_hasPosition)
    {
        return;
    }
    const double radius = m_magnifierSize * 0.5;
    QPainterPath lens;
    lens.addEllipse(QPointF(m_mousePosition), radius, radius);

    painter->save();
    // The clip is set before the painter is scaled, because the circle is given in widget
    // coordinates and would otherwise be enlarged as well.
    painter->setClipPath(lens);
    painter->fillRect(lens.boundingRect(), Qt::darkGray);
    // The three calls enlarge around the mouse, which stays in place. With the mouse at x = 300
    // and zoom 2, a point at x = 310 is drawn at 300 + 2 * 10 = 320.
    painter->translate(m_mousePosition);
    painter->scale(m_magnifierZoom, m_magnifierZoom);
    painter->translate(-m_mousePosition);
    // Until the sharp rendering arrives the lens enlarges the images of the view.
    m_proxy->drawPages(painter, rect, false);
    painter->restore();
    if (hasSharpImage())
    {
        // The sharp image covers the page under the mouse; the paper goes under its transparent parts.
        painter->save();
        painter->setClipPath(lens);
        const QRect pageRect = m_proxy->getPageRect(m_sharpKey.pageIndex);
        const QTransform base = painter->transform();
        QTransform toLens;
        toLens.translate(m_mousePosition.x(), m_mousePosition.y());
        toLens.scale(m_magnifierZoom, m_magnifierZoom);
        toLens.translate(-m_mousePosition.x(), -m_mousePosition.y());
        // Combined with the painter's own transform, not replacing it. The page rectangle is in
        // unscaled widget coordinates and has to be enlarged like the view's images. The base
        // transform comes back before the sharp image is drawn, which is already enlarged.
        painter->setTransform(toLens, true);
        painter->fillRect(pageRect, Qt::white);
        painter->setTransform(base);
        // The target is given in widget units while the image has the device's pixels: with a
        // pixel ratio of 1.5, 300 image pixels go into 200 units and so match the screen one to
        // one.
        const QRectF target(QPointF(m_mousePosition) - QPointF(radius, radius), QSizeF(m_magnifierSize, m_magnifierSize));
        painter->drawImage(target, m_sharpImage);
        painter->restore();
    }

    // The ring is drawn without the clip: the pen is centred on the circle, and the clip would cut
    // off the outer half of the line.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(Qt::black, PDFWidgetUtils::scaleDPI_x(m_proxy->getDrawWidget(), 2)));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(lens);
    painter->restore();
}

// ---------------------------------------------------------------------------

PDFRectangleTool::PDFRectangleTool(PDFDrawWidgetProxy* proxy, QAction* action, QObject* parent) : PDFWidgetTool(proxy, action, parent)
{
    setCursor(QCursor(Qt::CrossCursor));
}

// A drag cut short by switching tools must not go on when the tool comes back, so the drag state
// is reset here. Subclasses that override this call it first.
void PDFRectangleTool::onActiveChanged(bool active)
{
    if (!active)
    {
        m_dragging = false;
        m_pageIndex = -1;
    }
}

// Starts a drag when the press is on a page. Off the pages the press is accepted but starts
// nothing. The corners are kept in widget space and turned into page space only at the end.
void PDFRectangleTool::mousePressEvent(QWidget*, QMouseEvent* event)
{
    if (!isActive() || event->button() != Qt::LeftButton)
    {
        event->ignore();
        return;
    }
    const QPoint position = event->position().toPoint();
    m_pageIndex = m_proxy->getPageUnderPoint(position);
    m_dragging = m_pageIndex >= 0;
    m_start = position;
    m_current = position;
    event->accept();
}

void PDFRectangleTool::mouseMoveEvent(QWidget*, QMouseEvent* event)
{
    if (!isActive())
    {
        event->ignore();
        return;
    }
    if (m_dragging)
    {
        m_current = event->position().toPoint();
        requestRepaint();
    }
    event->accept();
}

// Ends the drag and passes the rectangle to onRectanglePicked, in page space and in widget space.
// Releases of other buttons are ignored, so they do not end a drag made with the left one.
void PDFRectangleTool::mouseReleaseEvent(QWidget*, QMouseEvent* event)
{
    if (!isActive() || !m_dragging || event->button() != Qt::LeftButton)
    {
        event->ignore();
        return;
    }
    // The state is settled before onRectanglePicked is called, because the handler may switch the
    // tool off, as PDFPickTool does.
    m_dragging = false;
    m_current = event->position().toPoint();
    requestRepaint();
    event->accept();
    // The drag may go in any direction: from (120, 80) to (40, 200) gives x 40, y 80, 80 wide and
    // 120 high. What reaches beyond the page where the drag began is cut off. A click without
    // movement has size 0 and falls under the limit of 2 below, so it picks nothing.
    const QRect widgetRectangle = QRectF(m_start, m_current).normalized().toRect().intersected(m_proxy->getPageRect(m_pageIndex));
    if (widgetRectangle.width() < 2 || widgetRectangle.height() < 2)
    {
        return;
    }
    const QRectF pageRectangle = m_proxy->getPagePointToWidgetMatrix(m_pageIndex).inverted().mapRect(QRectF(widgetRectangle));
    onRectanglePicked(m_pageIndex, pageRectangle, widgetRectangle);
}

// Escape goes back one step at a time: during a drag it only drops the rectangle, otherwise it
// leaves the tool.
void PDFRectangleTool::keyPressEvent(QWidget*, QKeyEvent* event)
{
    if (isActive() && event->key() == Qt::Key_Escape)
    {
        if (m_dragging)
        {
            m_dragging = false;
            requestRepaint();
        }
        else if (m_toolManager)
        {
            m_toolManager->setActiveTool(nullptr);
        }
        else
        {
            setActive(false);
        }
        event->accept();
        return;
    }
    event->ignore();
}

void PDFRectangleTool::drawPostRendering(QPainter* painter, QRect) const
{
    if (!isActive() || !m_dragging)
    {
        return;
    }
    painter->save();
    painter->setPen(QPen(QColor(0, 120, 215), 1, Qt::DashLine));
    painter->setBrush(QColor(0, 120, 215, 40));
    painter->drawRect(QRect(m_start, m_current).normalized());
    painter->restore();
}

// ---------------------------------------------------------------------------

PDFPickTool::PDFPickTool(PDFDrawWidgetProxy* proxy, QObject* parent) : PDFRectangleTool(proxy, nullptr, parent) { }

// Arms the tool for one click on a page. The callback for rectangles is dropped, so that just one
// of the two is ever set. The tool must be active for clicks to arrive; PDFToolManager::pickPage
// sees to both.
void PDFPickTool::pickPage(std::function<void(PDFInteger)> callback)
{
    m_mode = Mode::Page;
    m_pageCallback = std::move(callback);
    m_rectangleCallback = nullptr;
}

void PDFPickTool::pickRectangle(std::function<void(PDFInteger, QRectF)> callback)
{
    m_mode = Mode::Rectangle;
    m_rectangleCallback = std::move(callback);
    m_pageCallback = nullptr;
}

// Leaving the tool drops the callbacks without calling them. Whoever started a pick is therefore
// not told when it is cancelled by Escape or by another tool.
void PDFPickTool::onActiveChanged(bool active)
{
    PDFRectangleTool::onActiveChanged(active);
    if (!active)
    {
        m_pageCallback = nullptr;
        m_rectangleCallback = nullptr;
    }
}

void PDFPickTool::stepBack()
{
    if (m_toolManager)
        m_toolManager->setActiveTool(nullptr);
    else
        setActive(false);
}

// In page mode a click on a page completes the pick at once; a click beside the pages is swallowed
// and the tool stays armed. In rectangle mode, and for other buttons, the base class handles the
// press.
void PDFPickTool::mousePressEvent(QWidget* widget, QMouseEvent* event)
{
    if (!isActive() || event->button() != Qt::LeftButton || m_mode != Mode::Page)
    {
        PDFRectangleTool::mousePressEvent(widget, event);
        return;
    }
    event->accept();
    const PDFInteger page = m_proxy->getPageUnderPoint(event->position().toPoint());
    if (page < 0)
    {
        return;
    }
    // The callback is moved out first because stepBack() deactivates the tool, which clears the
    // member. It is called last, so that it finds the tool already left and can itself start the
    // next pick without that being cleared afterwards.
    auto callback = std::move(m_pageCallback);
    stepBack();
    if (callback)
        callback(page);
}

// The same order as for a page: take the callback, leave the tool, then call. The page number and
// the rectangle are the caller's values, so the reset in onActiveChanged does not touch them.
void PDFPickTool::onRectanglePicked(PDFInteger pageIndex, const QRectF& pageRectangle, const QRect&)
{
    auto callback = std::move(m_rectangleCallback);
    stepBack();
    if (callback && !pageRectangle.isEmpty())
        callback(pageIndex, pageRectangle);
}

// Unlike in PDFRectangleTool, one Escape leaves the tool even in the middle of a drag, which
// cancels the pick.
void PDFPickTool::keyPressEvent(QWidget*, QKeyEvent* event)
{
    if (isActive() && event->key() == Qt::Key_Escape)
    {
        stepBack();
        event->accept();
        return;
    }
    event->ignore();
}

// ---------------------------------------------------------------------------

PDFSelectTableTool::PDFSelectTableTool(PDFDrawWidgetProxy* proxy, QAction* action, QObject* parent) : PDFRectangleTool(proxy, action, parent) { }

// Rebuilds a table from the positions of words alone: words are grouped into rows by height, the
// words of a row into phrases by their distance, and the phrases of the rows give the columns. The
// layout and the rectangle must be in the same space, with y pointing up. The result has the same
// number of cells in each row and is empty when no word lies in the area.
std::vector<QStringList> PDFSelectTableTool::createTable(const PDFTextLayout& layout, const QRectF& rectangle)
{
    struct Word
    {
        QRectF box;
        QString text;
    };
    std::vector<Word> words;
    const QRectF area = rectangle.normalized();
    for (const PDFTextWord& word : layout.getWords())
    {
        const QRectF box = word.boundingBox.boundingRect();
        // The centre decides, so a word cut by the edge of the rectangle is taken whole or not at
        // all.
        if (area.contains(box.center()) && !word.text.trimmed().isEmpty())
        {
            words.push_back({ box, word.text });
        }
    }
    if (words.empty())
    {
        return {};
    }

    // Rows: words whose middles lie within half the smaller height of the row's first word (y up, so the top row comes first).
    std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.box.center().y() > b.box.center().y(); });
    std::vector<std::vector<Word>> rows;
    for (const Word& word : words)
    {
        if (!rows.empty())
        {
            const QRectF& first = rows.back().front().box;
            // The sort above makes this difference zero or positive. With a first word 12 high at
            // y = 700 and a word 10 high, the limit is 0.5 * 10 = 5: y = 696 joins the row, y =
            // 690 starts a new one. Comparing with the row's first word, not the last, keeps
            // slightly sinking words from chaining two rows together.
            if (first.center().y() - word.box.center().y() <= 0.5 * std::min(first.height(), word.box.height()))
            {
                rows.back().push_back(word);
                continue;
            }
        }
        rows.push_back({ word });
    }

    // Phrases: the words of a row that stand closer than a gap between columns.
    struct Phrase
    {
        QRectF box;
        QString text;
    };
    std::vector<std::vector<Phrase>> rowPhrases;
    for (std::vector<Word>& row : rows)
    {
        // The row was ordered by height until now; the gaps below make sense only from left to
        // right.
        std::stable_sort(row.begin(), row.end(), [](const Word& a, const Word& b) { return a.box.left() < b.box.left(); });
        double width = 0.0;
        qsizetype characters = 0;
        for (const Word& word : row)
        {
            width += word.box.width();
            characters += word.text.size();
        }
        // A column gap is wider than about two average characters; the space between words is narrower.
        const double columnGap = 1.6 * width / std::max<qsizetype>(characters, 1);
        std::vector<Phrase> phrases;
        for (const Word& word : row)
        {
            if (!phrases.empty() && word.box.left() - phrases.back().box.right() < columnGap)
            {
                phrases.back().box = phrases.back().box.united(word.box);
                phrases.back().text += QLatin1Char(' ') + word.text;
                continue;
            }
            phrases.push_back({ word.box, word.text });
        }
        rowPhrases.push_back(std::move(phrases));
    }

    // Columns: the horizontal spans covered by the phrases of rows with several
    // cells; a title over the whole table does not join its columns.
    std::vector<std::pair<double, double>> spans;
    // When no row has more than one phrase there is nothing to tell titles from cells, so the
    // single phrases are used. Either way at least one span is collected, which the column search
    // below relies on.
    const bool anyMultiple = std::any_of(rowPhrases.begin(), rowPhrases.end(), [](const std::vector<Phrase>& row) { return row.size() > 1; });
    for (const std::vector<Phrase>& row : rowPhrases)
    {
        if (row.size() > 1 || !anyMultiple)
        {
            for (const Phrase& phrase : row)
            {
                spans.emplace_back(phrase.box.left(), phrase.box.right());
            }
        }
    }
    // Sorted by left edge, overlapping spans follow each other and one pass can merge them: (10,
    // 40), (12, 60) and (100, 130) become the columns (10, 60) and (100, 130).
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<double, double>> columns;
    for (const auto& span : spans)
    {
        if (!columns.empty() && span.first <= columns.back().second)
        {
            columns.back().second = std::max(columns.back().second, span.second);
        }
        else
        {
            columns.push_back(span);
        }
    }

    std::vector<QStringList> table;
    for (const std::vector<Phrase>& row : rowPhrases)
    {
        // One cell per column from the start, so a row without text in some column keeps an empty
        // cell there and the later ones do not shift.
        QStringList cells(qsizetype(columns.size()));
        for (const Phrase& phrase : row)
        {
            // The column where the phrase starts (a text wider than its column,
            // like a title, stays in the first one it covers).
            size_t best = columns.size() - 1;
            for (size_t i = 0; i < columns.size(); ++i)
            {
                // Only the right edge is compared. With the columns (10, 60) and (100, 130), a
                // phrase starting at 70 goes to the second one, and a phrase starting beyond 130
                // keeps the last column set above.
                if (phrase.box.left() < columns[i].second)
                {
                    best = i;
                    break;
                }
            }
            QString& cell = cells[qsizetype(best)];
            // Two phrases of one row can fall into the same column when another row has a wider
            // cell there; they are joined with a space so that none is lost.
            cell += cell.isEmpty() ? phrase.text : QLatin1Char(' ') + phrase.text;
        }
        table.push_back(std::move(cells));
    }
    return table;
}

// Tabs between cells and line breaks between rows is the form in which spreadsheets take pasted
// tables. An empty cell still gets its tab, and there is no line break after the last row.
QString PDFSelectTableTool::toTabSeparatedText(const std::vector<QStringList>& table)
{
    QStringList lines;
    for (const QStringList& row : table)
    {
        lines << row.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

bool PDFSelectTableTool::copyTable(PDFInteger pageIndex, const QRectF& pageRectangle)
{
    if (!m_document || pageIndex < 0)
    {
        return false;
    }
    if (!PDFTarnPermissions::canCopyContent(m_document))
    {
        emit messageDisplayRequest(tr("The document does not allow copying its text."), 5000);
        return false;
    }
    // Rows and columns as the page is shown (its rotation and the view's applied), y up.
    const QTransform shown = m_proxy->getPagePointToWidgetMatrix(pageIndex) * QTransform::fromScale(1, -1);
    PDFTextLayout layout = m_proxy->getTextLayoutCompiler()->getTextLayoutLazy(pageIndex).getTextLayout();
    layout.applyTransform(shown);
    const std::vector<QStringList> table = createTable(layout, shown.mapRect(pageRectangle));
    if (table.empty())
    {
        emit messageDisplayRequest(tr("There is no text in the chosen part of the page."), 5000);
        return false;
    }
    const QString text = toTabSeparatedText(table);
    QApplication::clipboard()->setText(text, QClipboard::Clipboard);
    // The first row speaks for the table, since createTable gives each row the same number of
    // cells.
    const int columns = int(table.front().size());
    const QString rows = tr("%n row(s)", nullptr, int(table.size()));
    const QString columnCount = tr("%n column(s)", nullptr, int(columns));
    emit messageDisplayRequest(tr("A table of %1 and %2 was copied to the clipboard.").arg(rows, columnCount), 5000);
    emit tableCopied(text);
    return true;
}

void PDFSelectTableTool::onRectanglePicked(PDFInteger pageIndex, const QRectF& pageRectangle, const QRect&)
{
    copyTable(pageIndex, pageRectangle);
}

// ---------------------------------------------------------------------------

PDFScreenshotTool::PDFScreenshotTool(PDFDrawWidgetProxy* proxy, QAction* action, QObject* parent) : PDFRectangleTool(proxy, action, parent)
{
    // Pictures arrive some time after takeScreenshot. An id of 0 means that no request is open, so
    // it is refused even though m_requestId is 0 too at such a time; the ids of the magnifier's
    // requests do not match either.
    connect(proxy, &PDFDrawWidgetProxy::regionRendered, this, [this](quint64 id, PDFInteger, QImage image) {
        if (id == 0 || id != m_requestId)
        {
            return;
        }
        m_requestId = 0;
        if (image.isNull())
        {
            emit messageDisplayRequest(tr("The picture of the page could not be made."), 5000);
            return;
        }
        QApplication::clipboard()->setImage(image, QClipboard::Clipboard);
        emit messageDisplayRequest(tr("A picture of %1 x %2 pixels was copied to the clipboard.").arg(image.width()).arg(image.height()), 5000);
        emit imageCopied(image);
    });
}

// Returns true when the rendering was requested; the picture reaches the clipboard later, in the
// handler set up in the constructor. A new screenshot replaces one that is still being rendered.
bool PDFScreenshotTool::takeScreenshot(PDFInteger pageIndex, const QRect& widgetRectangle)
{
    if (!m_document || pageIndex < 0 || widgetRectangle.isEmpty())
    {
        return false;
    }
    if (!PDFTarnPermissions::canCopyContent(m_document))
    {
        emit messageDisplayRequest(tr("The document does not allow copying its content."), 5000);
        return false;
    }
    if (m_requestId)
    {
        m_proxy->cancelRegionRender(m_requestId);
    }
    // The view's own resolution: one pixel per device pixel of the view.
    const qreal ratio = m_proxy->getDrawWidget() ? m_proxy->getDrawWidget()->devicePixelRatioF() : 1.0;
    // Page space to picture: the view's matrix, moved so that the rectangle's top left corner is
    // the origin, then scaled to device pixels. The size is rounded up so that no part is lost:
    // 101 units at a ratio of 1.5 are 151.5, so 152 pixels.
    QTransform matrix = m_proxy->getPagePointToWidgetMatrix(pageIndex);
    matrix *= QTransform::fromTranslate(-widgetRectangle.left(), -widgetRectangle.top());
    matrix *= QTransform::fromScale(ratio, ratio);
    const QSize size(qCeil(widgetRectangle.width() * ratio), qCeil(widgetRectangle.height() * ratio));
    m_requestId = m_proxy->requestRegionRender(pageIndex, size, matrix);
    if (!m_requestId)
    {
        emit messageDisplayRequest(tr("The picture of the page could not be made."), 5000);
        return false;
    }
    return true;
}

void PDFScreenshotTool::onRectanglePicked(PDFInteger pageIndex, const QRectF&, const QRect& widgetRectangle)
{
    takeScreenshot(pageIndex, widgetRectangle);
}

// A picture still being rendered is given up when the tool is left, so the clipboard does not
// change after the user has moved on to something else.
void PDFScreenshotTool::onActiveChanged(bool active)
{
    PDFRectangleTool::onActiveChanged(active);
    if (!active && m_requestId)
    {
        m_proxy->cancelRegionRender(m_requestId);
        m_requestId = 0;
    }
}

// ---------------------------------------------------------------------------

namespace
{

// Runs a page's content and keeps the last picture painted over a point (page space).
class ImageUnderPointFinder : public PDFPageContentProcessor
{
public:
    // The identity matrix is passed as the page transform, so that the matrices met while
    // processing lead to page space, where the point is given too.
    ImageUnderPointFinder(const PDFPage* page, const PDFDocument* document, const PDFCMS* cms, const PDFOptionalContentActivity* activity,
                          const PDFMeshQualitySettings& meshQuality, QPointF point)
        : PDFPageContentProcessor(page, document, nullptr, cms, activity, QTransform(), meshQuality), m_point(point)
    {
    }

    QImage image;

protected:
    bool isContentKindSuppressed(ContentKind kind) const override { return kind != ContentKind::Images; }

    bool performOriginalImagePainting(const PDFObject*, PDFObjectReference) override
    {
        // Pictures elsewhere on the page are not decoded at all.
        const QPolygonF placed = getGraphicState()->getCurrentTransformationMatrix().map(QPolygonF(QRectF(0, 0, 1, 1)));
        return !placed.containsPoint(m_point, Qt::OddEvenFill);
    }

    void performImagePainting(const QImage& decoded) override
    {
        if (!isContentSuppressed())
        {
            // Later pictures overwrite earlier ones. Content is painted from back to front, so the
            // one left at the end is the topmost under the point.
            image = decoded;
        }
    }

private:
    QPointF m_point;
};

}   // namespace

PDFExtractImageTool::PDFExtractImageTool(PDFDrawWidgetProxy* proxy, QAction* action, QObject* parent) : PDFWidgetTool(proxy, action, parent)
{
    setCursor(QCursor(Qt::CrossCursor));
}

// Runs the page's content once per call and returns the picture as stored in the document, not as
// scaled on the page. The result is null for no document, no such page or no picture at the point.
// The permission to copy is checked by mousePressEvent, not here.
QImage PDFExtractImageTool::getImageAt(PDFInteger pageIndex, const QPointF& pagePoint) const
{
    const PDFPage* page = m_document && pageIndex >= 0 ? m_document->getCatalog()->getPage(size_t(pageIndex)) : nullptr;
    if (!page)
    {
        return QImage();
    }
    const PDFCMSPointer cms = m_proxy->getCMSManager() ? m_proxy->getCMSManager()->getCurrentCMS() : PDFCMSPointer();
    ImageUnderPointFinder finder(page, m_document, cms.data(), m_proxy->getOptionalContentActivity(), m_proxy->getMeshQualitySettings(), pagePoint);
    finder.processContents();
    return finder.image;
}

void PDFExtractImageTool::copyImage(const QImage& image)
{
    QApplication::clipboard()->setImage(image, QClipboard::Clipboard);
    emit messageDisplayRequest(tr("A picture of %1 x %2 pixels was copied to the clipboard.").arg(image.width()).arg(image.height()), 5000);
    emit imageCopied(image);
}

bool PDFExtractImageTool::saveImage(const QImage& image, const QString& fileName)
{
    QWidget* parentWidget = m_proxy->getWidget();
    // Written aside and renamed, so a failed write leaves no broken file behind.
    QSaveFile file(fileName);
    QImageWriter writer(&file, "png");
    // The order matters: the file is opened, then written, and commit() puts it in place only if
    // both succeeded. At the first failure the rest is not run.
    if (!file.open(QIODevice::WriteOnly) || !writer.write(image) || !file.commit())
    {
        // If the writer reports nothing specific, the failure came from opening or committing the
        // file, so the file's own message is shown.
        const QString reason = writer.error() != QImageWriter::UnknownError ? writer.errorString() : file.errorString();
        file.cancelWriting();
        QMessageBox::critical(parentWidget, tr("Extract Image"), tr("The picture could not be saved to '%1': %2").arg(fileName, reason));
        return false;
    }
    emit messageDisplayRequest(tr("The picture was saved to '%1'.").arg(fileName), 5000);
    emit imageSaved(fileName);
    return true;
}

// Asks what to do with the picture and blocks until the user has answered. Cancel, or closing the
// box, matches neither button and so does nothing; the same goes for leaving the file dialog
// without a name.
void PDFExtractImageTool::offerImage(const QImage& image)
{
    QWidget* parentWidget = m_proxy->getWidget();
    QMessageBox box(QMessageBox::Question, tr("Extract Image"), tr("A picture of %1 x %2 pixels. Copy it to the clipboard or save it as a PNG file?")
                                                                    .arg(image.width())
                                                                    .arg(image.height()),
                    QMessageBox::Cancel, parentWidget);
    box.setObjectName(QStringLiteral("extractImageBox"));
    QPushButton* copyButton = box.addButton(tr("Copy"), QMessageBox::AcceptRole);
    QPushButton* saveButton = box.addButton(tr("Save as PNG..."), QMessageBox::AcceptRole);
    box.setDefaultButton(copyButton);
    box.exec();
    if (box.clickedButton() == copyButton)
    {
        copyImage(image);
    }
    else if (box.clickedButton() == saveButton)
    {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        QString fileName = QFileDialog::getSaveFileName(parentWidget, tr("Save Image"), QDir(folder).filePath(tr("picture.png")), tr("PNG image (*.png)"));
        if (fileName.isEmpty())
        {
            return;
        }
        if (QFileInfo(fileName).suffix().isEmpty())
        {
            fileName += QStringLiteral(".png");
        }
        saveImage(image, fileName);
    }
}

void PDFExtractImageTool::mousePressEvent(QWidget*, QMouseEvent* event)
{
    if (!isActive() || event->button() != Qt::LeftButton)
    {
        event->ignore();
        return;
    }
    event->accept();
    QPointF pagePoint;
    const PDFInteger pageIndex = m_proxy->getPageUnderPoint(event->position().toPoint(), &pagePoint);
    if (pageIndex < 0 || !m_document)
    {
        return;
    }
    if (!PDFTarnPermissions::canCopyContent(m_document))
    {
        emit messageDisplayRequest(tr("The document does not allow copying its content."), 5000);
        return;
    }
    QImage image;
    {
        // Decoding runs in this thread and can take a while. The override cursor is a stack in Qt,
        // so it must be restored before the message box of offerImage opens, or the box would show
        // the wait cursor.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        image = getImageAt(pageIndex, pagePoint);
        QApplication::restoreOverrideCursor();
    }
    if (image.isNull())
    {
        emit messageDisplayRequest(tr("There is no picture under the mouse."), 5000);
        return;
    }
    offerImage(image);
}

// The press was taken by this tool, so the release and the moves are taken too while it is active;
// nobody else gets half of a mouse gesture.
void PDFExtractImageTool::mouseReleaseEvent(QWidget*, QMouseEvent* event)
{
    if (!isActive())
    {
        event->ignore();
        return;
    }
    event->accept();
}

void PDFExtractImageTool::mouseMoveEvent(QWidget*, QMouseEvent* event)
{
    if (!isActive())
    {
        event->ignore();
        return;
    }
    event->accept();
}

// ---------------------------------------------------------------------------

PDFToolManager::PDFToolManager(PDFDrawWidgetProxy* proxy, Actions actions, QObject* parent, QWidget* parentDialog)
    : QObject(parent), m_proxy(proxy), m_actions(actions), m_parentDialog(parentDialog)
{
    m_findTextTool = new PDFFindTextTool(proxy, actions.findPrevAction, actions.findNextAction, this, parentDialog);
    m_selectTextTool = new PDFSelectTextTool(proxy, actions.selectTextToolAction, actions.copyTextAction, actions.selectAllAction,
                                             actions.deselectAction, this);
    m_magnifierTool = new PDFMagnifierTool(proxy, actions.magnifierAction, this);
    m_pickTool = new PDFPickTool(proxy, this);
    addTool(m_findTextTool);
    addTool(m_selectTextTool);
    addTool(m_magnifierTool);
    addTool(m_pickTool);
    m_selectTableTool = new PDFSelectTableTool(proxy, actions.selectTableToolAction, this);
    m_screenshotTool = new PDFScreenshotTool(proxy, actions.screenshotToolAction, this);
    m_extractImageTool = new PDFExtractImageTool(proxy, actions.extractImageAction, this);
    addTool(m_selectTableTool);
    addTool(m_screenshotTool);
    addTool(m_extractImageTool);
    // Nothing to act on before a document is open.
    for (QAction* action : { actions.selectTableToolAction, actions.screenshotToolAction, actions.extractImageAction })
    {
        if (action)
            action->setEnabled(false);
    }
}

// The child tools are deleted by QObject's destructor, when m_tools no longer exists. The
// connections are cut here, while the list is still there, because the handlers set up in addTool
// use it.
PDFToolManager::~PDFToolManager()
{
    for (PDFWidgetTool* tool : m_tools)
    {
        disconnect(tool, nullptr, this, nullptr);
    }
}

// The document is also remembered, so that a tool added later gets it in addTool.
void PDFToolManager::setDocument(const PDFModifiedDocument& document)
{
    m_document = document;
    for (PDFWidgetTool* tool : m_tools)
    {
        tool->setDocument(document);
    }
}

// Takes a tool in once; null and tools already known are ignored, which lets setActiveTool call
// this with whatever it is given. A tool without a parent becomes owned by the manager, one with a
// parent keeps it.
void PDFToolManager::addTool(PDFWidgetTool* tool)
{
    if (!tool || std::find(m_tools.begin(), m_tools.end(), tool) != m_tools.end())
    {
        return;
    }
    if (!tool->parent())
    {
        tool->setParent(this);
    }
    tool->setToolManager(this);
    m_tools.push_back(tool);
    connect(tool, &PDFWidgetTool::toolActivityChanged, this, [this, tool](bool active) { onToolActivityChanged(tool, active); });
    connect(tool, &PDFWidgetTool::messageDisplayRequest, this, &PDFToolManager::messageDisplayRequest);
    // By the time destroyed is emitted just the QObject part of the tool is left, so the pointer
    // is compared as an address and not used. Without this, the list would keep a dangling pointer
    // that the next event would follow.
    connect(tool, &QObject::destroyed, this, [this, tool]() {
        m_tools.erase(std::remove(m_tools.begin(), m_tools.end(), tool), m_tools.end());
        if (m_previousTool == tool)
            m_previousTool = nullptr;
    });
    if (m_document.getDocument())
    {
        tool->setDocument(m_document);
    }
}

// Covers tools that were activated by their own setActive and not through setActiveTool. Switching
// the others off emits this signal again with false, which does nothing here, so the recursion
// ends.
void PDFToolManager::onToolActivityChanged(PDFWidgetTool* tool, bool active)
{
    if (active)
    {
        // One tool at a time.
        for (PDFWidgetTool* other : m_tools)
        {
            if (other != tool && other->isActive())
            {
                other->setActive(false);
            }
        }
    }
}

// Null just switches off whatever is active. The others are left first, so their clean-up is done
// before the new tool starts; an unknown tool is registered on the way. A tool that is already
// active stays so without being restarted.
void PDFToolManager::setActiveTool(PDFWidgetTool* tool)
{
    for (PDFWidgetTool* other : m_tools)
    {
        if (other != tool && other->isActive())
        {
            other->setActive(false);
        }
    }
    if (tool)
    {
        addTool(tool);
        tool->setActive(true);
    }
}

PDFWidgetTool* PDFToolManager::getActiveTool() const
{
    for (PDFWidgetTool* tool : m_tools)
    {
        if (tool->isActive())
            return tool;
    }
    return nullptr;
}

// Activation comes with a fresh callback: if a pick was already running, the tool stays active and
// the old callback is replaced without being called.
void PDFToolManager::pickPage(std::function<void(PDFInteger)> callback)
{
    setActiveTool(m_pickTool);
    m_pickTool->pickPage(std::move(callback));
}

void PDFToolManager::pickRectangle(std::function<void(PDFInteger, QRectF)> callback)
{
    setActiveTool(m_pickTool);
    m_pickTool->pickRectangle(std::move(callback));
}

// Accepting this event tells Qt that the key is wanted as a normal key press, so that a shortcut
// with the same keys does not take it.
void PDFToolManager::shortcutOverrideEvent(QWidget* widget, QKeyEvent* event)
{
    event->ignore();
    if (PDFWidgetTool* tool = getActiveTool())
        tool->shortcutOverrideEvent(widget, event);
    // Copy works with a selection whichever tool is active.
    if (!event->isAccepted() && event->matches(QKeySequence::Copy) && m_selectTextTool->isTextSelected())
        event->accept();
}

void PDFToolManager::keyPressEvent(QWidget* widget, QKeyEvent* event)
{
    event->ignore();
    if (PDFWidgetTool* tool = getActiveTool())
        tool->keyPressEvent(widget, event);
    // The selection tool gets a second chance at keys the active tool left alone, so copying works
    // under other tools. The isActive() test keeps it from seeing the same event twice.
    if (!event->isAccepted() && !m_selectTextTool->isActive())
        m_selectTextTool->keyPressEvent(widget, event);
}

void PDFToolManager::keyReleaseEvent(QWidget* widget, QKeyEvent* event)
{
    event->ignore();
    if (PDFWidgetTool* tool = getActiveTool())
        tool->keyReleaseEvent(widget, event);
}

void PDFToolManager::mousePressEvent(QWidget* widget, QMouseEvent* event)
{
    // Qt creates input events as accepted. Ignoring first means that without an active tool the
    // event counts as unhandled; a tool that uses it has to accept it itself. The other mouse and
    // key handlers follow the same pattern.
    event->ignore();
    if (PDFWidgetTool* tool = getActiveTool())
        tool->mousePressEvent(widget, event);
}

void PDFToolManager::mouseDoubleClickEvent(QWidget* widget, QMouseEvent* event)
{
    event->ignore();
    if (PDFWidgetTool* tool = getActiveTool())
        tool->mouseDoubleClickEvent(widget, event);
}

void PDFToolManager::mouseReleaseEvent(QWidget* widget, QMouseEvent* event)
{
    event->ignore();
    if (PDFWidgetTool* tool = getActiveTool())
        tool->mouseReleaseEvent(widget, event);
}

void PDFToolManager::mouseMoveEvent(QWidget* widget, QMouseEvent* event)
{
    event->ignore();
    if (PDFWidgetTool* tool = getActiveTool())
        tool->mouseMoveEvent(widget, event);
}

void PDFToolManager::wheelEvent(QWidget* widget, QWheelEvent* event)
{
    event->ignore();
    if (PDFWidgetTool* tool = getActiveTool())
        tool->wheelEvent(widget, event);
}

// No value means that the tools have no wish, which is different from a tool asking for the normal
// arrow.
std::optional<QCursor> PDFToolManager::getCursor() const
{
    if (PDFWidgetTool* tool = getActiveTool())
        return tool->getCursor();
    return std::nullopt;
}

// Goes through the tools without asking which is active: a text selection stays visible while
// another tool is in use. Tools that should draw only while active check that themselves, as the
// lens and the rectangle do in drawPostRendering.
void PDFToolManager::drawPage(QPainter* painter, PDFInteger pageIndex, const PDFPrecompiledPage* compiledPage, PDFTextLayoutGetter& layoutGetter,
                              const QTransform& pagePointToDevicePointMatrix, const PDFColorConvertor& convertor, QList<PDFRenderError>& errors) const
{
    for (PDFWidgetTool* tool : m_tools)
    {
        tool->drawPage(painter, pageIndex, compiledPage, layoutGetter, pagePointToDevicePointMatrix, convertor, errors);
    }
}

void PDFToolManager::drawPostRendering(QPainter* painter, QRect rect) const
{
    for (PDFWidgetTool* tool : m_tools)
    {
        tool->drawPostRendering(painter, rect);
    }
}

}   // namespace pdf
