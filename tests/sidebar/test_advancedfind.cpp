// SPDX-License-Identifier: AGPL-3.0-or-later
// The Advanced Find panel: how a request becomes an engine call, real searches
// on a document with known text, personal-information buttons, the form's
// rules, document changes and the highlights it paints.
#include "sidebarfixture.h"

#include "modalanswerer.h"

#include "sidebar/pdfadvancedfindwidget.h"

#include "pdfutils.h"

#include <QtGui/QPainter>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableWidget>

using pdfviewer::PDFAdvancedFindParameters;
using pdfviewer::PDFAdvancedFindQuery;
using pdfviewer::PDFAdvancedFindWidget;

namespace
{

// Says which find call a query made and with what.
struct RecordingStorage
{
    // The find overloads are const, so the fields they fill in have to be mutable. The numeric
    // fields start at -1, which therefore stands for "the call that ran had no such argument"; the
    // rows of queryBuilding_data rely on that.
    mutable QString call;
    mutable QString text;
    mutable int caseSensitivity = -1;
    mutable int options = -1;
    mutable int flags = -1;
    // Kept so that a test can run the matcher on a text of its own after the query has finished.
    mutable std::function<std::vector<std::pair<int, int>>(const QString&)> matcher;

    // The query's argument types select the overload, so the word stored in call tells which kind
    // of search was built. An empty result is enough, since the tests look only at the recorded
    // arguments.
    pdf::PDFFindResults find(const QString& phrase, Qt::CaseSensitivity sensitivity, pdf::PDFTextFlow::FlowFlags flowFlags) const
    {
        call = "phrase";
        text = phrase;
        caseSensitivity = int(sensitivity);
        flags = int(flowFlags);
        return {};
    }
    // An expression carries its case rule inside its pattern options, so caseSensitivity stays at
    // -1 on this path.
    pdf::PDFFindResults find(const QRegularExpression& expression, pdf::PDFTextFlow::FlowFlags flowFlags) const
    {
        call = "expression";
        text = expression.pattern();
        options = int(expression.patternOptions());
        flags = int(flowFlags);
        return {};
    }
    // The function is stored, not called. Text, options and caseSensitivity keep their initial
    // values here.
    pdf::PDFFindResults find(const std::function<std::vector<std::pair<int, int>>(const QString&)>& function,
                             pdf::PDFTextFlow::FlowFlags flowFlags) const
    {
        call = "matcher";
        matcher = function;
        flags = int(flowFlags);
        return {};
    }
};

// Content streams for mutool create, one per page.
QByteArray textLine(int y, const QByteArray& text)
{
    // Each line is a text object of its own, so Td counts from the page origin: x is 72 and y is
    // the baseline measured from the bottom edge. The text goes unchanged into a PDF literal
    // string, so a caller has to escape parentheses itself. The font name must match the one
    // makeDocument declares.
    return "BT /Helv 12 Tf 72 " + QByteArray::number(y) + " Td (" + text + ") Tj ET\n";
}

// The search tests depend on these exact words. In any case, "fox" occurs four times: fox, Foxes
// and FOX on the first page, fox on the second, none on the third. "Hyphen-" ends one line and
// "ated" begins the next, which gives the soft hyphen option something to join.
QList<QByteArray> textPages()
{
    return { textLine(770, "Alpha beta gamma. The fox jumps; a.b here and axb.") + textLine(755, "Foxes run to FOX hills. Hyphen-") +
                 textLine(740, "ated words end here"),
             textLine(700, "Second page fox and f/x path."), textLine(700, "Third page without the animal.") };
}

// One page that puts valid values next to near misses, so a pattern that accepts too much fails as
// clearly as one that finds nothing. DE88 differs from the valid IBAN only in its check digits,
// 256 is too large for an address part, and 31/02 is no calendar day.
QList<QByteArray> piiPage()
{
    // The doubled backslashes leave \( and \) in the content stream, which PDF reads as plain
    // parentheses inside the string.
    return { textLine(770, "Mail john.doe@example.com or x@y.") + textLine(740, "Call +49 30 1234567 or \\(555\\) 123-4567.") +
             textLine(710, "IBAN DE89 3704 0044 0532 0130 00, wrong DE88 3704 0044 0532 0130 00.") +
             textLine(680, "Card 4111 1111 1111 1111, Luhn failure 4111 1111 1111 1112.") +
             textLine(650, "SSN 123-45-6789 and 078-05-1120, not 666-12-3456.") +
             textLine(620, "Hosts 192.168.1.20, 256.1.1.1 and 2001:db8::1.") +
             textLine(590, "Number 123456789012, dates 2024-01-15, 31/02/2024 and March 5, 2024.") };
}

// A document made by mutool create, one content stream per page.
QByteArray makeDocument(const QString& name, const QList<QByteArray>& pages)
{
    // The name is part of the directory, so the two test documents do not overwrite each other's
    // page files.
    const QString dir = tarntest::makeScratchDir("advancedfind-" + name);
    QStringList files;
    for (const QByteArray& page : pages)
    {
        // The size is read before the file is appended, so numbering starts at page1.txt and the
        // list order is the page order.
        const QString file = QString("%1/page%2.txt").arg(dir).arg(files.size() + 1);
        // The lines starting with %% are instructions to mutool create: they set the page size and
        // bind the font name used by textLine. The size of 595 by 842 is also what highlightAt
        // assumes for its image.
        tarntest::writeFile(file, "%%MediaBox 0 0 595 842\n%%Font Helv Helvetica\n" + page);
        files << file;
    }
    const QString pdf = dir + "/" + name + ".pdf";
    const tarntest::ProcessResult result = tarntest::runProcess("mutool", QStringList({ "create", "-o", pdf }) + files);
    // A failed run is only logged here; initTestCase then checks that the returned bytes are not
    // empty.
    if (result.exitCode != 0)
    {
        qWarning() << "mutool create failed:" << result.standardError;
    }
    return tarntest::readFile(pdf);
}

// A find widget wired to a viewer fixture, driven through its child controls as a user would drive
// it. The widget is not shown by default; tests that need a visible window call show themselves.
struct Panel
{
    // The document is handed over here because the search groups stay disabled until the widget
    // has one with pages, as groupsNeedPages checks.
    explicit Panel(const QByteArray& bytes) : view(bytes)
    {
        widget = std::make_unique<PDFAdvancedFindWidget>(view.proxy(), nullptr);
        widget->setDocument(view.modified());
    }

