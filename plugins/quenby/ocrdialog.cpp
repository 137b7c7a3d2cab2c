// SPDX-License-Identifier: AGPL-3.0-or-later
// The options of a text recognition: pages, language, resolution, skipping pages with text.
#include "ocrdialog.h"

#include "pdfsettings.h"
#include "pdfutils.h"

#include <QtCore/QSettings>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace pdfplugin
{

namespace
{

// Lets the user choose what a recognition run covers and how it works. The constructor builds the
// widgets and fills them from the settings store; accept() turns the page choice into 0-based
// indices, checks pages and language, stores the other choices and then closes the dialog. A
// failed check shows a message and leaves the dialog open with what was entered. Language,
// resolution and the skip choice are read straight from the widgets, so the store and the caller
// get the same values.
const char* SETTINGS_GROUP = "Quenby";
// Both limits apply to the spin box and to a value read from the store.
constexpr int MIN_RESOLUTION = 150;
constexpr int MAX_RESOLUTION = 600;

}   // namespace

// currentPage is 0-based and is shown with 1 added. The list of languages may be empty; the dialog
// still opens, but accept() then refuses.
OcrDialog::OcrDialog(pdf::PDFInteger pageCount, pdf::PDFInteger currentPage, const QStringList& languages, QWidget* parent)
    : QDialog(parent), m_pageCount(pageCount), m_currentPage(currentPage)
{
    setObjectName(QStringLiteral("ocrDialog"));
    setWindowTitle(tr("Recognize Text (OCR)"));
    setMinimumWidth(420);

    QSettings settings = pdf::PDFSettings::openStore();
    settings.beginGroup(SETTINGS_GROUP);
    // The second arguments are the defaults, used until accept() has stored a choice.
    const QString storedLanguage = settings.value("Language", QStringLiteral("eng")).toString();
    const int storedResolution = settings.value("Resolution", 300).toInt();
    const bool storedSkip = settings.value("SkipPagesWithText", true).toBool();
    settings.endGroup();

    QVBoxLayout* layout = new QVBoxLayout(this);
    QLabel* description = new QLabel(tr("Recognizes the text of scanned pages and adds it to the pages as an invisible layer. The pages look "
                                        "exactly the same, but their text can be searched, selected and copied."),
                                     this);
    description->setWordWrap(true);
    layout->addWidget(description);

    QGroupBox* pagesGroup = new QGroupBox(tr("Pages"), this);
    QVBoxLayout* pagesLayout = new QVBoxLayout(pagesGroup);
    // The three radio buttons share the parent pagesGroup, which makes them exclude one another.
    m_allPagesButton = new QRadioButton(tr("&All pages"), pagesGroup);
    m_allPagesButton->setObjectName(QStringLiteral("ocrAllPagesButton"));
    m_currentPageButton = new QRadioButton(tr("&Current page (%1)").arg(currentPage + 1), pagesGroup);
    m_currentPageButton->setObjectName(QStringLiteral("ocrCurrentPageButton"));
    m_pageRangeButton = new QRadioButton(tr("Pa&ges:"), pagesGroup);
    m_pageRangeButton->setObjectName(QStringLiteral("ocrPageRangeButton"));
    m_pageRangeEdit = new QLineEdit(pagesGroup);
    m_pageRangeEdit->setObjectName(QStringLiteral("ocrPageRangeEdit"));
    m_pageRangeEdit->setPlaceholderText(tr("e.g. 1-3, 5"));
    // The page choice is not stored, so a new dialog starts with all pages.
    m_allPagesButton->setChecked(true);
    pagesLayout->addWidget(m_allPagesButton);
    pagesLayout->addWidget(m_currentPageButton);
    QHBoxLayout* rangeLayout = new QHBoxLayout();
    rangeLayout->addWidget(m_pageRangeButton);
    rangeLayout->addWidget(m_pageRangeEdit, 1);
    pagesLayout->addLayout(rangeLayout);
    layout->addWidget(pagesGroup);

    QFormLayout* formLayout = new QFormLayout();
    m_languageCombo = new QComboBox(this);
    m_languageCombo->setObjectName(QStringLiteral("ocrLanguageCombo"));
    m_languageCombo->setToolTip(tr("Language of the text. More languages can be installed with the system packages tesseract-ocr-<language>."));
    m_languageCombo->addItems(languages);
    // The search goes from the stored language to eng and then to the first entry. With deu and
    // fra installed and eng stored, both lookups give -1 and std::max picks index 0, deu.
    int languageIndex = languages.indexOf(storedLanguage);
    if (languageIndex < 0)
    {
        languageIndex = languages.indexOf(QStringLiteral("eng"));
    }
    // For an empty list the index is -1, so that no entry is current and getLanguage() returns an
    // empty string.
    m_languageCombo->setCurrentIndex(languages.isEmpty() ? -1 : std::max(languageIndex, 0));
    formLayout->addRow(tr("&Language:"), m_languageCombo);

    m_resolutionSpin = new QSpinBox(this);
    m_resolutionSpin->setObjectName(QStringLiteral("ocrResolutionSpin"));
    m_resolutionSpin->setToolTip(tr("Resolution, in which the pages are recognized. 300 dpi suits most documents, small print recognizes better "
                                    "with more."));
    // The range must come before setValue, since a spin box cuts values to its range and the
    // default one ends at 99.
    m_resolutionSpin->setRange(MIN_RESOLUTION, MAX_RESOLUTION);
    m_resolutionSpin->setSingleStep(50);
    m_resolutionSpin->setSuffix(tr(" dpi"));
    // A stored 100 becomes 150, and a stored 1200 becomes 600.
    m_resolutionSpin->setValue(std::clamp(storedResolution, MIN_RESOLUTION, MAX_RESOLUTION));
    formLayout->addRow(tr("&Resolution:"), m_resolutionSpin);
    layout->addLayout(formLayout);

    m_skipPagesWithTextCheck = new QCheckBox(tr("&Skip pages which already have text"), this);
    m_skipPagesWithTextCheck->setObjectName(QStringLiteral("ocrSkipPagesWithTextCheck"));
    m_skipPagesWithTextCheck->setToolTip(tr("Pages with text (not scanned, or recognized before) are left as they are."));
    m_skipPagesWithTextCheck->setChecked(storedSkip);
    layout->addWidget(m_skipPagesWithTextCheck);

    QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Only the text changes; the button keeps its accept role and still leads to accept().
    buttons->button(QDialogButtonBox::Ok)->setText(tr("&Recognize Text"));
    connect(buttons, &QDialogButtonBox::accepted, this, &OcrDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &OcrDialog::reject);
    layout->addWidget(buttons);

    // Typing a range also selects its radio button, since accept() would otherwise ignore the
    // text. Clearing the field leaves the selection alone.
    connect(m_pageRangeEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!text.trimmed().isEmpty())
        {
            m_pageRangeButton->setChecked(true);
        }
    });
}

