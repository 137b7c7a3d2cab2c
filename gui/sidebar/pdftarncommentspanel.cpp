// SPDX-License-Identifier: AGPL-3.0-or-later
// Comment cards on the Notes page, kept in step with the view's annotation selection.
#include "sidebar/pdftarncommentspanel.h"

#include "windows/pdftarntheme.h"

#include "pdfdrawwidget.h"
#include "pdftarncommentcard.h"
#include "pdfwidgetannotation.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextDocument>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QFrame>
#include <QtGui/QIcon>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include <functional>

namespace pdfviewer
{

namespace
{

// Shows the comments as cards grouped by page and ties them to the annotation selection of the
// view. setDocument schedules rebuildNow, which reads the document into m_items; rebuildCards then
// creates all widgets anew from m_items, the search text, the collapsed pages, the selected
// comment and the comment being edited. Changing one of these is followed by a rebuild, not by an
// update of single cards. Edits, replies, states and deletions go to the annotation manager. Many
// handlers run through a zero timer, so that the click, key or menu that caused them has finished
// before widgets are replaced.
const char* const OBJECT_PROPERTY = "pdfTarnCommentObject";
const char* const GENERATION_PROPERTY = "pdfTarnCommentGeneration";
const char* const DATE_FORMAT = "yyyy-MM-dd HH:mm";
constexpr int PREVIEW_LINES = 2;
constexpr int PREVIEW_LENGTH = 140;

// A card: a left click runs the action once the press has been handled, and
// not at all when the card is gone by then.
class CommentCardFrame : public QFrame
{
public:
    CommentCardFrame(std::function<void()> clickAction, QWidget* parent) : QFrame(parent), m_clickAction(std::move(clickAction)) { }
    ~CommentCardFrame() override = default;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && m_clickAction)
        {
            event->accept();
            // The card is the context object of the timer, so destroying the card cancels the
            // call. The action is copied into the lambda and does not depend on the member.
            QTimer::singleShot(0, this, [action = m_clickAction]() { action(); });
            return;
        }
        QWidget::mousePressEvent(event);
    }

private:
    std::function<void()> m_clickAction;
};

// Writes the reference on a widget as two numbers, so that eventFilter, which is handed only the
// widget, can tell which comment a reply box belongs to.
void setReferenceProperties(QObject* object, pdf::PDFObjectReference reference)
{
    object->setProperty(OBJECT_PROPERTY, qlonglong(reference.objectNumber));
    object->setProperty(GENERATION_PROPERTY, qlonglong(reference.generation));
}

pdf::PDFObjectReference getReferenceProperties(const QObject* object)
{
    // A widget without these properties gives 0 and 0, as an unset property converts to zero.
    return pdf::PDFObjectReference(object->property(OBJECT_PROPERTY).toLongLong(), object->property(GENERATION_PROPERTY).toLongLong());
}

// A long name or date is cut at the panel's edge rather than widening the
// list beyond it.
void allowNarrow(QWidget* widget)
{
    // One and not zero: a minimum of 0 counts as unset, and the layout would fall back to the
    // widget's minimum size hint, which for a label grows with its text.
    widget->setMinimumWidth(1);
}

QLabel* createAuthorLabel(const QString& author, QWidget* parent)
{
    QLabel* label = new QLabel(author.isEmpty() ? PDFTarnCommentsPanel::tr("Unknown") : author, parent);
    label->setObjectName("pdfTarnCommentAuthor");
    // The name comes from the document, so markup in it has to show as literal characters.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setWeight(QFont::Bold);
    // Set before the width is measured below, since bold text is wider. A name 45 pixels wide gets
    // a minimum of 45, one of 200 pixels gets 80.
    label->setFont(font);
    // A short name stays whole beside the date; a long one is cut.
    label->setMinimumWidth(qMin(label->sizeHint().width(), 80));
    return label;
}

}   // namespace

// The proxy may be null, in which case the panel runs without an annotation manager. The calls at
// the end need the count label, the search box and the scroll area, so they have to follow the
// creation of all three.
PDFTarnCommentsPanel::PDFTarnCommentsPanel(pdf::PDFDrawWidgetProxy* proxy, QWidget* parent) : QWidget(parent), m_proxy(proxy)
{
    setObjectName("pdfTarnCommentsPanel");
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QWidget* header = new QWidget(this);
    QVBoxLayout* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(10, 10, 10, 8);
    headerLayout->setSpacing(8);
    QHBoxLayout* titleRow = new QHBoxLayout();
    titleRow->setSpacing(6);
    m_titleLabel = new QLabel(tr("Comments"), header);
    m_titleLabel->setObjectName("pdfTarnCommentsTitle");
    QFont titleFont = m_titleLabel->font();
    titleFont.setWeight(QFont::Bold);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.1);
    m_titleLabel->setFont(titleFont);
    m_countLabel = new QLabel(header);
    m_countLabel->setObjectName("pdfTarnCommentsCount");
    titleRow->addWidget(m_titleLabel);
    titleRow->addWidget(m_countLabel);
    titleRow->addStretch(1);
    headerLayout->addLayout(titleRow);
    m_searchEdit = new QLineEdit(header);
    m_searchEdit->setObjectName("pdfTarnCommentsSearch");
    m_searchEdit->setPlaceholderText(tr("Search comments"));
    m_searchEdit->setClearButtonEnabled(true);
    headerLayout->addWidget(m_searchEdit);
    layout->addWidget(header);

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName("pdfTarnCommentsScrollArea");
    // The content takes the width of the viewport. As there is no horizontal scroll bar, anything
    // wider would be cut off, which is why long labels and page headers get a tiny minimum width.
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_scrollArea, 1);

    // Each keystroke filters the items already in m_items; the document is not read again.
    connect(m_searchEdit, &QLineEdit::textChanged, this, &PDFTarnCommentsPanel::rebuildCards);
    if (pdf::PDFWidgetAnnotationManager* manager = getAnnotationManager())
    {
        connect(manager, &pdf::PDFWidgetAnnotationManager::selectionChanged, this, &PDFTarnCommentsPanel::onAnnotationSelectionChanged);
    }
    updateHeader();
    rebuildCards();
}

