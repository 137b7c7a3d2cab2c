// SPDX-License-Identifier: AGPL-3.0-or-later
// The read-aloud controller: page furniture rules, the controls by state, settings and the reading loop, with
// the test voice playing into a PulseAudio null sink of this test.
#include "readaloudfixture.h"
#include "speech/pdftarnnaturalspeech.h"
#include "testvoice.h"

#include <QtCore/QProcessEnvironment>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QApplication>

using pdfviewer::PDFTarnNaturalSpeech;
using pdfviewer::PDFTextToSpeech;
using readaloud::Access;
using readaloud::Reader;

namespace
{

// Drives the read-aloud controller through its own buttons, lists and sliders and checks its
// state, its log and the engine behind it. Pure rules, such as which lines are page furniture, are
// called directly through Access. The reading tests build a PDF with bodyPages(), start it through
// prepare(), and compare the log with lines that passageLine() makes from bodyFlows(). Both
// helpers must therefore describe the same text. Cases that need another system locale run in
// child processes of this program, and main() sets up the audio before the application exists.
// This limit is how long a wait may last before its test fails.
constexpr int timeoutMs = 20000;

// The fixed part "Page  of 456" has 12 characters, so 12 figures give a text of 24 and 13 figures
// one of 25. The furniture rows use this to stand on both sides of a length limit.
QString pageOfFigures(const char* figures)
{
    return QStringLiteral("Page %1 of 456").arg(QLatin1String(figures));
}

// Indexed by page number minus one, so bodyFlows() and bodyPages() work for pages 1 to 6 and would
// read past the array beyond that.
const char* pageWords[] = { "one", "two", "three", "four", "five", "six" };

// The texts of the three flows of a body page (1-based); the first is long enough to be paused in.
QStringList bodyFlows(int page)
{
    const QString word = QLatin1String(pageWords[page - 1]);
    const QString repeat = QStringLiteral("The cat sat. The cat sat. The cat sat. The cat sat. The cat sat.");
    // The repeated sentence stands three times here because bodyPages() draws it on three lines,
    // which the reader joins with spaces. A change to one of the two functions must be made in the
    // other as well.
    return { QString("The cat sat here on page %1. %2 %2 %2").arg(word, repeat), QString("Hello world, %1. The dog is here.").arg(word),
             QString("The first text is here, %1.").arg(word) };
}

// The log line of a passage.
QString passageLine(int pageIndex, int flow, int flows, const QString& text)
{
    // The page counts from 0 and the flow from 1. The log keeps the first 60 characters of a
    // passage, and a cut can fall on a space, hence the trimming. The text is filled in last, so a
    // percent sign in it is not taken for a placeholder.
    return QString("PDFTARN_SPEECH page %1 flow %2/%3: %4").arg(pageIndex).arg(flow).arg(flows).arg(text.left(60)).trimmed();
}

// Pages of three paragraphs each (bodyFlows), drawn as the flows are made: the first one on four lines.
QList<QStringList> bodyPages(int count)
{
    QList<QStringList> pages;
    for (int page = 1; page <= count; ++page)
    {
        const QString word = QLatin1String(pageWords[page - 1]);
        const QString repeat = QStringLiteral("The cat sat. The cat sat. The cat sat. The cat sat. The cat sat.");
        // The first paragraph is one text object with a leading of 14, so its four lines sit at
        // heights 760, 746, 732 and 718. The next two start at 680 and 620: the gaps are far wider
        // than the leading, so three separate flows come out.
        pages << QStringList{ QString("BT /TiRo 12 Tf 72 760 Td 14 TL (The cat sat here on page %1.) Tj T* (%2) Tj T* (%2) Tj T* (%2) Tj ET").arg(word, repeat),
                              readaloud::textAt("TiRo", 12, 72, 680, QString("Hello world, %1. The dog is here.").arg(word)),
                              readaloud::textAt("TiRo", 12, 72, 620, QString("The first text is here, %1.").arg(word)) };
    }
    return pages;
}

}   // namespace

// Cases that need a process of their own: the system locale is read once per process.
class ReadAloudProcessCases : public QObject
{
    Q_OBJECT

private slots:
    void localeNotOffered()
    {
        // Guards the set-up: if the child still ran under an English locale, the fallback below
        // would pass for the wrong reason.
        QVERIFY(!QLocale::system().name().startsWith(QLatin1String("en")));
        Reader reader;
        reader.applySettings([](pdfviewer::PDFViewerSettings::Settings& settings) {
            settings.speechLocale = QStringLiteral("fr_FR");
            settings.speechVoice = QStringLiteral("ff_siwis");
        });
        // Neither the stored fr_FR nor the system locale has voices, so the choice ends at en_US.
        // The stored French voice is not in that list either, and the first of the six voices is
        // taken.
        QCOMPARE(reader.ui.locale->currentData().toString(), QStringLiteral("en_US"));
        QCOMPARE(reader.ui.locale->currentText(), QLocale(QLocale::English, QLocale::UnitedStates).nativeLanguageName() + " (" +
                                                      QLocale(QLocale::English, QLocale::UnitedStates).nativeTerritoryName() + ")");
        QCOMPARE(reader.ui.voice->currentData().toString(), QStringLiteral("af_heart"));
        QCOMPARE(reader.ui.voice->count(), 6);
    }

    // Here the system locale is one that has voices, so it comes before the en_US default when the
    // stored one is not offered.
    void systemLocaleOffered()
    {
        Reader reader;
        reader.applySettings([](pdfviewer::PDFViewerSettings::Settings& settings) { settings.speechLocale = QStringLiteral("fr_FR"); });
        QCOMPARE(reader.ui.locale->currentData().toString(), QStringLiteral("en_GB"));
        QCOMPARE(reader.ui.voice->currentData().toString(), QStringLiteral("bf_emma"));
    }
};

