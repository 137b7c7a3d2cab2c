// SPDX-License-Identifier: AGPL-3.0-or-later
// Tools of the view and the manager that routes the view's input to the active one.
#include "pdfwidgettool.h"

#include "pdfwidgetutils.h"

#include "pdfcms.h"
#include "pdftarnpermissions.h"

#include <QtCore/QtMath>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace pdf
{

// ---------------------------------------------------------------------------

PDFWidgetTool::PDFWidgetTool(PDFDrawWidgetProxy* proxy, QObject* parent) : QObject(parent), m_proxy(proxy) { }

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

void PDFWidgetTool::setActive(bool active)
{
    if (m_active == active)
    {
        return;
    }
    m_active = active;
    if (m_action)
    {
        m_action->setChecked(active);
    }
    onActiveChanged(active);
    requestRepaint();
    emit toolActivityChanged(active);
}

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
    delete m_dialog.data();
}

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

void PDFFindTextTool::performSearch()
{
    const PDFTextLayoutStorage* storage = m_proxy->getTextLayoutCompiler()->getTextLayoutStorage();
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
    m_currentResult = (m_currentResult - 1 + int(m_results.size())) % int(m_results.size());
    goToCurrentResult();
    updateDialog();
    requestRepaint();
}

void PDFFindTextTool::goToCurrentResult()
{
    if (m_currentResult < 0 || m_currentResult >= int(m_results.size()))
    {
        return;
    }
    const PDFFindResult& result = m_results[size_t(m_currentResult)];
    QRectF united;
    for (const QRectF& rectangle : result.rectangles)
    {
        united = united.united(rectangle);
    }
    m_proxy->goToPageAndEnsureVisible(result.getPageIndex(), united);
}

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
            auto search = [this]() { setFindText(m_findEdit->text(), m_caseSensitiveCheckBox->isChecked(), m_wholeWordsCheckBox->isChecked()); };
            connect(m_findEdit, &QLineEdit::editingFinished, this, search);
            connect(m_caseSensitiveCheckBox, &QCheckBox::toggled, this, search);
            connect(m_wholeWordsCheckBox, &QCheckBox::toggled, this, search);
            connect(previousButton, &QPushButton::clicked, this, &PDFFindTextTool::findPrevious);
            connect(nextButton, &QPushButton::clicked, this, &PDFFindTextTool::findNext);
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

void PDFFindTextTool::updateDialog()
{
    const bool hasResults = !m_results.empty();
    if (m_prevAction)
        m_prevAction->setEnabled(hasResults);
    if (m_nextAction)
        m_nextAction->setEnabled(hasResults);
    if (!m_resultLabel)
    {
        return;
    }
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
    if (m_selection.isEmpty() || m_selection.beginPage(pageIndex) == m_selection.endPage(pageIndex))
    {
        return;
    }
    PDFTextSelectionPainter selectionPainter(&m_selection);
    selectionPainter.draw(painter, pageIndex, layoutGetter, pagePointToDevicePointMatrix, convertor);
}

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
    const QPointF point = m_proxy->getPagePointToWidgetMatrix(m_startPage).inverted().map(event->position());
    selectText(m_startPage, m_startPoint, point);
    m_selecting = false;
    event->accept();
}

void PDFSelectTextTool::keyPressEvent(QWidget*, QKeyEvent* event)
{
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
    setCursor(QCursor(Qt::BlankCursor));
    connect(proxy, &PDFDrawWidgetProxy::regionRendered, this, [this](quint64 id, PDFInteger, QImage image) {
        if (id != m_requestId)
        {
            return;
        }
        m_requestId = 0;
        m_sharpImage = std::move(image);
        m_sharpKey = m_requestKey;
        requestRepaint();
    });
    // The view moved under the lens: the sharp image no longer fits.
    connect(proxy, &PDFDrawWidgetProxy::drawSpaceChanged, this, [this]() {
        if (isActive() && m_hasPosition)
            requestSharpImage();
    });
}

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
    QTransform lens;
    lens.translate(-m_mousePosition.x(), -m_mousePosition.y());
    lens *= QTransform::fromScale(m_magnifierZoom, m_magnifierZoom);
    lens *= QTransform::fromTranslate(m_magnifierSize * 0.5, m_magnifierSize * 0.5);
    lens *= QTransform::fromScale(dpr, dpr);
    const QTransform matrix = key.pageMatrix * lens;
    const int pixels = qCeil(m_magnifierSize * dpr);
    m_requestKey = key;
    m_requestId = m_proxy->requestRegionRender(key.pageIndex, QSize(pixels, pixels), matrix);
}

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
    painter->setClipPath(lens);
    painter->fillRect(lens.boundingRect(), Qt::darkGray);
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
        painter->setTransform(toLens, true);
        painter->fillRect(pageRect, Qt::white);
        painter->setTransform(base);
        const QRectF target(QPointF(m_mousePosition) - QPointF(radius, radius), QSizeF(m_magnifierSize, m_magnifierSize));
        painter->drawImage(target, m_sharpImage);
        painter->restore();
    }

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(Qt::black, PDFWidgetUtils::scaleDPI_x(m_proxy->getDrawWidget(), 2)));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(lens);
    painter->restore();
}