PDFTarnCommentsPanel::~PDFTarnCommentsPanel() = default;

// With rebuild false only the pointer is exchanged, while items, cards and selection stay, so the
// listed references have to exist in the new document as well. rebuildNow and selectComment read
// the pointer later, so the document has to live until the next call. Null is allowed and leads to
// an empty list.
void PDFTarnCommentsPanel::setDocument(const pdf::PDFDocument* document, bool rebuild)
{
    m_document = document;
    if (!rebuild)
    {
        return;
    }
    if (pdf::PDFWidgetAnnotationManager* manager = getAnnotationManager())
    {
        // Covers a manager that was not there when the panel was constructed. The unique
        // connection keeps repeated calls from making the slot run several times per change.
        connect(manager, &pdf::PDFWidgetAnnotationManager::selectionChanged, this, &PDFTarnCommentsPanel::onAnnotationSelectionChanged,
                Qt::UniqueConnection);
    }
    scheduleRebuild();
}

pdf::PDFWidgetAnnotationManager* PDFTarnCommentsPanel::getAnnotationManager() const
{
    return m_proxy ? m_proxy->getAnnotationManager() : nullptr;
}

bool PDFTarnCommentsPanel::isDarkTheme() const
{
    // Lightness runs from 0 to 255, so a window colour in the darker half counts as a dark theme.
    return palette().color(QPalette::Window).lightness() < 128;
}

// Looks through comments and their replies. The returned pointer leads into m_items and goes stale
// as soon as rebuildNow replaces the list, so callbacks keep the reference and search again. When
// nothing is found, isReply is left as it was, which is why callers initialise it.
const PDFTarnCommentItem* PDFTarnCommentsPanel::findItem(pdf::PDFObjectReference reference, bool* isReply) const
{
    for (const PDFTarnCommentItem& item : m_items)
    {
        if (item.reference == reference)
        {
            if (isReply)
            {
                *isReply = false;
            }
            return &item;
        }
        for (const PDFTarnCommentItem& reply : item.replies)
        {
            if (reply.reference == reference)
            {
                if (isReply)
                {
                    *isReply = true;
                }
                return &reply;
            }
        }
    }
    return nullptr;
}

void PDFTarnCommentsPanel::scheduleRebuild()
{
    // Several requests before the event loop runs again end in a single rebuild.
    if (m_rebuildScheduled)
    {
        return;
    }
    m_rebuildScheduled = true;
    QTimer::singleShot(0, this, &PDFTarnCommentsPanel::rebuildNow);
}

// Reads the comments afresh and ends an inline edit in progress. The selection survives if its
// comment is still listed and is dropped otherwise. Collapsed pages and the search text are kept.
void PDFTarnCommentsPanel::rebuildNow()
{
    m_rebuildScheduled = false;
    m_items = PDFTarnCommentsModel::build(m_document);
    m_editingReference = pdf::PDFObjectReference();
    if (m_selectedReference.objectNumber > 0 && !findItem(m_selectedReference))
    {
        m_selectedReference = pdf::PDFObjectReference();
    }
    updateHeader();
    rebuildCards();
}

void PDFTarnCommentsPanel::updateHeader()
{
    // Counts all comments and replies, whatever the search hides.
    m_countLabel->setText(QString::number(PDFTarnCommentsModel::count(m_items)));
}

