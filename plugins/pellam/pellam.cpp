// SPDX-License-Identifier: AGPL-3.0-or-later
// The ODT export plug-in: one command that writes pages as an OpenDocument Text file.
#include "pellam.h"
#include "exportodtdialog.h"
#include "pdftoodtconverter.h"

#include "pdfdrawwidget.h"
#include "pdftarnpermissions.h"
#include "pdfwidgetutils.h"

#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtGui/QDesktopServices>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QStatusBar>

#include <algorithm>

namespace pdfplugin
{

// Offers one action that turns chosen pages into an .odt file. setWidget creates the action, and
// updateActions enables it when the permissions of the current document allow its content to be
// copied. When triggered, it asks for the options, runs the converter on a worker thread while a
// local event loop keeps a progress dialog alive, then writes the bytes on the GUI thread and
// offers to open the file. The converter lives on the stack of the handler and is used by both
// threads, so the handler waits for the thread to end before it reads the result.
Pellam::Pellam() : pdf::PDFPlugin(nullptr)
{
}

void Pellam::setWidget(pdf::PDFWidget* widget)
{
    pdf::PDFPlugin::setWidget(widget);
    // The plug-in is the parent and deletes the action. Until this line has run the pointer is
    // null, which is why updateActions tests it.
    m_exportAction = new QAction(QIcon(QStringLiteral(":/pdfplugins/pellam/export-odt.svg")), tr("Export to &Word Processor (ODT)..."), this);
    m_exportAction->setObjectName(QStringLiteral("pellam_ExportOdt"));
    const QString tip = tr("Export the document into an editable word processor document (OpenDocument Text, .odt), which opens in LibreOffice "
                           "Writer and Microsoft Word.");
    m_exportAction->setToolTip(tip);
    m_exportAction->setStatusTip(tip);
    connect(m_exportAction, &QAction::triggered, this, &Pellam::onExportOdtTriggered);
    updateActions();
}

void Pellam::setDocument(const pdf::PDFModifiedDocument& document)
{
    pdf::PDFPlugin::setDocument(document);
    // Other modifications leave the action as it was; the permission is checked again only on a
    // reset.
    if (document.hasReset())
    {
        updateActions();
    }
}

std::vector<QAction*> Pellam::getActions() const
{
    return { m_exportAction };
}

QString Pellam::getPluginMenuName() const
{
    return tr("E&xport");
}

void Pellam::updateActions()
{
    if (m_exportAction)
    {
        m_exportAction->setEnabled(pdf::PDFTarnPermissions::canCopyContent(m_document));
    }
}

void Pellam::onExportOdtTriggered()
{
    if (!m_document || !m_widget || m_document->getCatalog()->getPageCount() == 0)
    {
        return;
    }

    const QString originalFileName = m_dataExchangeInterface ? m_dataExchangeInterface->getOriginalFileName() : QString();
    QString title = m_document->getInfo()->title;
    QString fileName;
    if (!originalFileName.isEmpty())
    {
        const QFileInfo info(originalFileName);
        // completeBaseName drops just the last suffix, so /docs/report.v2.pdf proposes
        // /docs/report.v2.odt beside the source.
        fileName = info.absoluteDir().filePath(info.completeBaseName() + QStringLiteral(".odt"));
        if (title.isEmpty())
        {
            title = info.completeBaseName();
        }
    }
    else
    {
        fileName = QDir(QDir::homePath()).filePath(tr("Document") + QStringLiteral(".odt"));
    }

    const std::vector<pdf::PDFInteger> currentPages = m_widget->getDrawWidget()->getCurrentPages();
    // With no page on view, index 0 goes to the dialog.
    const pdf::PDFInteger currentPage = currentPages.empty() ? 0 : currentPages.front();

    ExportOdtDialog dialog(fileName, pdf::PDFInteger(m_document->getCatalog()->getPageCount()), currentPage, m_widget);
    if (dialog.exec() != QDialog::Accepted)
    {
        return;
    }

    PdfToOdtConverter::Settings settings;
    settings.pages = dialog.getSelectedPages();
    settings.moveHeadersAndFooters = dialog.isMovingHeadersAndFooters();
    settings.title = title;
    settings.fontFamilies = QFontDatabase::families();
    const QString outputFileName = dialog.getFileName();
    // Counted now because settings is moved into the converter below, while the progress range,
    // the timer and the closing message still need the number.
    const int pageCount = int(settings.pages.size());

    // The constructor takes the document by value, so the worker uses the converter's own
    // PDFDocument object and not m_document.
    PdfToOdtConverter converter(*m_document, std::move(settings));

    // With 5 pages the range is 0 to 6, the last step being the package.
    QProgressDialog progress(tr("Exporting..."), tr("Cancel"), 0, pageCount + 1, m_widget);
    progress.setObjectName(QStringLiteral("exportOdtProgressDialog"));
    progress.setWindowTitle(tr("Export to Word Processor (ODT)"));
    // The title bar shows the title, the program's name and the window's
    // buttons; the short label alone would make the window too narrow for them.
    const QString shownTitle = progress.windowTitle() + QStringLiteral(" \u2014 ") + QGuiApplication::applicationDisplayName();
    progress.setMinimumWidth(progress.fontMetrics().horizontalAdvance(shownTitle) * 6 / 5 + pdf::PDFWidgetUtils::scaleDPI_x(&progress, 140));
    progress.setWindowModality(Qt::WindowModal);
    // By default the dialog resets and hides itself at the maximum, which would take it away while
    // the worker may still be busy.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(0);
    progress.setValue(0);

    QEventLoop loop;
    // The lambda holds the converter by reference; this is valid because the function does not go
    // on past thread->wait() while the worker runs.
    QThread* thread = QThread::create([&converter]() { converter.run(); });
    // The signal comes from the worker thread, so quit is queued and takes effect in loop.exec()
    // even if the worker ends before the loop starts.
    connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    // The dialog stays up until the worker has finished the page it is reading.
    QObject::disconnect(&progress, SIGNAL(canceled()), &progress, SLOT(cancel()));
    // This only sets an atomic flag. The loop still ends by way of finished, once run() has
    // returned.
    connect(&progress, &QProgressDialog::canceled, &progress, [&converter]() { converter.cancel(); });
    QTimer timer;
    // The worker touches no widget; the GUI polls its atomic counters ten times a second instead.
    timer.setInterval(100);
    connect(&timer, &QTimer::timeout, &progress,
            [&]()
            {
                if (converter.isCancelled())
                {
                    return;
                }
                const int value = std::min(converter.getProgress(), pageCount + 1);
                progress.setValue(value);
                // With 5 pages, a value of 5 means that the pages are done and the package is
                // left.
                if (value >= pageCount)
                {
                    progress.setLabelText(tr("Creating the document..."));
                }
                else if (converter.getCurrentPage() > 0)
                {
                    progress.setLabelText(tr("Reading page %1...").arg(converter.getCurrentPage()));
                }
            });
    timer.start();
    progress.show();
    thread->start();
    loop.exec();
    // finished is emitted shortly before the thread has really ended, and deleting a running
    // QThread aborts the program.
    thread->wait();
    delete thread;
    timer.stop();
    progress.hide();

    // Tested before the error and the result, so a cancelled run ends without a message and
    // without a file, even if the bytes were complete.
    if (converter.isCancelled())
    {
        return;
    }
    const QString dialogTitle = tr("Export to Word Processor (ODT)");
    const QByteArray& result = converter.getResult();
    if (!converter.getErrorMessage().isEmpty() || result.isEmpty())
    {
        QMessageBox::critical(m_widget, dialogTitle, tr("The document cannot be exported: %1").arg(converter.getErrorMessage()));
        return;
    }

    QSaveFile file(outputFileName);
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed or short
    // write leaves an existing file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(result) < result.size() || !file.commit())
    {
        QMessageBox::critical(m_widget, dialogTitle, tr("The file \"%1\" cannot be written: %2").arg(outputFileName, file.errorString()));
        return;
    }

    if (m_dataExchangeInterface)
    {
        if (auto* mainWindow = qobject_cast<QMainWindow*>(m_dataExchangeInterface->getMainWindow()))
        {
            mainWindow->statusBar()->showMessage(tr("Exported to %1").arg(QDir::toNativeSeparators(outputFileName)), 10000);
        }
    }

    QString closing = tr("The document has been exported to \"%1\" (%n page(s)).", nullptr, pageCount).arg(QFileInfo(outputFileName).fileName());
    const std::vector<int>& unreadable = converter.getPagesWithUnreadablePictures();
    // Left-out pictures do not make the export a failure; pages 2 and 7 add a sentence that ends
    // in "2, 7.".
    if (!unreadable.empty())
    {
        QStringList numbers;
        for (const int page : unreadable)
        {
            numbers.append(QString::number(page));
        }
        closing += QLatin1Char(' ') + tr("Pictures that could not be read were left out on %n page(s): %1.", nullptr, int(unreadable.size()))
                                          .arg(numbers.join(QStringLiteral(", ")));
    }
    QMessageBox question(QMessageBox::Question, dialogTitle, closing + QStringLiteral("\n\n") + tr("Do you want to open it now?"),
                         QMessageBox::Yes | QMessageBox::No, m_widget);
    question.setObjectName(QStringLiteral("exportOdtOpenQuestion"));
    // Pressing Enter closes the question without opening the file.
    question.setDefaultButton(QMessageBox::No);
    if (question.exec() == QMessageBox::Yes)
    {
        QDesktopServices::openUrl(QUrl::fromLocalFile(outputFileName));
    }
}

}   // namespace pdfplugin
