// SPDX-License-Identifier: AGPL-3.0-or-later
// The Advanced Find panel of the editor window's right dock.
#include "pdfadvancedfindwidget.h"

#include "ui_pdfadvancedfindwidget.h"

#include "pdfutils.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <algorithm>

namespace pdfviewer
{

namespace
{

// A kind's name inside a sentence: lower case, but abbreviations such as
// "IBANs", "US" or "IP" keep their capitals.
QString nameInSentence(const QString& name)
{
    // Each word is judged alone, so "US Phone Numbers" becomes "US phone numbers": "US" has two
    // capitals and stays, while the other words have one each and are lowered.
    QStringList words = name.split(QLatin1Char(' '));
    for (QString& word : words)
    {
        const auto capitals = std::count_if(word.cbegin(), word.cend(), [](QChar c) { return c.isUpper(); });
        if (capitals < 2)
        {
            word = word.toLower();
        }
    }
    return words.join(QLatin1Char(' '));
}

}   // namespace

// Turns a request into one engine call. A personal-information kind goes first and ignores the
// expression options; otherwise wildcards and whole words are rewritten as a regular expression,
// and a request that uses none of these stays a literal phrase. The phrase "a.b" with whole words
// only becomes the expression \ba\.b\b.
PDFAdvancedFindQuery PDFAdvancedFindQuery::create(const PDFAdvancedFindParameters& parameters)
{
    PDFAdvancedFindQuery query;
    query.caseSensitivity = parameters.isCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    if (parameters.pattern >= 0)
    {
        query.kind = Kind::Pattern;
        query.pattern = parameters.pattern;
        // run() does not read the text for this kind; the number alone selects the matcher.
        query.text = parameters.phrase;
        query.flowFlags = pdf::PDFTextFlow::SeparateBlocks | pdf::PDFTextFlow::AddLineBreaks;
        return query;
    }

    bool isExpression = parameters.isRegularExpression || parameters.isWildcards;
    QString text = parameters.phrase;
    if (parameters.isWildcards)
    {
        // The translation comes before the whole-word step, which must then wrap the result as an
        // expression and not escape it.
        text = pdf::wildcardToRegularExpression(text);
    }
    if (parameters.isWholeWordsOnly)
    {
        if (isExpression)
        {
            // The group makes both boundaries hold for every alternative. Without it, \bcat|dog\b
            // would bound "cat" only on the left and "dog" only on the right.
            text = QStringLiteral("\\b(?:%1)\\b").arg(text);
        }
        else
        {
            // The phrase now runs as an expression, so it is escaped; otherwise the dot in "3.5"
            // would also match "325".
            text = QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(parameters.phrase));
            isExpression = true;
        }
    }

    query.flowFlags = pdf::PDFTextFlow::SeparateBlocks;
    if (parameters.isSoftHyphenRemoved)
    {
        query.flowFlags |= pdf::PDFTextFlow::RemoveSoftHyphen;
    }
    // Only an expression typed by the user gets this flag. One made here from wildcards or from a
    // whole-word phrase searches the same flow as a plain phrase.
    if (parameters.isRegularExpression)
    {
        query.flowFlags |= pdf::PDFTextFlow::AddLineBreaks;
    }

    query.text = text;
    if (isExpression)
    {
        query.kind = Kind::Expression;
        // With Unicode properties \w and \b know letters beyond ASCII, so whole words are also
        // found next to accented or non-Latin letters.
        query.expressionOptions = QRegularExpression::UseUnicodePropertiesOption;
        if (!parameters.isCaseSensitive)
        {
            // The expression call takes no case argument, so the choice must also be put into the
            // pattern options.
            query.expressionOptions |= QRegularExpression::CaseInsensitiveOption;
        }
        if (parameters.isDotMatchingEverything)
        {
            query.expressionOptions |= QRegularExpression::DotMatchesEverythingOption;
        }
        if (parameters.isMultiline)
        {
            query.expressionOptions |= QRegularExpression::MultilineOption;
        }
    }
    return query;
}