// Each test makes its own Reader, so states and settings do not leak from one to the next. What
// they share is the test voice prepared once in initTestCase() and the process environment, which
// statesOfSettingsAndDocuments() changes and puts back.
class TestReadAloud : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void furnitureKey_data();
    void furnitureKey();
    void furniture_data();
    void furniture();
    void controlsByState_data();
    void controlsByState();
    void statesOfSettingsAndDocuments();
    void sliders_data();
    void sliders();
    void storedLocaleAndVoice_data();
    void storedLocaleAndVoice();
    void localeNotOffered();
    void sameDocumentKeepsReading();
    void pauseThenPlayResumesThePassage();
    void stopThenPlayStartsAtThePageShown();
    void pagesWithoutText();
    void engineErrorWhileReading();
    void changingTheVoiceWhileReading();

private:
    // A reader with the voice, the document of the pages, shown and laid out.
    bool prepare(Reader& reader, const QList<QStringList>& pages);
};

// Fails with the reason when the PDF tool or the test voice is lacking. The tests after it are
// then not run at all, instead of each failing in a way that is harder to read.
void TestReadAloud::initTestCase()
{
    QVERIFY2(tarntest::hasProgram(QStringLiteral("mutool")), "mutool is not installed (scripts/setup.sh installs mupdf-tools)");
    QString output;
    QVERIFY2(readaloud::prepareVoice(QStringLiteral("read-aloud-voice"), &output), qPrintable(output));
}

// Ends with a reader in the state Stopped, ready for play. The settings load the engine and the
// document follows. The window must be exposed because reading starts at the page shown, which
// needs a real layout. Callers wrap the result in QVERIFY, so a false ends their test.
bool TestReadAloud::prepare(Reader& reader, const QList<QStringList>& pages)
{
    QString output;
    const QByteArray bytes = readaloud::makeDocument(pages, &output);
    if (bytes.isEmpty())
    {
        qWarning("mutool failed: %s", qPrintable(output));
        return false;
    }
    reader.applySettings();
    reader.setDocument(readaloud::readDocument(bytes));
    reader.widget->show();
    return reader.document && QTest::qWaitForWindowExposed(reader.widget.get()) && reader.speech->getState() == PDFTextToSpeech::Stopped;
}

// The key is what two lines must share to count as the same header or footer. Letters become lower
// case, punctuation goes, and a page number at the start or end is dropped, while other figures
// stay.
void TestReadAloud::furnitureKey_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");

    QTest::newRow("page of") << "Page 12 of 40" << "page of";
    QTest::newRow("figures that are no page number") << "Line 3 of 5 steps" << "line 3 of 5 steps";
    QTest::newRow("dashes only") << QString::fromUtf8("\u2013 7 \u2013") << "";
    QTest::newRow("punctuation dropped, figures kept") << "Chapter 3: Results" << "chapter 3 results";
    QTest::newRow("running footer with its page number") << "Section 2 - page 14" << "section 2 page";
    // The full stop vanishes without leaving a space, so 2.3 becomes 23, and the 6 at the end goes
    // as the page number. The same header on the next page, ending in 7, has the same key.
    QTest::newRow("running header with section and page number") << "2.3 overlaylabels 6" << "23 overlaylabels";
    QTest::newRow("page number first") << "12 CHAPTER 1. INTRODUCTION" << "chapter 1 introduction";
    QTest::newRow("page number in brackets") << "[12] Results" << "results";
    QTest::newRow("roman page number") << "CONTENTS ii" << "contents";
    QTest::newRow("upper-case roman page number") << "Preface XIV" << "preface";
    // The full stop after the last figure marks the end of a sentence or caption, not a page
    // number. Without this rule "Figure 1.1." and "Figure 1.2." would look like one repeated
    // header.
    QTest::newRow("caption keeps its number") << "Figure 2.5." << "figure 25";
    QTest::newRow("a figure with a full stop is no page number") << "see figure 2." << "see figure 2";
    // "Mix" could be read as a roman number by its letters alone; the mixed case rules that out. A
    // single c, in the next row, is not taken as a hundred either.
    QTest::newRow("mixed case is a word") << "Mix well" << "mix well";
    QTest::newRow("a lone c is a letter") << "Appendix c" << "appendix c";
    // A line of nothing but figures has an empty key, which furniture_data() shows is not matched
    // as a repeat.
    QTest::newRow("row of figures") << "123 456 789" << "";
    QTest::newRow("letters beyond ASCII") << QString::fromUtf8("\u00DCber STRASSE \u00E9t\u00E9") << QString::fromUtf8("\u00FCber strasse \u00E9t\u00E9");
    // The no-break space and the U+0085 line break both count as white space and become one plain
    // space.
    QTest::newRow("no-break space and next line") << QString::fromUtf8("a\u00A0b\u0085c") << "a b c";
    QTest::newRow("control spaces collapse") << "\t a\t\r\n b \f" << "a b";
    QTest::newRow("symbols glue") << QString::fromUtf8("x1y \u00A9z") << "x1y z";
    QTest::newRow("roman page number after a word") << "Page xii" << "page";
}

void TestReadAloud::furnitureKey()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QCOMPARE(Access::furnitureKey(text), key);
}

