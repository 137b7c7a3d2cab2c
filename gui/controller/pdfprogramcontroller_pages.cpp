// SPDX-License-Identifier: AGPL-3.0-or-later
// Page commands of the controller: the page operations, the page clipboard,
// extracting pages into a file and inserting the pages of other PDF files.
// Each change builds a new document and installs it as one undoable step.

#include "pdfprogramcontroller.h"

#include "imainwindow.h"
#include "pdfviewersettings.h"

#include "pdfdocumentwriter.h"
#include "pdfdrawwidget.h"
#include "pdfsecurityhandler.h"
#include "pdfpageoperations.h"
#include "pdftarnpageorganizer.h"
#include "pdftarnpermissions.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMessageBox>

#include <algorithm>

namespace pdfviewer
{

namespace
{

// The flags of every page change: the document was replaced (0x01), as a
// change of the known document (0x80) that keeps the undo history (0x40).
constexpr uint32_t PageOperationFlags = 0xC1;

// Inserts all pages of document into the working copy before *position and
// moves the position behind them; a failure is shown, naming the file.
bool insertIntoWorkingCopy(QWidget* parent, pdf::PDFDocument& workingCopy, const pdf::PDFDocument& document, pdf::PDFInteger* position,
                           const QString& outlineTitle, const QString& messageName)
{
    // The result goes into a document of its own, because insertDocument() still reads the working
    // copy. Copy and position change only after success: inserting 4 pages at position 3 moves the
    // position to 7, where the next file follows.
    pdf::PDFDocument output;
    const pdf::PDFOperationResult result = pdf::PDFPageOperations::insertDocument(workingCopy, document, *position, output, outlineTitle);
    if (!result)
    {
        QMessageBox::critical(parent, QApplication::applicationDisplayName(),
                              PDFProgramController::tr("File '%1' cannot be inserted. %2").arg(messageName, result.getErrorMessage()), QMessageBox::Ok);
        return false;
    }
    *position += pdf::PDFInteger(document.getCatalog()->getPageCount());
    workingCopy = std::move(output);
    return true;
}

}   // namespace

// The common condition of the commands that change pages: a document is open, no other work is
// running, and the document permits it. The null test has to come first, since the permission
// check receives the document pointer. Copying to the clipboard and extracting leave the document
// unchanged and test the permission alone.
bool PDFProgramController::canModifyPages() const
{
    return m_pdfDocument && !m_isBusy && pdf::PDFTarnPermissions::canAssemblePages(m_pdfDocument.data());
}

// Returns -1 when there is no document or view, but 0 when the view exists and reports no page.
// Callers have to treat the negative value as "no page" before using it as an index.
pdf::PDFInteger PDFProgramController::getCurrentPageIndex() const
{
    if (!m_pdfDocument || !m_pdfWidget)
    {
        return -1;
    }
    const std::vector<pdf::PDFInteger> currentPages = m_pdfWidget->getDrawWidget()->getCurrentPages();
    return currentPages.empty() ? 0 : currentPages.front();
}

// The common last step of the page operations. A failed result is shown here and nothing is
// installed, so callers must not show it again. On success the new document goes through
// onDocumentModified(), and the view jumps to pageIndex, which counts in the new document.
void PDFProgramController::applyPageOperation(const pdf::PDFOperationResult& result, pdf::PDFDocument&& document, pdf::PDFInteger pageIndex)
{
    if (!result)
    {
        QMessageBox::critical(m_mainWindow, QApplication::applicationDisplayName(), result.getErrorMessage(), QMessageBox::Ok);
        return;
    }

    pdf::PDFDocumentPointer pointer(new pdf::PDFDocument(std::move(document)));
    onDocumentModified(pdf::PDFModifiedDocument(pointer, m_optionalContentActivity, PageOperationFlags));

    // Tested again, and the page count read afresh, because the installation has just run and the
    // old count may no longer hold.
    if (m_pdfDocument && m_pdfWidget)
    {
        const pdf::PDFInteger pageCount = pdf::PDFInteger(m_pdfDocument->getCatalog()->getPageCount());
        // Callers may pass an index just outside the document. After deleting the last of 10
        // pages, index 9 becomes 8; moving page 0 earlier asks for -1 and shows 0. With no pages
        // at all the result is 0.
        const pdf::PDFInteger shown = std::max<pdf::PDFInteger>(0, std::min(pageIndex, pageCount - 1));
        m_pdfWidget->getDrawWidgetProxy()->goToPage(shown);
    }
}

// The position is the index that the new page gets: 0 puts it before the first page, the page
// count puts it at the end. The view then shows the new page.
void PDFProgramController::insertBlankPage(pdf::PDFInteger position)
{
    if (!canModifyPages())
    {
        return;
    }

    const pdf::PDFCatalog* catalog = m_pdfDocument->getCatalog();
    const pdf::PDFInteger pageCount = pdf::PDFInteger(catalog->getPageCount());
    // Without a page to take the size from, the engine makes its default page.
    QRectF pageRect;
    if (pageCount > 0)
    {
        // The size comes from the page before the insertion point: position 3 uses page 2.
        // Position 0 has no page before it and uses page 0, and a position past the end uses the
        // last page.
        const pdf::PDFInteger reference = std::max<pdf::PDFInteger>(std::min(position, pageCount) - 1, 0);
        pageRect = catalog->getPage(reference)->getMediaBox();
    }

    pdf::PDFDocument result;
    const pdf::PDFOperationResult operationResult = pdf::PDFPageOperations::insertBlankPage(*m_pdfDocument, position, pageRect, result);
    applyPageOperation(operationResult, std::move(result), position);
}

// Asks first, then deletes. The return value is true only if pages were really removed; a refusal,
// an empty list, a cancelled question and a failure all give false.
bool PDFProgramController::deletePages(const std::vector<pdf::PDFInteger>& pages)
{
    if (!canModifyPages() || pages.empty())
    {
        return false;
    }

    // Indexes start at 0 but the user counts from 1, so index 4 is shown as page 5.
    const QString question = pages.size() == 1 ? tr("Delete page %1?").arg(pages.front() + 1) : tr("Delete %1 pages?").arg(pages.size());
    const QString text =
        tr("%1\n\nThe pages are removed from the document together with their content. Until the document is closed, this can be undone.").arg(question);
    if (QMessageBox::question(m_mainWindow, tr("Delete Pages"), text, QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Yes) != QMessageBox::Yes)
    {
        return false;
    }

    pdf::PDFDocument result;
    const pdf::PDFOperationResult operationResult = pdf::PDFPageOperations::deletePages(*m_pdfDocument, pages, result);
    // The lowest deleted index now belongs to the page that moved up: after deleting 2 and 3, the
    // former page 4 is shown at index 2. The list is known not to be empty here, which min_element
    // needs before its result may be dereferenced.
    applyPageOperation(operationResult, std::move(result), *std::min_element(pages.cbegin(), pages.cend()));
    return operationResult.isSuccess();
}

// Turning pages does not change their order, so the lowest given index still names a turned page
// afterwards.
bool PDFProgramController::rotatePages(const std::vector<pdf::PDFInteger>& pages, bool clockwise)
{
    if (!canModifyPages() || pages.empty())
    {
        return false;
    }

    pdf::PDFDocument result;
    const pdf::PDFOperationResult operationResult = pdf::PDFPageOperations::rotatePages(*m_pdfDocument, pages, clockwise, result);
    applyPageOperation(operationResult, std::move(result), *std::min_element(pages.cbegin(), pages.cend()));
    return operationResult.isSuccess();
}

bool PDFProgramController::movePages(const std::vector<pdf::PDFInteger>& pages, bool later)
{
    if (!canModifyPages() || pages.empty())
    {
        return false;
    }

    pdf::PDFDocument result;
    const pdf::PDFOperationResult operationResult = pdf::PDFPageOperations::movePages(*m_pdfDocument, pages, later, result);
    const pdf::PDFInteger lowest = *std::min_element(pages.cbegin(), pages.cend());
    // The view follows the first moved page by one place: from 4 to 5 when moving later, to 3 when
    // moving earlier. At the edges the value may leave the document, and applyPageOperation()
    // brings it back into range.
    applyPageOperation(operationResult, std::move(result), later ? lowest + 1 : lowest - 1);
    return operationResult.isSuccess();
}

// The position counts in the document as it is before the move, with the moved pages still in
// their places.
bool PDFProgramController::movePagesTo(const std::vector<pdf::PDFInteger>& pages, pdf::PDFInteger position)
{
    if (!canModifyPages() || pages.empty())
    {
        return false;
    }

    pdf::PDFDocument result;
    const pdf::PDFOperationResult operationResult = pdf::PDFTarnPageOrganizer::movePagesTo(*m_pdfDocument, pages, position, result);
    // Moved pages that stood before the position leave gaps, and the target slides down by their
    // number. Moving pages 1, 2 and 7 to position 5 has two pages below it, so the first moved
    // page ends up at index 3.
    const pdf::PDFInteger below = std::count_if(pages.cbegin(), pages.cend(), [position](pdf::PDFInteger page) { return page < position; });
    applyPageOperation(operationResult, std::move(result), position - below);
    return operationResult.isSuccess();
}

// Copying takes nothing away, so unlike in movePagesTo() the position needs no correction: the
// first copy stands exactly there.
bool PDFProgramController::copyPagesTo(const std::vector<pdf::PDFInteger>& pages, pdf::PDFInteger position)
{
    if (!canModifyPages() || pages.empty())
    {
        return false;
    }

    pdf::PDFDocument result;
    const pdf::PDFOperationResult operationResult = pdf::PDFTarnPageOrganizer::copyPages(*m_pdfDocument, pages, position, result);
    applyPageOperation(operationResult, std::move(result), position);
    return operationResult.isSuccess();
}

bool PDFProgramController::duplicatePages(const std::vector<pdf::PDFInteger>& pages)
{
    if (!canModifyPages() || pages.empty())
    {
        return false;
    }

    pdf::PDFDocument result;
    const pdf::PDFOperationResult operationResult = pdf::PDFTarnPageOrganizer::duplicatePages(*m_pdfDocument, pages, result);
    // The view goes to the index behind the highest given page: for pages 2 and 4 that is 5. If
    // the highest page is the last one, this index exists only because the document has grown.
    applyPageOperation(operationResult, std::move(result), *std::max_element(pages.cbegin(), pages.cend()) + 1);
    return operationResult.isSuccess();
}

// An empty list is not refused here, unlike in the other operations; it is passed on to the
// organizer.
bool PDFProgramController::reversePages(const std::vector<pdf::PDFInteger>& pages)
{
    if (!canModifyPages())
    {
        return false;
    }

    pdf::PDFDocument result;
    const pdf::PDFOperationResult operationResult = pdf::PDFTarnPageOrganizer::reversePages(*m_pdfDocument, pages, result);
    // The empty case is handled apart, since min_element would return the end iterator, which must
    // not be dereferenced. The view then goes to the first page.
    applyPageOperation(operationResult, std::move(result), pages.empty() ? 0 : *std::min_element(pages.cbegin(), pages.cend()));
    return operationResult.isSuccess();
}

// The page clipboard --------------------------------------------------------

bool PDFProgramController::canPastePages() const
{
    // Both parts are needed; a clipboard that was reset after a cut has neither.
    return m_pageClipboard.document && !m_pageClipboard.pages.empty();
}

// Remembers pages by object reference instead of index, together with the document as it is now,
// its tab and its file name. pastePages() can then find the pages again even if they have moved. A
// cut removes nothing at this point; it is just marked, and the pages move when they are pasted.
void PDFProgramController::copyPagesToClipboard(const std::vector<pdf::PDFInteger>& pages, bool cut)
{
    if (!m_pdfDocument || pages.empty())
    {
        return;
    }

    if (!pdf::PDFTarnPermissions::canAssemblePages(m_pdfDocument.data()))
    {
        QMessageBox::critical(m_mainWindow, QApplication::applicationDisplayName(), tr("This document does not allow its pages to be copied."),
                              QMessageBox::Ok);
        return;
    }

    PageClipboard clipboard;
    clipboard.document = m_pdfDocument;
    clipboard.isCut = cut;
    clipboard.sourceTabIndex = m_currentDocumentTab;
    clipboard.sourceFileName = getOriginalFileName();

    // Sorting and removing duplicates turns 5, 2, 5 into 2, 5: pages are pasted in document order,
    // and a page selected twice is pasted once. unique() drops neighbouring duplicates, so the
    // sort has to come first.
    std::vector<pdf::PDFInteger> sorted = pages;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());

