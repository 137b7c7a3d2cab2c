// SPDX-License-Identifier: AGPL-3.0-or-later
// The page marks plug-in's commands: each runs its dialog and changes the document in one undoable step.
#include "strova.h"

#include "backgrounddialog.h"
#include "batesdialog.h"
#include "headerfooterdialog.h"
#include "pagemarks.h"
#include "removemarksdialog.h"
#include "watermarkdialog.h"

#include "pdfdrawwidget.h"
#include "pdftarnpermissions.h"
#include "pdfwidgettool.h"

#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>
#include <QtGui/QAction>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace pdfplugin
{

// Provides the menu commands that add or remove page marks and hands each result on as a new
// document. A command runs its dialog; the adding ones then go through addMarks, which asks
// whether existing marks of that kind are replaced, and the removing one goes straight to
// modify(). There the change is made in a document modifier, and the finished document is
// announced through the tool manager's documentModified signal. The open document is not edited in
// place, so a failed or cancelled command leaves it as it was.
Strova::Strova() : pdf::PDFPlugin(nullptr)
{
}

Strova::~Strova() = default;

void Strova::setWidget(pdf::PDFWidget* widget)
{
    pdf::PDFPlugin::setWidget(widget);

    // A second window of the same process wires the plug-in again; its actions stay.
    if (!m_addWatermarkAction)
    {
        m_addWatermarkAction = createAction("strova_AddWatermark", tr("Add Watermark..."),
                                            tr("Put a text (CONFIDENTIAL, DRAFT) or an image across the pages - behind or in front of the content, with a "
                                               "transparency. The text stays searchable."),
                                            QStringLiteral("marks-watermark.svg"));
        // In action text a single ampersand marks a shortcut letter; the doubled one is shown as
        // "&".
        m_addHeaderFooterAction = createAction("strova_AddHeaderFooter", tr("Add Header && Footer..."),
                                               tr("Write a text at the top and the bottom of the pages: page numbers (Page 1 of 9), the date, the file name"),
                                               QStringLiteral("marks-header-footer.svg"));
        m_batesNumberingAction = createAction("strova_BatesNumbering", tr("Bates Numbering..."),
                                              tr("Number every page with a unique number (prefix + zero padded number + suffix), as legal documents are numbered"),
                                              QStringLiteral("marks-bates.svg"));
        m_addBackgroundAction = createAction("strova_AddBackground", tr("Add Background..."),
                                             tr("Put a page of another PDF file (a letterhead, the background of a form) underneath the content of the pages"),
                                             QStringLiteral("marks-background.svg"));
        m_removeMarksAction = createAction("strova_RemoveMarks", tr("Remove Watermarks && Headers..."),
                                           tr("Remove the watermarks, headers and footers and Bates numbers (added by PDF Tarn or by Adobe Acrobat) and the "
                                              "backgrounds (added by PDF Tarn), without changing the rest of the pages"),
                                           QStringLiteral("marks-remove.svg"));

        connect(m_addWatermarkAction, &QAction::triggered, this, &Strova::onAddWatermark);
        connect(m_addHeaderFooterAction, &QAction::triggered, this, &Strova::onAddHeaderFooter);
        connect(m_batesNumberingAction, &QAction::triggered, this, &Strova::onBatesNumbering);
        connect(m_addBackgroundAction, &QAction::triggered, this, &Strova::onAddBackground);
        connect(m_removeMarksAction, &QAction::triggered, this, &Strova::onRemoveMarks);
    }

    // Runs on every call, also when the actions exist already, so that their state fits the
    // current document.
    updateActions();
}

QAction* Strova::createAction(const char* objectName, const QString& text, const QString& toolTip, const QString& iconFile)
{
    QAction* action = new QAction(QIcon(QStringLiteral(":/pdfplugins/strova/%1").arg(iconFile)), text, this);
    action->setObjectName(QString::fromLatin1(objectName));
    action->setToolTip(toolTip);
    return action;
}

// The base class has to take the document first, because updateActions asks getDocument() for it.
void Strova::setDocument(const pdf::PDFModifiedDocument& document)
{
    pdf::PDFPlugin::setDocument(document);
    updateActions();
}

std::vector<QAction*> Strova::getActions() const
{
    // The null entry stands between the adding commands and the removing one, so code that walks
    // this list must allow for it.
    return { m_addWatermarkAction, m_addHeaderFooterAction, m_batesNumberingAction, m_addBackgroundAction, nullptr, m_removeMarksAction };
}

QString Strova::getPluginMenuName() const
{
    return tr("Page Mar&ks");
}

pdf::PDFPlugin::PluginMenuLocation Strova::getPluginMenuLocation() const
{
    return pdf::PDFPlugin::PluginMenuLocation(1);
}

// The commands are enabled together, and only for a document that has pages and whose permissions
// allow its content to be changed. The null test comes first because the other two conditions use
// the document.
void Strova::updateActions()
{
    const pdf::PDFDocument* document = getDocument();
    const bool enabled = document && document->getCatalog()->getPageCount() > 0 && pdf::PDFTarnPermissions::canModifyContent(document);
    for (QAction* action : { m_addWatermarkAction, m_addHeaderFooterAction, m_batesNumberingAction, m_addBackgroundAction, m_removeMarksAction })
    {
        // The actions are null until setWidget has run, and a document may be set before that.
        if (action)
        {
            action->setEnabled(enabled);
        }
    }
}

// Prefers the main window, so that dialogs belong to the whole window and not to the page view.
// Without a data exchange interface or a main window, the view is the parent.
QWidget* Strova::getDialogParent() const
{
    if (m_dataExchangeInterface)
    {
        if (QWidget* mainWindow = m_dataExchangeInterface->getMainWindow())
        {
            return mainWindow;
        }
    }
    return getWidget();
}

// Runs the function on a builder and publishes the result only when the function returns true and
// finalize() succeeds. A false return without an error text ends quietly, which callers use for
// "nothing to do"; with a text, the user sees it in a message box.
void Strova::modify(const std::function<bool(pdf::PDFDocumentBuilder*, QString*)>& function)
{
    const pdf::PDFDocument* document = getDocument();
    if (!document)
    {
        return;
    }

    QString error;
    pdf::PDFDocumentPointer newDocument;
    pdf::PDFModifiedDocument::ModificationFlags flags;
    {
        // The block around the work ends the wait cursor before a message box opens or the new
        // document is announced.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        // The cursor comes back also when the engine throws.
        auto restoreCursor = qScopeGuard([]() { QGuiApplication::restoreOverrideCursor(); });
        try
        {
            pdf::PDFDocumentModifier modifier(document);
            if (function(modifier.getBuilder(), &error))
            {
                modifier.addFlag(pdf::PDFModifiedDocument::Reset);
                if (modifier.finalize())
                {
                    newDocument = modifier.getDocument();
                    // The two Preserve flags are added only to the flags sent with the signal; the
                    // modifier itself was given Reset alone.
                    flags = modifier.getFlags() | pdf::PDFModifiedDocument::PreserveUndoRedo | pdf::PDFModifiedDocument::PreserveView;
                }
            }
        }
        catch (const pdf::PDFException& exception)
        {
            error = exception.getMessage();
            // An empty pointer is what marks failure below, so a document that was already
            // assigned when the exception came is dropped.
            newDocument.reset();
        }
        catch (const std::exception& exception)
        {
            error = QString::fromLocal8Bit(exception.what());
            newDocument.reset();
        }
    }

    // Covers refusal, failure and exceptions alike; only the error text decides whether the user
    // hears of it.
    if (!newDocument)
    {
        if (!error.isEmpty())
        {
            QMessageBox::critical(getDialogParent(), tr("Page Marks"), error, QMessageBox::Ok);
        }
        return;
    }

    pdf::PDFWidget* widget = getWidget();
    if (pdf::PDFToolManager* toolManager = widget ? widget->getToolManager() : nullptr)
    {
        // The last step on purpose: receivers of the signal may replace the current document, so
        // the old document pointer should not be used after it. Without a widget or tool manager
        // the result is discarded.
        emit toolManager->documentModified(pdf::PDFModifiedDocument(newDocument, nullptr, flags));
    }
}

// Returns 0 for replace, 1 for add and 2 for cancel. When the document has no marks of this kind
// there is nothing to ask, and the answer is 1.
int Strova::askAboutExisting(int kind, const QString& question)
{
    if (PageMarks::countMarks(getDocument(), kind) == 0)
    {
        return 1;
    }

    QMessageBox box(QMessageBox::Question, tr("Page Marks"), question, QMessageBox::NoButton, getDialogParent());
    QPushButton* replaceButton = box.addButton(tr("Replace"), QMessageBox::AcceptRole);
    QPushButton* addButton = box.addButton(tr("Add"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(replaceButton);
    box.exec();

    // Both buttons have the accept role, so only the clicked button tells them apart. Closing the
    // box with Escape counts as Cancel and ends in the 2 below.
    if (box.clickedButton() == replaceButton)
    {
        return 0;
    }
    if (box.clickedButton() == addButton)
    {
        return 1;
    }
    return 2;
}

// The shared second half of the adding commands. Being a template, it takes each dialog's own
// settings type, which is why the callers' lambdas declare their settings as auto.
template<typename Dialog, typename Write>
void Strova::addMarks(const Dialog& dialog, int kind, const QString& question, Write write)
{
    const int answer = askAboutExisting(kind, question);
    if (answer == 2)
    {
        return;
    }
    const auto settings = dialog.getSettings();
    const pdf::PDFDocument* document = getDocument();
    // Capturing by reference works because modify() calls the function before it returns and does
    // not keep it.
    modify([&](pdf::PDFDocumentBuilder* builder, QString* error) {
        // Removing and writing share one builder, so a replacement is a single undo step. If write
        // fails after the removal, modify() discards the builder and the old marks remain in the
        // document.
        if (answer == 0)
        {
            PageMarks::removeMarks(builder, document, kind);
        }
        return write(builder, document, settings, error);
    });
}

// The dialog only gathers the settings; the pages are written after it closes. The other adding
// commands follow the same pattern.
void Strova::onAddWatermark()
{
    if (!getDocument())
    {
        return;
    }
    WatermarkDialog dialog(getDocument(), getDialogParent());
    if (dialog.exec() == QDialog::Accepted)
    {
        addMarks(dialog, PageMarks::Watermark, tr("The document has a watermark already. Replace it by the new one, or add the new one to it?"),
                 [](pdf::PDFDocumentBuilder* builder, const pdf::PDFDocument* document, const auto& settings, QString* error) {
                     // No single page is named here, so the mark is not limited to one page as it
                     // is in the dialog's preview.
                     return PageMarks::addWatermark(builder, document, settings, error, std::nullopt);
                 });
    }
}

void Strova::onAddHeaderFooter()
{
    if (!getDocument())
    {
        return;
    }
    // Only the name is passed on, without its folder: "/docs/a.pdf" becomes "a.pdf". Without a
    // data exchange interface the name is empty.
    const QString fileName = m_dataExchangeInterface ? QFileInfo(m_dataExchangeInterface->getOriginalFileName()).fileName() : QString();
    HeaderFooterDialog dialog(getDocument(), fileName, getDialogParent());
    if (dialog.exec() == QDialog::Accepted)
    {
        addMarks(dialog, PageMarks::HeaderFooter,
                 tr("The document has a header or footer already. Replace it by the new one, or add the new one to it?"),
                 [](pdf::PDFDocumentBuilder* builder, const pdf::PDFDocument* document, const auto& settings, QString* error) {
                     return PageMarks::addHeaderFooter(builder, document, settings, error, std::nullopt);
                 });
    }
}

void Strova::onBatesNumbering()
{
    if (!getDocument())
    {
        return;
    }
    BatesDialog dialog(getDocument(), getDialogParent());
    if (dialog.exec() == QDialog::Accepted)
    {
        // Choosing to add leaves the earlier numbers on the pages beside the new ones.
        addMarks(dialog, PageMarks::Bates, tr("The document has Bates numbers already. Replace them by the new ones, or add the new ones?"),
                 [](pdf::PDFDocumentBuilder* builder, const pdf::PDFDocument* document, const auto& settings, QString* error) {
                     return PageMarks::addBatesNumbers(builder, document, settings, error, std::nullopt);
                 });
    }
}

void Strova::onAddBackground()
{
    if (!getDocument())
    {
        return;
    }
    // The dialog starts from the first page now in view, or from index 0, the first page, when
    // there is no view or it reports no pages.
    pdf::PDFInteger currentPage = 0;
    if (pdf::PDFWidget* widget = getWidget())
    {
        const std::vector<pdf::PDFInteger> pages = widget->getDrawWidgetProxy()->getCurrentPages();
        if (!pages.empty())
        {
            currentPage = pages.front();
        }
    }
    BackgroundDialog dialog(getDocument(), currentPage, getDialogParent());
    // Acceptance alone is not enough here: the background comes from a second document, and
    // without one there is nothing to place.
    if (dialog.exec() == QDialog::Accepted && dialog.getSourceDocument())
    {
        const pdf::PDFDocument* source = dialog.getSourceDocument();
        addMarks(dialog, PageMarks::Background, tr("The document has a background already. Replace it by the new one, or add the new one to it?"),
                 [source](pdf::PDFDocumentBuilder* builder, const pdf::PDFDocument* document, const auto& settings, QString* error) {
                     return PageMarks::addBackground(builder, document, source, settings, error, std::nullopt);
                 });
    }
}

void Strova::onRemoveMarks()
{
    const pdf::PDFDocument* document = getDocument();
    if (!document)
    {
        return;
    }
    // Without this test the dialog would open with all its boxes disabled and nothing to choose.
    if (PageMarks::countMarks(document, PageMarks::AllKinds) == 0)
    {
        QMessageBox::information(getDialogParent(), tr("Remove Watermarks, Headers & Footers"),
                                 tr("The document has no watermarks, headers and footers, Bates numbers or backgrounds, which could be removed."),
                                 QMessageBox::Ok);
        return;
    }

    RemoveMarksDialog dialog(document, getDialogParent());
    if (dialog.exec() != QDialog::Accepted)
    {
        return;
    }
    const int kinds = dialog.getKinds();
    // The user can clear every box and still confirm; no document is built then.
    if (kinds == 0)
    {
        return;
    }
    // A count of zero returns false with no error text, so modify() ends quietly and no unchanged
    // copy is announced as a change.
    modify([&](pdf::PDFDocumentBuilder* builder, QString*) { return PageMarks::removeMarks(builder, document, kinds) > 0; });
}

}   // namespace pdfplugin
