// SPDX-License-Identifier: AGPL-3.0-or-later
// The form maker's commands on the whole document: detect fields, flatten, Tab order and fill form.
#include "marrel.h"

#include "pdfcms.h"
#include "pdfdrawwidget.h"
#include "pdftarnflatten.h"
#include "pdftarnformdesigntool.h"
#include "pdftarnformfieldscanner.h"
#include "pdfwidgetannotation.h"

#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

namespace pdfplugin
{

using Fields = pdf::PDFTarnFormFields;

namespace
{

// A loaded plug-in puts its signing command into one of the window's menus.
bool isSigningOffered(const QWidget* mainWindow)
{
    // The plug-in may run without a main window, and then no signing command can be found.
    if (!mainWindow)
    {
        return false;
    }
    // findChildren() searches the whole tree below the window, so submenus count too. The command
    // is known by its object name, which has to match exactly; an action that sits in no menu is
    // not found.
    for (const QMenu* menu : mainWindow->findChildren<QMenu*>())
    {
        for (const QAction* action : menu->actions())
        {
            if (action->objectName() == QLatin1String("sign_SignWithCertificate"))
            {
                return true;
            }
        }
    }
    return false;
}

}   // namespace

// Works in two stages: a search through the pages that changes nothing, then, after the user
// agrees, one change that creates the fields. Cancelling the search or answering No leaves the
// document untouched.
void Marrel::onDetectFields()
{
    const pdf::PDFDocument* document = getDocument();
    if (!document || !m_widget)
    {
        return;
    }
    pdf::PDFDrawWidgetProxy* proxy = m_widget->getDrawWidgetProxy();
    // The colour management object is held here for the whole search, because detectPageBlanks()
    // receives just the raw pointer. Without a manager that pointer is null.
    const pdf::PDFCMSPointer cms = proxy->getCMSManager() ? proxy->getCMSManager()->getCurrentCMS() : pdf::PDFCMSPointer();
    const std::vector<pdf::PDFPage>& pages = document->getCatalog()->getPages();

    // A long search shows its progress after a second and can be cancelled.
    QProgressDialog progress(tr("Looking for blanks on the pages..."), tr("Cancel"), 0, int(pages.size()), m_widget);
    progress.setWindowTitle(tr("Detect Fields"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(1000);
    // With these two left on, the dialog would reset and hide itself as soon as the last page is
    // reported. It is closed by hand after the loop instead.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setValue(0);
    // Override cursors form a stack, so each way out from here on has to restore exactly once: the
    // early return inside the loop and the normal end after it.
    QApplication::setOverrideCursor(Qt::WaitCursor);

    std::vector<Fields::DetectedPage> pageList;
    int total = 0;
    for (size_t i = 0; i < pages.size(); ++i)
    {
        std::vector<Fields::DetectedField> detected = pdf::PDFTarnFormFieldScanner::detectPageBlanks(
            &pages[i], document, proxy->getFontCache(), cms.data(), proxy->getOptionalContentActivity(), proxy->getMeshQualitySettings());
        if (!detected.empty())
        {
            // The count is taken before the fields are moved into pageList. Pages without blanks
            // are left out, so the size of pageList is the number of pages with blanks, which the
            // question below shows.
            total += int(detected.size());
            pageList.push_back({ pages[i].getPageReference(), std::move(detected) });
        }
        // Reports finished pages, so a document of 5 pages goes from 1 to 5 and reaches the
        // maximum. For a window-modal dialog this call also processes events, which is what lets
        // the Cancel button work during the loop.
        progress.setValue(int(i + 1));
        // The dialog lets events through: the user may cancel, and the document may have been replaced meanwhile.
        if (progress.wasCanceled() || getDocument() != document)
        {
            QApplication::restoreOverrideCursor();
            return;
        }
    }
    QApplication::restoreOverrideCursor();
    progress.close();

    if (total == 0)
    {
        QMessageBox::information(m_widget, tr("Detect Fields"),
                                 tr("No blanks were found in the document (lines like \"Name: ______\", drawn lines or empty boxes).\n\nPlace the fields by "
                                    "hand: choose a type of field in the Forms tab and click on the page."));
        return;
    }
    // tr() fills in %n with the number of blanks, and arg() then replaces %1 with the number of
    // pages: 12 blanks on 3 pages reads "12 blanks were found on 3 pages." A single page has its
    // own sentence.
    const QString found = pageList.size() == 1 ? tr("%n blanks were found on 1 page. Make them fillable fields?", nullptr, total)
                                               : tr("%n blanks were found on %1 pages. Make them fillable fields?", nullptr, total).arg(pageList.size());
    if (QMessageBox::question(m_widget, tr("Detect Fields"),
                              found + QStringLiteral("\n\n") +
                                  tr("Check the result afterwards: wrong fields can be deleted (Delete key), and all of it can be undone."),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    {
        return;
    }
    // Editing is switched on so that the user sees the new fields and can delete wrong ones.
    // setChecked() emits no triggered signal, so the handler has to be called by hand to activate
    // the tool.
    if (m_tool && !m_tool->isActive())
    {
        m_editFieldsAction->setChecked(true);
        onModeActionToggled(m_editFieldsAction, true);
    }
    if (!m_tool)
    {
        return;
    }
    // The fields of all pages are created in one call of modify(), which makes them one change.
    // The list is captured by reference, so the function has to run before this method returns.
    m_tool->modify([&pageList](pdf::PDFDocumentBuilder* builder) { Fields::createDetectedFields(builder, pageList); });
}

// Asks what to flatten and where, with a live count, and then builds a new document from the
// current one. The choices are read through the same two small functions for the count and for the
// work, so the numbers shown and the result follow the same options.
void Marrel::onFlatten()
{
    const pdf::PDFDocument* document = getDocument();
    if (!document || !m_widget)
    {
        return;
    }
    const std::vector<pdf::PDFInteger> shown = m_widget->getDrawWidget()->getCurrentPages();
    // Page indices start at 0: index 4 is shown as page 5 in the dialog. When the view shows no
    // page, the first one is taken.
    const pdf::PDFInteger currentPage = shown.empty() ? 0 : shown.front();
    const bool isSigned = pdf::PDFTarnFlatten::hasSignatures(document);

    QDialog dialog(m_widget);
    dialog.setObjectName(QStringLiteral("flattenDialog"));
    dialog.setWindowTitle(tr("Flatten Form Fields and Comments"));
    QVBoxLayout* layout = new QVBoxLayout(&dialog);
    QLabel* intro = new QLabel(tr("Flattening draws the form fields and comments into the page. The page looks the same, but the fields can no longer be "
                                  "filled in and the comments can no longer be edited, moved or deleted. Use it when a form is finished, so it prints the "
                                  "same everywhere and cannot be changed."),
                               &dialog);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    // Radio buttons with the same parent exclude one another. The two group boxes keep both
    // questions apart; with one common parent, choosing the current page would clear the choice of
    // what to flatten.
    QGroupBox* what = new QGroupBox(tr("Flatten"), &dialog);
    QVBoxLayout* whatLayout = new QVBoxLayout(what);
    QRadioButton* both = new QRadioButton(tr("Form fields and comments"), what);
    both->setObjectName(QStringLiteral("flattenBothButton"));
    both->setChecked(true);
    QRadioButton* fieldsOnly = new QRadioButton(tr("Form fields only"), what);
    fieldsOnly->setObjectName(QStringLiteral("flattenFieldsButton"));
    QRadioButton* commentsOnly = new QRadioButton(tr("Comments only"), what);
    commentsOnly->setObjectName(QStringLiteral("flattenCommentsButton"));
    whatLayout->addWidget(both);
    whatLayout->addWidget(fieldsOnly);
    whatLayout->addWidget(commentsOnly);
    layout->addWidget(what);
    QGroupBox* where = new QGroupBox(tr("Pages"), &dialog);
    QVBoxLayout* whereLayout = new QVBoxLayout(where);
    QRadioButton* allPages = new QRadioButton(tr("All pages"), where);
    allPages->setObjectName(QStringLiteral("flattenAllPagesButton"));
    allPages->setChecked(true);
    QRadioButton* current = new QRadioButton(tr("Current page (page %1)").arg(currentPage + 1), where);
    current->setObjectName(QStringLiteral("flattenCurrentPageButton"));
    whereLayout->addWidget(allPages);
    whereLayout->addWidget(current);
    layout->addWidget(where);
    QLabel* countLabel = new QLabel(&dialog);
    countLabel->setObjectName(QStringLiteral("flattenCountLabel"));
    countLabel->setWordWrap(true);
    layout->addWidget(countLabel);
    if (isSigned)
    {
        QLabel* signedLabel = new QLabel(tr("This document is digitally signed. The signatures are kept, but flattening changes the document after it was "
                                            "signed - a validator will report the changes made after signing."),
                                         &dialog);
        signedLabel->setObjectName(QStringLiteral("flattenSignedLabel"));
        signedLabel->setWordWrap(true);
        QFont font = signedLabel->font();
        font.setWeight(QFont::Bold);
        signedLabel->setFont(font);
        layout->addWidget(signedLabel);
    }
    QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, &dialog);
    QPushButton* accept = buttons->addButton(tr("Flatten"), QDialogButtonBox::AcceptRole);
    accept->setObjectName(QStringLiteral("flattenAcceptButton"));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    // Fields are 1, comments 2 and both 3, which is the two values combined.
    auto options = [&]() { return fieldsOnly->isChecked() ? 1 : commentsOnly->isChecked() ? 2 : 3; };
    // An empty list stands for all pages, so the page indices need not be listed. The list for the
    // current page holds one index.
    auto pages = [&]() { return current->isChecked() ? std::vector<pdf::PDFInteger>{ currentPage } : std::vector<pdf::PDFInteger>(); };
    // Runs again at each change of a choice and sets both the text and the Flatten button. Signed
    // signatures and redaction marks add a sentence but do not count as work: with nothing but a
    // redaction mark, the button stays disabled.
    auto updateCount = [&]() {
        const pdf::PDFTarnFlatten::Statistics counts = pdf::PDFTarnFlatten::count(document, pages(), options());
        QStringList lines;
        if (counts.formFields + counts.comments == 0)
        {
            lines << tr("There is nothing to flatten here.");
        }
        else
        {
            lines << tr("To be flattened: %1 and %2.").arg(tr("%n form field(s)", nullptr, counts.formFields), tr("%n comment(s)", nullptr, counts.comments));
        }
        if (counts.signedSignatures > 0)
        {
            lines << tr("%n signed signature field(s) stay signature fields.", nullptr, counts.signedSignatures);
        }
        if (counts.redactions > 0)
        {
            lines << tr("%n redaction mark(s) are not flattened - apply them with Protect > Apply Redactions.", nullptr, counts.redactions);
        }
        countLabel->setText(lines.join(QLatin1Char(' ')));
        accept->setEnabled(counts.formFields + counts.comments > 0);
    };
    for (QRadioButton* button : { both, fieldsOnly, commentsOnly, allPages, current })
    {
        connect(button, &QRadioButton::toggled, &dialog, updateCount);
    }
    // No button has been toggled yet, so the label and the Flatten button get their first state
    // here.
    updateCount();

    if (dialog.exec() != QDialog::Accepted)
    {
        return;
    }
    // Editing ends before the document is replaced, and onToolActivityChanged() then unchecks the
    // editing actions.
    if (m_tool && m_tool->isActive() && m_tool->getToolManager())
    {
        m_tool->getToolManager()->setActiveTool(nullptr);
    }
    pdf::PDFDocument output;
    pdf::PDFTarnFlatten::Statistics counts;
    QString error;
    // The result goes into a separate document, so a failure shows its error and leaves the open
    // document as it was. The dialog object still exists here, which is why pages() and options()
    // can still read its buttons.
    if (!pdf::PDFTarnFlatten::flatten(document, pages(), options(), m_widget->getFormManager(), &output, &counts, &error))
    {
        QMessageBox::critical(m_widget, tr("Flatten"), error);
        return;
    }
    // The finished document is moved, not copied, into a shared pointer, and output must not be
    // used after this line.
    pdf::PDFDocumentPointer pointer(new pdf::PDFDocument(std::move(output)));
    const pdf::PDFModifiedDocument modified(pointer, m_widget->getDrawWidgetProxy()->getOptionalContentActivity(),
                                            pdf::PDFModifiedDocument::ModificationFlags(0xC1));
    if (pdf::PDFToolManager* toolManager = m_widget->getToolManager())
    {
        emit toolManager->documentModified(modified);
    }
    QString message = tr("Flattened %1 and %2. Undo brings them back until the document is closed.")
                          .arg(tr("%n form field(s)", nullptr, counts.formFields), tr("%n comment(s)", nullptr, counts.comments));
    // Items without an appearance stay in the document. The message says so, since the user would
    // otherwise wonder why they can still be changed.
    if (counts.withoutAppearance > 0)
    {
        message += QLatin1Char(' ') + tr("%n item(s) were left as they are, because they have no appearance to draw.", nullptr, counts.withoutAppearance);
    }
    showStatusMessage(message, 15000);
}

// Sorts the fields of the whole document in one change. The change goes through the design tool,
// so the tool is switched on for the moment if necessary and put back afterwards.
void Marrel::onTabOrder()
{
    const pdf::PDFDocument* document = getDocument();
    if (!document || !m_tool)
    {
        return;
    }
    pdf::PDFToolManager* toolManager = m_tool->getToolManager();
    const bool wasActive = m_tool->isActive();
    if (!wasActive && toolManager)
    {
        toolManager->setActiveTool(m_tool);
    }
    // The page references are collected before the change, so the function passed to modify()
    // works with them and the builder's storage and does not touch the old document.
    std::vector<pdf::PDFObjectReference> pages;
    for (const pdf::PDFPage& page : document->getCatalog()->getPages())
    {
        pages.push_back(page.getPageReference());
    }
    m_tool->modify([&pages](pdf::PDFDocumentBuilder* builder) {
        for (pdf::PDFObjectReference page : pages)
        {
            // Pages without fields are skipped, so they are not rewritten for nothing.
            if (!Fields::getWidgets(&builder->getStorage(), page).empty())
            {
                Fields::sortTabOrderByRows(builder, page);
            }
        }
    });
    // The tool is switched off only if this method switched it on and it is still active. A user
    // who was already editing stays in that mode.
    if (!wasActive && toolManager && m_tool->isActive())
    {
        toolManager->setActiveTool(nullptr);
    }
    QMessageBox::information(m_widget, tr("Tab Order"),
                             tr("The Tab key now goes through the fields of every page by rows, from the top to the bottom and from the left to the right."));
}

// Leaves the editing mode, so that clicks fill in fields instead of selecting them for a change,
// and then shows a hint that suits the document.
void Marrel::onFillForm()
{
    const pdf::PDFDocument* document = getDocument();
    if (!document)
    {
        return;
    }
    if (m_tool && m_tool->isActive() && m_tool->getToolManager())
    {
        m_tool->getToolManager()->setActiveTool(nullptr);
    }
    // One field anywhere is enough for the hint, so the search stops at the first page that has
    // one. A document without pages ends in the message as well.
    bool hasFields = false;
    for (const pdf::PDFPage& page : document->getCatalog()->getPages())
    {
        if (!Fields::getWidgets(&document->getStorage(), page.getPageReference()).empty())
        {
            hasFields = true;
            break;
        }
    }
    if (!hasFields)
    {
        QMessageBox::information(m_widget, tr("Fill Form"),
                                 tr("This document has no form fields to fill in.\n\nMake it fillable: Detect Fields finds the blanks by itself, or place the "
                                    "fields with the buttons of Add Field."));
        return;
    }
    // Signing is a plug-in's; the hint offers it only when one is loaded.
    if (isSigningOffered(m_dataExchangeInterface ? m_dataExchangeInterface->getMainWindow() : nullptr))
    {
        showStatusMessage(tr("Fill in the form: click a field and type (Tab goes to the next one), tick the boxes. Click a signature line to sign it with "
                             "your certificate. Save when done."),
                          20000);
    }
    else
    {
        showStatusMessage(tr("Fill in the form: click a field and type (Tab goes to the next one), tick the boxes. Save when done."), 20000);
    }
}

}   // namespace pdfplugin