    const pdf::PDFCatalog* catalog = m_pdfDocument->getCatalog();
    const pdf::PDFInteger pageCount = pdf::PDFInteger(catalog->getPageCount());
    for (pdf::PDFInteger page : sorted)
    {
        // Indexes outside the document are skipped, as getPage() is given the index without any
        // further check here.
        if (page >= 0 && page < pageCount)
        {
            clipboard.pages.push_back(catalog->getPage(page)->getPageReference());
        }
    }

    if (clipboard.pages.empty())
    {
        return;
    }

    // Replaced as the last step, so each early return above leaves the earlier clipboard content
    // usable.
    m_pageClipboard = std::move(clipboard);

    if (m_mainWindowInterface)
    {
        const int count = int(m_pageClipboard.pages.size());
        QString message;
        if (cut)
        {
            message = count == 1 ? tr("1 page cut. Select a page and choose Paste Pages - the page moves after it.")
                                 : tr("%1 pages cut. Select a page and choose Paste Pages - the pages move after it.").arg(count);
        }
        else
        {
            message = count == 1 ? tr("1 page copied. Select a page and choose Paste Pages - the copy goes after it.")
                                 : tr("%1 pages copied. Select a page and choose Paste Pages - the copies go after it.").arg(count);
        }
        m_mainWindowInterface->setStatusBarMessage(message, 8000);
    }
}