// ---------------------------------------------------------------------------

PDFPickTool::PDFPickTool(PDFDrawWidgetProxy* proxy, QObject* parent) : PDFWidgetTool(proxy, parent)
{
    setCursor(QCursor(Qt::CrossCursor));
}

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

void PDFPickTool::onActiveChanged(bool active)
{
    if (!active)
    {
        m_dragging = false;
        m_pageCallback = nullptr;
        m_rectangleCallback = nullptr;
    }
}

void PDFPickTool::mousePressEvent(QWidget*, QMouseEvent* event)
{
    if (!isActive() || event->button() != Qt::LeftButton)
    {
        event->ignore();
        return;
    }
    const QPoint position = event->position().toPoint();
    m_pickedPage = m_proxy->getPageUnderPoint(position);
    if (m_pickedPage < 0)
    {
        event->accept();
        return;
    }
    if (m_mode == Mode::Page)
    {
        auto callback = std::move(m_pageCallback);
        const PDFInteger page = m_pickedPage;
        if (m_toolManager)
            m_toolManager->setActiveTool(nullptr);
        else
            setActive(false);
        if (callback)
            callback(page);
    }
    else
    {
        m_dragging = true;
        m_start = position;
        m_current = position;
    }
    event->accept();
}

void PDFPickTool::mouseMoveEvent(QWidget*, QMouseEvent* event)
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

void PDFPickTool::mouseReleaseEvent(QWidget*, QMouseEvent* event)
{
    if (!isActive() || !m_dragging)
    {
        event->ignore();
        return;
    }
    m_dragging = false;
    m_current = event->position().toPoint();
    const QRect pageRect = m_proxy->getPageRect(m_pickedPage);
    const QRectF widgetRect = QRectF(QRect(m_start, m_current).normalized()).intersected(QRectF(pageRect));
    const QRectF pageRectangle = m_proxy->getPagePointToWidgetMatrix(m_pickedPage).inverted().mapRect(widgetRect);
    auto callback = std::move(m_rectangleCallback);
    const PDFInteger page = m_pickedPage;
    if (m_toolManager)
        m_toolManager->setActiveTool(nullptr);
    else
        setActive(false);
    if (callback && !pageRectangle.isEmpty())
        callback(page, pageRectangle);
    event->accept();
}

void PDFPickTool::keyPressEvent(QWidget*, QKeyEvent* event)
{
    if (isActive() && event->key() == Qt::Key_Escape)
    {
        if (m_toolManager)
            m_toolManager->setActiveTool(nullptr);
        else
            setActive(false);
        event->accept();
        return;
    }
    event->ignore();
}

void PDFPickTool::drawPostRendering(QPainter* painter, QRect) const
{
    if (!isActive() || !m_dragging)
    {
        return;
    }
    painter->setPen(QPen(QColor(0, 120, 215), 1, Qt::DashLine));
    painter->setBrush(QColor(0, 120, 215, 40));
    painter->drawRect(QRect(m_start, m_current).normalized());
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

    // Tools this view does not offer yet.
    for (QAction* action : { actions.selectTableToolAction, actions.screenshotToolAction, actions.extractImageAction })
    {
        if (action)
            action->setEnabled(false);
    }
}

PDFToolManager::~PDFToolManager()
{
    for (PDFWidgetTool* tool : m_tools)
    {
        disconnect(tool, nullptr, this, nullptr);
    }
}

void PDFToolManager::setDocument(const PDFModifiedDocument& document)
{
    m_document = document;
    for (PDFWidgetTool* tool : m_tools)
    {
        tool->setDocument(document);
    }
}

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

std::optional<QCursor> PDFToolManager::getCursor() const
{
    if (PDFWidgetTool* tool = getActiveTool())
        return tool->getCursor();
    return std::nullopt;
}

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