// A row gives the flows of the pages, the index of the page to look at, counted from 0, and the
// flows that must be left. The rows together show two grounds for removal: a short line that is a
// page number by itself, and a line whose key comes back at the same edge of a nearby page.
void TestReadAloud::furniture_data()
{
    QTest::addColumn<QList<QStringList>>("pages");
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("kept");

    const QStringList body{ "First paragraph.", "Second paragraph.", "Third paragraph.", "Fourth paragraph." };
    // The ending " words" has 6 characters, so 114 and 115 letters give 120 and 121, the two sides
    // of the limit for repeated lines.
    const QString long120 = QString(114, u'x') + " words";
    const QString long121 = QString(115, u'x') + " words";
    QVERIFY(long120.size() == 120 && long121.size() == 121);

    // Nine flows on a lone page: there is nothing to compare with, so the five page numbers go by
    // their form alone. They stand within the first three and the last three flows, which are the
    // edges that are looked at.
    QTest::newRow("page numbers, one page")
        << QList<QStringList>{ { "12", "- 12 -", "Page 12", body[0], body[1], body[2], "Page 12 of 40", "12 of 40", body[3] } } << 0
        << QStringList{ body[0], body[1], body[2], body[3] };
    QTest::newRow("Page xii once") << QList<QStringList>{ { "Page xii", body[0] }, { body[1], body[2] } } << 0 << QStringList{ body[0] };
    QTest::newRow("xii alone") << QList<QStringList>{ { body[0], body[1], "xii" } } << 0 << QStringList{ body[0], body[1] };
    QTest::newRow("Page xii also atop the next page")
        << QList<QStringList>{ { "Page xii", body[0] }, { body[1], body[2], "Page xii", body[3] } } << 0 << QStringList{ body[0] };

    // Body lines that differ from page to page in their letters, as real ones do.
    const QStringList words{ "one", "two", "three", "four", "five", "six", "seven", "eight" };
    // Both indexes count from 0, so lines(1, 2) gives "Line one of page two." and "Line two of
    // page two.". The eight words limit both the page and the count.
    auto lines = [&words](int page, int count) {
        QStringList result;
        for (int i = 0; i < count; ++i)
        {
            result << QString("Line %1 of page %2.").arg(words[i], words[page]);
        }
        return result;
    };

    QList<QStringList> report;
    for (int i = 0; i < 7; ++i)
    {
        // Pages 4 to 6 of seven carry the header. The rows made from this report cover the first
        // page of the run, which has only a following match, the middle one, and the last, which
        // has only an earlier match.
        report << (i >= 3 && i <= 5 ? QStringList{ "Annual Report" } + lines(i, 2) : lines(i, 2));
    }
    for (int i : { 3, 4, 5 })
    {
        QTest::addRow("Annual Report on page %d", i + 1) << report << i << lines(i, 2);
    }
    // On the second page the header is the third of four flows, which is still within the top
    // three, so a match need not have the same position.
    QTest::newRow("Annual Report on the first page, the second has it")
        << QList<QStringList>{ { "Annual Report", body[0] }, { body[1], body[2], "Annual Report", body[3] } } << 0 << QStringList{ body[0] };
    QTest::newRow("Annual Report on the second page of two, the first has it")
        << QList<QStringList>{ { "Annual Report", body[0] }, { "Annual Report", body[3] } } << 1 << QStringList{ body[3] };
    // The texts differ but both keys are "section 2 page", because the page number at the end is
    // dropped.
    QTest::newRow("headers that differ in their figures")
        << QList<QStringList>{ { "Section 2 - page 14", body[0] }, { "Section 2 - page 15", body[1] } } << 0 << QStringList{ body[0] };

    // Seven flows each, so the figure line is at the bottom edge of both pages. The keys end in 25
    // and 27, and the line stays as body text.
    QTest::newRow("body lines that differ in their figures")
        << QList<QStringList>{ lines(0, 6) + QStringList{ "This will produce figure 2.5." }, lines(1, 6) + QStringList{ "This will produce figure 2.7." } }
        << 0 << lines(0, 6) + QStringList{ "This will produce figure 2.5." };
    QTest::newRow("captions that differ in their figures")
        << QList<QStringList>{ { "Figure 1.1.", body[0] }, { "Figure 1.2.", body[1] } } << 0 << QStringList{ "Figure 1.1.", body[0] };
    QTest::newRow("running header with a section and the page number")
        << QList<QStringList>{ { "2.3 overlaylabels 6", body[0] }, { "2.3 overlaylabels 7", body[1] } } << 1 << QStringList{ body[1] };
    QTest::newRow("running header with a roman page number")
        << QList<QStringList>{ { "CONTENTS ii", body[0] }, { "CONTENTS iii", body[1] } } << 0 << QStringList{ body[0] };
    // The header of the third page is not on the page before or after it, but two pages back with
    // the number 12. The comparison must reach over a neighbour, or books with different left and
    // right headers would have them read out.
    QTest::newRow("left and right running headers alternate")
        << QList<QStringList>{ { "12 CHAPTER 2. PACKAGES", body[0] }, { "2.1. BASICS 13", body[1] }, { "14 CHAPTER 2. PACKAGES", body[2] },
                               { "2.2. MORE 15", body[3] } }
        << 2 << QStringList{ body[2] };
    // Tops are compared with tops and bottoms with bottoms. The line is first of seven on one page
    // and last of seven on the other, so the edges do not overlap and it is kept on both.
    QTest::newRow("top of one page, bottom of the next") << QList<QStringList>{ QStringList{ "Running line" } + lines(0, 6), lines(1, 6) + QStringList{ "Running line" } }
                                                         << 0 << QStringList{ "Running line" } + lines(0, 6);
    QTest::newRow("bottom of one page, top of the next") << QList<QStringList>{ QStringList{ "Running line" } + lines(0, 6), lines(1, 6) + QStringList{ "Running line" } }
                                                         << 1 << lines(1, 6) + QStringList{ "Running line" };
    // The line is last on the first page and last but one on the second, where a page number
    // follows it. Both places are within the bottom three.
    QTest::newRow("bottoms against bottoms") << QList<QStringList>{ lines(0, 6) + QStringList{ "Running line" }, lines(1, 6) + QStringList{ "Running line", "1" } }
                                             << 0 << lines(0, 6);

    QTest::newRow("repeat of 120 characters") << QList<QStringList>{ { long120, body[0] }, { long120, body[1] } } << 0 << QStringList{ body[0] };
    QTest::newRow("repeat of 121 characters") << QList<QStringList>{ { long121, body[0] }, { long121, body[1] } } << 0 << QStringList{ long121, body[0] };
    // "Page", 13 figures and "of 456" make 25 characters, one too many for the rule that drops a
    // page number without a repeat. With a second page in the next row the equal keys "page of"
    // remove it; at 24 characters no repeat is needed.
    QTest::newRow("25 characters with key 'page of', alone")
        << QList<QStringList>{ { pageOfFigures("1234567890123"), body[0] } } << 0 << QStringList{ pageOfFigures("1234567890123"), body[0] };
    QTest::newRow("25 characters with key 'page of', repeated")
        << QList<QStringList>{ { pageOfFigures("1234567890123"), body[0] }, { pageOfFigures("9999999999999"), body[1] } } << 0
        << QStringList{ body[0] };
    QTest::newRow("24 characters with key 'page of'") << QList<QStringList>{ { pageOfFigures("123456789012"), body[0] } } << 0
                                                      << QStringList{ body[0] };
    // The text is too long for the page number rule, and its key is empty. An empty key must not
    // count as a match, or two different rows of figures would remove each other.
    QTest::newRow("30 characters of figures, repeated")
        << QList<QStringList>{ { "123 456 789 012 345 678 901 23", body[0] }, { "123 456 789 012 345 678 901 23", body[1] } } << 0
        << QStringList{ "123 456 789 012 345 678 901 23", body[0] };
    // The raw text holds a tab and outer spaces. It becomes "Page 3" before it is measured and
    // compared.
    QTest::newRow("white space simplified before the rules") << QList<QStringList>{ { "  Page\t 3 ", body[0] } } << 0 << QStringList{ body[0] };

    QTest::newRow("five flows are all edge flows") << QList<QStringList>{ { "1", "2", "3", "4", "5" } } << 0 << QStringList{};
    // Indexes 0 to 2 and 4 to 6 are edges, which leaves index 3, the text "4". With five flows, in
    // the row above, the two edges meet at index 2 and nothing is left.
    QTest::newRow("seven flows: flow 3 is kept") << QList<QStringList>{ { "1", "2", "3", "4", "5", "6", "7" } } << 0 << QStringList{ "4" };
    // The fourth line is at the top of the second page, but on the page being read it is in the
    // middle, so the match does not matter.
    QTest::newRow("middle flows stay even when repeated")
        << QList<QStringList>{ lines(0, 7), QStringList{ lines(0, 7)[3] } + lines(1, 6) } << 0 << lines(0, 7);
    QTest::newRow("edge flows go as repeats, the middle one stays")
        << QList<QStringList>{ lines(0, 7), QStringList{ lines(0, 7)[3] } + lines(0, 2) + lines(1, 2) + lines(0, 7).mid(4) } << 0
        << QStringList{ lines(0, 7)[2], lines(0, 7)[3] };
    QTest::newRow("no flows") << QList<QStringList>{ {} } << 0 << QStringList{};
}