    // Looks a child up by type and object name, so renaming an object in the form breaks the tests
    // that use it. The warning puts the missing name into the log before the caller meets the null
    // pointer.
    template<typename T>
    T* child(const char* name) const
    {
        T* found = widget->findChild<T*>(name);
        if (!found)
        {
            qWarning() << "no child" << name;
        }
        return found;
    }
    QCheckBox* box(const char* name) const { return child<QCheckBox>(name); }
    QTableWidget* table() const { return child<QTableWidget>("resultsTableWidget"); }
    QString resultsTabText() const
    {
        QTabWidget* tabs = child<QTabWidget>("tabWidget");
        // The tab is found through its page widget, so the lookup does not depend on the tab
        // order.
        return tabs->tabText(tabs->indexOf(child<QWidget>("resultsTab")));
    }

    // Sets the boxes named in options (others off, dot-all as given) and searches.
    bool search(const QString& phrase, const QStringList& options = {}, bool dotMatchesEverything = true)
    {
        // Fills in the form and presses the button, then waits for the result. Returns false only
        // when the wait runs out.
        child<QLineEdit>("searchPhraseEdit")->setText(phrase);
        for (const char* name : { "caseSensitiveCheckBox", "wholeWordsOnlyCheckBox", "wildcardsCheckbox", "regularExpressionsCheckbox",
                                  "removeSoftHyphenCheckBox", "multilineMatchingCheckBox" })
        {
            // Boxes are switched off as well as on, so a second search on the same panel does not
            // inherit options from the first.
            box(name)->setChecked(options.contains(QString::fromLatin1(name)));
        }
        box("dotMatchesEverythingCheckBox")->setChecked(dotMatchesEverything);
        child<QPushButton>("searchButton")->click();
        return waitForSearch();
    }

    // A search may have to wait for the text layout, so the finished flag is polled for up to 20
    // seconds. If the flag is already set, this returns at once without running the event loop.
    bool waitForSearch() const
    {
        QElapsedTimer timer;
        timer.start();
        while (!widget->getParameters().isSearchFinished && timer.elapsed() < 20000)
        {
            // qWait keeps processing events. A plain sleep would hold back the layout signal that
            // a pending search is waiting for.
            QTest::qWait(10);
        }
        // The loop can also end by timeout, so the flag is read again to tell the two cases apart.
        return widget->getParameters().isSearchFinished;
    }

    // The matched texts in result order, spelled as they stand in the document and not as they
    // were typed.
    QStringList matched() const
    {
        QStringList texts;
        for (const pdf::PDFFindResult& result : widget->getResults())
        {
            texts << result.matched;
        }
        return texts;
    }

    // The view is declared first, so it is built before the widget and destroyed after it. The
    // widget holds the view's proxy, which must outlive it.
    widgetfixtures::View view;
    std::unique_ptr<PDFAdvancedFindWidget> widget;
};

// The colour drawPage leaves at the middle of the first hit on its page.
QColor highlightAt(const PDFAdvancedFindWidget& widget, const pdf::PDFDrawWidgetProxy* proxy, const pdf::PDFFindResult& result)
{
    // One pixel per PDF unit, the same size as the pages from makeDocument. Only the widget's own
    // painting lands on the white ground, not the page text, so a spot without a highlight stays
    // white.
    QImage image(595, 842, QImage::Format_ARGB32);
    image.fill(Qt::white);
    // PDF counts y upwards and the image counts it downwards, so y becomes 842 - y: the text line
    // at 770 lands at row 72.
    const QTransform matrix(1, 0, 0, -1, 0, 842);
    {
        // The inner scope ends the painter before the image is read.
        QPainter painter(&image);
        pdf::PDFTextLayoutGetter getter(proxy->getTextLayoutCompiler()->getTextLayoutStorage(), result.getPageIndex());
        QList<pdf::PDFRenderError> errors;
        widget.drawPage(&painter, result.getPageIndex(), nullptr, getter, matrix, pdf::PDFColorConvertor(), errors);
    }
    // The first rectangle of the hit is sampled at its centre, mapped by the same matrix the
    // painting used.
    return image.pixelColor(matrix.map(result.rectangles.front().center()).toPoint());
}

}   // namespace

// Qt Test runs initTestCase first, then each private slot, once per row of the matching _data slot
// where there is one. The tests that need a widget build their own, so they share nothing but the
// two documents.
class TestAdvancedFind : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void queryBuilding_data();
    void queryBuilding();
    void patternQueryPassesTheKindsMatches();

    void form();
    void realSearches_data();
    void realSearches();
    void pendingRequestIsServedOnce();
    void invalidExpressionSelectsTheErrorOffset_data();
    void invalidExpressionSelectsTheErrorOffset();
    void emptyPhraseDoesNothing();
    void patternButtons_data();
    void patternButtons();
    void patternWithoutHitsSaysSo_data();
    void patternWithoutHitsSaysSo();
    void wildcardsAndExpressionsExcludeEachOther();
    void groupsNeedPages();
    void clearKeepsPhraseAndBoxes();
    void doubleClickGoesToThePage();
    void documentChanges_data();
    void documentChanges();
    void highlightsBlueThenYellow();
    void registrationFollowsVisibility();

