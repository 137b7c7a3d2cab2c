// SPDX-License-Identifier: AGPL-3.0-or-later
// The presentation view: a black frameless dialog that shows only the pages.
#include "pdffullscreenwidget.h"

#include "pdfdrawwidget.h"

#include <QtGui/QCloseEvent>
#include <QtGui/QKeySequence>
#include <QtGui/QShortcut>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

namespace pdfviewer
{

// Builds the dialog around one page widget and binds keys to two outcomes: leaving emits
// exitRequested(), and paging goes to the page widget's proxy. Nothing here closes the dialog
// itself, so whoever owns it must handle that signal.
PDFFullscreenWidget::PDFFullscreenWidget(const pdf::PDFCMSManager* cmsManager, pdf::RendererEngine engine, QWidget* parent) :
    QDialog(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    m_pdfWidget = new pdf::PDFWidget(cmsManager, engine, this);
    m_layout->addWidget(m_pdfWidget);
    // Pages are turned with the keys; the view shows nothing but them.
    m_pdfWidget->getVerticalScrollbar()->hide();

    // setWindowFlags() replaces the whole flag set and hides a widget that is already visible, so
    // it belongs here, before the dialog is shown.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::ApplicationModal);
    setStyleSheet("background-color: black;");

    // Window context lets a key work whichever child has focus. Bind each key once: Qt reports a
    // sequence with two active shortcuts as ambiguous and does not emit activated().
    auto addShortcut = [this](const QKeySequence& key, auto function) {
        QShortcut* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, function);
    };
    // Returns a handler that holds the operation by value, since it outlives this call, and looks
    // up the proxy at each key press.
    auto operation = [this](pdf::PDFDrawWidgetProxy::Operation operation) {
        return [this, operation]() { m_pdfWidget->getDrawWidgetProxy()->performOperation(operation); };
    };

    addShortcut(QKeySequence(QStringLiteral("Ctrl+L")), &PDFFullscreenWidget::exitRequested);
    // As a shortcut, Escape is taken before QDialog's own key handling, which would reject and
    // hide the dialog without emitting exitRequested().
    addShortcut(QKeySequence(Qt::Key_Escape), &PDFFullscreenWidget::exitRequested);

    for (const QKeySequence& key : { QKeySequence(Qt::Key_PageDown), QKeySequence(Qt::Key_Down), QKeySequence(Qt::Key_Right),
                                     QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_Return) })
    {
        addShortcut(key, operation(pdf::PDFDrawWidgetProxy::NavigateNextPage));
    }
    for (const QKeySequence& key : { QKeySequence(Qt::SHIFT | Qt::Key_Enter), QKeySequence(Qt::SHIFT | Qt::Key_Return), QKeySequence(Qt::Key_PageUp),
                                     QKeySequence(Qt::Key_Up), QKeySequence(Qt::Key_Left) })
    {
        addShortcut(key, operation(pdf::PDFDrawWidgetProxy::NavigatePreviousPage));
    }
    addShortcut(QKeySequence(Qt::Key_Home), operation(pdf::PDFDrawWidgetProxy::NavigateDocumentStart));
    addShortcut(QKeySequence(Qt::Key_End), operation(pdf::PDFDrawWidgetProxy::NavigateDocumentEnd));
}

void PDFFullscreenWidget::setDocument(const pdf::PDFModifiedDocument& document, std::vector<pdf::PDFSignatureVerificationResult> signatures)
{
    m_pdfWidget->setDocument(document, std::move(signatures));
}

void PDFFullscreenWidget::closeEvent(QCloseEvent* event)
{
    // The window system's close ends full screen like Escape does; the
    // controller then removes the dialog.
    emit exitRequested();
    // Ignoring the event vetoes the close, so the dialog stays open until a receiver of
    // exitRequested() acts.
    event->ignore();
}

}   // namespace pdfviewer
