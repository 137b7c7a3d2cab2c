// SPDX-License-Identifier: AGPL-3.0-or-later
// Reading a whole report aloud from the side bar's speech page: running header, footer and a page without text
// are skipped, the pages turn with the voice; and the page as it looks without the voices.
#include "modalanswerer.h"
#include "readaloudfixture.h"
#include "sidebar/pdfsidebarwidget.h"
#include "sidebar/pdfbookmarkmanager.h"
#include "pdfcertificatestore.h"
#include "testvoice.h"

#include <QtTest/QSignalSpy>
#include <QtWidgets/QApplication>

using pdfviewer::PDFSidebarWidget;
using pdfviewer::PDFTextToSpeech;
using readaloud::Access;

namespace
{

constexpr int timeoutMs = 30000;

const char* pageWords[] = { "one", "two", "three", "four", "five", "six" };

// The six pages of the report: a running header, the footer "Page N of 6", two paragraphs of body text that
// name their page, and page 4 with the header and the footer only.
QList<QStringList> reportPages()
{
    QList<QStringList> pages;
    for (int page = 1; page <= 6; ++page)
    {
        const QString word = QLatin1String(pageWords[page - 1]);
        QStringList lines{ readaloud::textAt("Helv", 9, 72, 800, "Annual Report") };
        if (page != 4)
        {
            lines << QString("BT /TiRo 12 Tf 72 760 Td 14 TL (The cat sat here on page %1.) Tj T* (Hello world.) Tj ET").arg(word);
            lines << readaloud::textAt("TiRo", 12, 72, 700, QString("The dog is here, %1.").arg(word));
        }
        lines << readaloud::textAt("Helv", 9, 270, 40, QString("Page %1 of 6").arg(page));
        pages << lines;
    }
    return pages;
}

// The side bar of the editor window with its services, beside a PDF widget showing one page at a time.
struct Window
{
    Window()
    {
        widget = readaloud::makePageView(&cmsManager);
        settings = std::make_unique<pdfviewer::PDFViewerSettings>(nullptr);
        bookmarkManager = std::make_unique<pdfviewer::PDFBookmarkManager>(nullptr);
        speech = std::make_unique<PDFTextToSpeech>(nullptr);
        speech->setProxy(widget->getDrawWidgetProxy());
        sidebar = std::make_unique<PDFSidebarWidget>(widget->getDrawWidgetProxy(), speech.get(), &certificateStore, bookmarkManager.get(),
                                                     settings.get(), true, nullptr);
        sidebar->resize(404, 600);
        // As the controller does at the end of its start-up.
        speech->setSettings(settings.get());
    }

    ~Window()
    {
        sidebar.reset();
        speech.reset();
        widget.reset();
    }

    void setDocument(pdf::PDFDocumentPointer newDocument)
    {
        document = newDocument;
        const pdf::PDFModifiedDocument modified(document, nullptr, pdf::PDFModifiedDocument::Reset);
        widget->setDocument(modified);
        speech->setDocument(modified);
        bookmarkManager->setDocument(modified);
        sidebar->setDocument(modified, {});
    }

    template<typename T>
    T* child(const char* name) const
    {
        return sidebar->findChild<T*>(QString::fromLatin1(name));
    }

    pdf::PDFCMSManager cmsManager;
    pdf::PDFCertificateStore certificateStore;
    std::unique_ptr<pdf::PDFWidget> widget;
    std::unique_ptr<pdfviewer::PDFViewerSettings> settings;
    std::unique_ptr<pdfviewer::PDFBookmarkManager> bookmarkManager;
    std::unique_ptr<PDFTextToSpeech> speech;
    std::unique_ptr<PDFSidebarWidget> sidebar;
    pdf::PDFDocumentPointer document;
};

}   // namespace

class TestReadAloudDocument : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void headersAreSplitFromTheBody();
    void readTheReport();
    void withoutVoices();

private:
    QByteArray m_report;
};

void TestReadAloudDocument::initTestCase()
{
    QVERIFY2(tarntest::hasProgram(QStringLiteral("mutool")), "mutool is not installed (scripts/setup.sh installs mupdf-tools)");
    QString output;
    QVERIFY2(readaloud::prepareVoice(QStringLiteral("read-aloud-document-voice"), &output), qPrintable(output));
    m_report = readaloud::makeDocument(reportPages(), &output);
    QVERIFY2(!m_report.isEmpty(), qPrintable(output));
}

void TestReadAloudDocument::headersAreSplitFromTheBody()
{
    // The furniture rules see whole flows: header, paragraphs and footer must each be a flow of their own.
    const pdf::PDFDocumentPointer document = readaloud::readDocument(m_report);
    QVERIFY(document);
    for (int page : { 1, 3 })
    {
        const pdf::PDFTextLayout layout = pdf::PDFTextLayoutGenerator::createTextLayout(document.data(), page, nullptr, nullptr);
        QStringList texts;
        for (const pdf::PDFTextFlow& flow :
             pdf::PDFTextFlow::createTextFlows(layout, pdf::PDFTextFlow::SeparateBlocks | pdf::PDFTextFlow::RemoveSoftHyphen, page))
        {
            texts << flow.getText().simplified();
        }
        const QString word = QLatin1String(pageWords[page]);
        const QString footer = QString("Page %1 of 6").arg(page + 1);
        const QStringList expected = page == 3 ? QStringList{ "Annual Report", footer }
                                               : QStringList{ "Annual Report", QString("The cat sat here on page %1. Hello world.").arg(word),
                                                              QString("The dog is here, %1.").arg(word), footer };
        QCOMPARE(texts, expected);
    }
}