void PDFTarnCommentsPanel::rebuildCards()
{
    // Has to be read before the content is exchanged, since the new widget brings a new scroll
    // range.
    const int scrollPosition = m_scrollArea->verticalScrollBar()->value();

    // A rebuild can run inside the click handler of one of the old page headers.
    if (m_contentWidget)
    {
        m_contentWidget->hide();
        m_contentWidget->deleteLater();
    }
    m_cardWidgets.clear();

    QWidget* content = new QWidget();
    content->setObjectName("pdfTarnCommentsContent");
    QVBoxLayout* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Set before the cards are built, because createCard uses it as their parent.
    m_contentWidget = content;

    const QString search = m_searchEdit->text();
    const QColor hint = palette().color(QPalette::PlaceholderText);

    // Matching items per page, with their replies, for the page headers.
    std::map<pdf::PDFInteger, size_t> pageCounts;
    for (const PDFTarnCommentItem& item : m_items)
    {
        if (PDFTarnCommentsModel::matches(item, search))
        {
            // A matching comment with three replies adds 4, even if the search text occurs in only
            // one of them.
            pageCounts[item.pageIndex] += 1 + item.replies.size();
        }
    }

    bool anyCard = false;
    // No page has index -1, so the first match always gets a header. One header per page is enough
    // because m_items is ordered by page.
    pdf::PDFInteger previousPage = -1;
    for (const PDFTarnCommentItem& item : m_items)
    {
        if (!PDFTarnCommentsModel::matches(item, search))
        {
            continue;
        }
        const bool collapsed = m_collapsedPages.count(item.pageIndex) > 0;
        if (item.pageIndex != previousPage)
        {
            previousPage = item.pageIndex;
            QPushButton* header = new QPushButton(content);
            header->setObjectName("pdfTarnCommentsPageHeader");
            header->setFlat(true);
            header->setCursor(Qt::PointingHandCursor);
            header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            allowNarrow(header);
            // For page index 2 with five entries this gives an arrow, "Page 3" and "(5)". The
            // arrow points right when the page is collapsed and down when it is open.
            header->setText(QString("%1  %2   (%3)")
                                .arg(collapsed ? QChar(0x25B8) : QChar(0x25BE))
                                .arg(tr("Page %1").arg(item.pageIndex + 1))
                                .arg(pageCounts[item.pageIndex]));
            header->setToolTip(collapsed ? tr("Show the comments of the page") : tr("Hide the comments of the page"));
            header->setStyleSheet(QString("QPushButton { text-align: left; color: %1; font-weight: 600; padding: 8px 10px 4px 10px; border: none; "
                                          "background: transparent; }")
                                      .arg(hint.name()));
            // Copied for the click handler, which runs long after the loop variable is gone.
            const pdf::PDFInteger page = item.pageIndex;
            connect(header, &QPushButton::clicked, this, [this, page]() { togglePage(page); });
            layout->addWidget(header);
        }
        // The header above stays visible, so the page can be opened again.
        if (collapsed)
        {
            continue;
        }
        QWidget* card = createCard(item);
        layout->addWidget(card);
        // Lets selectComment find the card to scroll to. Comments that are filtered out or on a
        // collapsed page have no entry.
        m_cardWidgets.emplace_back(item.reference, card);
        anyCard = true;
    }

    if (m_items.empty() || !anyCard)
    {
        QLabel* label = new QLabel(content);
        label->setObjectName("pdfTarnCommentsEmpty");
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setContentsMargins(16, 24, 16, 24);
        // The texts below consist of translated strings and a colour name; nothing from the
        // document goes into this markup.
        label->setTextFormat(Qt::RichText);
        if (m_items.empty())
        {
            label->setText(QString("<p><b>%1</b></p><p style='color: %2;'>%3</p>")
                               .arg(tr("No comments yet."), hint.name(), tr("Add a sticky note from the Comment tab, or select text and highlight it.")));
        }
        else if (!m_collapsedPages.empty() && search.trimmed().isEmpty())
        {
            // Comments exist and no search is active, so every page is collapsed and the headers
            // above already show that.
            label->clear();
        }
        else
        {
            label->setText(QString("<p style='color: %1;'>%2</p>").arg(hint.name(), tr("No comments match the search.")));
        }
        layout->addWidget(label);
    }

    // Takes up the spare height, so that a few cards stay at the top instead of being spread out.
    layout->addStretch(1);
    m_scrollArea->setWidget(content);
    // The range follows the new content only once it is laid out.
    layout->activate();
    content->adjustSize();
    // The scroll bar limits the value to its new range: a position of 900 becomes 400 if the
    // shorter list ends there.
    m_scrollArea->verticalScrollBar()->setValue(scrollPosition);
}

void PDFTarnCommentsPanel::togglePage(pdf::PDFInteger page)
{
    // erase returns 1 if the page was collapsed, which opens it, and 0 if it was not, in which
    // case the page is added.
    if (!m_collapsedPages.erase(page))
    {
        m_collapsedPages.insert(page);
    }
    rebuildCards();
}

// Computes the area of the page to bring into view, with a margin of 20 on each side. A rectangle
// at (50, 300) of size 100 by 12 becomes (30, 280) with 140 by 52. Without an annotation, or with
// an empty rectangle on anything but a sticky note, there is no target and the caller goes to the
// page only.
std::optional<QRectF> PDFTarnCommentsPanel::getNavigationTarget(const pdf::PDFAnnotation* annotation)
{
    if (!annotation)
    {
        return std::nullopt;
    }
    const QRectF r = annotation->getRectangle().normalized();
    // A sticky note is drawn at a fixed size around its corner.
    if (annotation->getType() == pdf::AnnotationType::Text)
    {
        // The stored size is ignored: a note at (100, 700) gives the square from (80, 680) to
        // (140, 740).
        return QRectF(r.x() - 20, r.y() - 20, 60, 60);
    }
    if (r.width() > 0 && r.height() > 0)
    {
        return QRectF(r.x() - 20, r.y() - 20, r.width() + 40, r.height() + 40);
    }
    return std::nullopt;
}

