// SPDX-License-Identifier: AGPL-3.0-or-later
// The Advanced Find panel of the editor window's right dock: phrase, wildcard,
// regular-expression and personal-information search with a results table and
// highlights on the pages.
#pragma once

#include "pdfdocument.h"
#include "pdfdrawwidget.h"
#include "pdftarnpiipatterns.h"
#include "pdftextlayout.h"

#include <QtCore/QRegularExpression>
#include <QtWidgets/QWidget>

class QGroupBox;

namespace Ui
{
class PDFAdvancedFindWidget;
}

namespace pdfviewer
{

// What a search request asked for.
struct PDFAdvancedFindParameters
{
    QString phrase;
    bool isCaseSensitive = false;
    bool isWholeWordsOnly = false;
    bool isRegularExpression = false;
    bool isWildcards = false;
    bool isDotMatchingEverything = false;
    bool isMultiline = false;
    bool isSearchFinished = false;
    bool isSoftHyphenRemoved = false;
    int pattern = -1;   // a pdf::PDFTarnPiiPatterns::Pattern, -1 for a phrase
};

// The engine call a request becomes: a literal phrase, an expression or a
// personal-information kind, with the text flow flags.
struct PDFAdvancedFindQuery
{
    enum class Kind
    {
        Phrase,
        Expression,
        Pattern
    };

    Kind kind = Kind::Phrase;
    QString text;   // the phrase or the expression's pattern
    Qt::CaseSensitivity caseSensitivity = Qt::CaseInsensitive;
    QRegularExpression::PatternOptions expressionOptions;
    pdf::PDFTextFlow::FlowFlags flowFlags;
    int pattern = -1;

    static PDFAdvancedFindQuery create(const PDFAdvancedFindParameters& parameters);

    // Any storage with the three find calls of pdf::PDFTextLayoutStorage.
    template<typename Storage>
    pdf::PDFFindResults run(const Storage& storage) const
    {
        switch (kind)
        {
            case Kind::Phrase:
                return storage.find(text, caseSensitivity, flowFlags);
            case Kind::Expression:
                return storage.find(QRegularExpression(text, expressionOptions), flowFlags);
            case Kind::Pattern:
            {
                const auto kindOfPattern = pdf::PDFTarnPiiPatterns::Pattern(pattern);
                const std::function<std::vector<std::pair<int, int>>(const QString&)> matcher = [kindOfPattern](const QString& flowText) {
                    return pdf::PDFTarnPiiPatterns::find(kindOfPattern, flowText);
                };
                return storage.find(matcher, flowFlags);
            }
        }
        return {};
    }
};

class PDFAdvancedFindWidget : public QWidget, public pdf::IDocumentDrawInterface
{
    Q_OBJECT

public:
    PDFAdvancedFindWidget(pdf::PDFDrawWidgetProxy* proxy, QWidget* parent);
    ~PDFAdvancedFindWidget() override;

    // The same document is ignored; a new or changed one (flags 0x01 or 0x02)
    // clears the results.
    void setDocument(const pdf::PDFModifiedDocument& document);
    const pdf::PDFDocument* getDocument() const { return m_document; }

    // The text of the result rows the user selected, in result order.
    pdf::PDFTextSelection getSelectedText() const;

    const pdf::PDFFindResults& getResults() const { return m_results; }
    const PDFAdvancedFindParameters& getParameters() const { return m_parameters; }

    void drawPage(QPainter* painter, pdf::PDFInteger pageIndex, const pdf::PDFPrecompiledPage* compiledPage,
                  pdf::PDFTextLayoutGetter& layoutGetter, const QTransform& pagePointToDevicePointMatrix,
                  const pdf::PDFColorConvertor& convertor, QList<pdf::PDFRenderError>& errors) const override;
    QString getDrawInterfaceName() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private slots:
    void on_searchButton_clicked();
    void onSelectionChanged();
    void onResultItemDoubleClicked(int row, int column);
    void onRegularExpressionsCheckboxClicked(bool checked);
    void onWildcardsCheckboxClicked(bool checked);
    void on_clearButton_clicked();

private:
    void updateUI();
    void updateResultsUI();
    void performSearch();
    void searchPattern(int pattern);
    // Starts the pending request now when the layout is ready, else when it arrives.
    void startSearch();
    void setResults(pdf::PDFFindResults results);
    void invalidateHighlights();
    std::vector<int> getSelectedRows() const;
    pdf::PDFTextSelection getTextSelectionImpl() const;

    Ui::PDFAdvancedFindWidget* ui;
    QGroupBox* m_patternsGroupBox = nullptr;
    pdf::PDFDrawWidgetProxy* m_proxy = nullptr;
    const pdf::PDFDocument* m_document = nullptr;
    PDFAdvancedFindParameters m_parameters;
    pdf::PDFFindResults m_results;
    mutable bool m_isHighlightCacheDirty = true;
    mutable pdf::PDFTextSelection m_highlightCache;
};

}   // namespace pdfviewer