void TestReadAloudDocument::readTheReport()
{
    Window window;
    window.setDocument(readaloud::readDocument(m_report));
    window.widget->show();
    window.sidebar->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.widget.get()));
    QVERIFY(QTest::qWaitForWindowExposed(window.sidebar.get()));
    window.sidebar->selectPage(PDFSidebarWidget::Speech);
    QCOMPARE(window.speech->getState(), PDFTextToSpeech::Stopped);

    QToolButton* play = window.child<QToolButton>("speechPlayButton");
    QTextBrowser* text = window.child<QTextBrowser>("speechActualTextEdit");
    QVERIFY(play && text && play->isEnabled());
    QVERIFY(window.child<QToolButton>("speechSynchronizeButton")->isChecked());

    pdf::PDFDrawWidgetProxy* proxy = window.widget->getDrawWidgetProxy();
    pdf::PDFAsynchronousTextLayoutCompiler* compiler = proxy->getTextLayoutCompiler();
    QVERIFY(!compiler->isTextLayoutReady());
    proxy->goToPage(1);
    QTRY_COMPARE(proxy->getCurrentPages(), std::vector<pdf::PDFInteger>{ 1 });

    // For each passage: the page shown when it starts.
    QStringList shown;
    readaloud::SpeechLog log([&](const QString& line) {
        if (line.contains(QLatin1String(" flow ")))
        {
            const std::vector<pdf::PDFInteger> pages = proxy->getCurrentPages();
            shown << (pages.empty() ? QStringLiteral("none") : QString::number(pages.front()));
        }
    });
    QSignalSpy layouts(compiler, &pdf::PDFAsynchronousTextLayoutCompiler::textLayoutChanged);
    QTest::mouseClick(play, Qt::LeftButton);

    // Nothing is said before the pages' text is there.
    QCOMPARE(window.speech->getState(), PDFTextToSpeech::Playing);
    QVERIFY(log.lines().isEmpty());
    QVERIFY(compiler->isRunning());
    QCOMPARE(Access::engine(*window.speech)->getState(), pdfviewer::PDFTarnNaturalSpeech::Ready);
    QTRY_VERIFY_WITH_TIMEOUT(!log.lines().isEmpty(), timeoutMs);
    QCOMPARE(layouts.size(), 1);

    QVERIFY(play->isChecked());
    QVERIFY(!text->toPlainText().isEmpty());
    QVERIFY(window.sidebar->grab().save("/tmp/read-aloud-playing.png"));

    QTRY_COMPARE_WITH_TIMEOUT(window.speech->getState(), PDFTextToSpeech::Stopped, timeoutMs);
    QStringList expected;
    for (int page : { 1, 2, 3, 4, 5 })
    {
        const QString word = QLatin1String(pageWords[page]);
        expected << QString("PDFTARN_SPEECH page %1 skips header/footer: Annual Report").arg(page)
                 << QString("PDFTARN_SPEECH page %1 skips header/footer: Page %2 of 6").arg(page).arg(page + 1);
        if (page != 3)
        {
            expected << QString("PDFTARN_SPEECH page %1 flow 1/2: The cat sat here on page %2. Hello world.").arg(page).arg(word)
                     << QString("PDFTARN_SPEECH page %1 flow 2/2: The dog is here, %2.").arg(page).arg(word);
        }
    }
    expected << "PDFTARN_SPEECH finished at page 6 (flows 0)";
    QCOMPARE(log.lines(), expected);
    QCOMPARE(shown, (QStringList{ "1", "1", "2", "2", "4", "4", "5", "5" }));
    QVERIFY(!play->isChecked());
    QVERIFY(play->isEnabled());
    QVERIFY(!window.child<QToolButton>("speechStopButton")->isEnabled());
}

void TestReadAloudDocument::withoutVoices()
{
    const QByteArray folder = qgetenv("PDFTARN_VOICE_DIR");
    qputenv("PDFTARN_VOICE_DIR", QByteArray(folder + "/missing"));
    auto restore = qScopeGuard([folder]() { qputenv("PDFTARN_VOICE_DIR", folder); });

    Window window;
    window.setDocument(readaloud::readDocument(m_report));
    QCOMPARE(window.speech->getState(), PDFTextToSpeech::EngineError);
    QCOMPARE(window.speech->getErrorMessage(), QStringLiteral("The natural voices of PDF Tarn are not installed."));
    window.sidebar->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.sidebar.get()));

    tarntest::ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::Ok);
    window.sidebar->selectPage(PDFSidebarWidget::Speech);
    QTRY_COMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.lastText(), QStringLiteral("Reading aloud is unavailable - the natural voices of PDF Tarn are not installed. Reinstall PDF Tarn."));

    for (const char* name : { "speechLocaleComboBox", "speechVoiceComboBox", "speechRateEdit", "speechPitchEdit", "speechVolumeEdit", "speechPlayButton",
                              "speechPauseButton", "speechStopButton", "speechSynchronizeButton" })
    {
        QWidget* control = window.child<QWidget>(name);
        QVERIFY2(control && !control->isEnabled(), name);
    }
    QCOMPARE(window.child<QComboBox>("speechLocaleComboBox")->count(), 0);
    QTest::qWait(50);
    QVERIFY(window.sidebar->grab().save("/tmp/read-aloud-no-voices.png"));
}

int main(int argc, char** argv)
{
    // The audio backend is chosen when the multimedia module starts: the daemon and the environment come first.
    std::unique_ptr<speechtest::PulseDaemon> daemon;
    {
        QCoreApplication setup(argc, argv);
        daemon = speechtest::startProcessPulseDaemon();
        if (!daemon)
        {
            return 1;
        }
    }
    QApplication application(argc, argv);
    TestReadAloudDocument test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_read_aloud_document.moc"
