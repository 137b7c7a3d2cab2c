// SPDX-License-Identifier: AGPL-3.0-or-later
// An editor for one comment's text: author, heading, the text and its confirm and cancel buttons.
#pragma once

#include "pdfwidgetsglobal.h"

#include <QtWidgets/QFrame>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace pdf
{

// Ctrl+Enter confirms, Escape abandons.
class VANTORWIDGETS_EXPORT PDFTarnCommentCard : public QFrame
{
    Q_OBJECT

public:
    PDFTarnCommentCard(const QString& author, const QString& heading, const QString& text, const QString& placeholder, QWidget* parent);

    // Drawn as part of a surrounding card: no frame and no background of its own.
    void setEmbedded();
    void setPostButtonText(const QString& text);
    QPlainTextEdit* getTextEdit() const { return m_textEdit; }
    QString getText() const;

signals:
    void posted(const QString& text);
    void cancelled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* m_authorLabel = nullptr;
    QLabel* m_headingLabel = nullptr;
    QPlainTextEdit* m_textEdit = nullptr;
    QPushButton* m_postButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};

}   // namespace pdf