private:
    // Filled once by initTestCase and only read afterwards, because making a document means
    // starting an external process.
    QByteArray m_text;
    QByteArray m_pii;
};

void TestAdvancedFind::initTestCase()
{
    // Sends QStandardPaths to test locations, so the run does not touch the user's own settings
    // and data. It has to come before any code that asks for such a path.
    QStandardPaths::setTestModeEnabled(true);
    m_text = makeDocument("text", textPages());
    m_pii = makeDocument("pii", piiPage());
    // When initTestCase fails, Qt Test skips the other tests, so a missing mutool shows up here
    // and not as a string of failed searches.
    QVERIFY(!m_text.isEmpty() && !m_pii.isEmpty());
}

// Pattern options are the QRegularExpression values: 0x01 ignores case, 0x02 lets the dot match
// line breaks, 0x04 is multiline, 0x40 uses Unicode properties. So 0x43 is a search in any case
// with dot-all on. Among the flow flags, 0x01 is set in every row, 0x02 in the rows with "hyphen"
// and 0x04 in the rows with "regex".
void TestAdvancedFind::queryBuilding_data()
{
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caseSensitivity");
    QTest::addColumn<int>("patternOptions");
    QTest::addColumn<int>("flowFlags");

    // The expected pattern comes from the library's own conversion, so these rows check what the
    // query wraps around it, not the conversion itself.
    const QString wildcardFx = pdf::wildcardToRegularExpression("f*x");
    // Whole words turns a plain phrase into an expression, so the phrase must be escaped: the dot
    // becomes \. and cannot match any other character.
    QTest::newRow("dot with whole words") << "a.b" << QStringList({ "whole" }) << "expression" << "\\ba\\.b\\b" << -1 << 0x43 << 0x01;
    QTest::newRow("wildcards with whole words") << "f*x" << QStringList({ "wildcards", "whole" }) << "expression"
                                                << "\\b(?:" + wildcardFx + ")\\b" << -1 << 0x43 << 0x01;
    // Case sensitivity drops the 0x01 bit, which leaves 0x42. Without whole words the converted
    // pattern is passed on with nothing around it.
    QTest::newRow("wildcards, case, soft hyphen") << "f?x" << QStringList({ "wildcards", "case", "hyphen" }) << "expression"
                                                  << pdf::wildcardToRegularExpression("f?x") << -1 << 0x42 << 0x03;
    // Multiline adds 0x04 to 0x43, which makes 0x47.
    QTest::newRow("regex multiline") << "^x$" << QStringList({ "regex", "multiline" }) << "expression" << "^x$" << -1 << 0x47 << 0x05;
    // The group makes both word boundaries apply to the whole expression. Without it, \ba|b\b
    // would accept an "a" that merely starts a word or a "b" that merely ends one.
    QTest::newRow("regex with whole words") << "a|b" << QStringList({ "regex", "whole" }) << "expression" << "\\b(?:a|b)\\b" << -1 << 0x43 << 0x05;
    // Without dot-all the 0x02 bit goes, so 0x43 becomes 0x41.
    QTest::newRow("regex without dot-all") << "a.b" << QStringList({ "regex", "nodotall" }) << "expression" << "a.b" << -1 << 0x41 << 0x05;
    // The multiline option reaches wildcard patterns too, yet the flow flags stay at 0x01, unlike
    // in the regex rows.
    QTest::newRow("wildcards take the multiline box") << "f*" << QStringList({ "wildcards", "multiline" }) << "expression"
                                                      << pdf::wildcardToRegularExpression("f*") << -1 << 0x47 << 0x01;
    QTest::newRow("plain, case") << "word" << QStringList({ "case" }) << "phrase" << "word" << int(Qt::CaseSensitive) << -1 << 0x01;
    // With no special option the phrase goes to the plain search, so its dot needs no escaping.
    QTest::newRow("plain") << "a.b" << QStringList() << "phrase" << "a.b" << int(Qt::CaseInsensitive) << -1 << 0x01;
    QTest::newRow("plain, soft hyphen") << "word" << QStringList({ "hyphen" }) << "phrase" << "word" << int(Qt::CaseInsensitive) << -1 << 0x03;
}

void TestAdvancedFind::queryBuilding()
{
    QFETCH(QString, phrase);
    QFETCH(QStringList, options);

    // The parameters are filled in directly, so this test covers the translation into a find call
    // without any widget or document.
    PDFAdvancedFindParameters parameters;
    parameters.phrase = phrase;
    parameters.isCaseSensitive = options.contains("case");
    parameters.isWholeWordsOnly = options.contains("whole");
    parameters.isWildcards = options.contains("wildcards");
    parameters.isRegularExpression = options.contains("regex");
    parameters.isSoftHyphenRemoved = options.contains("hyphen");
    parameters.isMultiline = options.contains("multiline");
    // Dot-all is on unless a row turns it off, the same default as the check box in the form.
    parameters.isDotMatchingEverything = !options.contains("nodotall");

    RecordingStorage storage;
    // The recorder stands in for the real text storage, so nothing is searched.
    PDFAdvancedFindQuery::create(parameters).run(storage);
    QTEST(storage.call, "call");
    QTEST(storage.text, "text");
    QTEST(storage.caseSensitivity, "caseSensitivity");
    QTEST(storage.options, "patternOptions");
    QTEST(storage.flags, "flowFlags");
}

