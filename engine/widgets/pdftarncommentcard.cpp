// SPDX-License-Identifier: AGPL-3.0-or-later
// The comment text editor card.
#include "pdftarncommentcard.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace pdf
{

// Builds the editor and reports its outcome through two signals: posted with the current text, or
// cancelled. Both the buttons and the keyboard lead there, the keys through an event filter on the
// text field. The card neither stores the text elsewhere nor closes itself, so whoever receives
// the signals has to do both.
PDFTarnCommentCard::PDFTarnCommentCard(const QString& author, const QString& heading, const QString& text, const QString& placeholder, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("pdfTarnCommentEditor"));
    setFrameShape(QFrame::StyledPanel);

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    m_authorLabel = new QLabel(author.isEmpty() ? tr("Unknown") : author, this);
    // Otherwise the label might take a name containing tags for rich text and hide them.
    m_authorLabel->setTextFormat(Qt::PlainText);
    QFont bold = m_authorLabel->font();
    bold.setBold(true);
    m_authorLabel->setFont(bold);
    m_headingLabel = new QLabel(heading, this);
    m_headingLabel->setTextFormat(Qt::PlainText);
    m_headingLabel->setVisible(!heading.isEmpty());
    QHBoxLayout* header = new QHBoxLayout();
    header->addWidget(m_authorLabel);
    header->addStretch(1);
    header->addWidget(m_headingLabel);
    layout->addLayout(header);

    m_textEdit = new QPlainTextEdit(this);
    m_textEdit->setPlainText(text);
    m_textEdit->setPlaceholderText(placeholder);
    // Tab leaves the field for the buttons instead of inserting a tab character.
    m_textEdit->setTabChangesFocus(true);
    // Key presses go to the text field that has the focus, so the card sees them first only
    // through a filter.
    m_textEdit->installEventFilter(this);
    // Typing continues after the existing text.
    m_textEdit->moveCursor(QTextCursor::End);
    layout->addWidget(m_textEdit);

    m_cancelButton = new QPushButton(tr("Cancel"), this);
    m_postButton = new QPushButton(tr("Post"), this);
    m_postButton->setDefault(true);
    QHBoxLayout* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_postButton);
    layout->addLayout(buttons);

    // The lambda reads the text at the moment of the click; clicked itself carries only a bool.
    connect(m_postButton, &QPushButton::clicked, this, [this]() { emit posted(getText()); });
    connect(m_cancelButton, &QPushButton::clicked, this, &PDFTarnCommentCard::cancelled);
}

void PDFTarnCommentCard::setEmbedded()
{
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    layout()->setContentsMargins(0, 0, 0, 0);
}

void PDFTarnCommentCard::setPostButtonText(const QString& text)
{
    m_postButton->setText(text);
}

QString PDFTarnCommentCard::getText() const
{
    return m_textEdit->toPlainText();
}

bool PDFTarnCommentCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_textEdit && event->type() == QEvent::KeyPress)
    {
        QKeyEvent* keyEvent = static_cast<QKeyEvent*>(event);
        // Return and the keypad's Enter are separate keys in Qt. Without Ctrl the event goes on
        // and starts a new line.
        if ((keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter) && (keyEvent->modifiers() & Qt::ControlModifier))
        {
            emit posted(getText());
            // Consumed, so the field does not process the same key as well.
            return true;
        }
        if (keyEvent->key() == Qt::Key_Escape)
        {
            emit cancelled();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

}   // namespace pdf