// Pastes in one of three ways: cut pages of this document are moved, copied pages of this document
// are copied within it, and anything else is extracted from the remembered document and inserted.
// On success newPages, if given, receives the indexes of the pasted pages, for instance to select
// them; on failure it is left untouched.
bool PDFProgramController::pastePages(pdf::PDFInteger position, std::vector<pdf::PDFInteger>* newPages)
{
    if (!canModifyPages() || !canPastePages())
    {
        return false;
    }

    // A local copy keeps the references and the source document alive to the end, whatever happens
    // to the member while the new document is installed.
    const PageClipboard clipboard = m_pageClipboard;
    const pdf::PDFCatalog* catalog = m_pdfDocument->getCatalog();
    const pdf::PDFInteger pageCount = pdf::PDFInteger(catalog->getPageCount());

    // The tab alone is not enough, since another file may have been opened in it since, so the
    // file name has to match too.
    bool sameDocument = m_currentDocumentTab == clipboard.sourceTabIndex && getOriginalFileName() == clipboard.sourceFileName;
    std::vector<pdf::PDFInteger> sourcePages;
    if (sameDocument)
    {
        for (const pdf::PDFObjectReference& reference : clipboard.pages)
        {
            // The references are looked up in the document of today: a page copied at index 2 is
            // found at 3 after a page was inserted before it. If even one page is gone, the whole
            // paste falls back to the remembered document, and the indexes gathered so far are not
            // used.
            const pdf::PDFInteger index = catalog->getPageIndexFromPageReference(reference);
            if (index < 0 || index >= pageCount)
            {
                sameDocument = false;
                break;
            }
            sourcePages.push_back(index);
        }
    }

    // Limits the position to 0 up to the page count, where the latter means behind the last page:
    // 50 in a document of 10 pages becomes 10.
    position = std::clamp<pdf::PDFInteger>(position, 0, pageCount);

    pdf::PDFDocument output;
    pdf::PDFOperationResult result;
    pdf::PDFInteger first = position;
    if (sameDocument && clipboard.isCut)
    {
        result = pdf::PDFTarnPageOrganizer::movePagesTo(*m_pdfDocument, sourcePages, position, output);
        // Same correction as in movePagesTo(): pages 1 and 2 moved to position 5 begin at index 3.
        // In the other two ways first stays equal to position.
        first = position - std::count_if(sourcePages.cbegin(), sourcePages.cend(), [position](pdf::PDFInteger page) { return page < position; });
    }
    else if (sameDocument)
    {
        result = pdf::PDFTarnPageOrganizer::copyPages(*m_pdfDocument, sourcePages, position, output);
    }
    else
    {
        // The indexes come from the remembered document's own catalog, because its pages have to
        // be counted as they were at copying time. The clipboard holds that document, so this
        // works even after its tab was closed or the pages were deleted there.
        const pdf::PDFCatalog* sourceCatalog = clipboard.document->getCatalog();
        std::vector<pdf::PDFInteger> pagesAtCopyTime;
        for (const pdf::PDFObjectReference& reference : clipboard.pages)
        {
            pagesAtCopyTime.push_back(sourceCatalog->getPageIndexFromPageReference(reference));
        }

        pdf::PDFDocument extracted;
        result = pdf::PDFPageOperations::extractPages(*clipboard.document, pagesAtCopyTime, extracted);
        // Inserted only if the extraction worked; otherwise result keeps the extraction's error
        // for applyPageOperation() to show.
        if (result)
        {
            result = pdf::PDFPageOperations::insertDocument(*m_pdfDocument, extracted, position, output, QString());
        }
    }

    applyPageOperation(result, std::move(output), first);
    if (!result)
    {
        return false;
    }

    if (newPages)
    {
        newPages->clear();
        // The pasted pages stand together in one block, so counting up from first is enough: 2
        // pages at 3 give 3 and 4.
        for (pdf::PDFInteger i = 0; i < pdf::PDFInteger(clipboard.pages.size()); ++i)
        {
            newPages->push_back(first + i);
        }
    }

    if (clipboard.isCut)
    {
        // A cut can be pasted once, while copied pages stay available for further pastes. A failed
        // paste has returned above, so the cut pages are still there for another try.
        m_pageClipboard = PageClipboard();
        if (!sameDocument && m_mainWindowInterface)
        {
            m_mainWindowInterface->setStatusBarMessage(
                tr("The cut pages were copied here - they are still in the document, from which they were cut."), 10000);
        }
    }
    return true;
}