void TestAdvancedFind::patternQueryPassesTheKindsMatches()
{
    PDFAdvancedFindParameters parameters;
    parameters.phrase = "IBANs";
    // A pattern kind wins over the phrase: the query has to hand over a matcher although the
    // phrase is not empty.
    parameters.pattern = pdf::PDFTarnPiiPatterns::IBAN;
    RecordingStorage storage;
    PDFAdvancedFindQuery::create(parameters).run(storage);
    QCOMPARE(storage.call, QString("matcher"));
    QCOMPARE(storage.flags, 0x05);
    // One IBAN in groups of four and one without spaces, so both ways of writing it are covered.
    const QString text = "x DE89 3704 0044 0532 0130 00 and GB29NWBK60161331926819";
    QCOMPARE(storage.matcher(text), pdf::PDFTarnPiiPatterns::find(pdf::PDFTarnPiiPatterns::IBAN, text));
    // Comparing with the library alone would also pass if both sides found nothing, so the number
    // of hits is fixed too.
    QCOMPARE(storage.matcher(text).size(), size_t(2));
}

// Checks the form as it is after construction: size, tabs, headers, defaults and the place of the
// personal-information buttons.
void TestAdvancedFind::form()
{
    Panel panel(m_text);
    QCOMPARE(panel.widget->size(), QSize(881, 457));
    QCOMPARE(panel.child<QTabWidget>("tabWidget")->currentIndex(), 0);
    QCOMPARE(panel.child<QTabWidget>("tabWidget")->tabText(0), QString("Search for"));
    QCOMPARE(panel.resultsTabText(), QString("Results"));
    QVERIFY(panel.box("dotMatchesEverythingCheckBox")->isChecked());
    QCOMPARE(panel.table()->horizontalHeaderItem(0)->text(), QString("Page No."));
    QCOMPARE(panel.table()->horizontalHeaderItem(2)->text(), QString("Context"));

    // The personal-information group sits between the two settings groups.
    QVBoxLayout* layout = panel.child<QVBoxLayout>("searchTabLayout");
    QCOMPARE(layout->itemAt(0)->widget()->objectName(), QString("searchForGroupBox"));
    QCOMPARE(layout->itemAt(1)->widget()->objectName(), QString("patternsGroupBox"));
    QCOMPARE(layout->itemAt(2)->widget()->objectName(), QString("regularExpressionSettingsGroupBox"));

    // One button per kind, two per row under the explanation.
    QGroupBox* patterns = panel.child<QGroupBox>("patternsGroupBox");
    QCOMPARE(patterns->title(), QString("Find Personal Information"));
    QGridLayout* grid = qobject_cast<QGridLayout*>(patterns->layout());
    const auto kinds = pdf::PDFTarnPiiPatterns::getPatterns();
    for (size_t k = 0; k < kinds.size(); ++k)
    {
        // The object name uses the value of the kind, while the grid position below uses its index
        // in the list; the two need not be equal.
        QPushButton* button = panel.child<QPushButton>(qPrintable(QString("patternButton%1").arg(int(kinds[k]))));
        QVERIFY(button);
        QCOMPARE(button->text(), pdf::PDFTarnPiiPatterns::getName(kinds[k]));
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        // The spans are not checked, but getItemPosition needs somewhere to write them.
        grid->getItemPosition(grid->indexOf(button), &row, &column, &rowSpan, &columnSpan);
        // Row 0 holds the explanation, so buttons start in row 1: the fourth one, k = 3, is in row
        // 2, column 1.
        QCOMPARE(row, int(k / 2) + 1);
        QCOMPARE(column, int(k % 2));
    }
}

// Expected hits are listed in document order, and pages holds the page number shown for each of
// them, counted from one.
void TestAdvancedFind::realSearches_data()
{
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("pages");

    // "Foxes" counts as a hit here, and its result is "Fox": the part that matched, in the
    // document's spelling.
    QTest::newRow("any case") << "fox" << QStringList() << QStringList({ "fox", "Fox", "FOX", "fox" }) << QStringList({ "1", "1", "1", "2" });
    QTest::newRow("case sensitive") << "fox" << QStringList({ "caseSensitiveCheckBox" }) << QStringList({ "fox", "fox" })
                                    << QStringList({ "1", "2" });
    // The word boundary after the x rules out "Foxes", so three of the four hits remain.
    QTest::newRow("whole words") << "fox" << QStringList({ "wholeWordsOnlyCheckBox" }) << QStringList({ "fox", "FOX", "fox" })
                                 << QStringList({ "1", "1", "2" });
    // The same page contains "axb", which would be a second hit if the dot were not escaped.
    QTest::newRow("dot in whole words is literal") << "a.b" << QStringList({ "wholeWordsOnlyCheckBox" }) << QStringList({ "a.b" })
                                                   << QStringList({ "1" });
    // The question mark stands for any single character, the slash in "f/x" included. Case
    // sensitivity keeps "Foxes" and "FOX" out.
    QTest::newRow("wildcard crosses a slash") << "f?x" << QStringList({ "wildcardsCheckbox", "caseSensitiveCheckBox" })
                                              << QStringList({ "fox", "fox", "f/x" }) << QStringList({ "1", "2", "2" });
    QTest::newRow("line-end hyphen kept") << "Hyphenated" << QStringList() << QStringList() << QStringList();
    // The word is split over two lines in the document; with the option on, it is matched and
    // reported without its hyphen.
    QTest::newRow("line-end hyphen joined") << "Hyphenated" << QStringList({ "removeSoftHyphenCheckBox" }) << QStringList({ "Hyphenated" })
                                            << QStringList({ "1" });
    // "Foxes" begins the second line of the page, so the anchor matches there only in multiline
    // mode. In the next row ^ means the start of the whole text, where "Alpha" stands.
    QTest::newRow("line start, multiline") << "^Foxes" << QStringList({ "regularExpressionsCheckbox", "multilineMatchingCheckBox" })
                                           << QStringList({ "Foxes" }) << QStringList({ "1" });
    QTest::newRow("line start, not multiline") << "^Foxes" << QStringList({ "regularExpressionsCheckbox" }) << QStringList() << QStringList();
    // "axb." closes the first line but not the text of the page, so $ finds it only in multiline
    // mode.
    QTest::newRow("line end, multiline") << "axb\\.$" << QStringList({ "regularExpressionsCheckbox", "multilineMatchingCheckBox" })
                                         << QStringList({ "axb." }) << QStringList({ "1" });
    QTest::newRow("line end, not multiline") << "axb\\.$" << QStringList({ "regularExpressionsCheckbox" }) << QStringList() << QStringList();
    QTest::newRow("no hit") << "zebra" << QStringList() << QStringList() << QStringList();
}

