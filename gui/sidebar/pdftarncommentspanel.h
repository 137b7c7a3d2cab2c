// SPDX-License-Identifier: AGPL-3.0-or-later
// The Notes page's comment list: cards per page, search, replies, inline edits and the card menu.
#pragma once

#include "sidebar/pdftarncommentsmodel.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <optional>
#include <set>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QScrollArea;

namespace pdf
{
class PDFDrawWidgetProxy;
class PDFWidgetAnnotationManager;
}   // namespace pdf

namespace pdfviewer
{

// Never changes the document itself: every change goes to the view's
// annotation manager, and the changed document comes back through setDocument.
class PDFTarnCommentsPanel : public QWidget
{
    Q_OBJECT

public:
    PDFTarnCommentsPanel(pdf::PDFDrawWidgetProxy* proxy, QWidget* parent);
    ~PDFTarnCommentsPanel() override;

    // The document is borrowed; the caller keeps it alive until the next call.
    // Without rebuild only the pointer is replaced (the document's annotations
    // are unchanged, so the list stays right).
    void setDocument(const pdf::PDFDocument* document, bool rebuild = true);
    const pdf::PDFDocument* getDocument() const { return m_document; }

    pdf::PDFWidgetAnnotationManager* getAnnotationManager() const;
    bool isDarkTheme() const;

    const std::vector<PDFTarnCommentItem>& getItems() const { return m_items; }
    // The comment (isReply false) or reply with the reference, null for none.
    const PDFTarnCommentItem* findItem(pdf::PDFObjectReference reference, bool* isReply = nullptr) const;
    pdf::PDFObjectReference getSelectedReference() const { return m_selectedReference; }
    const std::set<pdf::PDFInteger>& getCollapsedPages() const { return m_collapsedPages; }

    void togglePage(pdf::PDFInteger page);
    // A reply selects its comment. With navigate the view shows the comment and selects it.
    void selectComment(pdf::PDFObjectReference reference, bool navigate);
    void startInlineEdit(pdf::PDFObjectReference reference);

    // The card menu, built for the manager's current answers (not yet shown).
    QMenu* createCommentMenu(const PDFTarnCommentItem& item);
    QString getCardStyleSheet(bool selected) const;
    QLabel* createAvatar(const QString& name, const QColor& color, int size, QWidget* parent) const;

    // Where the view goes for an annotation (page space); none for an empty rectangle.
    static std::optional<QRectF> getNavigationTarget(const pdf::PDFAnnotation* annotation);
    // The text of an unselected card: two lines, at most 140 characters, … when shortened.
    static QString getPreview(const QString& contents);
    // The first letters of the first two words of the name; "?" for none.
    static QString getInitials(const QString& name);
    static QColor getAvatarColor(const QColor& color, const QColor& ruleColor, bool darkTheme);
    static QString getStatusLabel(const QString& state);
    static QColor getStatusColor(const QString& state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void scheduleRebuild();
    void rebuildNow();
    void rebuildCards();
    void updateHeader();
    void onAnnotationSelectionChanged();
    void postReply(pdf::PDFObjectReference reference, QPlainTextEdit* edit);
    void showCommentMenu(const PDFTarnCommentItem& item, QWidget* anchor);
    // Shows a refusal of the annotation manager where its own messages go.
    void reportResult(const pdf::PDFOperationResult& result);

    QWidget* createCard(const PDFTarnCommentItem& item);
    QWidget* createReplyRow(const PDFTarnCommentItem& reply, QWidget* parent);
    QWidget* createMenuButton(pdf::PDFObjectReference reference, QWidget* parent);
    QWidget* createInlineEditor(const PDFTarnCommentItem& item, const QString& heading, const QString& placeholder, QWidget* parent);

    pdf::PDFDrawWidgetProxy* m_proxy = nullptr;
    const pdf::PDFDocument* m_document = nullptr;
    std::vector<PDFTarnCommentItem> m_items;
    pdf::PDFObjectReference m_selectedReference;
    pdf::PDFObjectReference m_editingReference;
    std::set<pdf::PDFInteger> m_collapsedPages;
    bool m_rebuildScheduled = false;
    bool m_selectionSyncActive = false;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_countLabel = nullptr;
    QLineEdit* m_searchEdit = nullptr;
    QScrollArea* m_scrollArea = nullptr;
    QPointer<QWidget> m_contentWidget;
    std::vector<std::pair<pdf::PDFObjectReference, QPointer<QWidget>>> m_cardWidgets;
};

}   // namespace pdfviewer