// Pages to and from other files ---------------------------------------------

void PDFProgramController::extractPages(const std::vector<pdf::PDFInteger>& pages)
{
    if (!m_pdfDocument || pages.empty())
    {
        return;
    }

    // canModifyPages() is not used, as this document stays unchanged; the permission to assemble
    // pages still has to be there.
    if (!pdf::PDFTarnPermissions::canAssemblePages(m_pdfDocument.data()))
    {
        QMessageBox::critical(m_mainWindow, QApplication::applicationDisplayName(), tr("This document does not allow its pages to be extracted."),
                              QMessageBox::Ok);
        return;
    }

    pdf::PDFDocument extracted;
    // The pages are extracted before the file dialog opens, so the user is not asked for a name
    // when there is nothing to save.
    const pdf::PDFOperationResult result = pdf::PDFPageOperations::extractPages(*m_pdfDocument, pages, extracted);
    if (!result)
    {
        QMessageBox::critical(m_mainWindow, QApplication::applicationDisplayName(), result.getErrorMessage(), QMessageBox::Ok);
        return;
    }

    const QString fileName = QFileDialog::getSaveFileName(m_mainWindow, tr("Save Extracted Pages"), m_settings->getDirectory(),
                                                          tr("Portable Document (*.pdf);;All files (*.*)"));
    if (fileName.isEmpty())
    {
        return;
    }

    pdf::PDFDocumentWriter writer(nullptr);
    const pdf::PDFOperationResult writeResult = writer.write(fileName, &extracted, true);
    if (writeResult)
    {
        if (m_mainWindowInterface)
        {
            m_mainWindowInterface->setStatusBarMessage(tr("%n page(s) saved to '%1'.", nullptr, int(pages.size())).arg(fileName), 8000);
        }
    }
    else
    {
        QMessageBox::critical(m_mainWindow, QApplication::applicationDisplayName(), writeResult.getErrorMessage(), QMessageBox::Ok);
    }
}