void TestAdvancedFind::realSearches()
{
    QFETCH(QString, phrase);
    QFETCH(QStringList, options);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, pages);

    // A fresh panel for every row, so no row sees the results or options of another.
    Panel panel(m_text);
    QVERIFY(panel.search(phrase, options));
    QCOMPARE(panel.matched(), expected);

    // The table: one row per result, page number, phrase and context.
    QTableWidget* table = panel.table();
    // Checked before the loop, which uses the row number as an index into the expected list.
    QCOMPARE(table->rowCount(), int(expected.size()));
    QStringList shownPages;
    for (int row = 0; row < table->rowCount(); ++row)
    {
        shownPages << table->item(row, 0)->text();
        QCOMPARE(table->item(row, 1)->text(), expected[row]);
        QVERIFY(table->item(row, 2)->text().contains(expected[row]));
    }
    QCOMPARE(shownPages, pages);
    // The tab shows a count only when there are hits, so "Results (0)" must not appear.
    QCOMPARE(panel.resultsTabText(), expected.isEmpty() ? QString("Results") : QString("Results (%1)").arg(expected.size()));
    // The panel moves to the results only when there is something to show; without hits the user
    // stays on the search form.
    QCOMPARE(panel.child<QTabWidget>("tabWidget")->currentWidget()->objectName(), expected.isEmpty() ? QString("searchTab") : QString("resultsTab"));
}

void TestAdvancedFind::pendingRequestIsServedOnce()
{
    Panel panel(m_text);
    // Makes sure the first search really starts without a text layout. If the layout were ready,
    // the request would not be left pending and the test would prove nothing.
    QVERIFY(!panel.view.proxy()->isTextLayoutReady());
    QVERIFY(panel.search("fox"));
    QVERIFY(panel.view.proxy()->isTextLayoutReady());
    QCOMPARE(panel.matched().size(), 4);

    // A later layout signal finds no request: the new phrase is not searched.
    panel.child<QLineEdit>("searchPhraseEdit")->setText("beta");
    // The signal is sent by hand to imitate a layout that was rebuilt later. A request that had
    // not been dropped would run again here.
    emit panel.view.proxy()->textLayoutChanged();
    QCOMPARE(panel.matched().size(), 4);
    QCOMPARE(panel.matched().front(), QString("fox"));

    // With the layout ready, the next search runs at once.
    panel.child<QLineEdit>("searchPhraseEdit")->setText("beta");
    panel.child<QPushButton>("searchButton")->click();
    // Checked straight after the click, with no event loop in between, so the search must have run
    // inside the click.
    QVERIFY(panel.widget->getParameters().isSearchFinished);
    QCOMPARE(panel.matched(), QStringList({ "beta" }));
}

// Each phrase is invalid in a different way. In "a)b" the error is at offset 1, so the parenthesis
// itself is selected; in "x*+*y" the last star has nothing left to repeat.
void TestAdvancedFind::invalidExpressionSelectsTheErrorOffset_data()
{
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<QString>("selected");

    // An unclosed group is reported at the end, where nothing is left to select.
    QTest::newRow("unclosed") << "a(b" << QString();
    QTest::newRow("unopened") << "a)b" << ")";
    QTest::newRow("bad repeat") << "x*+*y" << "*";
}

void TestAdvancedFind::invalidExpressionSelectsTheErrorOffset()
{
    QFETCH(QString, phrase);
    Panel panel(m_text);
    panel.widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.widget.get()));
    // Leaves four hits behind, so that the end of the test can show that a rejected expression
    // does not discard them.
    QVERIFY(panel.search("fox"));
    QCOMPARE(panel.matched().size(), 4);

    // The expected message is built from the same expression compiled here, so the test does not
    // depend on the wording or the offsets of the regular expression library.
    const QRegularExpression reference(phrase);
    QVERIFY(!reference.isValid());
    tarntest::ModalAnswerer answerer;
    // The answer has to be arranged before the search, because a modal box would otherwise keep
    // the click from returning.
    answerer.messageBox(QMessageBox::Ok);
    // A rejected expression also counts as finished, otherwise this wait would run into its
    // timeout.
    QVERIFY(panel.search(phrase, { "regularExpressionsCheckbox" }));
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.lastTitle(), QString("Search error"));
    QCOMPARE(answerer.lastText(), QString("Search phrase regular expression has error '%1' near symbol %2.")
                                      .arg(reference.errorString())
                                      .arg(reference.patternErrorOffset()));
    QLineEdit* edit = panel.child<QLineEdit>("searchPhraseEdit");
    QTEST(edit->selectedText(), "selected");
    // The cursor ends up behind the selected character but never past the text. For "a)b" that is
    // min(1 + 1, 3) = 2; for "a(b" the offset is already 3, so min(4, 3) = 3 and nothing is
    // selected.
    QCOMPARE(edit->cursorPosition(), int(qMin(reference.patternErrorOffset() + 1, phrase.size())));
    if (edit->hasSelectedText())
    {
        QCOMPARE(edit->selectionStart(), int(reference.patternErrorOffset()));
    }
    // Focus goes back to the phrase so that the user can correct it at once.
    QCOMPARE(panel.widget->focusWidget(), edit);
    // The old results stay.
    QCOMPARE(panel.matched().size(), 4);
}

