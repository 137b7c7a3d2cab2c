// SPDX-License-Identifier: AGPL-3.0-or-later
// The header and footer dialog, its token buttons and the choice of the preview page.
#include "headerfooterdialog.h"

#include "pdfdocument.h"

#include <QtCore/QDate>
#include <QtCore/QEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

namespace pdfplugin
{

// Collects six texts with placeholders, their look and the pages they go on, and hands them to
// PageMarks as one settings object. The constructor builds the fields, watches them, restores
// stored values and then schedules the preview. The event filter remembers which text field had
// the focus last, and the token buttons insert there through insertToken(). getSettings() reads
// the widgets afresh for each write(), while getPageRange() may narrow the range to a single page
// when the first page is skipped.
HeaderFooterDialog::HeaderFooterDialog(const pdf::PDFDocument* document, const QString& fileName, QWidget* parent)
    : PageMarksDialogBase(document, tr("Add Header & Footer"), parent), m_fileName(fileName)
{
    QGroupBox* fontGroup = new QGroupBox(tr("Font"), this);
    QHBoxLayout* fontLayout = new QHBoxLayout(fontGroup);
    m_fontCombo = createFontCombo(PageMarks::Font::Helvetica);
    fontLayout->addWidget(m_fontCombo, 1);
    m_fontSizeSpin = new QDoubleSpinBox(fontGroup);
    m_fontSizeSpin->setRange(1, 200);
    m_fontSizeSpin->setDecimals(1);
    m_fontSizeSpin->setValue(10);
    m_fontSizeSpin->setSuffix(tr(" pt"));
    fontLayout->addWidget(m_fontSizeSpin);
    m_colorButton = new PageMarksColorButton(Qt::black, fontGroup);
    fontLayout->addWidget(m_colorButton);
    getSettingsLayout()->addWidget(fontGroup);

    QGroupBox* marginsGroup = new QGroupBox(tr("Margins"), this);
    QGridLayout* marginsLayout = new QGridLayout(marginsGroup);
    m_marginTopSpin = createPointSpin(marginsGroup, 36, 2000);
    m_marginBottomSpin = createPointSpin(marginsGroup, 36, 2000);
    m_marginLeftSpin = createPointSpin(marginsGroup, 72, 2000);
    m_marginRightSpin = createPointSpin(marginsGroup, 72, 2000);
    marginsLayout->addWidget(new QLabel(tr("Top:"), marginsGroup), 0, 0);
    marginsLayout->addWidget(m_marginTopSpin, 0, 1);
    marginsLayout->addWidget(new QLabel(tr("Bottom:"), marginsGroup), 0, 2);
    marginsLayout->addWidget(m_marginBottomSpin, 0, 3);
    marginsLayout->addWidget(new QLabel(tr("Left:"), marginsGroup), 1, 0);
    marginsLayout->addWidget(m_marginLeftSpin, 1, 1);
    marginsLayout->addWidget(new QLabel(tr("Right:"), marginsGroup), 1, 2);
    marginsLayout->addWidget(m_marginRightSpin, 1, 3);
    getSettingsLayout()->addWidget(marginsGroup);

    QGroupBox* textGroup = new QGroupBox(tr("Text"), this);
    QGridLayout* textLayout = new QGridLayout(textGroup);
    const QString headings[] = { tr("Left"), tr("Center"), tr("Right") };
    for (int column = 0; column < 3; ++column)
    {
        textLayout->addWidget(new QLabel(headings[column], textGroup), 0, column + 1, Qt::AlignHCenter);
    }
    textLayout->addWidget(new QLabel(tr("Header:"), textGroup), 1, 0);
    textLayout->addWidget(new QLabel(tr("Footer:"), textGroup), 2, 0);
    // The order must match HeaderFooterSettings::texts, since getSettings() copies the fields by
    // index: 0 to 2 are the header, 3 to 5 the footer.
    const char* const objectNames[] = { "headerLeftEdit", "headerCenterEdit", "headerRightEdit", "footerLeftEdit", "footerCenterEdit", "footerRightEdit" };
    for (int i = 0; i < 6; ++i)
    {
        QLineEdit* edit = new QLineEdit(textGroup);
        edit->setObjectName(QString::fromLatin1(objectNames[i]));
        edit->setMinimumWidth(130);
        // Lets eventFilter() see the focus changes of these six fields, which is how the target of
        // the token buttons is found.
        edit->installEventFilter(this);
        // Row 0 and column 0 hold the headings, hence the + 1 in both places. Index 4 gives row 4
        // / 3 + 1 = 2 and column 4 % 3 + 1 = 2, the centre of the footer.
        textLayout->addWidget(edit, i / 3 + 1, i % 3 + 1);
        m_textEdits[size_t(i)] = edit;
    }
    // Gives the token buttons a target before any text field has had the focus: the centre of the
    // footer.
    m_lastTextEdit = m_textEdits[4];

    QHBoxLayout* tokenLayout = new QHBoxLayout();
    tokenLayout->addWidget(new QLabel(tr("Insert:"), textGroup));
    const std::pair<QString, QString> tokens[] = { { tr("Page Number"), QStringLiteral("<<page>>") },
                                                   { tr("Total Pages"), QStringLiteral("<<pages>>") },
                                                   { tr("Date"), QStringLiteral("<<date>>") },
                                                   { tr("File Name"), QStringLiteral("<<filename>>") } };
    for (const auto& [text, token] : tokens)
    {
        QPushButton* button = new QPushButton(text, textGroup);
        // A click leaves the keyboard focus in the text field.
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolTip(tr("Inserts %1 into the box last clicked").arg(token));
        // The token is copied into the lambda because the array ends with the constructor while
        // the button lives on. The init-capture is used since C++17 does not allow a structured
        // binding to be captured directly.
        connect(button, &QPushButton::clicked, this, [this, token = token]() { insertToken(token); });
        tokenLayout->addWidget(button);
    }
    tokenLayout->addStretch();
    textLayout->addLayout(tokenLayout, 3, 0, 1, 4);

    QHBoxLayout* dateLayout = new QHBoxLayout();
    dateLayout->addWidget(new QLabel(tr("Date format:"), textGroup));
    m_dateFormatCombo = new QComboBox(textGroup);
    m_dateFormatCombo->setToolTip(tr("The format of <<date>>. A date can also have its own format: <<date:yyyy-MM-dd>>"));
    const QDate today = QDate::currentDate();
    for (const char* format : { "M/d/yyyy", "MM/dd/yyyy", "d/M/yyyy", "dd.MM.yyyy", "yyyy-MM-dd", "MMMM d, yyyy", "d MMMM yyyy", "MMM d, yyyy" })
    {
        const QString formatText = QString::fromLatin1(format);
        // The visible text shows today's date with the pattern behind it, while the item data
        // holds the bare pattern that getSettings() returns. On 5 March 2024 the fifth item would
        // read "2024-03-05   (yyyy-MM-dd)".
        m_dateFormatCombo->addItem(QStringLiteral("%1   (%2)").arg(today.toString(formatText), formatText), formatText);
    }
    dateLayout->addWidget(m_dateFormatCombo, 1);
    textLayout->addLayout(dateLayout, 4, 0, 1, 4);

    QLabel* exampleLabel = createHintLabel(tr("Example: Page <<page>> of <<pages>>"), textGroup);
    exampleLabel->setWordWrap(false);
    textLayout->addWidget(exampleLabel, 5, 0, 1, 4);
    getSettingsLayout()->addWidget(textGroup);

    QGroupBox* pagesGroup = new QGroupBox(tr("Pages"), this);
    QFormLayout* pagesLayout = new QFormLayout(pagesGroup);
    m_pagesEdit = new QLineEdit(QStringLiteral("all"), pagesGroup);
    m_pagesEdit->setObjectName("headerFooterPagesEdit");
    m_pagesEdit->setToolTip(tr("For example: all, 1-3, 5, 8- (to the end), odd, even"));
    pagesLayout->addRow(tr("Pages:"), m_pagesEdit);
    m_startSpin = new QSpinBox(pagesGroup);
    m_startSpin->setObjectName("headerFooterStartSpin");
    m_startSpin->setRange(-100000, 1000000);
    m_startSpin->setValue(1);
    m_startSpin->setToolTip(tr("The number of the first page of the document - the following pages count on from it. With a cover page, set 0 so the "
                               "second page is page 1."));
    pagesLayout->addRow(tr("Number of page 1:"), m_startSpin);
    m_skipFirstCheck = new QCheckBox(tr("No header and footer on the first page"), pagesGroup);
    m_skipFirstCheck->setObjectName("headerFooterSkipFirstCheck");
    pagesLayout->addRow(m_skipFirstCheck);
    getSettingsLayout()->addWidget(pagesGroup);
    getSettingsLayout()->addStretch();

    for (QWidget* widget : std::initializer_list<QWidget*>{ m_fontCombo, m_fontSizeSpin, m_colorButton, m_marginTopSpin, m_marginBottomSpin,
                                                            m_marginLeftSpin, m_marginRightSpin, m_dateFormatCombo, m_pagesEdit, m_startSpin,
                                                            m_skipFirstCheck })
    {
        watch(widget);
    }
    // The text fields live in their array and are missing from the list above, so they are watched
    // here.
    for (QLineEdit* edit : m_textEdits)
    {
        watch(edit);
    }

    // Marked before the restore below, so the page field is already excluded when stored values
    // are applied. The preview comes last, when every field exists and has its starting value.
    keepOutOfStore(m_pagesEdit);
    restoreStoredValues(QStringLiteral("HeaderFooter"));
    schedulePreview();
}

// Only takes note of the field and then leaves the event to the base class, whose result is
// returned, so the line edit still handles its own focus. Reacting to FocusIn rather than to a
// mouse press also covers fields reached with the Tab key.
bool HeaderFooterDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn)
    {
        if (QLineEdit* edit = qobject_cast<QLineEdit*>(watched))
        {
            m_lastTextEdit = edit;
        }
    }
    return PageMarksDialogBase::eventFilter(watched, event);
}