// Reads a file whose pages are to be inserted, asking for a password where one is needed. Returns
// true only if the file was read and permits the use of its pages. Callers stop on false without a
// message of their own, because failures are shown here.
bool PDFProgramController::readDocumentForInsert(const QString& fileName, pdf::PDFDocument* document)
{
    pdf::PDFDocumentReader reader(nullptr, makePasswordCallback(PasswordPrompt::Document), true, false);
    *document = reader.readFromFile(fileName);

    if (reader.getReadingResult() == pdf::PDFDocumentReader::Result::Failed)
    {
        QMessageBox::critical(m_mainWindow, QApplication::applicationDisplayName(),
                              tr("File '%1' cannot be read. %2").arg(fileName, reader.getErrorMessage()), QMessageBox::Ok);
        return false;
    }
    // A result that is neither a failure nor OK ends the insertion without a message.
    if (reader.getReadingResult() != pdf::PDFDocumentReader::Result::OK)
    {
        return false;
    }

    const pdf::PDFSecurityHandler* securityHandler = document->getStorage().getSecurityHandler();
    // Either of the two permissions is enough, and a file is refused only when it denies both. A
    // file without a security handler has no restrictions to test.
    if (securityHandler && !securityHandler->isAllowed(uint32_t(0x400)) && !securityHandler->isAllowed(uint32_t(0x8)))
    {
        QMessageBox::critical(m_mainWindow, QApplication::applicationDisplayName(),
                              tr("File '%1' does not allow its pages to be used in another document.").arg(fileName), QMessageBox::Ok);
        return false;
    }
    return true;
}