void TestReadAloud::furniture()
{
    QFETCH(QList<QStringList>, pages);
    QFETCH(int, page);
    QFETCH(QStringList, kept);

    // The rule takes a map from page index to flows, so the pages of a row are numbered from 0
    // here. The page count is passed separately.
    std::map<qint64, QStringList> flows;
    for (qsizetype i = 0; i < pages.size(); ++i)
    {
        flows[i] = pages[i];
    }
    QCOMPARE(Access::removeFurniture(flows, page, pages.size()), kept);
}

// A row is one state with the expected switch for each group of controls. Without a document the
// lists and sliders stay usable, so a voice can be chosen early. With no engine or after an error
// everything is off. While paused, the pause button stays on and checked, and play is on to
// continue.
void TestReadAloud::controlsByState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("lists");
    QTest::addColumn<bool>("sliders");
    QTest::addColumn<bool>("play");
    QTest::addColumn<bool>("playChecked");
    QTest::addColumn<bool>("pause");
    QTest::addColumn<bool>("pauseChecked");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<bool>("synchronize");
    QTest::addColumn<QString>("playTip");

    const QString fromPage = "Read aloud from the page shown";
    QTest::newRow("NoEngine") << int(PDFTextToSpeech::NoEngine) << false << false << false << false << false << false << false << false << fromPage;
    QTest::newRow("NoDocument") << int(PDFTextToSpeech::NoDocument) << true << true << false << false << false << false << false << true << fromPage;
    QTest::newRow("Stopped") << int(PDFTextToSpeech::Stopped) << true << true << true << false << false << false << false << true << fromPage;
    QTest::newRow("Playing") << int(PDFTextToSpeech::Playing) << true << true << true << true << true << false << true << true << "Reading aloud...";
    QTest::newRow("Paused") << int(PDFTextToSpeech::Paused) << true << true << true << false << true << true << true << true << "Continue reading";
    QTest::newRow("EngineError") << int(PDFTextToSpeech::EngineError) << false << false << false << false << false << false << false << false
                                 << fromPage;
}

