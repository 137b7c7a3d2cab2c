// SPDX-License-Identifier: AGPL-3.0-or-later
// The "Send by E-Mail" dialog: recipients, subject and message, sent with the document attached in the background.
#pragma once

#include <QtCore/QByteArray>
#include <QtWidgets/QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace pdfviewer
{

class PDFTarnEmailDialog : public QDialog
{
    Q_OBJECT

public:
    PDFTarnEmailDialog(QByteArray pdfData, QString attachmentFileName, QString subject, QWidget* parent);
    ~PDFTarnEmailDialog() override;

    // The addresses of a "To:" text: split at commas, semicolons and blanks.
    static QStringList parseRecipients(const QString& text);

    const QByteArray& getAttachmentData() const { return m_pdfData; }
    const QString& getAttachmentFileName() const { return m_attachmentFileName; }

    void updateServerLabel();
    void accept() override;

private:
    QByteArray m_pdfData;
    QString m_attachmentFileName;
    QLineEdit* m_recipientsEdit = nullptr;
    QLineEdit* m_subjectEdit = nullptr;
    QPlainTextEdit* m_messageEdit = nullptr;
    QLabel* m_serverLabel = nullptr;
};

// A hand-off to the platform's mail program; there is none, so it sends nothing.
class PDFSendMail
{
public:
    static bool sendMail(QWidget* parent, const QString& subject, const QString& fileName);
};

}   // namespace pdfviewer