// Inserts all chosen files or none: they are gathered in a working copy that is installed once at
// the end, which makes a single undo step. If one file fails, the copy is dropped and the open
// document stays as it was.
void PDFProgramController::insertPagesFromFile(pdf::PDFInteger position)
{
    if (!canModifyPages())
    {
        return;
    }

    const QStringList fileNames =
        QFileDialog::getOpenFileNames(m_mainWindow, tr("Insert Pages from PDF Files"), m_settings->getDirectory(),
                                      tr("PDF document (*.pdf *.pdF *.pDf *.pDF *.Pdf *.PdF *.PDf *.PDF);;All files (*)"));
    if (fileNames.isEmpty())
    {
        return;
    }

    pdf::PDFDocument workingCopy = *m_pdfDocument;
    // Two positions are kept: this one advances past each inserted file, while position still
    // marks the first new page for the view. Files of 3 and 5 pages inserted at 2 begin at 2 and
    // 5, and this value ends at 10.
    pdf::PDFInteger runningPosition = position;
    for (const QString& fileName : fileNames)
    {
        pdf::PDFDocument document;
        if (!readDocumentForInsert(fileName, &document))
        {
            return;
        }

        // The file's base name is passed as outline title, 'report' for 'report.pdf';
        // insertFiles() passes an empty title instead.
        if (!insertIntoWorkingCopy(m_mainWindow, workingCopy, document, &runningPosition, QFileInfo(fileName).completeBaseName(), fileName))
        {
            return;
        }
    }

    applyPageOperation(pdf::PDFOperationResult::success(), std::move(workingCopy), position);
}

