// SPDX-License-Identifier: AGPL-3.0-or-later
// The e-mail dialog: checks the recipients and the server, asks for the password once, sends on the thread pool.
#include "pdftarnemaildialog.h"

#include "pdftarnmailserverdialog.h"

#include "pdfsmtpclient.h"
#include "pdfwidgetutils.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QFutureWatcher>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QThreadPool>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace pdfviewer
{

// Collects the data of one e-mail with a document attached and sends it without freezing the
// window. The constructor only builds the form; the work is in accept(), which checks the input,
// completes the server settings and the password, runs the SMTP client on a pool thread and waits
// behind a progress dialog. The server settings and the password are not held here: they are read
// from PDFTarnMailServerDialog each time, so a change made there counts for the next attempt. The
// dialog closes as accepted only after a successful send.
PDFTarnEmailDialog::PDFTarnEmailDialog(QByteArray pdfData, QString attachmentFileName, QString subject, QWidget* parent) :
    QDialog(parent),
    m_pdfData(std::move(pdfData)),
    m_attachmentFileName(std::move(attachmentFileName))
{
    setWindowTitle(tr("Send by E-Mail"));

    m_recipientsEdit = new QLineEdit(this);
    m_recipientsEdit->setObjectName("recipientsEdit");
    m_recipientsEdit->setPlaceholderText(tr("jane@example.com, john@example.org"));
    m_subjectEdit = new QLineEdit(subject, this);
    m_subjectEdit->setObjectName("subjectEdit");
    const QString size = QLocale().formattedDataSize(m_pdfData.size(), 2, QLocale::DataSizeIecFormat);
    // Both values go into one arg() call, which replaces the markers in a single pass. With
    // chained calls, a file name that contains "%2" would have the size put into it.
    QLabel* attachmentLabel = new QLabel(tr("%1 (%2)").arg(m_attachmentFileName, size), this);
    attachmentLabel->setObjectName("attachmentLabel");
    // A label guesses the format by default; plain text shows a file name that looks like markup
    // letter by letter.
    attachmentLabel->setTextFormat(Qt::PlainText);
    m_serverLabel = new QLabel(this);
    m_serverLabel->setObjectName("serverLabel");
    m_serverLabel->setTextFormat(Qt::PlainText);
    QPushButton* serverButton = new QPushButton(tr("Mail Server..."), this);
    serverButton->setObjectName("mailServerButton");
    // Push buttons in a dialog are auto-default and take over the Enter key while they have the
    // focus. Turned off here, so that "Send" stays the default button.
    serverButton->setAutoDefault(false);
    QHBoxLayout* serverRow = new QHBoxLayout();
    serverRow->addWidget(m_serverLabel, 1);
    serverRow->addWidget(serverButton, 0);

    QFormLayout* form = new QFormLayout();
    form->addRow(tr("To:"), m_recipientsEdit);
    form->addRow(tr("Subject:"), m_subjectEdit);
    form->addRow(tr("Attachment:"), attachmentLabel);
    form->addRow(tr("Send through:"), serverRow);

    m_messageEdit = new QPlainTextEdit(this);
    m_messageEdit->setObjectName("messageEdit");
    m_messageEdit->setPlaceholderText(tr("Message (optional)"));

    QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton* sendButton = buttons->addButton(tr("Send"), QDialogButtonBox::AcceptRole);
    sendButton->setObjectName("sendButton");
    sendButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &PDFTarnEmailDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PDFTarnEmailDialog::reject);

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_messageEdit, 1);
    layout->addWidget(buttons);
    resize(pdf::PDFWidgetUtils::scaleDPI(this, QSize(560, 420)));

    connect(serverButton, &QPushButton::clicked, this, [this]() {
        PDFTarnMailServerDialog dialog(this);
        // The result does not matter: the label is read from the stored settings again, and
        // cancelling leaves those as they were.
        dialog.exec();
        updateServerLabel();
    });
    updateServerLabel();
}

PDFTarnEmailDialog::~PDFTarnEmailDialog() = default;

