// SPDX-License-Identifier: AGPL-3.0-or-later
// The text recognition plug-in: its one command adds an invisible text layer to scanned pages.
#include "quenby.h"

#include "ocrdialog.h"
#include "ocrengine.h"
#include "ocrjob.h"
#include "ocrtextlayer.h"

#include "pdfdocumentbuilder.h"
#include "pdfdrawwidget.h"
#include "pdftarnpermissions.h"
#include "pdfwidgettool.h"

#include <QtCore/QEventLoop>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QVariant>
#include <QtGui/QAction>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QStatusBar>

#include <memory>

namespace pdfplugin
{

namespace
{

// Turns one menu action into a complete recognition run. The trigger handler takes its pages from
// the dialog or from a list left on the action, then gives them to a job on a worker thread while
// a local event loop keeps the window responsive. Both threads share the job object: the GUI
// thread polls its progress and sets its cancel flag, and reads the results once the thread has
// ended. The text layers are then written through a document modifier on the GUI thread, and the
// new document is announced through the tool manager.
const char* AUTOMATIC_PAGES_PROPERTY = "pdftarn_automaticPages";
// In milliseconds, so the closing status bar message stays for 10 seconds.
constexpr int STATUS_MESSAGE_TIMEOUT = 10000;

// The pages another plug-in handed over on the action, in its order; the
// property is cleared whenever it held a value.
std::vector<pdf::PDFInteger> takeAutomaticPages(QAction* action, pdf::PDFInteger pageCount)
{
    std::vector<pdf::PDFInteger> pages;
    const QVariant value = action->property(AUTOMATIC_PAGES_PROPERTY);
    if (!value.isValid())
    {
        return pages;
    }
    // An invalid QVariant removes the dynamic property. If it stayed, the next ordinary click on
    // the action would take the old pages again and skip the dialog.
    action->setProperty(AUTOMATIC_PAGES_PROPERTY, QVariant());
    for (const QVariant& item : value.toList())
    {
        const pdf::PDFInteger page = item.toLongLong();
        // In a 5-page document the indices 0 to 4 pass, while -1 and 5 are dropped; duplicates are
        // kept. If nothing passes, the caller gets an empty list and shows the dialog.
        if (page >= 0 && page < pageCount)
        {
            pages.push_back(page);
        }
    }
    return pages;
}

}   // namespace

Quenby::Quenby() : pdf::PDFPlugin(nullptr)
{
}

void Quenby::setWidget(pdf::PDFWidget* widget)
{
    pdf::PDFPlugin::setWidget(widget);
    // Only the first call creates the action, so a later call neither replaces it nor connects the
    // handler twice.
    if (!m_recognizeTextAction)
    {
        m_recognizeTextAction = new QAction(QIcon(QStringLiteral(":/pdfplugins/quenby/ocr-recognize-text.svg")), tr("Recognize &Text (OCR)"), this);
        m_recognizeTextAction->setObjectName(QStringLiteral("quenby_RecognizeText"));
        m_recognizeTextAction->setToolTip(
            tr("Recognize the text of scanned pages, so it can be searched, selected and copied. The pages look the same."));
        m_recognizeTextAction->setStatusTip(m_recognizeTextAction->toolTip());
        connect(m_recognizeTextAction, &QAction::triggered, this, &Quenby::onRecognizeTextTriggered);
    }
    updateActions();
}

void Quenby::setDocument(const pdf::PDFModifiedDocument& document)
{
    pdf::PDFPlugin::setDocument(document);
    // The permissions are checked again only for a document flagged as reset; other changes leave
    // the action's state as it is.
    if (document.hasReset())
    {
        updateActions();
    }
}

std::vector<QAction*> Quenby::getActions() const
{
    return { m_recognizeTextAction };
}

QString Quenby::getPluginMenuName() const
{
    return tr("&OCR");
}

void Quenby::updateActions()
{
    if (m_recognizeTextAction)
    {
        m_recognizeTextAction->setEnabled(pdf::PDFTarnPermissions::canModifyContent(m_document));
    }
}

void Quenby::onRecognizeTextTriggered()
{
    pdf::PDFWidget* widget = getWidget();
    if (!m_document || !widget)
    {
        return;
    }
    const QString title = tr("Recognize Text");
    const QStringList languages = OcrEngine::getAvailableLanguages();
    if (languages.isEmpty())
    {
        QMessageBox::warning(widget, title,
                             tr("No text recognition languages are installed. Install the Tesseract language data, for example the package "
                                "tesseract-ocr-eng, and try again."));
        return;
    }
    const pdf::PDFInteger pageCount = pdf::PDFInteger(m_document->getCatalog()->getPageCount());
    if (pageCount == 0)
    {
        return;
    }
    const std::vector<pdf::PDFInteger> shownPages = widget->getDrawWidget()->getCurrentPages();
    // The first shown page counts as the current one, with index 0 as the fallback when no page is
    // shown.
    const pdf::PDFInteger currentPage = shownPages.empty() ? 0 : shownPages.front();

    // Built in both paths: its getters give the stored options.
    OcrDialog dialog(pageCount, currentPage, languages, widget);
    std::vector<pdf::PDFInteger> automaticPages;
    // sender() gives the action only when its signal led here. After a direct call there is no
    // action to read pages from, and the dialog decides.
    if (QAction* action = qobject_cast<QAction*>(sender()))
    {
        automaticPages = takeAutomaticPages(action, pageCount);
    }
    // The order of the two conditions matters: exec() is not reached when pages were handed over,
    // so the dialog stays hidden and only supplies its options.
    if (automaticPages.empty() && dialog.exec() != QDialog::Accepted)
    {
        return;
    }

    OcrJob::Settings settings;
    settings.pages = automaticPages.empty() ? dialog.getPages() : automaticPages;
    settings.language = dialog.getLanguage();
    settings.resolution = dialog.getResolution();
    settings.skipPagesWithText = dialog.isSkippingPagesWithText();
    // Counted before the settings are moved into the job below, because the moved-from vector can
    // no longer be relied on.
    const int selectedCount = int(settings.pages.size());

    // Kept for comparison after the event loop, during which the plug-in can be given another
    // document.
    const pdf::PDFDocument* startDocument = m_document;
    OcrJob job(*m_document, std::move(settings));

    // Each page is worth 100 steps, so 3 selected pages give a bar from 0 to 300.
    QProgressDialog progressDialog(tr("Recognizing text..."), tr("Cancel"), 0, selectedCount * 100, widget);
    progressDialog.setObjectName(QStringLiteral("ocrProgressDialog"));
    progressDialog.setWindowTitle(title);
    progressDialog.setWindowModality(Qt::WindowModal);
    // Without these two settings the dialog would reset and hide itself on reaching its maximum,
    // even if the worker were still running.
    progressDialog.setAutoClose(false);
    progressDialog.setAutoReset(false);
    progressDialog.setMinimumDuration(0);
    progressDialog.setValue(0);

    QEventLoop loop;
    // The thread uses the job on this stack frame by reference, so the function must not return
    // before the thread has ended; the wait() below guarantees that.
    QThread* worker = QThread::create([&job]() { job.run(); });
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    connect(&progressDialog, &QProgressDialog::canceled, &progressDialog, [&job]() { job.cancelled = true; });
    QTimer timer;
    timer.setInterval(100);
    // The GUI thread polls the job every 100 ms, so the dialog is updated from its own thread.
    // After Cancel the tick does nothing, as another setValue() could bring the dialog back. The
    // label waits for a page number above 0.
    connect(&timer, &QTimer::timeout, &progressDialog, [&]() {
        if (job.cancelled)
        {
            return;
        }
        progressDialog.setValue(std::min(job.progress.load(), selectedCount * 100));
        if (job.currentPage > 0)
        {
            progressDialog.setLabelText(tr("Recognizing text of page %1 (%2 of %3)...")
                                            .arg(job.currentPage.load())
                                            .arg(job.currentPosition.load())
                                            .arg(selectedCount));
        }
    });
    timer.start();
    progressDialog.show();
    worker->start();
    loop.exec();
    // finished is emitted just before the thread really ends, and a running QThread must not be
    // deleted. The worker has no parent, so it is deleted by hand.
    worker->wait();
    delete worker;
    timer.stop();
    progressDialog.hide();

    // Tested before the error, so a cancelled run ends silently and drops the pages already
    // recognised.
    if (job.cancelled)
    {
        return;
    }
    if (!job.errorMessage.isEmpty())
    {
        QMessageBox::critical(widget, title, job.errorMessage);
        return;
    }
    if (m_document != startDocument)
    {
        // Another document arrived meanwhile; the pages recognised are not its pages.
        return;
    }
    if (job.results.empty())
    {
        // With 3 pages selected, 3 skipped gives the first message; 2 skipped and 1 empty gives
        // the second, since that page was examined.
        if (job.skippedPageCount >= 1 && job.emptyPageCount == 0)
        {
            QMessageBox::information(widget, title,
                                     tr("All selected pages already have text - nothing to recognize. To recognize them anyway, turn off "
                                        "\"Skip pages which already have text\"."));
        }
        else
        {
            QMessageBox::information(widget, title, tr("No text has been found on the selected pages."));
        }
        return;
    }

    int recognizedCount = 0;
    pdf::PDFModifiedDocument changed;
    try
    {
        pdf::PDFDocumentModifier modifier(m_document);
        const QByteArray fontProgram = OcrEngine::getGlyphLessFontProgram();
        // Declared outside the loop so that the pages share one font: the first layer creates it
        // and stores its reference here for the next ones.
        pdf::PDFObjectReference font;
        for (const OcrJob::PageResult& result : job.results)
        {
            const pdf::PDFPage* page = m_document->getCatalog()->getPage(size_t(result.pageIndex));
            if (page && OcrTextLayer::addTextLayer(modifier.getBuilder(), page->getPageReference(), result.text, result.imageToPageTransform,
                                                   &font, fontProgram))
            {
                ++recognizedCount;
            }
        }
        if (recognizedCount == 0)
        {
            return;
        }
        modifier.addFlag(pdf::PDFModifiedDocument::Reset);
        // If this fails, changed keeps no document, which the check after the try block reports.
        if (modifier.finalize())
        {
            changed = pdf::PDFModifiedDocument(modifier.getDocument(), nullptr,
                                               modifier.getFlags() | pdf::PDFModifiedDocument::PreserveUndoRedo |
                                                   pdf::PDFModifiedDocument::PreserveView);
        }
    }
    catch (const pdf::PDFException& exception)
    {
        QMessageBox::critical(widget, title, exception.getMessage());
        return;
    }
    catch (const std::exception& exception)
    {
        QMessageBox::critical(widget, title, QString::fromLocal8Bit(exception.what()));
        return;
    }

    pdf::PDFToolManager* toolManager = widget->getToolManager();
    if (!changed.getDocument() || !toolManager)
    {
        QMessageBox::critical(widget, title, tr("The recognized text could not be added to the document."));
        return;
    }
    emit toolManager->documentModified(changed);

    QString message = tr("Text recognized on %n page(s).", nullptr, recognizedCount);
    if (job.skippedPageCount > 0)
    {
        message += QLatin1Char(' ') + tr("%n page(s) already had text and were skipped.", nullptr, job.skippedPageCount);
    }
    // The document has already been handed over here, so a missing main window only costs the
    // status message.
    if (m_dataExchangeInterface)
    {
        if (QMainWindow* mainWindow = qobject_cast<QMainWindow*>(m_dataExchangeInterface->getMainWindow()))
        {
            mainWindow->statusBar()->showMessage(message, STATUS_MESSAGE_TIMEOUT);
        }
    }
}

}   // namespace pdfplugin