// Makes a comment the selected one; for a reply, that is the comment it belongs to. With navigate
// set, the view moves to the annotation and selects it too. Calls that come from the view's own
// selection or from the Reply command pass false, so the view stays where it is. Unknown
// references are ignored.
void PDFTarnCommentsPanel::selectComment(pdf::PDFObjectReference reference, bool navigate)
{
    bool isReply = false;
    const PDFTarnCommentItem* item = findItem(reference, &isReply);
    if (!item)
    {
        return;
    }
    if (isReply)
    {
        for (const PDFTarnCommentItem& candidate : m_items)
        {
            for (const PDFTarnCommentItem& reply : candidate.replies)
            {
                // Comparing addresses works because findItem returned a pointer into this same
                // list.
                if (&reply == item)
                {
                    item = &candidate;
                }
            }
        }
    }
    // Copied out of the item, so the steps below do not depend on the pointer into m_items.
    const pdf::PDFObjectReference rootReference = item->reference;
    const pdf::PDFInteger rootPage = item->pageIndex;

    auto navigateToRoot = [this, rootReference, rootPage]() {
        // While the flag is set, onAnnotationSelectionChanged ignores the signal that
        // setSelectedAnnotations causes, which would otherwise lead back into this function.
        // Restoring the previous value instead of false keeps an outer guard in force.
        const bool previous = m_selectionSyncActive;
        m_selectionSyncActive = true;
        pdf::PDFAnnotationPtr annotation = pdf::PDFAnnotation::parse(&m_document->getStorage(), rootReference);
        if (std::optional<QRectF> target = getNavigationTarget(annotation.data()))
        {
            m_proxy->goToPageAndEnsureVisible(rootPage, *target);
        }
        else
        {
            m_proxy->goToPage(rootPage);
        }
        if (pdf::PDFWidgetAnnotationManager* manager = getAnnotationManager())
        {
            manager->setSelectedAnnotations({ rootReference });
        }
        m_selectionSyncActive = previous;
    };

    const bool canNavigate = navigate && m_proxy && m_document;
    // A further click on the selected card only navigates. Without a rebuild, text already typed
    // in its reply box stays.
    if (rootReference == m_selectedReference)
    {
        if (canNavigate)
        {
            navigateToRoot();
        }
    }
    else
    {
        // Has to be set before rebuildCards, since createCard compares with it to decide on the
        // full text, the highlight and the reply box.
        m_selectedReference = rootReference;
        if (canNavigate)
        {
            navigateToRoot();
        }
        rebuildCards();
    }

    for (const auto& [cardReference, card] : m_cardWidgets)
    {
        if (cardReference == rootReference && card)
        {
            // Deferred, so that cards just created have been laid out and have their final
            // position when the area scrolls.
            QTimer::singleShot(0, this, [this, card = card]() {
                if (card)
                {
                    m_scrollArea->ensureWidgetVisible(card, 0, 0);
                }
            });
            break;
        }
    }
}

// The way from the view to the panel. Only a selection of exactly one listed annotation is taken
// over; an empty or multiple selection leaves the card selected as it was.
void PDFTarnCommentsPanel::onAnnotationSelectionChanged()
{
    pdf::PDFWidgetAnnotationManager* manager = getAnnotationManager();
    if (m_selectionSyncActive || !manager)
    {
        return;
    }
    const std::vector<pdf::PDFObjectReference>& selection = manager->getSelectedAnnotations();
    if (selection.size() == 1 && findItem(selection.front()))
    {
        selectComment(selection.front(), false);
    }
}

void PDFTarnCommentsPanel::startInlineEdit(pdf::PDFObjectReference reference)
{
    bool isReply = false;
    if (!findItem(reference, &isReply))
    {
        return;
    }
    // createCard and createReplyRow compare with this reference and put an editor in place of the
    // text. Only one comment or reply can be edited at a time.
    m_editingReference = reference;
    // A reply being edited leaves the selection alone, since only comments can be selected.
    if (!isReply)
    {
        m_selectedReference = reference;
    }
    // The menu that asked for the edit belongs to a card that the rebuild replaces.
    QTimer::singleShot(0, this, &PDFTarnCommentsPanel::rebuildCards);
}

void PDFTarnCommentsPanel::postReply(pdf::PDFObjectReference reference, QPlainTextEdit* edit)
{
    const QString text = edit->toPlainText();
    // The Enter key gets here without passing the Post button, so blank text has to be turned away
    // here as well.
    if (text.trimmed().isEmpty())
    {
        return;
    }
    // Keeps a second Enter from posting the same text again before the timer fires. The text has
    // been copied, so the timer does not need the edit any more.
    edit->setEnabled(false);
    QTimer::singleShot(0, this, [this, reference, text]() {
        if (pdf::PDFWidgetAnnotationManager* manager = getAnnotationManager())
        {
            reportResult(manager->addAnnotationReply(reference, text));
        }
    });
}

void PDFTarnCommentsPanel::reportResult(const pdf::PDFOperationResult& result)
{
    // Success shows nothing here. A failure goes out through the manager's message signal, so
    // without a manager it is dropped.
    pdf::PDFWidgetAnnotationManager* manager = getAnnotationManager();
    if (!result && manager)
    {
        emit manager->messageDisplayRequest(result.getErrorMessage(), 5000);
    }
}