void TestReadAloud::controlsByState()
{
    QFETCH(int, state);
    QFETCH(bool, lists);
    QFETCH(bool, sliders);
    QFETCH(bool, play);
    QFETCH(bool, playChecked);
    QFETCH(bool, pause);
    QFETCH(bool, pauseChecked);
    QFETCH(bool, stop);
    QFETCH(bool, synchronize);
    QFETCH(QString, playTip);

    Reader reader;
    reader.applySettings();
    QCOMPARE(reader.ui.locale->count(), 2);
    // The state is set directly, without a document or a reading, so that states such as Playing
    // can be checked without sound. Setting it does not redraw the controls here, so updateUI()
    // follows.
    Access::setState(*reader.speech, PDFTextToSpeech::State(state));
    Access::updateUI(*reader.speech);

    const readaloud::SpeechPage& ui = reader.ui;
    QCOMPARE(ui.locale->isEnabled(), lists);
    QCOMPARE(ui.voice->isEnabled(), lists);
    QCOMPARE(ui.rate->isEnabled(), sliders);
    QCOMPARE(ui.volume->isEnabled(), sliders);
    // The pitch slider is the one control that stays off in all six states; the tooltip tells the
    // user why.
    QVERIFY(!ui.pitch->isEnabled());
    QCOMPARE(ui.pitch->toolTip(), QStringLiteral("The natural voices have their own pitch."));
    QCOMPARE(ui.play->isEnabled(), play);
    QVERIFY(ui.play->isCheckable());
    QCOMPARE(ui.play->isChecked(), playChecked);
    QCOMPARE(ui.pause->isEnabled(), pause);
    QVERIFY(ui.pause->isCheckable());
    QCOMPARE(ui.pause->isChecked(), pauseChecked);
    QCOMPARE(ui.stop->isEnabled(), stop);
    QCOMPARE(ui.synchronize->isEnabled(), synchronize);
    QCOMPARE(ui.play->toolTip(), playTip);
    QCOMPARE(ui.pause->toolTip(), QStringLiteral("Pause"));
    QCOMPARE(ui.stop->toolTip(), QStringLiteral("Stop"));
    QCOMPARE(ui.synchronize->toolTip(), QStringLiteral("Follow the reading - the pages turn with the voice"));

    // Lists without items are off in every state.
    reader.ui.voice->clear();
    Access::updateUI(*reader.speech);
    QVERIFY(!ui.voice->isEnabled());
    // Emptying the voice list turns off that list alone: the locale list still has items and
    // follows the state as before.
    QCOMPARE(ui.locale->isEnabled(), lists);
}

// Walks one reader through its states in order, each step starting from the state the one before
// left. The voice folder comes from an environment variable, which is pointed to a missing folder
// for single calls.
void TestReadAloud::statesOfSettingsAndDocuments()
{
    Reader reader;
    QCOMPARE(reader.speech->getState(), PDFTextToSpeech::NoEngine);
    QVERIFY(!reader.ui.play->isEnabled());

    // A document without a voice keeps the reader without an engine.
    QString output;
    const pdf::PDFDocumentPointer first = readaloud::readDocument(readaloud::makeDocument(bodyPages(1), &output));
    // Two separate documents are needed because the controller treats a new document differently
    // from the one it already has.
    const pdf::PDFDocumentPointer second = readaloud::readDocument(readaloud::makeDocument(bodyPages(2), &output));
    QVERIFY(first && second);
    reader.setDocument(first);
    QCOMPARE(reader.speech->getState(), PDFTextToSpeech::NoEngine);
    // Validity here follows the document, not the engine: it is true without a voice, and false
    // further down with a voice but no document.
    QVERIFY(reader.speech->isValid());
    // Takes the document away, so that loading the engine next shows the state NoDocument and not
    // Stopped.
    reader.setDocument(nullptr);

    reader.applySettings();
    QCOMPARE(reader.speech->getState(), PDFTextToSpeech::NoDocument);
    QVERIFY(reader.speech->getErrorMessage().isEmpty());
    QVERIFY(!reader.speech->isValid());
    reader.setDocument(first);
    QCOMPARE(reader.speech->getState(), PDFTextToSpeech::Stopped);
    QVERIFY(reader.ui.play->isEnabled());

    // Without the voice folder: both lists empty, the reason kept, every control off.
    const QByteArray folder = qgetenv("PDFTARN_VOICE_DIR");
    qputenv("PDFTARN_VOICE_DIR", QByteArray(folder + "/missing"));
    reader.applySettings();
    // Put back right after the call and before the checks. A failed check leaves the function at
    // once, and the tests after it would otherwise look for voices in the missing folder.
    qputenv("PDFTARN_VOICE_DIR", folder);
    QCOMPARE(reader.speech->getState(), PDFTextToSpeech::EngineError);
    QCOMPARE(reader.speech->getErrorMessage(), QStringLiteral("The natural voices of PDF Tarn are not installed."));
    QCOMPARE(reader.ui.locale->count(), 0);
    QCOMPARE(reader.ui.voice->count(), 0);
    for (QWidget* widget : std::initializer_list<QWidget*>{ reader.ui.locale, reader.ui.voice, reader.ui.rate, reader.ui.pitch, reader.ui.volume,
                                                            reader.ui.play, reader.ui.pause, reader.ui.stop, reader.ui.synchronize })
    {
        QVERIFY2(!widget->isEnabled(), qPrintable(widget->metaObject()->className()));
    }
    // Play in that state does nothing.
    reader.ui.play->click();
    QCOMPARE(reader.speech->getState(), PDFTextToSpeech::EngineError);

    // Neither the same document nor another one leaves the error while the voices are missing.
    reader.setDocument(first);
    // The folder is there again at this point, but the same document is no reason to try the
    // engine once more, so the error stays.
    QCOMPARE(reader.speech->getState(), PDFTextToSpeech::EngineError);
    qputenv("PDFTARN_VOICE_DIR", QByteArray(folder + "/missing"));
    reader.setDocument(second);
    qputenv("PDFTARN_VOICE_DIR", folder);
    QCOMPARE(reader.speech->getState(), PDFTextToSpeech::EngineError);
    QVERIFY(!reader.ui.play->isEnabled());
    // Once they are there, another document does; so do new settings.
    reader.setDocument(first);
    // For the controller this is another document, since the second one came in between. It loads
    // the engine again, and the folder exists now.
    QCOMPARE(reader.speech->getState(), PDFTextToSpeech::Stopped);
    qputenv("PDFTARN_VOICE_DIR", QByteArray(folder + "/missing"));
    reader.applySettings();
    qputenv("PDFTARN_VOICE_DIR", folder);
    QCOMPARE(reader.speech->getState(), PDFTextToSpeech::EngineError);
    reader.applySettings();
    QCOMPARE(reader.speech->getState(), PDFTextToSpeech::Stopped);
    QVERIFY(reader.speech->getErrorMessage().isEmpty());
    QCOMPARE(reader.ui.locale->count(), 2);
}