// Builds the personal-information box in code on top of the generated form, then connects the
// signals, and finally lets updateUI() set the first enabled state. The proxy may be null; the
// panel then neither searches nor highlights.
PDFAdvancedFindWidget::PDFAdvancedFindWidget(pdf::PDFDrawWidgetProxy* proxy, QWidget* parent) :
    QWidget(parent),
    ui(new Ui::PDFAdvancedFindWidget),
    m_proxy(proxy)
{
    // setupUi translates the texts and connects the on_..._clicked slots by name.
    ui->setupUi(this);
    setObjectName("advancedFindWidget");

    ui->resultsTableWidget->setHorizontalHeaderLabels({ tr("Page No."), tr("Phrase"), tr("Context") });

    m_patternsGroupBox = new QGroupBox(tr("Find Personal Information"), ui->searchTab);
    m_patternsGroupBox->setObjectName("patternsGroupBox");
    QGridLayout* patternsLayout = new QGridLayout(m_patternsGroupBox);
    QLabel* patternsLabel = new QLabel(tr("Find all of them in the document with one click. The results are selected, so Mark Found "
                                          "Text (Protect tab) marks them all for redaction."),
                                       m_patternsGroupBox);
    patternsLabel->setWordWrap(true);
    patternsLayout->addWidget(patternsLabel, 0, 0, 1, 2);
    const std::vector<pdf::PDFTarnPiiPatterns::Pattern> patterns = pdf::PDFTarnPiiPatterns::getPatterns();
    for (size_t i = 0; i < patterns.size(); ++i)
    {
        const pdf::PDFTarnPiiPatterns::Pattern pattern = patterns[i];
        QPushButton* button = new QPushButton(pdf::PDFTarnPiiPatterns::getName(pattern), m_patternsGroupBox);
        button->setObjectName(QString("patternButton%1").arg(int(pattern)));
        // The label fills row 0 across both columns, so the buttons start at row 1, two to a row:
        // button 0 goes to row 1, column 0, button 1 to row 1, column 1, and button 2 to row 2,
        // column 0.
        patternsLayout->addWidget(button, int(i / 2) + 1, int(i % 2));
        // The kind is captured by value because the loop variable is gone by the time of the
        // click.
        connect(button, &QPushButton::clicked, this, [this, pattern]() { searchPattern(int(pattern)); });
    }
    ui->searchTabLayout->insertWidget(1, m_patternsGroupBox);

    // The clicked signal comes from the user and not from setChecked(), so the two handlers can
    // untick each other's box without calling each other.
    connect(ui->regularExpressionsCheckbox, &QCheckBox::clicked, this, &PDFAdvancedFindWidget::onRegularExpressionsCheckboxClicked);
    connect(ui->wildcardsCheckbox, &QCheckBox::clicked, this, &PDFAdvancedFindWidget::onWildcardsCheckboxClicked);
    connect(ui->searchPhraseEdit, &QLineEdit::returnPressed, this, &PDFAdvancedFindWidget::on_searchButton_clicked);
    if (m_proxy)
    {
        // This delivers a search that startSearch() had to postpone. Later layout changes arrive
        // here too, and performSearch() ignores them unless a request is pending.
        connect(m_proxy, &pdf::PDFDrawWidgetProxy::textLayoutChanged, this, &PDFAdvancedFindWidget::performSearch);
    }
    connect(ui->resultsTableWidget, &QTableWidget::cellDoubleClicked, this, &PDFAdvancedFindWidget::onResultItemDoubleClicked);
    connect(ui->resultsTableWidget, &QTableWidget::itemSelectionChanged, this, &PDFAdvancedFindWidget::onSelectionChanged);

    updateUI();
}

PDFAdvancedFindWidget::~PDFAdvancedFindWidget()
{
    // Destroyed while shown, the panel would otherwise stay in the proxy's set
    // until the base destructor, with this part of it already gone.
    if (m_proxy)
    {
        m_proxy->unregisterDrawInterface(this);
    }
    delete ui;
}