bool PDFTarnCommentsPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Qt sends ShortcutOverride before KeyPress. Accepting it keeps a shortcut bound to Enter from
    // taking the key; the reply is posted only on the KeyPress that follows, so once per key
    // press.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) && qobject_cast<QPlainTextEdit*>(watched))
    {
        QKeyEvent* keyEvent = static_cast<QKeyEvent*>(event);
        if (keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter)
        {
            // Shift+Enter goes on to the edit, which starts a new line.
            if (keyEvent->modifiers().testFlag(Qt::ShiftModifier))
            {
                return QWidget::eventFilter(watched, event);
            }
            event->accept();
            if (event->type() == QEvent::KeyPress)
            {
                QPlainTextEdit* edit = static_cast<QPlainTextEdit*>(watched);
                postReply(getReferenceProperties(edit), edit);
            }
            // Consumes the key, so that the edit does not insert a line break.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PDFTarnCommentsPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Colours from the palette are written into style sheets and painted into the avatars, so they
    // do not follow a new palette by themselves.
    if (event->type() == QEvent::PaletteChange && m_scrollArea)
    {
        rebuildCards();
    }
}

// ---------------------------------------------------------------------------
// Cards

QString PDFTarnCommentsPanel::getPreview(const QString& contents)
{
    // Three lines "a", "b" and "c" give "a" and "b" followed by an ellipsis, and a single line of
    // 200 characters gives its first 140 plus the ellipsis. Text within both limits comes back
    // trimmed and otherwise unchanged.
    const QString trimmed = contents.trimmed();
    QString preview = trimmed.split(QChar('\n')).mid(0, PREVIEW_LINES).join(QChar('\n'));
    if (preview.size() > PREVIEW_LENGTH)
    {
        preview = preview.left(PREVIEW_LENGTH).trimmed();
    }
    return preview == trimmed ? preview : preview + QChar(0x2026);
}

// Takes the first letters of at most two parts, split at blanks, dots, underscores and hyphens:
// "mary_ann lee" gives "MA", "bob" gives "B". A name that is empty or made of separators only
// gives a question mark.
QString PDFTarnCommentsPanel::getInitials(const QString& name)
{
    static const QRegularExpression separators(QStringLiteral("[\\s._-]+"));
    const QStringList parts = name.split(separators, Qt::SkipEmptyParts);
    if (parts.isEmpty())
    {
        return QStringLiteral("?");
    }
    QString initials = parts.front().left(1).toUpper();
    if (parts.size() > 1)
    {
        initials += parts.at(1).left(1).toUpper();
    }
    return initials;
}

QColor PDFTarnCommentsPanel::getAvatarColor(const QColor& color, const QColor& ruleColor, bool darkTheme)
{
    QColor result = color.isValid() ? color : ruleColor;
    // Pale colours vanish on a light background.
    if (!darkTheme && result.lightnessF() > 0.8)
    {
        // darker(125) divides the brightness by 1.25, so white (255) becomes a grey of 204.
        result = result.darker(125);
    }
    return result;
}

// The comparison uses the untranslated state from the document; only the displayed text is
// translated. A state not listed here appears as it stands, after the hollow circle that Cancelled
// gets too.
QString PDFTarnCommentsPanel::getStatusLabel(const QString& state)
{
    QChar symbol(0x25CB);
    QString text = state;
    if (state == QLatin1String("Accepted"))
    {
        symbol = QChar(0x2714);
        text = tr("Accepted");
    }
    else if (state == QLatin1String("Completed"))
    {
        symbol = QChar(0x2714);
        text = tr("Completed");
    }
    else if (state == QLatin1String("Rejected"))
    {
        symbol = QChar(0x2716);
        text = tr("Rejected");
    }
    else if (state == QLatin1String("Cancelled"))
    {
        text = tr("Cancelled");
    }
    // Both values are inserted in one call, so a "%1" inside a state from the document stays
    // literal.
    return QString("%1 %2").arg(symbol, text);
}

QColor PDFTarnCommentsPanel::getStatusColor(const QString& state)
{
    if (state == QLatin1String("Accepted") || state == QLatin1String("Completed"))
    {
        return QColor("#2D9D5B");
    }
    if (state == QLatin1String("Rejected"))
    {
        return QColor("#D32F2F");
    }
    return QColor("#8E8E8E");
}

QString PDFTarnCommentsPanel::getCardStyleSheet(bool selected) const
{
    QColor tint = palette().color(QPalette::WindowText);
    // A faint layer of the text colour, so it darkens a light theme and lightens a dark one. The
    // selected card uses double the value: 0.08 in a light theme and 0.12 in a dark one.
    tint.setAlphaF(isDarkTheme() ? 0.06 : 0.04);
    const QString rule = palette().color(QPalette::Mid).name();
    if (selected)
    {
        return QString("QFrame#pdfTarnCommentCard { background: rgba(%1, %2, %3, %4); border: none; border-left: 4px solid %5; "
                       "border-bottom: 1px solid %6; }")
            .arg(tint.red())
            .arg(tint.green())
            .arg(tint.blue())
            .arg(QString::number(tint.alphaF() * 2, 'f', 2), PDFTarnTheme::getAccentColor().name(), rule);
    }
    // The transparent left border is as wide as the coloured one of a selected card, so the
    // content does not shift when the selection changes. The selector names the card, which keeps
    // the rule off the widgets inside it.
    return QString("QFrame#pdfTarnCommentCard { background: transparent; border: none; border-left: 4px solid transparent; "
                   "border-bottom: 1px solid %1; }QFrame#pdfTarnCommentCard:hover { background: rgba(%2, %3, %4, %5); }")
        .arg(rule)
        .arg(tint.red())
        .arg(tint.green())
        .arg(tint.blue())
        .arg(QString::number(tint.alphaF(), 'f', 2));
}

QLabel* PDFTarnCommentsPanel::createAvatar(const QString& name, const QColor& color, int size, QWidget* parent) const
{
    const QColor fill = getAvatarColor(color, palette().color(QPalette::Mid), isDarkTheme());
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels: 26 at a ratio of 1.5 gives 39. With the ratio set on the pixmap, the
    // painter goes on working in logical units of 0 to 26.
    QPixmap pixmap(qRound(size * ratio), qRound(size * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);

    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
    // Weighted brightness decides the letter colour. Pure yellow reaches 0.886 and gets dark
    // letters; the grey #8E8E8E of the replies reaches about 0.56 and gets white ones.
    const bool lightFill = 0.299 * fill.redF() + 0.587 * fill.greenF() + 0.114 * fill.blueF() > 0.6;
    painter.setPen(lightFill ? QColor(30, 30, 30) : QColor(Qt::white));
    QFont avatarFont = font();
    avatarFont.setWeight(QFont::Bold);
    // A size of 26 gives letters of 10 pixels, a size of 20 gives 8, which is also the lower
    // limit.
    avatarFont.setPixelSize(qMax(8, int(size * 0.4)));
    painter.setFont(avatarFont);
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, getInitials(name));
    // The painter has to let go of the pixmap before the label takes it over.
    painter.end();

    QLabel* label = new QLabel(parent);
    label->setPixmap(pixmap);
    label->setFixedSize(size, size);
    // The name comes from the document: never rich text.
    label->setToolTip(Qt::convertFromPlainText(name));
    return label;
}

QWidget* PDFTarnCommentsPanel::createMenuButton(pdf::PDFObjectReference reference, QWidget* parent)
{
    QToolButton* button = new QToolButton(parent);
    button->setObjectName("pdfTarnCommentMenuButton");
    button->setText(QString(QChar(0x2026)));
    button->setAutoRaise(true);
    button->setToolTip(tr("More"));
    // Holds the reference and looks the item up on each click, as the item passed to createCard
    // may have been replaced by then. If the comment is gone, no menu opens.
    connect(button, &QToolButton::clicked, this, [this, reference, button]() {
        if (const PDFTarnCommentItem* item = findItem(reference))
        {
            showCommentMenu(*item, button);
        }
    });
    return button;
}

// Used for comments and replies alike. Saving hands the text to the manager, and both saving and
// cancelling end the edit and schedule a rebuild, which puts the plain text back.
QWidget* PDFTarnCommentsPanel::createInlineEditor(const PDFTarnCommentItem& item, const QString& heading, const QString& placeholder, QWidget* parent)
{
    pdf::PDFTarnCommentCard* editor = new pdf::PDFTarnCommentCard(item.author, heading, item.contents, placeholder, parent);
    editor->setEmbedded();
    editor->setPostButtonText(tr("Save"));
    const pdf::PDFObjectReference reference = item.reference;
    connect(editor, &pdf::PDFTarnCommentCard::posted, this, [this, reference](const QString& text) {
        // Cleared before the manager is called, so that a rebuild of the cards set off by the
        // change does not create the editor again.
        m_editingReference = pdf::PDFObjectReference();
        if (pdf::PDFWidgetAnnotationManager* manager = getAnnotationManager())
        {
            reportResult(manager->setAnnotationContents(reference, text));
        }
        scheduleRebuild();
    });
    connect(editor, &pdf::PDFTarnCommentCard::cancelled, this, [this]() {
        m_editingReference = pdf::PDFObjectReference();
        scheduleRebuild();
    });
    // The focus is set from the event loop, when the editor has been placed in its card. A rebuild
    // may have deleted it by then, which the guarded pointer shows as null.
    QPointer<pdf::PDFTarnCommentCard> guard(editor);
    QTimer::singleShot(0, this, [guard]() {
        if (guard)
        {
            guard->getTextEdit()->setFocus(Qt::OtherFocusReason);
        }
    });
    return editor;
}

// Builds one card from top to bottom: header, text or editor, state, replies, and a reply box if
// the card is selected and the document may be changed. The handlers capture the reference and
// never the item, because the item belongs to a list that rebuildNow replaces.
QWidget* PDFTarnCommentsPanel::createCard(const PDFTarnCommentItem& item)
{
    const bool selected = item.reference == m_selectedReference;
    pdf::PDFWidgetAnnotationManager* manager = getAnnotationManager();
    const bool modificationAllowed = manager && manager->isModificationAllowed();
    const QColor hint = palette().color(QPalette::PlaceholderText);
    const pdf::PDFObjectReference reference = item.reference;

    CommentCardFrame* card = new CommentCardFrame([this, reference]() { selectComment(reference, true); }, m_contentWidget);
    card->setCursor(Qt::PointingHandCursor);
    card->setObjectName("pdfTarnCommentCard");
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(getCardStyleSheet(selected));
    setReferenceProperties(card, reference);
    QVBoxLayout* layout = new QVBoxLayout(card);
    layout->setContentsMargins(8, 10, 8, 10);
    layout->setSpacing(6);

    QHBoxLayout* header = new QHBoxLayout();
    header->setSpacing(8);
    header->addWidget(createAvatar(item.author, item.color, 26, card));
    QVBoxLayout* titles = new QVBoxLayout();
    titles->setSpacing(0);
    titles->addWidget(createAuthorLabel(item.author, card));
    // In a narrow panel the type goes below the date instead of being cut;
    // the date itself stays on one line.
    const QString dateText = item.date.toLocalTime().toString(DATE_FORMAT).replace(QLatin1Char(' '), QChar::Nbsp);
    QLabel* dateLabel = new QLabel(item.date.isValid() ? QString("%1 · %2").arg(dateText, item.typeName) : item.typeName, card);
    dateLabel->setObjectName("pdfTarnCommentDate");
    dateLabel->setTextFormat(Qt::PlainText);
    dateLabel->setWordWrap(true);
    allowNarrow(dateLabel);
    dateLabel->setStyleSheet(QString("color: %1;").arg(hint.name()));
    QFont dateFont = dateLabel->font();
    dateFont.setPointSizeF(dateFont.pointSizeF() * 0.9);
    dateLabel->setFont(dateFont);
    titles->addWidget(dateLabel);
    header->addLayout(titles, 1);
    if (item.locked)
    {
        // An icon, not the lock emoji: without an emoji font that is an empty box.
        QLabel* lock = new QLabel(card);
        lock->setObjectName("pdfTarnCommentLock");
        // Follows the font height, so the icon fits the text at any font size.
        const int lockSize = lock->fontMetrics().height();
        lock->setPixmap(QIcon(":/resources/lock.svg").pixmap(QSize(lockSize, lockSize), lock->devicePixelRatioF()));
        lock->setToolTip(tr("Locked"));
        header->addWidget(lock);
    }
    header->addWidget(createMenuButton(reference, card), 0, Qt::AlignTop);
    layout->addLayout(header);

    QWidget* body = new QWidget(card);
    QVBoxLayout* bodyLayout = new QVBoxLayout(body);
    // 26 for the avatar plus 8 of header spacing, so the body starts below the author's name. A
    // change to either has to be repeated here.
    bodyLayout->setContentsMargins(34, 0, 0, 0);
    bodyLayout->setSpacing(6);

    if (reference == m_editingReference)
    {
        bodyLayout->addWidget(createInlineEditor(item, tr("Edit comment"), tr("Add a comment"), body));
    }
    else
    {
        QLabel* text = new QLabel(body);
        text->setObjectName("pdfTarnCommentText");
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        allowNarrow(text);
        const QString trimmed = item.contents.trimmed();
        if (trimmed.isEmpty())
        {
            // A comment without text, such as a bare highlight, shows its type in italics instead
            // of an empty line.
            text->setText(item.typeName);
            QFont italic = text->font();
            italic.setItalic(true);
            text->setFont(italic);
            text->setStyleSheet(QString("color: %1;").arg(hint.name()));
        }
        else
        {
            // Only the selected card shows the whole text, so selecting a card also unfolds it.
            text->setText(selected ? trimmed : getPreview(item.contents));
        }
        bodyLayout->addWidget(text);
    }

    if (!item.reviewState.isEmpty())
    {
        QLabel* status = new QLabel(getStatusLabel(item.reviewState), body);
        status->setObjectName("pdfTarnCommentStatus");
        status->setTextFormat(Qt::PlainText);
        status->setStyleSheet(QString("color: %1; font-weight: 600;").arg(getStatusColor(item.reviewState).name().toUpper()));
        bodyLayout->addWidget(status);
    }

    for (const PDFTarnCommentItem& reply : item.replies)
    {
        bodyLayout->addWidget(createReplyRow(reply, body));
    }

    // Since only the selected card has a reply box, the Reply command can find it by object name
    // after selecting the comment.
    if (selected && modificationAllowed)
    {
        QPlainTextEdit* edit = new QPlainTextEdit(body);
        edit->setObjectName("pdfTarnCommentReplyEdit");
        edit->setPlaceholderText(tr("Add a reply"));
        edit->setTabChangesFocus(true);
        // Room for two lines plus a margin: with a line spacing of 16 that is 46 pixels.
        edit->setFixedHeight(2 * edit->fontMetrics().lineSpacing() + 14);
        // Read back by eventFilter when Enter is pressed. It is the comment's reference, so the
        // text is posted as an answer to the comment and not to one of its replies.
        setReferenceProperties(edit, reference);
        edit->installEventFilter(this);
        bodyLayout->addWidget(edit);

        QHBoxLayout* postRow = new QHBoxLayout();
        postRow->addStretch(1);
        QPushButton* post = new QPushButton(tr("Post"), body);
        post->setObjectName("pdfTarnCommentReplyPost");
        post->setCursor(Qt::PointingHandCursor);
        // The box starts empty and textChanged fires only on a change, so the button has to start
        // disabled.
        post->setEnabled(false);
        post->setStyleSheet(QString("QPushButton { background: %1; color: white; border: none; border-radius: 12px; padding: 4px 14px; font-weight: bold; }"
                                    "QPushButton:disabled { background: rgba(242, 86, 29, 0.35); color: rgba(255, 255, 255, 0.7); }")
                                .arg(PDFTarnTheme::getAccentColor().name()));
        postRow->addWidget(post);
        bodyLayout->addLayout(postRow);
        connect(edit, &QPlainTextEdit::textChanged, post, [edit, post]() { post->setEnabled(!edit->toPlainText().trimmed().isEmpty()); });
        connect(post, &QPushButton::clicked, this, [this, reference, edit]() { postReply(reference, edit); });
    }

    layout->addWidget(body);
    return card;
}

// A reply shows its whole text, selected or not, and has no click action of its own: a press on
// its plain parts goes up to the card and selects the comment.
QWidget* PDFTarnCommentsPanel::createReplyRow(const PDFTarnCommentItem& reply, QWidget* parent)
{
    const QColor hint = palette().color(QPalette::PlaceholderText);
    QWidget* row = new QWidget(parent);
    row->setObjectName("pdfTarnCommentReply");
    QHBoxLayout* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    QFrame* line = new QFrame(row);
    line->setFixedWidth(2);
    line->setStyleSheet(QString("background: %1; border: none;").arg(palette().color(QPalette::Mid).name()));
    layout->addWidget(line);

    QWidget* column = new QWidget(row);
    QVBoxLayout* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 2, 0, 2);
    columnLayout->setSpacing(2);
    QHBoxLayout* header = new QHBoxLayout();
    header->setSpacing(6);
    // Replies get a fixed grey instead of their annotation colour.
    header->addWidget(createAvatar(reply.author, QColor("#8E8E8E"), 20, column));
    header->addWidget(createAuthorLabel(reply.author, column));
    if (reply.date.isValid())
    {
        QLabel* date = new QLabel(reply.date.toLocalTime().toString(DATE_FORMAT), column);
        allowNarrow(date);
        date->setStyleSheet(QString("color: %1;").arg(hint.name()));
        header->addWidget(date);
    }
    header->addStretch(1);
    header->addWidget(createMenuButton(reply.reference, column));
    columnLayout->addLayout(header);

    if (reply.reference == m_editingReference)
    {
        columnLayout->addWidget(createInlineEditor(reply, tr("Edit reply"), tr("Add a reply"), column));
    }
    else
    {
        QLabel* text = new QLabel(reply.contents, column);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        allowNarrow(text);
        columnLayout->addWidget(text);
    }
    layout->addWidget(column, 1);
    return row;
}