QStringList PDFTarnEmailDialog::parseRecipients(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

void PDFTarnEmailDialog::updateServerLabel()
{
    if (PDFTarnMailServerDialog::isConfigured())
    {
        const pdf::PDFSmtpClient::Settings settings = PDFTarnMailServerDialog::loadSettings();
        m_serverLabel->setText(tr("%1 (from %2)").arg(settings.host, settings.fromAddress));
    }
    else
    {
        m_serverLabel->setText(tr("No mail server is set yet."));
    }
}

// Each early return leaves the dialog open with its fields untouched, so the user can correct the
// input and press "Send" again.
void PDFTarnEmailDialog::accept()
{
    auto box = [this](QMessageBox::Icon icon, const QString& title, const QString& text) {
        // Server answers are shown as they are, never as rich text.
        QMessageBox message(icon, title, text, QMessageBox::Ok, this);
        message.setTextFormat(Qt::PlainText);
        message.exec();
    };

    const QStringList recipients = parseRecipients(m_recipientsEdit->text());
    // The first invalid address stops everything, so a message never goes out to only the valid
    // part of the list. An empty list passes this loop and is caught by the check after it.
    for (const QString& recipient : recipients)
    {
        if (!pdf::PDFSmtpClient::isValidAddress(recipient))
        {
            box(QMessageBox::Warning, windowTitle(), tr("'%1' is not a valid e-mail address.").arg(recipient));
            return;
        }
    }
    if (recipients.isEmpty())
    {
        box(QMessageBox::Warning, windowTitle(), tr("Enter the address of the recipient."));
        return;
    }

    if (!PDFTarnMailServerDialog::isConfigured())
    {
        PDFTarnMailServerDialog dialog(this);
        // The server dialog closes as accepted only after its own checks and after saving, so the
        // settings loaded below are complete.
        if (dialog.exec() != QDialog::Accepted)
        {
            return;
        }
        updateServerLabel();
    }

    pdf::PDFSmtpClient::Settings settings = PDFTarnMailServerDialog::loadSettings();
    // Without a user name there is no login, so no password is asked for. A password remembered
    // from an earlier send is used again without a question.
    if (!settings.userName.isEmpty() && PDFTarnMailServerDialog::rememberedPassword().isEmpty())
    {
        bool ok = false;
        const QString password = QInputDialog::getText(
            this, tr("Mail Server Password"),
            tr("Password for %1 at %2:\n(It is not saved, only remembered until PDF Tarn is closed.)").arg(settings.userName, settings.host),
            QLineEdit::Password, QString(), &ok);
        if (!ok)
        {
            return;
        }
        PDFTarnMailServerDialog::setRememberedPassword(password);
    }
    // The settings were loaded before the question above, so their password may still be the empty
    // one. It is read again here to pick up what was just typed.
    settings.password = PDFTarnMailServerDialog::rememberedPassword();

    pdf::PDFSmtpClient::Message message;
    message.recipients = recipients;
    message.subject = m_subjectEdit->text();
    message.body = m_messageEdit->toPlainText();
    message.attachmentData = m_pdfData;
    message.attachmentFileName = m_attachmentFileName;
    message.attachmentMimeType = QStringLiteral("application/pdf");

    // The empty button text leaves out the cancel button, as a running send is not interrupted
    // from here. The range 0 to 0 shows a busy indicator, because no progress is reported.
    QProgressDialog progress(tr("Sending the e-mail..."), QString(), 0, 0, this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    QFutureWatcher<pdf::PDFOperationResult> watcher;
    // Connected before setFuture(), so that the end of a very quick task is not missed. The signal
    // arrives through the event loop that progress.exec() runs.
    connect(&watcher, &QFutureWatcher<pdf::PDFOperationResult>::finished, &progress, &QProgressDialog::close);
    QFuture<pdf::PDFOperationResult> future =
        QtConcurrent::run(QThreadPool::globalInstance(), [settings, message]() { return pdf::PDFSmtpClient::send(settings, message); });
    watcher.setFuture(future);
    // The task may have ended before the watcher was connected to it.
    if (!future.isFinished())
    {
        progress.exec();
    }
    // Needed when the progress dialog was closed before the task ended; it returns at once if the
    // task is done. The result is read only after it.
    future.waitForFinished();
    const pdf::PDFOperationResult result = future.result();

    if (result)
    {
        box(QMessageBox::Information, tr("E-Mail Sent"), tr("The document was sent to %1.").arg(recipients.join(QLatin1String(", "))));
        QDialog::accept();
        return;
    }
    // An error text that contains "AUTH" is taken as a refused login. The password is dropped, so
    // the next attempt asks for it again instead of repeating the same one; after other errors it
    // is kept.
    if (result.getErrorMessage().contains(QLatin1String("AUTH")) && !PDFTarnMailServerDialog::rememberedPassword().isEmpty())
    {
        PDFTarnMailServerDialog::forgetPassword();
    }
    box(QMessageBox::Critical, tr("E-Mail Not Sent"), result.getErrorMessage());
}

// Ignores its arguments and reports false, so a caller can tell that nothing was handed over.
bool PDFSendMail::sendMail(QWidget* parent, const QString& subject, const QString& fileName)
{
    Q_UNUSED(parent);
    Q_UNUSED(subject);
    Q_UNUSED(fileName);
    return false;
}

}   // namespace pdfviewer