void PDFAdvancedFindWidget::setDocument(const pdf::PDFModifiedDocument& document)
{
    if (m_document == document.getDocument())
    {
        return;
    }

    m_document = document.getDocument();
    // Hits refer to the text of the pages, so they go when the document is reset or page contents
    // change. After other changes they stay, and only the document pointer is replaced.
    if (document.hasReset() || document.hasFlag(pdf::PDFModifiedDocument::PageContents))
    {
        m_results.clear();
        invalidateHighlights();
        updateUI();
        updateResultsUI();
    }
}

pdf::PDFTextSelection PDFAdvancedFindWidget::getSelectedText() const
{
    pdf::PDFTextSelection selection;
    for (const int row : getSelectedRows())
    {
        // getSelectedRows() has already dropped rows outside m_results, so the index is in range.
        selection.addItems(m_results[size_t(row)].textSelectionItems, QColor(Qt::yellow));
    }
    selection.build();
    return selection;
}

void PDFAdvancedFindWidget::drawPage(QPainter* painter, pdf::PDFInteger pageIndex, const pdf::PDFPrecompiledPage* compiledPage,
                                     pdf::PDFTextLayoutGetter& layoutGetter, const QTransform& pagePointToDevicePointMatrix,
                                     const pdf::PDFColorConvertor& convertor, QList<pdf::PDFRenderError>& errors) const
{
    Q_UNUSED(compiledPage);
    Q_UNUSED(errors);

    // The selection spans all pages, so it is built by the first call after a change and reused
    // for the pages drawn after it. The cache members are mutable because drawing is const.
    if (m_isHighlightCacheDirty)
    {
        m_highlightCache = getTextSelectionImpl();
        m_isHighlightCacheDirty = false;
    }
    pdf::PDFTextSelectionPainter selectionPainter(&m_highlightCache);
    selectionPainter.draw(painter, pageIndex, layoutGetter, pagePointToDevicePointMatrix, convertor);
}

QString PDFAdvancedFindWidget::getDrawInterfaceName() const
{
    return tr("Advanced Find");
}

void PDFAdvancedFindWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_proxy)
    {
        // Registration follows visibility: the highlights are drawn while the panel is shown, and
        // hideEvent() takes them away without losing the results.
        m_proxy->registerDrawInterface(this);
    }
}

void PDFAdvancedFindWidget::hideEvent(QHideEvent* event)
{
    if (m_proxy)
    {
        m_proxy->unregisterDrawInterface(this);
    }
    QWidget::hideEvent(event);
}

// Reads the form into m_parameters and starts a search, for the button as well as the Return key.
// An empty phrase or an invalid expression ends the request early and leaves the earlier hits in
// the table.
void PDFAdvancedFindWidget::on_searchButton_clicked()
{
    m_parameters.phrase = ui->searchPhraseEdit->text();
    m_parameters.isCaseSensitive = ui->caseSensitiveCheckBox->isChecked();
    m_parameters.isWholeWordsOnly = ui->wholeWordsOnlyCheckBox->isChecked();
    m_parameters.isRegularExpression = ui->regularExpressionsCheckbox->isChecked();
    m_parameters.isWildcards = ui->wildcardsCheckbox->isChecked();
    m_parameters.isDotMatchingEverything = ui->dotMatchesEverythingCheckBox->isChecked();
    m_parameters.isMultiline = ui->multilineMatchingCheckBox->isChecked();
    m_parameters.isSoftHyphenRemoved = ui->removeSoftHyphenCheckBox->isChecked();
    // An earlier personal-information search may have left its kind here, and create() would
    // prefer it to the phrase.
    m_parameters.pattern = -1;

    if (m_parameters.phrase.isEmpty())
    {
        // A refused request must count as finished, or the next layout change would try to run it.
        m_parameters.isSearchFinished = true;
        return;
    }

    if (m_parameters.isRegularExpression)
    {
        // The phrase is tested as typed, before create() can wrap it, so the error offset fits the
        // text in the edit field and can be used to select the symbol.
        const QRegularExpression expression(m_parameters.phrase);
        if (!expression.isValid())
        {
            m_parameters.isSearchFinished = true;
            const int offset = int(expression.patternErrorOffset());
            QMessageBox::critical(this, tr("Search error"),
                                  tr("Search phrase regular expression has error '%1' near symbol %2.").arg(expression.errorString()).arg(offset));
            ui->searchPhraseEdit->setFocus();
            ui->searchPhraseEdit->setSelection(offset, 1);
            return;
        }
    }

    // From here the request is pending, and performSearch() takes it either at once or when the
    // layout arrives. The old hits are cleared first so that they do not stand in the table
    // meanwhile.
    m_parameters.isSearchFinished = false;
    m_results.clear();
    invalidateHighlights();
    updateResultsUI();
    startSearch();
}