// QLineEdit::insert() works at the cursor and replaces a selection, if there is one. The change
// goes out as textChanged, just as typing does.
void HeaderFooterDialog::insertToken(const QString& token)
{
    if (m_lastTextEdit)
    {
        m_lastTextEdit->insert(token);
        // The reason matters: a line edit that gets the focus by Tab selects its whole text, and
        // the next token would then replace it. With OtherFocusReason the cursor stays behind the
        // inserted token.
        m_lastTextEdit->setFocus(Qt::OtherFocusReason);
    }
}

// Returns the text as typed unless the first page is to be skipped and the parsed list starts with
// it. In that case the answer is one page number, not a range, so it must not be used as the range
// to write; getSettings() passes the full text and the skip flag separately.
QString HeaderFooterDialog::getPageRange() const
{
    const QString text = m_pagesEdit->text();
    if (!m_skipFirstCheck->isChecked())
    {
        return text;
    }
    QString error;
    // The message is dropped on purpose of the fallback: a range that yields no pages ends in the
    // return of the typed text below.
    const std::vector<long> pages = PageMarks::parsePageRange(text, getDocument()->getCatalog()->getPageCount(), &error);
    // The empty test must come first, as front() needs an element. A list that starts later than
    // index 0 doesn't contain the first page, and a list with index 0 alone has no next page to
    // offer; both keep the typed text.
    if (!pages.empty() && pages.front() == 0 && pages.size() >= 2)
    {
        // The list holds zero-based indices and the text counts from 1. The list 0, 4, 6 gives
        // pages[1] + 1 = 5, so "5" is returned.
        return QString::number(pages[1] + 1);
    }
    return text;
}