void TestReadAloud::sliders_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("pitch");
    QTest::addColumn<double>("volume");
    QTest::addColumn<int>("ratePosition");
    QTest::addColumn<int>("pitchPosition");
    QTest::addColumn<int>("volumePosition");
    QTest::addColumn<QString>("rateText");
    QTest::addColumn<QString>("pitchText");
    QTest::addColumn<QString>("volumeText");

    QTest::newRow("defaults") << 0.0 << 0.0 << 1.0 << 0 << 0 << 100 << "0.00" << "0.00" << "1.00";
    QTest::newRow("quarter rate rounds up to 3") << 0.25 << 0.0 << 1.0 << 3 << 0 << 100 << "0.30" << "0.00" << "1.00";
    QTest::newRow("halves away from zero") << -0.25 << -0.25 << 0.555 << -3 << -3 << 56 << "-0.30" << "-0.30" << "0.56";
    QTest::newRow("ends") << 1.0 << -1.0 << 0.0 << 10 << -10 << 0 << "1.00" << "-1.00" << "0.00";
}

void TestReadAloud::sliders()
{
    QFETCH(double, rate);
    QFETCH(double, pitch);
    QFETCH(double, volume);
    QFETCH(int, ratePosition);
    QFETCH(int, pitchPosition);
    QFETCH(int, volumePosition);
    QFETCH(QString, rateText);
    QFETCH(QString, pitchText);
    QFETCH(QString, volumeText);

    Reader reader;
    reader.applySettings([&](pdfviewer::PDFViewerSettings::Settings& settings) {
        settings.speechRate = rate;
        settings.speechPitch = pitch;
        settings.speechVolume = volume;
    });
    QCOMPARE(reader.ui.rate->value(), ratePosition);
    QCOMPARE(reader.ui.pitch->value(), pitchPosition);
    QCOMPARE(reader.ui.volume->value(), volumePosition);
    QCOMPARE(reader.ui.rateValue->text(), rateText);
    QCOMPARE(reader.ui.pitchValue->text(), pitchText);
    QCOMPARE(reader.ui.volumeValue->text(), volumeText);

    // The voice gets the value of the slider's position, even where the slider did not move.
    const PDFTarnNaturalSpeech* engine = Access::engine(*reader.speech);
    QVERIFY(engine);
    // The engine must match the number shown, so the expected speed is computed from the text. For
    // a stored rate of 0.25 that is the speed for 0.30, not for 0.25.
    QCOMPARE(pdfviewer::PDFTarnNaturalSpeechTestAccess::speed(*engine), PDFTarnNaturalSpeech::speedForRate(rateText.toDouble()));
    QCOMPARE(pdfviewer::PDFTarnNaturalSpeechTestAccess::volume(*engine), volumeText.toDouble());

    // Moving a slider by hand goes the same way.
    reader.ui.rate->setValue(-5);
    QCOMPARE(reader.ui.rateValue->text(), QStringLiteral("-0.50"));
    QCOMPARE(pdfviewer::PDFTarnNaturalSpeechTestAccess::speed(*engine), PDFTarnNaturalSpeech::speedForRate(-0.5));
    // Volume has 100 steps, so position 25 is 0.25 exactly and can be compared without rounding.
    reader.ui.volume->setValue(25);
    QCOMPARE(reader.ui.volumeValue->text(), QStringLiteral("0.25"));
    QCOMPARE(pdfviewer::PDFTarnNaturalSpeechTestAccess::volume(*engine), 0.25);
}

// A stored pair is used as far as it is offered. The locale decides the list of voices, and a
// stored voice that is not in that list gives way to its first entry.
void TestReadAloud::storedLocaleAndVoice_data()
{
    QTest::addColumn<QString>("storedLocale");
    QTest::addColumn<QString>("storedVoice");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("voice");
    QTest::addColumn<int>("voices");

    QTest::newRow("both offered") << "en_US" << "am_puck" << "en_US" << "am_puck" << 6;
    QTest::newRow("British") << "en_GB" << "" << "en_GB" << "bf_emma" << 1;
    QTest::newRow("voice of the other locale") << "en_GB" << "af_heart" << "en_GB" << "bf_emma" << 1;
    // The stored name looks like a path. It is not in the list of voices, so it is not taken over
    // and the first voice is chosen.
    QTest::newRow("voice not offered") << "en_US" << "../../etc/passwd" << "en_US" << "af_heart" << 6;
}

void TestReadAloud::storedLocaleAndVoice()
{
    QFETCH(QString, storedLocale);
    QFETCH(QString, storedVoice);
    QFETCH(QString, locale);
    QFETCH(QString, voice);
    QFETCH(int, voices);

    Reader reader;
    reader.applySettings([&](pdfviewer::PDFViewerSettings::Settings& settings) {
        settings.speechLocale = storedLocale;
        settings.speechVoice = storedVoice;
    });
    QCOMPARE(reader.ui.locale->currentData().toString(), locale);
    QCOMPARE(reader.ui.voice->currentData().toString(), voice);
    QCOMPARE(reader.ui.voice->count(), voices);
    QVERIFY(reader.ui.locale->isEnabled());

    // Choosing the other locale lists its voices and takes the first.
    reader.ui.locale->setCurrentIndex(reader.ui.locale->findData(locale == "en_US" ? "en_GB" : "en_US"));
    QCOMPARE(reader.ui.voice->currentIndex(), 0);
    // The American list has six voices and the British one has one, so the count shows that the
    // old list was replaced and not added to.
    QCOMPARE(reader.ui.voice->count(), locale == "en_US" ? 1 : 6);
}