// Inserts PDF files and pictures mixed, in the order of the list. Neighbouring pictures are
// collected and become pages together, so a.png, b.png, c.pdf, d.png are inserted in three steps:
// two pictures, the PDF, one picture. As in insertPagesFromFile(), the open document changes only
// when everything has worked.
bool PDFProgramController::insertFiles(const QList<QString>& fileNames, pdf::PDFInteger insertPosition)
{
    if (!canModifyPages() || fileNames.isEmpty())
    {
        return false;
    }

    const pdf::PDFCatalog* catalog = m_pdfDocument->getCatalog();
    const pdf::PDFInteger pageCount = pdf::PDFInteger(catalog->getPageCount());
    const pdf::PDFInteger position = std::clamp<pdf::PDFInteger>(insertPosition, 0, pageCount);
    // Without a page to take the size from, pictures get the engine's default page.
    QSizeF pageSize;
    if (pageCount > 0)
    {
        // The page before the insertion point gives the size, or the first page when inserting at
        // 0.
        pageSize = catalog->getPage(std::max<pdf::PDFInteger>(position - 1, 0))->getMediaBox().size();
    }

    pdf::PDFDocument workingCopy = *m_pdfDocument;
    pdf::PDFInteger runningPosition = position;
    std::vector<pdf::PDFTarnPageOrganizer::ImageSource> pendingPictures;

    auto showError = [this](const QString& text) {
        QMessageBox::critical(m_mainWindow, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
    };
    auto insert = [&](const pdf::PDFDocument& document, const QString& name) {
        return insertIntoWorkingCopy(m_mainWindow, workingCopy, document, &runningPosition, QString(), name);
    };
    // Turns the collected pictures into a document and inserts it at the running position. With
    // nothing collected it reports success, so it can be called before any PDF and once more at
    // the end.
    auto flushPictures = [&]() {
        if (pendingPictures.empty())
        {
            return true;
        }
        pdf::PDFDocument pictures;
        const pdf::PDFOperationResult result =
            pdf::PDFTarnPageOrganizer::createDocumentFromImages(pendingPictures, pdf::PDFTarnPageOrganizer::ImagePageSize(3), &pictures, pageSize);
        // Emptied as soon as the pictures are used, or the next flush would insert them again.
        pendingPictures.clear();
        if (!result)
        {
            showError(result.getErrorMessage());
            return false;
        }
        return insert(pictures, tr("pictures"));
    };

    for (const QString& fileName : fileNames)
    {
        if (pdf::PDFTarnPageOrganizer::isSupportedImageFile(fileName))
        {
            // Read now but inserted later; one call may add to the pictures that earlier files
            // left in the list.
            const pdf::PDFOperationResult result = pdf::PDFTarnPageOrganizer::readImageFile(fileName, &pendingPictures);
            if (!result)
            {
                showError(result.getErrorMessage());
                return false;
            }
            continue;
        }

        // Judged by the ending alone, in upper or lower case. Pictures were handled above, so
        // whatever is left and is not a PDF stops the whole insertion.
        if (QFileInfo(fileName).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0)
        {
            showError(tr("File '%1' is not a PDF document or a picture.").arg(QFileInfo(fileName).fileName()));
            return false;
        }

        // The pictures listed before this PDF have to go in first, or they would end up behind it.
        if (!flushPictures())
        {
            return false;
        }
        pdf::PDFDocument document;
        if (!readDocumentForInsert(fileName, &document) || !insert(document, fileName))
        {
            return false;
        }
    }

    // Pictures at the end of the list have no PDF after them to trigger the flush.
    if (!flushPictures())
    {
        return false;
    }

    // Each failure has returned by now, so success is reported, and the view shows the first
    // inserted page.
    applyPageOperation(pdf::PDFOperationResult::success(), std::move(workingCopy), position);
    return true;
}

// Chooses the files and leaves the rest to insertFiles(). Since the dialog also offers all files,
// a PDF picked here is inserted as well. The condition is tested before the dialog, so the user
// does not choose files in vain.
bool PDFProgramController::insertImagesFromFile(pdf::PDFInteger insertPosition)
{
    if (!canModifyPages())
    {
        return false;
    }

    const QStringList fileNames = QFileDialog::getOpenFileNames(
        m_mainWindow, tr("Insert Pictures as Pages"), m_settings->getDirectory(),
        tr("Pictures (*.png *.jpg *.jpeg *.jpe *.tif *.tiff *.bmp *.gif *.webp *.PNG *.JPG *.JPEG *.TIF *.TIFF);;All files (*)"));
    if (fileNames.isEmpty())
    {
        return false;
    }
    return insertFiles(fileNames, insertPosition);
}

}   // namespace pdfviewer