// The Bates members of the settings are not set here and keep their defaults, with batesNumbering
// false.
PageMarks::HeaderFooterSettings HeaderFooterDialog::getSettings() const
{
    PageMarks::HeaderFooterSettings settings;
    for (size_t i = 0; i < m_textEdits.size(); ++i)
    {
        settings.texts[i] = m_textEdits[i]->text();
    }
    settings.font = getFont(m_fontCombo);
    settings.fontSize = m_fontSizeSpin->value();
    settings.color = m_colorButton->color();
    settings.marginTop = m_marginTopSpin->value();
    settings.marginBottom = m_marginBottomSpin->value();
    settings.marginLeft = m_marginLeftSpin->value();
    settings.marginRight = m_marginRightSpin->value();
    settings.pageRange = m_pagesEdit->text();
    settings.skipFirstPage = m_skipFirstCheck->isChecked();
    settings.firstPageNumber = m_startSpin->value();
    settings.dateFormat = m_dateFormatCombo->currentData().toString();
    // Taken at each call, so a dialog left open past midnight uses the new day, although the
    // samples in the format list keep the date on which the dialog was built.
    settings.date = QDate::currentDate();
    settings.fileName = m_fileName;
    return settings;
}

// The file name and the date travel inside the settings, so the placeholders get the values of
// this call. A given page is passed on unchanged, and the result and the message are those of
// addHeaderFooter().
bool HeaderFooterDialog::write(pdf::PDFDocumentBuilder* builder, QString* error, std::optional<pdf::PDFInteger> page) const
{
    return PageMarks::addHeaderFooter(builder, getDocument(), getSettings(), error, page);
}

}   // namespace pdfplugin