void PDFAdvancedFindWidget::searchPattern(int pattern)
{
    // Fresh parameters drop the phrase options and also reset isSearchFinished, which makes the
    // request pending.
    m_parameters = PDFAdvancedFindParameters();
    // The name gets the request past the empty-phrase test in performSearch() and later fills the
    // message shown when nothing is found.
    m_parameters.phrase = pdf::PDFTarnPiiPatterns::getName(pdf::PDFTarnPiiPatterns::Pattern(pattern));
    m_parameters.pattern = pattern;
    m_results.clear();
    invalidateHighlights();
    updateResultsUI();
    startSearch();
}

void PDFAdvancedFindWidget::startSearch()
{
    if (!m_proxy)
    {
        return;
    }
    if (m_proxy->isTextLayoutReady())
    {
        performSearch();
    }
    else
    {
        // The search continues in performSearch() when the proxy emits textLayoutChanged.
        m_proxy->getTextLayoutCompiler()->makeTextLayout();
    }
}

// Runs the pending request once and stores its hits. Since each layout change also calls it, a
// finished or empty request has to return without touching the results.
void PDFAdvancedFindWidget::performSearch()
{
    if (m_parameters.isSearchFinished || m_parameters.phrase.isEmpty())
    {
        return;
    }

    // Set before the work, because the message box below runs an event loop in which another
    // layout change could otherwise repeat the search.
    m_parameters.isSearchFinished = true;
    const pdf::PDFTextLayoutStorage* storage = m_proxy ? m_proxy->getTextLayoutCompiler()->getTextLayoutStorage() : nullptr;
    if (!storage)
    {
        return;
    }

    const PDFAdvancedFindQuery query = PDFAdvancedFindQuery::create(m_parameters);
    setResults(query.run(*storage));
    if (query.kind == PDFAdvancedFindQuery::Kind::Pattern)
    {
        // Selected, the hits are the window's text selection at once.
        ui->resultsTableWidget->selectAll();
        // In an empty table selectAll() changes no selection, so the repaint cannot be left to
        // onSelectionChanged(). The proxy is not null here, as the storage came from it.
        emit m_proxy->repaintNeeded();
        if (m_results.empty())
        {
            QMessageBox::information(this, tr("Find Personal Information"),
                                     tr("No %1 were found in the document.").arg(nameInSentence(m_parameters.phrase)), QMessageBox::Ok);
        }
    }
    else
    {
        emit m_proxy->repaintNeeded();
    }
}

void PDFAdvancedFindWidget::setResults(pdf::PDFFindResults results)
{
    // Every hit names its page by its first item; one without items has none.
    std::erase_if(results, [](const pdf::PDFFindResult& result) { return result.textSelectionItems.empty(); });
    // Stored before the table is refilled from it. Table rows follow the order of this vector, so
    // a row number is also an index into it.
    m_results = std::move(results);
    invalidateHighlights();
    updateResultsUI();
}

// Makes the next drawPage() rebuild the highlights and lets go of the old ones now. It asks for no
// repaint; that is up to the caller.
void PDFAdvancedFindWidget::invalidateHighlights()
{
    m_isHighlightCacheDirty = true;
    m_highlightCache = pdf::PDFTextSelection();
}

void PDFAdvancedFindWidget::onSelectionChanged()
{
    // The colour of a highlight depends on whether its row is selected, so the cached colours are
    // stale after each change.
    invalidateHighlights();
    if (m_proxy)
    {
        emit m_proxy->repaintNeeded();
    }
}

void PDFAdvancedFindWidget::onResultItemDoubleClicked(int row, int column)
{
    Q_UNUSED(column);
    if (m_proxy && row >= 0 && size_t(row) < m_results.size())
    {
        m_proxy->goToPage(m_results[size_t(row)].getPageIndex());
    }
}

