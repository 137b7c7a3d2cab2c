// SPDX-License-Identifier: AGPL-3.0-or-later
// The scanner plug-in: its one command scans pages, lets the user review
// them and adds them to the document, or makes a new document of them.
#include "tovish.h"

#include "scandialog.h"
#include "scannedpdfbuilder.h"

#include "pdfdocumentbuilder.h"
#include "pdfdrawwidget.h"
#include "pdfwidgettool.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>

namespace pdfplugin
{

namespace
{

const QString RecognizeTextActionName = QStringLiteral("quenby_RecognizeText");
// The pages text recognition is to work on, without asking the user.
const char* const AutomaticPagesProperty = "pdftarn_automaticPages";

// Text recognition's command among the menus of the main window, or null.
QAction* findRecognizeTextAction(pdf::IPluginDataExchange* dataExchange)
{
    QWidget* window = dataExchange ? dataExchange->getMainWindow() : nullptr;
    if (!window)
    {
        return nullptr;
    }
    QAction* found = nullptr;
    for (QMenu* menu : window->findChildren<QMenu*>())
    {
        for (QAction* action : menu->actions())
        {
            if (action->objectName() == RecognizeTextActionName)
            {
                found = action;
            }
        }
    }
    return found;
}

}   // namespace

Tovish::Tovish() : pdf::PDFPlugin(nullptr) { }

void Tovish::setWidget(pdf::PDFWidget* widget)
{
    pdf::PDFPlugin::setWidget(widget);
    // A later window of the same program gets the same action again.
    if (m_scanAction)
    {
        return;
    }
    m_scanAction = new QAction(QIcon(QStringLiteral(":/pdfplugins/tovish/scan.svg")), tr("&Scan Pages..."), this);
    m_scanAction->setObjectName(QStringLiteral("tovish_ScanPages"));
    connect(m_scanAction, &QAction::triggered, this, &Tovish::onScanTriggered);
}

std::vector<QAction*> Tovish::getActions() const
{
    return { m_scanAction };
}

QString Tovish::getPluginMenuName() const
{
    return tr("&Scanner");
}

void Tovish::onScanTriggered()
{
    QAction* recognizeText = findRecognizeTextAction(m_dataExchangeInterface);

    ScanDialog dialog(m_widget);
    dialog.setOcrAvailable(recognizeText != nullptr);
    if (dialog.exec() != QDialog::Accepted)
    {
        return;
    }

    const bool recognize = dialog.isOcrRequested();
    const pdf::PDFInteger firstNewPage = m_document ? pdf::PDFInteger(m_document->getCatalog()->getPageCount()) : 0;
    const std::vector<ScannedPage> pages = dialog.takePages();
    if (pages.empty() || !m_widget || !m_widget->getToolManager())
    {
        return;
    }

    // An engine failure must not end the program and take the open documents with it.
    try
    {
        pdf::PDFToolManager* toolManager = m_widget->getToolManager();
        if (m_document)
        {
            pdf::PDFDocumentModifier modifier(m_document);
            ScannedPdfBuilder::appendPages(modifier.getBuilder(), pages);
            modifier.markReset();
            if (modifier.finalize())
            {
                // The host keeps its undo history and the view: the new pages follow the old ones.
                emit toolManager->documentModified(pdf::PDFModifiedDocument(modifier.getDocument(), nullptr,
                                                                            modifier.getFlags() | pdf::PDFModifiedDocument::PreserveUndoRedo |
                                                                                pdf::PDFModifiedDocument::PreserveView));
            }
        }
        else
        {
            pdf::PDFDocumentBuilder builder;
            ScannedPdfBuilder::appendPages(&builder, pages);
            pdf::PDFDocumentPointer document(new pdf::PDFDocument(builder.build()));
            emit toolManager->documentModified(pdf::PDFModifiedDocument(document, nullptr, pdf::PDFModifiedDocument::Reset));
        }
    }
    catch (const pdf::PDFException& exception)
    {
        QMessageBox::critical(m_widget, tr("Scan Pages"), exception.getMessage());
        return;
    }
    catch (const std::exception& exception)
    {
        QMessageBox::critical(m_widget, tr("Scan Pages"), QString::fromLocal8Bit(exception.what()));
        return;
    }

    if (recognize && recognizeText)
    {
        QVariantList newPages;
        for (size_t i = 0; i < pages.size(); ++i)
        {
            newPages << qlonglong(firstNewPage + pdf::PDFInteger(i));
        }
        // Runs after this command has returned, on the document it delivered.
        QTimer::singleShot(0, this, [action = QPointer<QAction>(recognizeText), newPages]() {
            if (action)
            {
                action->setProperty(AutomaticPagesProperty, newPages);
                action->activate(QAction::Trigger);
            }
        });
    }
}

}   // namespace pdfplugin