// An empty phrase does not start a new search, and it does not clear the earlier hits either.
void TestAdvancedFind::emptyPhraseDoesNothing()
{
    Panel panel(m_text);
    QVERIFY(panel.search("fox"));
    QVERIFY(panel.search(QString()));
    QCOMPARE(panel.matched().size(), 4);
}

// The expected lists leave out the near misses of piiPage, and they also show that digits from
// other lines are not taken, such as parts of the card number as a phone number.
void TestAdvancedFind::patternButtons_data()
{
    QTest::addColumn<int>("pattern");
    QTest::addColumn<QStringList>("expected");

    using P = pdf::PDFTarnPiiPatterns;
    QTest::newRow("e-mail") << int(P::EMailAddress) << QStringList({ "john.doe@example.com" });
    // The parentheses appear without backslashes, since the escapes belong to the PDF string and
    // not to the extracted text.
    QTest::newRow("phone") << int(P::PhoneNumber) << QStringList({ "+49 30 1234567", "(555) 123-4567" });
    QTest::newRow("iban") << int(P::IBAN) << QStringList({ "DE89 3704 0044 0532 0130 00" });
    QTest::newRow("card") << int(P::CreditCardNumber) << QStringList({ "4111 1111 1111 1111" });
    QTest::newRow("ssn") << int(P::SocialSecurityNumber) << QStringList({ "123-45-6789", "078-05-1120" });
    QTest::newRow("ip") << int(P::IPAddress) << QStringList({ "192.168.1.20", "2001:db8::1" });
    QTest::newRow("date") << int(P::Date) << QStringList({ "2024-01-15", "March 5, 2024" });
}

void TestAdvancedFind::patternButtons()
{
    QFETCH(int, pattern);
    QFETCH(QStringList, expected);

    Panel panel(m_pii);
    // Options set before do not carry over into the personal-information search.
    panel.box("caseSensitiveCheckBox")->setChecked(true);
    panel.box("regularExpressionsCheckbox")->setChecked(true);
    // No answer is arranged: the check on seen below makes sure that a search with hits opens no
    // message box.
    tarntest::ModalAnswerer answerer;
    panel.child<QPushButton>(qPrintable(QString("patternButton%1").arg(pattern)))->click();
    QVERIFY(panel.waitForSearch());
    QCOMPARE(panel.matched(), expected);
    QCOMPARE(answerer.seen().size(), 0);
    // The parameters hold the kind that was asked for, and the case option set above has not
    // reached them.
    QCOMPARE(panel.widget->getParameters().pattern, pattern);
    QVERIFY(!panel.widget->getParameters().isCaseSensitive);

    // Every row is selected, so the hits are the window's selected text.
    QCOMPARE(panel.table()->selectionModel()->selectedRows().size(), expected.size());
    const pdf::PDFTextSelection selection = panel.widget->getSelectedText();
    const pdf::PDFTextLayoutStorage* storage = panel.view.proxy()->getTextLayoutCompiler()->getTextLayoutStorage();
    QStringList selected;
    for (const pdf::PDFTextSelectionColoredItem& item : selection)
    {
        QCOMPARE(item.color, QColor(Qt::yellow));
        // Each selected range is turned back into text through the page layout, which shows that
        // the ranges cover exactly the hits. Trimming removes white space that extraction may put
        // around them.
        selected << storage->getTextLayout(item.start.pageIndex).getTextFromItems({ { item.start, item.end } }).trimmed();
    }
    QCOMPARE(selected, expected);
}

// The button numbers are the ones in the object names, that is, the values of the pattern kinds.
void TestAdvancedFind::patternWithoutHitsSaysSo_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("message");
    // Names go lower case inside the sentence; abbreviations keep their capitals.
    QTest::newRow("e-mail") << 0 << QString("No e-mail addresses were found in the document.");
    QTest::newRow("IBAN") << 2 << QString("No IBANs were found in the document.");
    QTest::newRow("social security") << 4 << QString("No US social security numbers were found in the document.");
    QTest::newRow("IP") << 5 << QString("No IP addresses were found in the document.");
}

void TestAdvancedFind::patternWithoutHitsSaysSo()
{
    QFETCH(int, button);
    QFETCH(QString, message);
    Panel panel(m_text);
    tarntest::ModalAnswerer answerer;
    // Arranged before the click, because the message box may open as soon as the search ends.
    answerer.messageBox(QMessageBox::Ok);
    panel.child<QPushButton>(qPrintable(QString("patternButton%1").arg(button)))->click();
    QVERIFY(panel.waitForSearch());
    // The finished flag may be set before the box has been answered, so the count is awaited and
    // not read once.
    QTRY_COMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.lastTitle(), QString("Find Personal Information"));
    QCOMPARE(answerer.lastText(), message);
    QVERIFY(panel.widget->getResults().empty());
    QVERIFY(panel.widget->getSelectedText().isEmpty());
}