// Builds the menu without showing it and returns null when there is no manager. The menu is a
// child of the panel, and the caller has to delete it after use. Edit and Delete depend on whether
// this particular comment may be changed, Reply and Set Status only on whether the document may
// be.
QMenu* PDFTarnCommentsPanel::createCommentMenu(const PDFTarnCommentItem& item)
{
    pdf::PDFWidgetAnnotationManager* manager = getAnnotationManager();
    if (!manager)
    {
        return nullptr;
    }
    bool isReply = false;
    findItem(item.reference, &isReply);
    const bool canModify = manager->canModifyComment(item.reference);
    const bool modificationAllowed = manager->isModificationAllowed();
    const pdf::PDFObjectReference reference = item.reference;

    QMenu* menu = new QMenu(this);
    QAction* edit = menu->addAction(tr("Edit"), this, [this, reference]() { startInlineEdit(reference); });
    edit->setEnabled(canModify);

    QAction* reply = menu->addAction(tr("Reply"), this, [this, reference]() {
        // For a reply this selects the comment above it, so the answer goes to the comment.
        // Selecting may rebuild the cards, so the reply box is looked up afterwards, from the
        // event loop.
        selectComment(reference, false);
        QTimer::singleShot(0, this, [this]() {
            if (!m_contentWidget)
            {
                return;
            }
            if (QPlainTextEdit* replyEdit = m_contentWidget->findChild<QPlainTextEdit*>("pdfTarnCommentReplyEdit"))
            {
                m_scrollArea->ensureWidgetVisible(replyEdit, 50, 50);
                replyEdit->setFocus(Qt::OtherFocusReason);
            }
        });
    });
    reply->setEnabled(modificationAllowed);

    // Replies carry no state, so the submenu is offered for comments only.
    if (!isReply)
    {
        QMenu* statusMenu = menu->addMenu(tr("Set Status"));
        statusMenu->setEnabled(modificationAllowed);
        // The words are marked for translation but stay in English here: tr gives the menu text,
        // while the untranslated key goes to the manager and is compared with reviewState.
        const char* const states[] = { QT_TR_NOOP("None"), QT_TR_NOOP("Accepted"), QT_TR_NOOP("Rejected"), QT_TR_NOOP("Cancelled"), QT_TR_NOOP("Completed") };
        for (const char* state : states)
        {
            const QString key = QString::fromLatin1(state);
            QAction* action = statusMenu->addAction(tr(state), this, [this, reference, key]() {
                // Lets the menu's handler return before the document changes. The manager is
                // fetched again at that point instead of being captured.
                QTimer::singleShot(0, this, [this, reference, key]() {
                    if (pdf::PDFWidgetAnnotationManager* manager = getAnnotationManager())
                    {
                        reportResult(manager->setAnnotationReviewState(reference, key));
                    }
                });
            });
            action->setCheckable(true);
            // A comment without a state has an empty reviewState, which counts as None.
            action->setChecked(item.reviewState == key || (item.reviewState.isEmpty() && key == QLatin1String("None")));
            action->setData(key);
        }
    }

    // Copied, because the item may have been replaced by the time the command is chosen.
    const QString contents = item.contents;
    QAction* copy = menu->addAction(tr("Copy Text"), this, [contents]() { QGuiApplication::clipboard()->setText(contents, QClipboard::Clipboard); });
    copy->setEnabled(!contents.isEmpty());

    menu->addSeparator();
    QAction* remove = menu->addAction(isReply ? tr("Delete Reply") : tr("Delete"), this, [this, reference]() {
        // Deferred for the same reason as the state change: the cards, including the one this menu
        // was opened from, may be replaced as a result.
        QTimer::singleShot(0, this, [this, reference]() {
            if (pdf::PDFWidgetAnnotationManager* manager = getAnnotationManager())
            {
                reportResult(manager->deleteAnnotation(reference));
            }
        });
    });
    remove->setEnabled(canModify);
    return menu;
}

void PDFTarnCommentsPanel::showCommentMenu(const PDFTarnCommentItem& item, QWidget* anchor)
{
    QMenu* menu = createCommentMenu(item);
    if (!menu)
    {
        return;
    }
    // Opens below the lower left corner of the button and blocks in an event loop of its own.
    // Timers go on running meanwhile and can replace m_items, so the item must not be read after
    // this call.
    menu->exec(anchor->mapToGlobal(QPoint(0, anchor->height())));
    // The panel is the menu's parent, so without this each opening would leave another menu behind
    // until the panel is destroyed.
    menu->deleteLater();
}

}   // namespace pdfviewer