// Wildcards and regular expressions exclude each other, though both may be off. updateUI() follows
// because the expression settings are enabled only while this box is ticked.
void PDFAdvancedFindWidget::onRegularExpressionsCheckboxClicked(bool checked)
{
    if (checked)
    {
        ui->wildcardsCheckbox->setChecked(false);
    }
    updateUI();
}

void PDFAdvancedFindWidget::onWildcardsCheckboxClicked(bool checked)
{
    if (checked)
    {
        ui->regularExpressionsCheckbox->setChecked(false);
    }
    updateUI();
}

void PDFAdvancedFindWidget::on_clearButton_clicked()
{
    // The form keeps its contents; only the request and its hits go. The empty phrase stops
    // performSearch() from running anything at the next layout change.
    m_parameters = PDFAdvancedFindParameters();
    m_results.clear();
    invalidateHighlights();
    if (m_proxy)
    {
        emit m_proxy->repaintNeeded();
    }
    updateResultsUI();
}

void PDFAdvancedFindWidget::updateUI()
{
    // Without a document, or with one that has no pages, the search controls are disabled.
    const bool hasPages = m_document && m_document->getCatalog()->getPageCount() > 0;
    ui->searchForGroupBox->setEnabled(hasPages);
    m_patternsGroupBox->setEnabled(hasPages);
    ui->regularExpressionSettingsGroupBox->setEnabled(hasPages && ui->regularExpressionsCheckbox->isChecked());
}

void PDFAdvancedFindWidget::updateResultsUI()
{
    const int resultsIndex = ui->tabWidget->indexOf(ui->resultsTab);
    ui->tabWidget->setTabText(resultsIndex, m_results.empty() ? tr("Results") : tr("Results (%1)").arg(m_results.size()));

    QTableWidget* table = ui->resultsTableWidget;
    table->clearContents();
    table->setRowCount(int(m_results.size()));
    for (size_t i = 0; i < m_results.size(); ++i)
    {
        const pdf::PDFFindResult& result = m_results[i];
        const int row = int(i);
        // Page indices count from zero and the column from one: index 0 is shown as 1.
        table->setItem(row, 0, new QTableWidgetItem(QString::number(result.getPageIndex() + 1)));
        table->setItem(row, 1, new QTableWidgetItem(result.matched));
        table->setItem(row, 2, new QTableWidgetItem(result.context));
    }

    // Only hits bring the Results tab forward; clearing the table leaves the user on the current
    // tab.
    if (!m_results.empty())
    {
        ui->tabWidget->setCurrentWidget(ui->resultsTab);
    }
}

std::vector<int> PDFAdvancedFindWidget::getSelectedRows() const
{
    std::vector<int> rows;
    // selectedRows() gives one index for each fully selected row, so a row is counted once and not
    // once per cell.
    for (const QModelIndex& index : ui->resultsTableWidget->selectionModel()->selectedRows(0))
    {
        // While results are replaced, m_results can already be shorter than the table, so a
        // selected row may lie past its end.
        if (index.row() >= 0 && size_t(index.row()) < m_results.size())
        {
            rows.push_back(index.row());
        }
    }
    // The selection model promises no order. The binary search in getTextSelectionImpl() needs
    // sorted rows, and getSelectedText() takes its text order from them.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Collects the highlights for all hits, yellow for the selected rows and blue for the others, so
// that a hit stays visible when its row is not selected.
pdf::PDFTextSelection PDFAdvancedFindWidget::getTextSelectionImpl() const
{
    const std::vector<int> selectedRows = getSelectedRows();
    pdf::PDFTextSelection selection;
    for (size_t i = 0; i < m_results.size(); ++i)
    {
        const bool isSelected = std::binary_search(selectedRows.begin(), selectedRows.end(), int(i));
        selection.addItems(m_results[i].textSelectionItems, isSelected ? QColor(Qt::yellow) : QColor(Qt::blue));
    }
    selection.build();
    return selection;
}

}   // namespace pdfviewer