void TestAdvancedFind::wildcardsAndExpressionsExcludeEachOther()
{
    Panel panel(m_text);
    QCheckBox* wildcards = panel.box("wildcardsCheckbox");
    QCheckBox* expressions = panel.box("regularExpressionsCheckbox");
    QGroupBox* expressionGroup = panel.child<QGroupBox>("regularExpressionSettingsGroupBox");
    QVERIFY(!expressionGroup->isEnabled());

    // Clicks are used to go the way a user would. The expression settings must be enabled exactly
    // while regular expressions are chosen.
    expressions->click();
    QVERIFY(expressions->isChecked() && !wildcards->isChecked());
    QVERIFY(expressionGroup->isEnabled());
    wildcards->click();
    QVERIFY(wildcards->isChecked() && !expressions->isChecked());
    QVERIFY(!expressionGroup->isEnabled());
    expressions->click();
    QVERIFY(expressions->isChecked() && !wildcards->isChecked());
    // Clicking the checked box again clears it, so both may be off; the pair does not act like
    // radio buttons, where one stays chosen.
    expressions->click();
    QVERIFY(!expressions->isChecked() && !wildcards->isChecked());
    QVERIFY(!expressionGroup->isEnabled());
}

void TestAdvancedFind::groupsNeedPages()
{
    // Panel sets a document in its constructor, so the widget is built by hand here to see the
    // state before that.
    widgetfixtures::View view(m_text);
    PDFAdvancedFindWidget widget(view.proxy(), nullptr);
    // Gives one digit each for the phrase group, the pattern group and the result table: "001"
    // means that only the table is enabled.
    auto enabled = [&widget]() {
        return QString("%1%2%3")
            .arg(widget.findChild<QGroupBox*>("searchForGroupBox")->isEnabled())
            .arg(widget.findChild<QGroupBox*>("patternsGroupBox")->isEnabled())
            .arg(widget.findChild<QTableWidget*>("resultsTableWidget")->isEnabled());
    };
    QCOMPARE(enabled(), QString("001"));

    widget.setDocument(view.modified());
    QCOMPARE(enabled(), QString("111"));

    // The smallest document that has a page tree but no pages, to tell "no pages" apart from "no
    // document".
    const pdf::PDFDocumentPointer noPages = widgetfixtures::readDocument(
        tarntest::buildPdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>" }));
    QVERIFY(noPages);
    // Confirms that the document was read as empty; otherwise the check after it would test
    // something else.
    QCOMPARE(noPages->getCatalog()->getPageCount(), size_t(0));
    widget.setDocument(pdf::PDFModifiedDocument(noPages, nullptr, pdf::PDFModifiedDocument::Reset));
    QCOMPARE(enabled(), QString("001"));

    // A null document must be accepted and must leave the same state as one without pages.
    widget.setDocument(pdf::PDFModifiedDocument(pdf::PDFDocumentPointer(), nullptr, pdf::PDFModifiedDocument::Reset));
    QCOMPARE(enabled(), QString("001"));
}

void TestAdvancedFind::clearKeepsPhraseAndBoxes()
{
    Panel panel(m_text);
    QVERIFY(panel.search("fox", { "wholeWordsOnlyCheckBox" }));
    QCOMPARE(panel.table()->rowCount(), 3);
    // A row is selected so that clearing has a selection to remove as well.
    panel.table()->selectRow(0);
    QVERIFY(!panel.widget->getSelectedText().isEmpty());

    panel.child<QPushButton>("clearButton")->click();
    QCOMPARE(panel.table()->rowCount(), 0);
    QCOMPARE(panel.resultsTabText(), QString("Results"));
    QVERIFY(panel.widget->getSelectedText().isEmpty());
    // Clearing resets the stored request, with -1 for no pattern kind, but leaves the form alone,
    // so the same search can be started again.
    QVERIFY(panel.widget->getParameters().phrase.isEmpty());
    QCOMPARE(panel.widget->getParameters().pattern, -1);
    QCOMPARE(panel.child<QLineEdit>("searchPhraseEdit")->text(), QString("fox"));
    QVERIFY(panel.box("wholeWordsOnlyCheckBox")->isChecked());
}

void TestAdvancedFind::doubleClickGoesToThePage()
{
    Panel panel(m_text);
    QVERIFY(panel.search("fox", { "caseSensitiveCheckBox" }));
    // The table counts pages from one and the view from zero, so the "2" in this row corresponds
    // to page index 1 below.
    QCOMPARE(panel.table()->item(1, 0)->text(), QString("2"));
    QSignalSpy spy(panel.view.proxy(), &pdf::PDFDrawWidgetProxy::drawSpaceChanged);
    // The signal is emitted directly, which avoids having to show the table and aim a mouse event
    // at a cell.
    emit panel.table()->cellDoubleClicked(1, 2);
    QTRY_VERIFY(panel.view.drawWidget()->getCurrentPages().size() > 0);
    QTRY_COMPARE(panel.view.drawWidget()->getCurrentPages().front(), pdf::PDFInteger(1));
    // Rows out of range do nothing.
    emit panel.table()->cellDoubleClicked(7, 0);
    // The table has two rows here, so 7 lies past the end and -1 before the start. The view has to
    // stay on the page it reached.
    emit panel.table()->cellDoubleClicked(-1, 0);
    QCOMPARE(panel.view.drawWidget()->getCurrentPages().front(), pdf::PDFInteger(1));
}

// Results hold positions in the text, so they have to go when the document is new or its page
// contents changed. Annotations do not affect them. The last row shows that a reset with the very
// same document object keeps them.
void TestAdvancedFind::documentChanges_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("sameDocument");
    QTest::addColumn<bool>("kept");

    QTest::newRow("new document") << 0x01 << false << false;
    QTest::newRow("page contents") << 0x02 << false << false;
    QTest::newRow("annotations") << 0x04 << false << true;
    QTest::newRow("no flags") << 0x00 << false << true;
    QTest::newRow("same document, reset") << 0x01 << true << true;
}

