// SPDX-License-Identifier: AGPL-3.0-or-later
// Replacing pages by pages of another PDF file, and splitting the document into files, each with its dialog.

#include "pdfprogramcontroller.h"

#include "imainwindow.h"
#include "pdfviewersettings.h"

#include "pdfdocumentwriter.h"
#include "pdfpageoperations.h"
#include "pdftarnpageorganizer.h"
#include "pdftarnpermissions.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace pdfviewer
{

namespace
{

using SplitParts = std::vector<pdf::PDFTarnPageOrganizer::SplitPart>;

// Builds a spin box that counts from 1 and belongs to the parent widget. The box clamps what it is
// given, so its value stays between 1 and maximum, or is 1 when maximum is smaller.
QSpinBox* createPageSpinBox(QWidget* parent, const char* objectName, int maximum, int value)
{
    QSpinBox* spinBox = new QSpinBox(parent);
    spinBox->setObjectName(QLatin1String(objectName));
    // The range has to be set before the value: a new QSpinBox ends at 99, so page 150 would be
    // cut to 99 if setValue came first. The std::max keeps the range from being inverted when
    // maximum is 0.
    spinBox->setRange(1, std::max(1, maximum));
    spinBox->setValue(value);
    return spinBox;
}

// A word-wrapped label whose text is shown as it is: file names and titles
// come from outside and are no markup.
QLabel* createMessageLabel(QWidget* parent)
{
    QLabel* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Callers fetch the OK button again to switch it on and off as the input changes. A disabled OK
// cannot accept the dialog, so the code after an accepted exec() relies on the last check having
// passed.
QDialogButtonBox* createButtonBox(QDialog* dialog, const QString& okText)
{
    QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(okText);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

}   // namespace

// Replaces a run of pages by an equally long run from another file. The zero-based pageIndices
// only preset the dialog; the pages replaced are those in the spin boxes when it is accepted.
// Returns true only when the organizer reports success, so a cancelled dialog and an unusable file
// both give false.
bool PDFProgramController::replacePages(const std::vector<pdf::PDFInteger>& pageIndices)
{
    if (!canModifyPages() || pageIndices.empty())
    {
        return false;
    }

    // The filter spells out all eight upper and lower case forms of the extension because name
    // filters can be case-sensitive, depending on the platform. An empty result means that the
    // user cancelled.
    const QString fileName =
        QFileDialog::getOpenFileName(m_mainWindow, tr("Replace Pages - the PDF with the New Pages"), m_settings->getDirectory(),
                                     tr("PDF document (*.pdf *.pdF *.pDf *.pDF *.Pdf *.PdF *.PDf *.PDF);;All files (*)"));
    if (fileName.isEmpty())
    {
        return false;
    }

    pdf::PDFDocument sourceDocument;
    if (!readDocumentForInsert(fileName, &sourceDocument))
    {
        return false;
    }
    const int sourceCount = int(sourceDocument.getCatalog()->getPageCount());
    // The range of the source box would offer page 1 even for a file without pages, so the command
    // ends before the dialog is built.
    if (sourceCount == 0)
    {
        QMessageBox::critical(m_mainWindow, QApplication::applicationDisplayName(), tr("File '%1' has no pages.").arg(fileName), QMessageBox::Ok);
        return false;
    }

    const int targetCount = int(m_pdfDocument->getCatalog()->getPageCount());
    const QString sourceName = QFileInfo(fileName).fileName();
    // Both iterators can be dereferenced because an empty selection was turned away at the start.
    // The dialog handles one unbroken run, so a selection with gaps is widened: indices 2, 5 and 7
    // preset the boxes to 3 and 8, which takes in the pages between them.
    const auto [lowest, highest] = std::minmax_element(pageIndices.cbegin(), pageIndices.cend());

    QDialog dialog(m_mainWindow);
    dialog.setWindowTitle(tr("Replace Pages"));
    QVBoxLayout* layout = new QVBoxLayout(&dialog);
    QFormLayout* form = new QFormLayout();
    layout->addLayout(form);
    QSpinBox* firstSpinBox = createPageSpinBox(&dialog, "replaceFirstPageSpinBox", targetCount, int(*lowest + 1));
    QSpinBox* lastSpinBox = createPageSpinBox(&dialog, "replaceLastPageSpinBox", targetCount, int(*highest + 1));
    QSpinBox* sourceFirstSpinBox = createPageSpinBox(&dialog, "replaceSourceFirstPageSpinBox", sourceCount, 1);
    form->addRow(tr("Replace pages of this document, from:"), firstSpinBox);
    form->addRow(tr("to:"), lastSpinBox);
    form->addRow(tr("with pages of '%1', from:").arg(sourceName), sourceFirstSpinBox);
    QLabel* messageLabel = createMessageLabel(&dialog);
    layout->addWidget(messageLabel);
    QDialogButtonBox* buttons = createButtonBox(&dialog, tr("Replace"));
    layout->addWidget(buttons);

    // Checks the three boxes together and sets both the message and the OK button. Pages 3 to 5
    // have length 3; from source page 4 they need pages up to 4 + 3 - 1 = 6, so a source of 5
    // pages is refused and one of 6 accepted. The length is tested first because the later
    // branches need it to be positive.
    auto check = [&]() {
        const int first = firstSpinBox->value();
        const int last = lastSpinBox->value();
        const int sourceFirst = sourceFirstSpinBox->value();
        const int length = last - first + 1;
        QString message;
        bool valid = false;
        if (length <= 0)
        {
            message = tr("The last page must not be before the first page.");
        }
        else if (sourceCount < sourceFirst + length - 1)
        {
            message = tr("'%1' has only %n page(s) - there are not %2 pages from page %3.", nullptr, int(sourceCount)).arg(sourceName).arg(length).arg(sourceFirst);
        }
        else if (length == 1)
        {
            message = tr("Page %1 is replaced by page %2 of '%3'. The replaced page is removed (Undo brings it back).").arg(first).arg(sourceFirst).arg(sourceName);
            valid = true;
        }
        else
        {
            message = tr("Pages %1-%2 are replaced by pages %3-%4 of '%5'. The replaced pages are removed (Undo brings them back).")
                          .arg(first)
                          .arg(last)
                          .arg(sourceFirst)
                          .arg(sourceFirst + length - 1)
                          .arg(sourceName);
            valid = true;
        }
        messageLabel->setText(message);
        buttons->button(QDialogButtonBox::Ok)->setEnabled(valid);
    };
    for (QSpinBox* spinBox : { firstSpinBox, lastSpinBox, sourceFirstSpinBox })
    {
        connect(spinBox, &QSpinBox::valueChanged, &dialog, check);
    }
    // The signals fire only on a change, so the preset values need one check by hand: a long
    // selection and a short source can be invalid from the start.
    check();

    if (dialog.exec() != QDialog::Accepted)
    {
        return false;
    }

    // The boxes count from 1, the organizer's lists from 0. sourcePages.size() is read before the
    // push and so is the offset within the run: target pages 3 to 5 with source start 4 give the
    // lists 2, 3, 4 and 3, 4, 5.
    std::vector<pdf::PDFInteger> targetPages;
    std::vector<pdf::PDFInteger> sourcePages;
    for (int page = firstSpinBox->value(); page <= lastSpinBox->value(); ++page)
    {
        targetPages.push_back(page - 1);
        sourcePages.push_back(sourceFirstSpinBox->value() + pdf::PDFInteger(sourcePages.size()) - 1);
    }

    pdf::PDFDocument result;
    const pdf::PDFOperationResult operationResult =
        pdf::PDFTarnPageOrganizer::replacePages(*m_pdfDocument, targetPages, sourceDocument, sourcePages, result);
    // A failed operation is passed on as well, so there is no error branch here. The result
    // document is moved away by this call and must not be used after it.
    applyPageOperation(operationResult, std::move(result), targetPages.empty() ? 0 : targetPages.front());
    return operationResult.isSuccess();
}

// Asks how to split, plans the path of every part, and starts writing only when all paths have
// passed. The preview and the final run share currentParts and partFileName, so the files made are
// the ones announced in the dialog.
void PDFProgramController::splitDocument()
{
    if (!m_pdfDocument)
    {
        return;
    }
    if (!pdf::PDFTarnPermissions::canAssemblePages(m_pdfDocument.data()))
    {
        QMessageBox::critical(m_mainWindow, QApplication::applicationDisplayName(), tr("This document does not allow its pages to be extracted."),
                              QMessageBox::Ok);
        return;
    }

    // The document shown when the dialog opened is the one split.
    const pdf::PDFDocumentPointer document = m_pdfDocument;
    const pdf::PDFInteger pageCount = pdf::PDFInteger(document->getCatalog()->getPageCount());
    const SplitParts bookmarkParts = pdf::PDFTarnPageOrganizer::getSplitByBookmarks(*document);
    const bool hasFile = !m_fileInfo.originalFileName.isEmpty();
    const QFileInfo documentFile(m_fileInfo.originalFileName);
    const QString defaultFolder = hasFile ? documentFile.absolutePath() : m_settings->getDirectory();
    // completeBaseName drops only the last suffix, so report.v2.pdf gives report.v2. A document
    // without a file name starts with a generic prefix and the folder from the settings.
    const QString defaultPrefix = hasFile ? documentFile.completeBaseName() : tr("Document");

    QDialog dialog(m_mainWindow);
    dialog.setWindowTitle(tr("Split Document"));
    QVBoxLayout* layout = new QVBoxLayout(&dialog);
    QLabel* introduction = createMessageLabel(&dialog);
    introduction->setText(tr("The document (%1 pages) is split into several PDF files. The document itself is not changed.").arg(pageCount));
    layout->addWidget(introduction);

    QHBoxLayout* everyRow = new QHBoxLayout();
    QRadioButton* everyButton = new QRadioButton(tr("Every"), &dialog);
    everyButton->setObjectName(QStringLiteral("splitEveryButton"));
    QSpinBox* everySpinBox = createPageSpinBox(&dialog, "splitEverySpinBox", pageCount < 2 ? 1 : int(pageCount), 1);
    everyRow->addWidget(everyButton);
    everyRow->addWidget(everySpinBox);
    everyRow->addWidget(new QLabel(tr("pages"), &dialog));
    everyRow->addStretch();
    layout->addLayout(everyRow);

    // Fewer than two parts would not divide the document, so the bookmark choice is then disabled
    // and the page count choice preselected. This also keeps currentParts from returning such a
    // bookmark list.
    const bool canSplitAtBookmarks = bookmarkParts.size() >= 2;
    QRadioButton* bookmarksButton =
        new QRadioButton(canSplitAtBookmarks ? tr("At each top-level bookmark (%1 files)").arg(bookmarkParts.size())
                                             : tr("At each top-level bookmark (the document has no bookmarks to split at)"),
                         &dialog);
    bookmarksButton->setObjectName(QStringLiteral("splitBookmarksButton"));
    bookmarksButton->setEnabled(canSplitAtBookmarks);
    layout->addWidget(bookmarksButton);
    (canSplitAtBookmarks ? bookmarksButton : everyButton)->setChecked(true);

    QFormLayout* form = new QFormLayout();
    QHBoxLayout* folderRow = new QHBoxLayout();
    QLineEdit* folderEdit = new QLineEdit(QDir::toNativeSeparators(defaultFolder), &dialog);
    folderEdit->setObjectName(QStringLiteral("splitFolderEdit"));
    QPushButton* browseButton = new QPushButton(tr("Browse..."), &dialog);
    folderRow->addWidget(folderEdit, 1);
    folderRow->addWidget(browseButton);
    form->addRow(tr("Folder:"), folderRow);
    QLineEdit* nameEdit = new QLineEdit(defaultPrefix, &dialog);
    nameEdit->setObjectName(QStringLiteral("splitNameEdit"));
    form->addRow(tr("File names start with:"), nameEdit);
    layout->addLayout(form);

    QLabel* previewLabel = createMessageLabel(&dialog);
    layout->addWidget(previewLabel);
    QDialogButtonBox* buttons = createButtonBox(&dialog, tr("Split"));
    layout->addWidget(buttons);

    auto currentParts = [&]() {
        return bookmarksButton->isChecked() ? bookmarkParts : pdf::PDFTarnPageOrganizer::getSplitEveryNPages(pageCount, everySpinBox->value());
    };
    // The index counts from 0, the number in the name from 1: index 0 of 12 parts passes 1 and 12.
    // A blank name field falls back to the default prefix, which is why the preview does not
    // disable OK for it.
    auto partFileName = [&](const SplitParts& parts, size_t index) {
        const QString typed = nameEdit->text().trimmed();
        return pdf::PDFTarnPageOrganizer::getSplitPartFileName(typed.isEmpty() ? defaultPrefix : typed, int(index + 1), int(parts.size()),
                                                               parts[index].title);
    };
    auto preview = [&]() {
        const SplitParts parts = currentParts();
        const size_t count = parts.size();
        if (count == 0)
        {
            previewLabel->clear();
        }
        else if (count == 1)
        {
            previewLabel->setText(tr("Makes 1 file: %1").arg(partFileName(parts, 0)));
        }
        else
        {
            // Both names go in through one arg call, so a percent sign with a digit inside the
            // first name is not taken for the placeholder of the second.
            previewLabel->setText(tr("Makes %1 files: %2 ... %3").arg(count).arg(partFileName(parts, 0), partFileName(parts, count - 1)));
        }
        // Only a blank folder is caught while typing; whether the folder exists is tested after
        // the dialog was accepted.
        buttons->button(QDialogButtonBox::Ok)->setEnabled(count > 0 && !folderEdit->text().trimmed().isEmpty());
    };
    // Setting the text raises textChanged, which refreshes the preview and the OK button.
    // Cancelling the folder dialog leaves the typed folder as it is.
    connect(browseButton, &QPushButton::clicked, &dialog, [&]() {
        const QString folder = QFileDialog::getExistingDirectory(&dialog, tr("Folder for the Parts"), folderEdit->text(), QFileDialog::ShowDirsOnly);
        if (!folder.isEmpty())
        {
            folderEdit->setText(QDir::toNativeSeparators(folder));
        }
    });
    // Both radio buttons have the dialog as their parent and so exclude each other; the toggled
    // signal of one covers a switch in either direction.
    connect(everyButton, &QRadioButton::toggled, &dialog, preview);
    connect(everySpinBox, &QSpinBox::valueChanged, &dialog, preview);
    connect(nameEdit, &QLineEdit::textChanged, &dialog, preview);
    connect(folderEdit, &QLineEdit::textChanged, &dialog, preview);
    preview();

    if (dialog.exec() != QDialog::Accepted)
    {
        return;
    }

    const SplitParts parts = currentParts();
    const QString folder = QDir::fromNativeSeparators(folderEdit->text().trimmed());
    if (!QFileInfo(folder).isDir())
    {
        QMessageBox::critical(m_mainWindow, QApplication::applicationDisplayName(), tr("Folder '%1' does not exist.").arg(folderEdit->text()),
                              QMessageBox::Ok);
        return;
    }

    // Every part is a file of its own directly in the folder; the names are
    // made so, and a name that is not would write elsewhere or over another part.
    const QDir folderDir(folder);
    // The folder is brought into the same cleaned, absolute form as the part paths, because the
    // two are compared as text: /tmp/a/../out becomes /tmp/out. A relative folder is resolved
    // against the working directory.
    const QString folderPath = QDir::cleanPath(folderDir.absolutePath());
    QStringList paths;
    QStringList existingNames;
    QSet<QString> seenPaths;
    // Each pass either appends one path or leaves the method, so paths[i] always belongs to
    // parts[i]. Planning all names before writing means that a bad name in the last part leaves no
    // partly finished split.
    for (size_t i = 0; i < parts.size(); ++i)
    {
        const QString name = partFileName(parts, i);
        const QString path = QDir::cleanPath(folderDir.absoluteFilePath(name));
        // The paths already seen are compared in lower case, because Intro.pdf and intro.pdf are
        // the same file on a case-insensitive file system and the later part would replace the
        // earlier one.
        if (name.contains(QLatin1Char('/')) || QFileInfo(path).absolutePath() != folderPath || name == QLatin1String("..") ||
            seenPaths.contains(path.toLower()))
        {
            QMessageBox::critical(m_mainWindow, QApplication::applicationDisplayName(),
                                  tr("Part %1 cannot be named '%2' in the folder.").arg(i + 1).arg(name), QMessageBox::Ok);
            return;
        }
        seenPaths.insert(path.toLower());
        paths << path;
        if (QFileInfo(path).isFile())
        {
            existingNames << name;
        }
    }

    const QString documentPath = m_fileInfo.absoluteFilePath.isEmpty() ? documentFile.absoluteFilePath() : m_fileInfo.absoluteFilePath;
    if (hasFile && paths.contains(documentPath, Qt::CaseSensitive))
    {
        QMessageBox::critical(m_mainWindow, QApplication::applicationDisplayName(),
                              tr("A part would overwrite the opened document. Choose another name or folder."), QMessageBox::Ok);
        return;
    }

    if (!existingNames.isEmpty())
    {
        // The question lists at most eight names: with ten existing files it shows eight and an
        // ellipsis. Its default button is No, so pressing Enter by habit overwrites nothing.
        QStringList listed = existingNames.mid(0, 8);
        if (existingNames.size() > 8)
        {
            listed << QStringLiteral("...");
        }
        const QString question = tr("These files already exist:\n\n%1\n\nReplace them?").arg(listed.join(QLatin1Char('\n')));
        if (QMessageBox::question(m_mainWindow, tr("Split Document"), question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        {
            return;
        }
    }

    // Each part is written through a temporary file, so a failed part leaves
    // no half-written file behind.
    QString error;
    // A failed part ends the loop through the error text and not by a return, so that the restore
    // after the loop is reached and balances this override.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    pdf::PDFDocumentWriter writer(nullptr);
    for (size_t i = 0; i < parts.size() && error.isEmpty(); ++i)
    {
        pdf::PDFDocument part;
        pdf::PDFOperationResult result = pdf::PDFPageOperations::extractPages(*document, parts[i].pages, part);
        if (result)
        {
            // Writing is tried only after a successful extraction, and its result takes the place
            // of the earlier one, so the single test below covers both steps.
            result = writer.write(paths[int(i)], &part, true);
        }
        if (!result)
        {
            // The error text stops the loop at the first failure. Parts written before it stay in
            // the folder.
            error = tr("File '%1' cannot be written. %2").arg(paths[int(i)], result.getErrorMessage());
        }
    }
    QGuiApplication::restoreOverrideCursor();

    if (!error.isEmpty())
    {
        QMessageBox::critical(m_mainWindow, QApplication::applicationDisplayName(), error, QMessageBox::Ok);
        return;
    }
    if (m_mainWindowInterface)
    {
        // The message stays for 10 seconds and names the resolved folder, so a relative folder
        // typed in the dialog appears with its full path.
        m_mainWindowInterface->setStatusBarMessage(
            tr("The document was split into %1 files in '%2'.").arg(parts.size()).arg(QDir::toNativeSeparators(folderPath)), 10000);
    }
}

}   // namespace pdfviewer
