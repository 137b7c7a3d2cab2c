// SPDX-License-Identifier: AGPL-3.0-or-later
// The background dialog: reading the source file (with its password), the page choice and the placement.
#include "backgrounddialog.h"

#include "pdfdocumentreader.h"
#include "pdftarnpermissions.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

namespace pdfplugin
{

namespace
{

// Lets the user pick a page of another PDF file as a background, and turns the choices into
// settings for PageMarks. Each change of the file field leads to readSourceFile, which leaves
// either a loaded source document or an error text, and write() relies on that pair: without a
// document it reports the error instead of drawing. The other controls are read only when the
// settings are collected. Messages about the source file and the page text are looked up in a
// shared translation context, while the labels use the dialog's own.
QString translateMessage(const char* text)
{
    return QCoreApplication::translate("pdf::PDFTranslationContext", text);
}

}   // namespace

// The order of the last steps matters. The signals are connected before the stored values are
// restored, so a path put into the file field by the restore is read like a typed one, and the
// page controls are excluded from the store before it is used.
BackgroundDialog::BackgroundDialog(const pdf::PDFDocument* document, pdf::PDFInteger currentPage, QWidget* parent)
    : PageMarksDialogBase(document, tr("Add Background"), parent), m_currentPage(currentPage)
{
    QGroupBox* sourceGroup = new QGroupBox(tr("Source"), this);
    QGridLayout* sourceLayout = new QGridLayout(sourceGroup);
    sourceLayout->addWidget(new QLabel(tr("File:"), sourceGroup), 0, 0);
    m_fileEdit = new QLineEdit(sourceGroup);
    m_fileEdit->setObjectName("backgroundFileEdit");
    m_fileEdit->setPlaceholderText(tr("A PDF file - a letterhead, the background of a form"));
    m_fileEdit->setMinimumWidth(260);
    sourceLayout->addWidget(m_fileEdit, 0, 1, 1, 2);
    m_browseButton = new QPushButton(tr("Browse..."), sourceGroup);
    m_browseButton->setObjectName("backgroundBrowseButton");
    sourceLayout->addWidget(m_browseButton, 0, 3);
    sourceLayout->addWidget(new QLabel(tr("Page:"), sourceGroup), 1, 0);
    QHBoxLayout* sourcePageLayout = new QHBoxLayout();
    m_sourcePageSpin = new QSpinBox(sourceGroup);
    m_sourcePageSpin->setObjectName("backgroundSourcePageSpin");
    // Holds only page 1 until a file has been read; readSourceFile then widens the range to the
    // page count.
    m_sourcePageSpin->setRange(1, 1);
    m_sourcePageSpin->setToolTip(tr("The page of the file, which becomes the background"));
    sourcePageLayout->addWidget(m_sourcePageSpin);
    m_pageCountLabel = new QLabel(sourceGroup);
    sourcePageLayout->addWidget(m_pageCountLabel);
    sourcePageLayout->addStretch();
    sourceLayout->addLayout(sourcePageLayout, 1, 1, 1, 3);
    getSettingsLayout()->addWidget(sourceGroup);

    QGroupBox* appearanceGroup = new QGroupBox(tr("Appearance"), this);
    QFormLayout* appearanceLayout = new QFormLayout(appearanceGroup);
    QHBoxLayout* sizeLayout = new QHBoxLayout();
    m_sizeCombo = new QComboBox(appearanceGroup);
    m_sizeCombo->setObjectName("backgroundSizeCombo");
    // The row order is part of the logic: getSettings takes row 0 as fitting to the page and the
    // other row as actual size.
    m_sizeCombo->addItem(tr("Fit to page"));
    m_sizeCombo->addItem(tr("Actual size"));
    m_sizeCombo->setToolTip(tr("Fit to page: the page of the file is scaled to the largest size fitting the page. Actual size: it keeps its own size."));
    sizeLayout->addWidget(m_sizeCombo, 1);
    m_scaleSpin = new QSpinBox(appearanceGroup);
    m_scaleSpin->setObjectName("backgroundScaleSpin");
    m_scaleSpin->setRange(1, 1000);
    m_scaleSpin->setValue(100);
    m_scaleSpin->setSuffix(tr(" %"));
    sizeLayout->addWidget(m_scaleSpin);
    appearanceLayout->addRow(tr("Size:"), sizeLayout);
    m_opacitySpin = new QSpinBox(appearanceGroup);
    m_opacitySpin->setObjectName("backgroundOpacitySpin");
    m_opacitySpin->setRange(1, 100);
    m_opacitySpin->setValue(100);
    m_opacitySpin->setSuffix(tr(" %"));
    appearanceLayout->addRow(tr("Opacity:"), m_opacitySpin);
    m_positionCombo = new QComboBox(appearanceGroup);
    m_positionCombo->setObjectName("backgroundPositionCombo");
    // Each value joins a vertical and a horizontal part: 0x20 top, 0x40 bottom, 0x80 middle, and
    // 0x01 left, 0x02 right, 0x04 centre. Top right is thus 0x20 + 0x02 = 0x22. These are the
    // Qt::Alignment flags.
    const std::pair<QString, int> positions[] = { { tr("Centered"), 0x84 },     { tr("Top"), 0x24 },        { tr("Bottom"), 0x44 },
                                                  { tr("Left"), 0x81 },         { tr("Right"), 0x82 },      { tr("Top left"), 0x21 },
                                                  { tr("Top right"), 0x22 },    { tr("Bottom left"), 0x41 }, { tr("Bottom right"), 0x42 } };
    for (const auto& [text, alignment] : positions)
    {
        // The alignment travels as item data, so the rows can be reordered or translated without
        // affecting getSettings.
        m_positionCombo->addItem(text, alignment);
    }
    appearanceLayout->addRow(tr("Position:"), m_positionCombo);
    appearanceLayout->addRow(
        createHintLabel(tr("The background is drawn underneath the page content. A scanned page, or a page filled with white, hides it."), appearanceGroup));
    getSettingsLayout()->addWidget(appearanceGroup);

    QGroupBox* pagesGroup = new QGroupBox(tr("Pages"), this);
    QGridLayout* pagesLayout = new QGridLayout(pagesGroup);
    // The three radio buttons share one parent, which makes Qt keep them mutually exclusive
    // without a button group.
    m_allPagesRadio = new QRadioButton(tr("All pages"), pagesGroup);
    m_allPagesRadio->setObjectName("backgroundAllPagesRadio");
    m_allPagesRadio->setChecked(true);
    pagesLayout->addWidget(m_allPagesRadio, 0, 0, 1, 2);
    m_currentPageRadio = new QRadioButton(tr("Current page (%1)").arg(m_currentPage + 1), pagesGroup);
    m_currentPageRadio->setObjectName("backgroundCurrentPageRadio");
    pagesLayout->addWidget(m_currentPageRadio, 1, 0, 1, 2);
    m_rangeRadio = new QRadioButton(tr("Pages:"), pagesGroup);
    m_rangeRadio->setObjectName("backgroundRangeRadio");
    pagesLayout->addWidget(m_rangeRadio, 2, 0);
    m_pagesEdit = new QLineEdit(pagesGroup);
    m_pagesEdit->setObjectName("backgroundPagesEdit");
    m_pagesEdit->setPlaceholderText(tr("1-3, 5, 8-"));
    pagesLayout->addWidget(m_pagesEdit, 2, 1);
    pagesLayout->addWidget(createHintLabel(tr("For example: 1-3, 5, 8- (to the end), odd, even"), pagesGroup), 3, 1);
    getSettingsLayout()->addWidget(pagesGroup);
    getSettingsLayout()->addStretch();

    // The file field is not in this list because readSourceFile, connected to it below, schedules
    // the preview itself.
    for (QWidget* widget : std::initializer_list<QWidget*>{ m_sourcePageSpin, m_sizeCombo, m_scaleSpin, m_opacitySpin, m_positionCombo, m_allPagesRadio,
                                                            m_currentPageRadio, m_rangeRadio, m_pagesEdit })
    {
        watch(widget);
    }
    // textChanged also fires for setText(), which is how a file chosen in browseFile gets read.
    connect(m_fileEdit, &QLineEdit::textChanged, this, &BackgroundDialog::readSourceFile);
    connect(m_browseButton, &QPushButton::clicked, this, &BackgroundDialog::browseFile);
    connect(m_rangeRadio, &QRadioButton::toggled, this, &BackgroundDialog::updateEnabled);
    // textEdited fires only for typing by the user, so setting the text from code does not switch
    // the page choice to the range.
    connect(m_pagesEdit, &QLineEdit::textEdited, this, [this]() { m_rangeRadio->setChecked(true); });

    readSourceFile();
    // Which pages get the background is a choice for the document at hand.
    for (QWidget* widget : std::initializer_list<QWidget*>{ m_allPagesRadio, m_currentPageRadio, m_rangeRadio, m_pagesEdit })
    {
        keepOutOfStore(widget);
    }
    restoreStoredValues(QStringLiteral("Background"));
    updateEnabled();
}

void BackgroundDialog::readSourceFile()
{
    const QString path = m_fileEdit->text().trimmed();
    // Changes that leave the trimmed path the same, such as a trailing space, do not read the file
    // or ask for its password again.
    if (path == m_pathRead)
    {
        return;
    }
    // Stored before the reading starts: the password prompt runs its own event loop, and a nested
    // call for the same path then returns at once.
    m_pathRead = path;
    // The old document goes first, so every failing branch below leaves none, and a page of the
    // previous file cannot be used under the new path.
    m_sourceDocument.reset();
    m_sourceError.clear();

    if (path.isEmpty())
    {
        m_sourceError = translateMessage("Choose the PDF file of the background.");
    }
    else if (!QFileInfo(path).isFile())
    {
        m_sourceError = translateMessage("The file '%1' does not exist.").arg(path);
    }
    else
    {
        const QString fileName = QFileInfo(path).fileName();
        auto getPassword = [this, fileName](bool* ok) {
            return QInputDialog::getText(this, tr("Password"), tr("The file '%1' is protected by a password:").arg(fileName), QLineEdit::Password,
                                         QString(), ok);
        };
        pdf::PDFDocumentReader reader(nullptr, getPassword, true, false);
        pdf::PDFDocument document = reader.readFromFile(path);
        // Handled apart from the other failures, so that declining the password names the
        // protection as the reason rather than a read error.
        if (reader.getReadingResult() == pdf::PDFDocumentReader::Result::Cancelled)
        {
            m_sourceError = translateMessage("The file '%1' is protected by a password.").arg(path);
        }
        else if (reader.getReadingResult() != pdf::PDFDocumentReader::Result::OK)
        {
            // Both values go into one arg() call, which replaces them in a single pass. With
            // chained calls, a path containing "%2" would take in the error message.
            m_sourceError = translateMessage("The file '%1' cannot be read. %2").arg(path, reader.getErrorMessage());
        }
        else if (document.getCatalog()->getPageCount() == 0)
        {
            m_sourceError = translateMessage("The file '%1' has no pages.").arg(path);
        }
        else if (!pdf::PDFTarnPermissions::canAssemblePages(&document) && !pdf::PDFTarnPermissions::canModifyContent(&document))
        {
            m_sourceError = translateMessage("The file '%1' does not allow its pages to be used in another document.").arg(path);
        }
        else
        {
            m_sourceDocument = pdf::PDFDocumentPointer(new pdf::PDFDocument(std::move(document)));
        }
    }

    // Without a document the range shrinks to 1. QSpinBox also clamps its value, so going from
    // page 8 of one file to a file with 3 pages selects page 3.
    const int pageCount = m_sourceDocument ? int(m_sourceDocument->getCatalog()->getPageCount()) : 1;
    m_sourcePageSpin->setRange(1, pageCount);
    m_pageCountLabel->setText(m_sourceDocument ? tr("of %1").arg(pageCount) : QString());

    updateEnabled();
    schedulePreview();
}

void BackgroundDialog::browseFile()
{
    // The filter spells out all 8 upper and lower case forms of the extension, for file dialogs
    // that match case exactly. A cancelled dialog returns an empty name, and the old path stays.
    const QString fileName = QFileDialog::getOpenFileName(this, tr("Background File"), m_fileEdit->text(),
                                                          tr("PDF document (*.pdf *.pdF *.pDf *.pDF *.Pdf *.PdF *.PDf *.PDF);;All files (*)"));
    if (!fileName.isEmpty())
    {
        m_fileEdit->setText(fileName);
    }
}

void BackgroundDialog::updateEnabled()
{
    m_sourcePageSpin->setEnabled(!m_sourceDocument.isNull());
}

// Gives the page choice as text with 1-based numbers: current page index 4 becomes "5". The typed
// range is returned as it is, and "all" is a fixed keyword that must not be translated.
QString BackgroundDialog::getPageRange() const
{
    if (m_currentPageRadio->isChecked())
    {
        return QString::number(m_currentPage + 1);
    }
    if (m_rangeRadio->isChecked())
    {
        return m_pagesEdit->text();
    }
    return QStringLiteral("all");
}

PageMarks::BackgroundSettings BackgroundDialog::getSettings() const
{
    PageMarks::BackgroundSettings settings;
    // The spin box counts from 1 and the settings from 0, so page 3 is stored as 2.
    settings.sourcePage = m_sourcePageSpin->value() - 1;
    settings.fitToPage = m_sizeCombo->currentIndex() == 0;
    // Percentages become factors: 150 % gives 1.5 and the limits 1 and 1000 give 0.01 and 10. The
    // factor is passed on for both size modes.
    settings.scale = m_scaleSpin->value() / 100.0;
    settings.opacity = m_opacitySpin->value() / 100.0;
    settings.alignment = m_positionCombo->currentData().toInt();
    settings.pageRange = getPageRange();
    return settings;
}

bool BackgroundDialog::write(pdf::PDFDocumentBuilder* builder, QString* error, std::optional<pdf::PDFInteger> page) const
{
    // The stored error explains why there is no document; the general request to choose a file is
    // used when no error has been recorded.
    if (!m_sourceDocument)
    {
        *error = m_sourceError.isEmpty() ? translateMessage("Choose the PDF file of the background.") : m_sourceError;
        return false;
    }
    // Checked here so that an empty range gets a message with an example. The text itself is not
    // parsed in this class.
    if (m_rangeRadio->isChecked() && m_pagesEdit->text().trimmed().isEmpty())
    {
        *error = translateMessage("Type the pages, for example 1-3, 5.");
        return false;
    }
    // The optional page is handed on unchanged, next to the page range in the settings.
    return PageMarks::addBackground(builder, getDocument(), m_sourceDocument.data(), getSettings(), error, page);
}

}   // namespace pdfplugin