void TestAdvancedFind::documentChanges()
{
    QFETCH(int, flags);
    QFETCH(bool, sameDocument);
    QFETCH(bool, kept);

    Panel panel(m_text);
    QVERIFY(panel.search("fox"));
    panel.table()->selectRow(0);
    // Reading the same bytes again gives a different object with equal content, so the rows differ
    // in the identity of the document and not in its text.
    const pdf::PDFDocumentPointer other = sameDocument ? panel.view.document : widgetfixtures::readDocument(m_text);
    panel.widget->setDocument(
        pdf::PDFModifiedDocument(other, panel.view.activity.get(), pdf::PDFModifiedDocument::ModificationFlags(flags)));
    // The widget must take over the new document even when it keeps the results.
    QCOMPARE(panel.widget->getDocument(), other.data());
    QCOMPARE(panel.matched().size(), kept ? 4 : 0);
    QCOMPARE(panel.table()->rowCount(), kept ? 4 : 0);
    // The selection of row 0 follows the results: it survives with them and goes with them.
    QCOMPARE(panel.widget->getSelectedText().isEmpty(), !kept);
}

void TestAdvancedFind::highlightsBlueThenYellow()
{
    Panel panel(m_text);
    QVERIFY(panel.search("fox", { "caseSensitiveCheckBox" }));
    // A copy, because the positions are still needed after the clear button has emptied the
    // widget's own list.
    const pdf::PDFFindResults results = panel.widget->getResults();
    QCOMPARE(results.size(), size_t(2));
    QVERIFY(!results.front().rectangles.empty());

    const QColor blue = highlightAt(*panel.widget, panel.view.proxy(), results[0]);
    // Comparing the channels with a margin of 40 checks the hue and leaves the exact shade and
    // transparency open.
    QVERIFY2(blue.blue() > blue.red() + 40 && blue.blue() > blue.green() + 40, qPrintable(blue.name()));

    panel.table()->selectRow(1);
    // Selecting the second hit must change only that one; the first keeps exactly the colour it
    // had.
    QCOMPARE(highlightAt(*panel.widget, panel.view.proxy(), results[0]), blue);
    const QColor yellow = highlightAt(*panel.widget, panel.view.proxy(), results[1]);
    QVERIFY2(yellow.red() > yellow.blue() + 40 && yellow.green() > yellow.blue() + 40, qPrintable(yellow.name()));

    // Cleared, nothing is painted.
    panel.child<QPushButton>("clearButton")->click();
    QCOMPARE(highlightAt(*panel.widget, panel.view.proxy(), results[1]), QColor(Qt::white));
}

void TestAdvancedFind::registrationFollowsVisibility()
{
    widgetfixtures::View view(m_text);
    pdf::PDFDrawWidgetProxy* proxy = view.proxy();
    // Unregistering emits a repaint only for an interface that was in the set,
    // registering only for one that was not.
    QSignalSpy repaints(proxy, &pdf::PDFDrawWidgetProxy::repaintNeeded);
    // There is no direct question to the proxy here, so the answer is read from a side effect.
    // Registering an interface that is already in the set emits nothing; otherwise a repaint is
    // seen and the trial registration is undone, so the probe leaves the set as it was.
    auto isRegistered = [&](pdf::IDocumentDrawInterface* drawInterface) {
        // Drops signals from earlier steps, which would otherwise be taken for the answer.
        repaints.clear();
        proxy->registerDrawInterface(drawInterface);
        const bool wasThere = repaints.isEmpty();
        if (!wasThere)
        {
            proxy->unregisterDrawInterface(drawInterface);
        }
        return wasThere;
    };

    auto widget = std::make_unique<PDFAdvancedFindWidget>(view.proxy(), nullptr);
    // Taken as the interface type because that is the pointer the proxy registers. It also keeps
    // the address for the check after the widget is gone.
    pdf::IDocumentDrawInterface* asInterface = widget.get();
    QVERIFY(!isRegistered(asInterface));
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
    QVERIFY(isRegistered(asInterface));
    widget->hide();
    QVERIFY(!isRegistered(asInterface));

    // Destroyed while shown, it leaves the set.
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
    QVERIFY(isRegistered(asInterface));
    // Destroyed without a call to hide first, so leaving the set must not depend on the caller
    // hiding the widget.
    widget.reset();
    repaints.clear();
    // The pointer now serves only as a key for the set. No repaint means that the entry was
    // already removed when the widget was destroyed.
    proxy->unregisterDrawInterface(asInterface);
    QVERIFY(repaints.isEmpty());
    // Painting the view afterwards does not reach it.
    QImage image(400, 300, QImage::Format_ARGB32);
    QPainter painter(&image);
    // A leftover entry would make the proxy call into the destroyed widget here. The image itself
    // is not checked.
    proxy->draw(&painter, image.rect());
}

// The test class is declared in this source file, so the generated moc code has to be included
// below it for its slots to be found.
QTEST_MAIN(TestAdvancedFind)
#include "test_advancedfind.moc"
