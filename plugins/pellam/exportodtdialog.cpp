// SPDX-License-Identifier: AGPL-3.0-or-later
// Asks for the file, the pages and the header and footer option of an ODT export.
#include "exportodtdialog.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>

#include <algorithm>
#include <limits>

namespace pdfplugin
{

ExportOdtDialog::ExportOdtDialog(const QString& fileName, pdf::PDFInteger pageCount, pdf::PDFInteger currentPage, QWidget* parent)
    : QDialog(parent), m_pageCount(pageCount), m_currentPage(currentPage)
{
    setObjectName(QStringLiteral("exportOdtDialog"));
    setWindowTitle(tr("Export to Word Processor (ODT)"));

    auto* layout = new QVBoxLayout(this);
    auto* description = new QLabel(tr("Creates an editable document (OpenDocument Text, .odt) with the text, headings, paragraphs and images of "
                                      "the PDF. It opens in LibreOffice Writer and in Microsoft Word."),
                                   this);
    description->setWordWrap(true);
    layout->addWidget(description);

    auto* fileRow = new QHBoxLayout();
    fileRow->addWidget(new QLabel(tr("Save as:"), this));
    m_fileEdit = new QLineEdit(fileName, this);
    m_fileEdit->setObjectName(QStringLiteral("exportOdtFileEdit"));
    m_fileEdit->setMinimumWidth(360);
    fileRow->addWidget(m_fileEdit, 1);
    auto* browseButton = new QPushButton(tr("Browse..."), this);
    browseButton->setObjectName(QStringLiteral("exportOdtBrowseButton"));
    fileRow->addWidget(browseButton);
    layout->addLayout(fileRow);

    const int lastPage = int(std::clamp<pdf::PDFInteger>(pageCount, 1, std::numeric_limits<int>::max()));
    auto* pagesBox = new QGroupBox(tr("Pages"), this);
    auto* grid = new QGridLayout(pagesBox);
    m_allPagesButton = new QRadioButton(tr("All pages (%1)").arg(pageCount), pagesBox);
    m_allPagesButton->setChecked(true);
    m_currentPageButton = new QRadioButton(tr("Current page (%1)").arg(currentPage + 1), pagesBox);
    m_rangeButton = new QRadioButton(tr("Pages from"), pagesBox);
    m_fromSpinBox = new QSpinBox(pagesBox);
    m_fromSpinBox->setObjectName(QStringLiteral("exportOdtFromSpinBox"));
    m_fromSpinBox->setRange(1, lastPage);
    m_fromSpinBox->setValue(1);
    m_toSpinBox = new QSpinBox(pagesBox);
    m_toSpinBox->setObjectName(QStringLiteral("exportOdtToSpinBox"));
    m_toSpinBox->setRange(1, lastPage);
    m_toSpinBox->setValue(lastPage);
    grid->addWidget(m_allPagesButton, 0, 0, 1, 4);
    grid->addWidget(m_currentPageButton, 1, 0, 1, 4);
    grid->addWidget(m_rangeButton, 2, 0);
    grid->addWidget(m_fromSpinBox, 2, 1);
    grid->addWidget(new QLabel(tr("to"), pagesBox), 2, 2);
    grid->addWidget(m_toSpinBox, 2, 3);
    grid->setColumnStretch(4, 1);
    layout->addWidget(pagesBox);

    m_headersCheckBox = new QCheckBox(tr("Put the text repeated at the top and bottom of every page into the page header and footer"), this);
    m_headersCheckBox->setObjectName(QStringLiteral("exportOdtHeadersCheckBox"));
    m_headersCheckBox->setToolTip(tr("Letterheads, page numbers and running titles become the header and footer of the document, so they do not "
                                     "break the text in the middle of the pages."));
    m_headersCheckBox->setChecked(true);
    layout->addWidget(m_headersCheckBox);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton* exportButton = buttons->addButton(tr("Export"), QDialogButtonBox::AcceptRole);
    exportButton->setDefault(true);
    layout->addWidget(buttons);

    connect(browseButton, &QPushButton::clicked, this, &ExportOdtDialog::browse);
    connect(buttons, &QDialogButtonBox::accepted, this, &ExportOdtDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ExportOdtDialog::reject);
    connect(m_rangeButton, &QRadioButton::toggled, this, &ExportOdtDialog::updateControls);
    connect(m_fromSpinBox, &QSpinBox::valueChanged, this,
            [this](int value)
            {
                if (m_toSpinBox->value() < value)
                {
                    m_toSpinBox->setValue(value);
                }
            });
    connect(m_toSpinBox, &QSpinBox::valueChanged, this,
            [this](int value)
            {
                if (value < m_fromSpinBox->value())
                {
                    m_fromSpinBox->setValue(value);
                }
            });
    updateControls();
}

std::vector<pdf::PDFInteger> ExportOdtDialog::getSelectedPages() const
{
    std::vector<pdf::PDFInteger> pages;
    if (m_currentPageButton->isChecked())
    {
        pages.push_back(m_currentPage);
    }
    else if (m_rangeButton->isChecked())
    {
        for (pdf::PDFInteger page = m_fromSpinBox->value() - 1; page <= m_toSpinBox->value() - 1; ++page)
        {
            pages.push_back(page);
        }
    }
    else
    {
        for (pdf::PDFInteger page = 0; page < m_pageCount; ++page)
        {
            pages.push_back(page);
        }
    }
    return pages;
}

bool ExportOdtDialog::isMovingHeadersAndFooters() const
{
    return m_headersCheckBox->isChecked();
}

QString ExportOdtDialog::getFileName() const
{
    QString name = m_fileEdit->text().trimmed();
    if (!name.isEmpty() && QFileInfo(name).suffix().compare(QLatin1String("odt"), Qt::CaseInsensitive) != 0)
    {
        name += QStringLiteral(".odt");
    }
    return name;
}

void ExportOdtDialog::browse()
{
    const QString name = QFileDialog::getSaveFileName(this, tr("Export to Word Processor (ODT)"), m_fileEdit->text(), tr("OpenDocument Text (*.odt)"),
                                                      nullptr, QFileDialog::DontConfirmOverwrite);
    if (!name.isEmpty())
    {
        m_fileEdit->setText(name);
    }
}

void ExportOdtDialog::updateControls()
{
    const bool range = m_rangeButton->isChecked();
    m_fromSpinBox->setEnabled(range);
    m_toSpinBox->setEnabled(range);
}

void ExportOdtDialog::accept()
{
    const QString name = getFileName();
    if (name.isEmpty())
    {
        QMessageBox::warning(this, windowTitle(), tr("Choose the file to save the document to."));
        return;
    }
    const QFileInfo info(name);
    if (!info.absoluteDir().exists())
    {
        QMessageBox::warning(this, windowTitle(), tr("The folder \"%1\" does not exist.").arg(info.absolutePath()));
        return;
    }
    if (info.exists() &&
        QMessageBox::question(this, windowTitle(), tr("The file \"%1\" already exists. Do you want to replace it?").arg(info.fileName()),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    {
        return;
    }
    QDialog::accept();
}

}   // namespace pdfplugin