// QDialog::accept() is called at the end, after the checks, so each early return keeps the dialog
// open.
void OcrDialog::accept()
{
    // A dialog that is run again still holds the pages of its last accepted run, and the branches
    // below append.
    m_pages.clear();
    if (m_allPagesButton->isChecked())
    {
        for (pdf::PDFInteger page = 0; page < m_pageCount; ++page)
        {
            m_pages.push_back(page);
        }
    }
    else if (m_currentPageButton->isChecked())
    {
        // A current page outside the document adds nothing and ends in the message about no
        // selected pages.
        if (m_currentPage >= 0 && m_currentPage < m_pageCount)
        {
            m_pages.push_back(m_currentPage);
        }
    }
    else
    {
        QString errorMessage;
        // Typed numbers are 1-based, like the number on the current page button, so the bounds are
        // 1 and m_pageCount.
        const pdf::PDFClosedIntervalSet set = pdf::PDFClosedIntervalSet::parse(1, m_pageCount, m_pageRangeEdit->text(), &errorMessage);
        std::vector<pdf::PDFInteger> numbers;
        if (errorMessage.isEmpty())
        {
            try
            {
                // A PDFException from here ends in the same message box as a parse error.
                numbers = set.unfold();
            }
            catch (const pdf::PDFException& exception)
            {
                errorMessage = exception.getMessage();
            }
        }
        if (!errorMessage.isEmpty())
        {
            QMessageBox::critical(this, tr("Error"), errorMessage);
            return;
        }
        for (const pdf::PDFInteger number : numbers)
        {
            // Keeps each index in m_pages between 0 and m_pageCount - 1.
            if (number >= 1 && number <= m_pageCount)
            {
                // In a document of 10 pages, "1-3, 5" gives the indices 0, 1, 2 and 4.
                m_pages.push_back(number - 1);
            }
        }
    }

    if (m_pages.empty())
    {
        QMessageBox::critical(this, tr("Error"), tr("No pages have been selected."));
        return;
    }
    if (getLanguage().isEmpty())
    {
        // The pages are already filled at this point, but getPages() promises an empty list for a
        // dialog that was not accepted.
        m_pages.clear();
        QMessageBox::critical(this, tr("Error"), tr("No language has been selected."));
        return;
    }

    // Written after the checks, so a cancelled or refused dialog leaves the stored choices
    // unchanged.
    QSettings settings = pdf::PDFSettings::openStore();
    settings.beginGroup(SETTINGS_GROUP);
    settings.setValue("Language", getLanguage());
    settings.setValue("Resolution", getResolution());
    settings.setValue("SkipPagesWithText", isSkippingPagesWithText());
    settings.endGroup();
    QDialog::accept();
}

QString OcrDialog::getLanguage() const
{
    // The entries are the language codes themselves, so the shown text needs no translation back.
    return m_languageCombo->currentText();
}

int OcrDialog::getResolution() const
{
    return m_resolutionSpin->value();
}

bool OcrDialog::isSkippingPagesWithText() const
{
    return m_skipPagesWithTextCheck->isChecked();
}

}   // namespace pdfplugin