// Runs the two functions of ReadAloudProcessCases, each in a child process with its own system
// locale. German has no voices here and leads to the default, while British English does and is
// chosen.
void TestReadAloud::localeNotOffered()
{
    for (const char* function : { "localeNotOffered", "systemLocaleOffered" })
    {
        const QString system = QString(function) == "localeNotOffered" ? "de_DE.UTF-8" : "en_GB.UTF-8";
        QProcessEnvironment environment;
        // Several variables can decide the locale, and some override others. Setting all four
        // keeps a value from the user's own session from winning.
        for (const char* name : { "LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE" })
        {
            environment.insert(QString::fromLatin1(name), system);
        }
        QString output;
        QVERIFY2(speechtest::runCaseProcess(QString::fromLatin1(function), environment, &output), qPrintable(output));
    }
}

void TestReadAloud::sameDocumentKeepsReading()
{
    Reader reader;
    QVERIFY(prepare(reader, bodyPages(2)));
    readaloud::SpeechLog log;
    reader.ui.play->click();
    // The first log line tells that a passage was handed to the engine. The checks below need a
    // reading in progress, and the window text is set by then.
    QTRY_VERIFY_WITH_TIMEOUT(!log.lines().isEmpty(), timeoutMs);
    QCOMPARE(reader.speech->getState(), PDFTextToSpeech::Playing);
    const QString passage = reader.ui.text->toPlainText().trimmed();
    QCOMPARE(passage, bodyFlows(1).front());

    // The controller hands the same document over after every change that keeps it.
    reader.speech->setDocument(pdf::PDFModifiedDocument(reader.document, nullptr, pdf::PDFModifiedDocument::Annotation));
    QCOMPARE(reader.speech->getState(), PDFTextToSpeech::Playing);
    QCOMPARE(reader.ui.text->toPlainText().trimmed(), passage);
    // The engine may still be preparing the sound or already be speaking, so the check is that it
    // has not fallen back to Ready.
    QVERIFY(Access::engine(*reader.speech)->getState() != PDFTarnNaturalSpeech::Ready);

    // Another document stops the reading.
    QString output;
    reader.setDocument(readaloud::readDocument(readaloud::makeDocument(bodyPages(1), &output)));
    // The stop takes effect within the call, so there is no wait: controller, engine and button
    // are checked straight after.
    QCOMPARE(reader.speech->getState(), PDFTextToSpeech::Stopped);
    QCOMPARE(Access::engine(*reader.speech)->getState(), PDFTarnNaturalSpeech::Ready);
    QVERIFY(!reader.ui.stop->isEnabled());
}

void TestReadAloud::pauseThenPlayResumesThePassage()
{
    Reader reader;
    QVERIFY(prepare(reader, bodyPages(1)));
    readaloud::SpeechLog log;
    // A real mouse click goes through the widget's event handling, where the checkable button
    // toggles itself before the controller sets it. The later steps call click().
    QTest::mouseClick(reader.ui.play, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!log.lines().isEmpty(), timeoutMs);
    QCOMPARE(log.lines().front(), passageLine(0, 1, 3, bodyFlows(1)[0]));

    reader.ui.pause->click();
    QCOMPARE(reader.speech->getState(), PDFTextToSpeech::Paused);
    QCOMPARE(Access::engine(*reader.speech)->getState(), PDFTarnNaturalSpeech::Paused);
    QVERIFY(reader.ui.pause->isChecked());
    QVERIFY(!reader.ui.play->isChecked());
    // Gives a reading that wrongly went on time to start the next passage; the log must still hold
    // one line.
    QTest::qWait(300);
    QCOMPARE(log.lines().size(), 1);

    reader.ui.play->click();
    QCOMPARE(reader.speech->getState(), PDFTextToSpeech::Playing);
    // Checked without waiting: the engine goes from Paused to Speaking at once, so the sound is
    // continued and not made again.
    QCOMPARE(Access::engine(*reader.speech)->getState(), PDFTarnNaturalSpeech::Speaking);
    QCOMPARE(reader.ui.text->toPlainText().trimmed(), bodyFlows(1)[0]);
    QCOMPARE(Access::currentFlow(*reader.speech), quint64(0));
    QVERIFY(reader.ui.play->isChecked());

    // The pause button resumes as well; then the reading goes on with the next passage and ends.
    reader.ui.pause->click();
    QCOMPARE(reader.speech->getState(), PDFTextToSpeech::Paused);
    reader.ui.pause->click();
    QCOMPARE(reader.speech->getState(), PDFTextToSpeech::Playing);
    QTRY_COMPARE_WITH_TIMEOUT(reader.speech->getState(), PDFTextToSpeech::Stopped, timeoutMs);
    // The complete log shows that two pauses did not repeat or skip a passage: each has one line.
    // The end is noted at page index 1, one past the single page, with no flows left.
    QCOMPARE(log.lines(), (QStringList{ passageLine(0, 1, 3, bodyFlows(1)[0]), passageLine(0, 2, 3, bodyFlows(1)[1]),
                                        passageLine(0, 3, 3, bodyFlows(1)[2]), "PDFTARN_SPEECH finished at page 1 (flows 0)" }));
    QVERIFY(!reader.ui.play->isChecked());
    QVERIFY(reader.ui.play->isEnabled());
}

void TestReadAloud::stopThenPlayStartsAtThePageShown()
{
    Reader reader;
    QVERIFY(prepare(reader, bodyPages(3)));
    readaloud::SpeechLog log;
    // Page indexes count from 0, so this is the second page, whose text comes from bodyFlows(2)
    // and whose log line says page 1.
    reader.proxy()->goToPage(1);
    reader.ui.play->click();
    QTRY_VERIFY_WITH_TIMEOUT(!log.lines().isEmpty(), timeoutMs);
    QCOMPARE(log.lines().front(), passageLine(1, 1, 3, bodyFlows(2)[0]));

    reader.ui.stop->click();
    QCOMPARE(reader.speech->getState(), PDFTextToSpeech::Stopped);
    QCOMPARE(Access::engine(*reader.speech)->getState(), PDFTarnNaturalSpeech::Ready);
    QVERIFY(!reader.ui.stop->isEnabled());
    QTest::qWait(300);
    // After a stop the log must not grow: a passage that ended late would otherwise pull in the
    // next one.
    QCOMPARE(log.lines().size(), 1);

    reader.proxy()->goToPage(2);
    reader.ui.play->click();
    QTRY_COMPARE_WITH_TIMEOUT(log.lines().size(), 2, timeoutMs);
    // A play after stop takes the page shown now, index 2, and its first flow. It does not go back
    // to where the stopped reading was.
    QCOMPARE(log.lines().back(), passageLine(2, 1, 3, bodyFlows(3)[0]));
    reader.speech->stop();
    QCOMPARE(reader.speech->getState(), PDFTextToSpeech::Stopped);
}

void TestReadAloud::pagesWithoutText()
{
    // From the page shown onwards only page numbers: play returns to Stopped at once.
    Reader reader;
    QList<QStringList> pages = bodyPages(1);
    // The second page holds nothing but its number near the bottom edge, and the third is empty.
    // Reading from index 1 on thus finds nothing to say.
    pages << QStringList{ readaloud::textAt("Helv", 9, 270, 40, "2") } << QStringList{};
    QVERIFY(prepare(reader, pages));
    // The view needs a layout before it can go to a page, and play asks it for the page shown, so
    // this waits until it reports one.
    QTRY_VERIFY_WITH_TIMEOUT(!reader.proxy()->getCurrentPages().empty(), timeoutMs);
    reader.proxy()->goToPage(1);
    readaloud::SpeechLog log;
    reader.ui.play->click();
    QTRY_COMPARE_WITH_TIMEOUT(reader.speech->getState(), PDFTextToSpeech::Stopped, timeoutMs);
    // The number is noted as skipped, and the search runs on over the empty page to index 3, the
    // page count. No passage line appears, so the engine was given nothing.
    QCOMPARE(log.lines(), (QStringList{ "PDFTARN_SPEECH page 1 skips header/footer: 2", "PDFTARN_SPEECH finished at page 3 (flows 0)" }));
    QCOMPARE(Access::engine(*reader.speech)->getState(), PDFTarnNaturalSpeech::Ready);

    // A finished reading starts again at the page shown.
    reader.proxy()->goToPage(0);
    reader.ui.play->click();
    QTRY_COMPARE_WITH_TIMEOUT(log.lines().size(), 3, timeoutMs);
    QCOMPARE(log.lines().back(), passageLine(0, 1, 3, bodyFlows(1)[0]));
    reader.speech->stop();
}

void TestReadAloud::engineErrorWhileReading()
{
    Reader reader;
    QVERIFY(prepare(reader, bodyPages(1)));
    // The test voice's file of this voice has the wrong size: the first passage fails.
    reader.applySettings([](pdfviewer::PDFViewerSettings::Settings& settings) { settings.speechVoice = QStringLiteral("af_bella"); });
    // Choosing the voice works, because the list offers it; the broken file is noticed when the
    // first passage needs it.
    QCOMPARE(reader.ui.voice->currentData().toString(), QStringLiteral("af_bella"));
    readaloud::SpeechLog log;
    reader.ui.play->click();
    QTRY_COMPARE_WITH_TIMEOUT(reader.speech->getState(), PDFTextToSpeech::EngineError, timeoutMs);
    QCOMPARE(reader.speech->getErrorMessage(), QStringLiteral("The voice 'af_bella' is missing."));
    QTest::qWait(300);
    // No passage after the failed one.
    QCOMPARE(log.lines(), QStringList{ passageLine(0, 1, 3, bodyFlows(1)[0]) });
    QCOMPARE(Access::engine(*reader.speech)->getState(), PDFTarnNaturalSpeech::Error);
    QVERIFY(!reader.ui.play->isEnabled());
    QVERIFY(!reader.ui.stop->isEnabled());
    QVERIFY(!reader.ui.locale->isEnabled());
}

void TestReadAloud::changingTheVoiceWhileReading()
{
    Reader reader;
    QVERIFY(prepare(reader, bodyPages(1)));
    readaloud::SpeechLog log;
    reader.ui.play->click();
    QTRY_VERIFY_WITH_TIMEOUT(!log.lines().isEmpty(), timeoutMs);
    // The passage being spoken goes on; the next one takes the new voice (whose file is broken here).
    reader.ui.voice->setCurrentIndex(reader.ui.voice->findData(QStringLiteral("af_bella")));
    // The change itself does not stop the reading, even though the chosen voice cannot be used.
    QCOMPARE(reader.speech->getState(), PDFTextToSpeech::Playing);
    QTRY_COMPARE_WITH_TIMEOUT(reader.speech->getState(), PDFTextToSpeech::EngineError, timeoutMs);
    // The second line is written when the passage is handed over, before the engine fails on the
    // new voice. The first passage ended with the old voice, and the third is not started.
    QCOMPARE(log.lines().size(), 2);
    QVERIFY(log.lines().back().startsWith(QLatin1String("PDFTARN_SPEECH page 0 flow 2/3")));
}

int main(int argc, char** argv)
{
    // The audio backend is chosen when the multimedia module starts: the daemon and the environment come first.
    std::unique_ptr<speechtest::PulseDaemon> daemon;
    // A child process started for one case has this variable set and does without a daemon of its
    // own.
    if (!qEnvironmentVariableIsSet(speechtest::caseVariable))
    {
        // Qt allows one application object at a time. This one lives in the inner block, so it is
        // gone before the QApplication below is made; the daemon pointer outside the block keeps
        // the server running.
        QCoreApplication setup(argc, argv);
        daemon = speechtest::startProcessPulseDaemon();
        if (!daemon)
        {
            return 1;
        }
    }
    // Made after the daemon pointer and therefore destroyed before it: the sound server outlives
    // the application that plays into it.
    QApplication application(argc, argv);
    return speechtest::runTests<TestReadAloud, ReadAloudProcessCases>(argc, argv);
}

#include "test_read_aloud.moc"
