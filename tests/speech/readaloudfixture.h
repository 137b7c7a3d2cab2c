// SPDX-License-Identifier: AGPL-3.0-or-later
// The reader with the controls of a speech page, a PDF widget, documents written by mutool, and the reader's log.
#pragma once

#include "controller/pdftexttospeech.h"
#include "controller/pdfviewersettings.h"
#include "pdfcms.h"
#include "pdfdocumentreader.h"
#include "pdfdrawwidget.h"
#include "testutils.h"
#include "testvoice.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <functional>
#include <map>
#include <memory>

namespace pdfviewer
{

// Drives a real text-to-speech reader against a page widget and generated PDFs, and lets tests
// look at its inner state and its log. Content lines become PDF bytes through mutool, the bytes
// are parsed into a document, and a reader object hands that document first to the widget and then
// to the speech object wired to a set of controls. The environment for the voice is set for the
// whole process. The log collector hooks the global Qt message handler through one static pointer,
// so only one collector may live at a time.
struct PDFTextToSpeechTestAccess
{
    static void setState(PDFTextToSpeech& speech, PDFTextToSpeech::State state) { speech.m_state = state; }
    static void updateUI(PDFTextToSpeech& speech) { speech.updateUI(); }
    static QString furnitureKey(const QString& text) { return PDFTextToSpeech::furnitureKey(text); }
    static qint64 currentPage(const PDFTextToSpeech& speech) { return speech.m_currentPage; }
    static quint64 currentFlow(const PDFTextToSpeech& speech) { return speech.m_currentFlow; }
    static PDFTarnNaturalSpeech* engine(const PDFTextToSpeech& speech) { return speech.m_engine; }

    // The texts of a page's flows left after the rules, the neighbours' flows taken from pages.
    static QStringList removeFurniture(const std::map<qint64, QStringList>& pages, qint64 pageIndex, qint64 pageCount)
    {
        // Serves both the page under test and the neighbours the rules ask for. A page missing
        // from the map gives an empty list, so a test lists only the pages that matter to it.
        auto flowsOf = [&pages](pdf::PDFInteger page) {
            std::vector<pdf::PDFTextFlow> flows;
            const auto it = pages.find(page);
            if (it != pages.end())
            {
                for (const QString& text : it->second)
                {
                    // Gives each flow one default character pointer per UTF-16 unit, so text and
                    // pointers have equal length: "Page 3" gets six.
                    flows.emplace_back(text, std::vector<pdf::PDFCharacterPointer>(size_t(text.size())));
                }
            }
            return flows;
        };
        std::vector<pdf::PDFTextFlow> flows = flowsOf(pageIndex);
        // The flows are edited in place, so what is read from them afterwards is what the rules
        // kept. The page count is passed separately and may be larger than the map.
        PDFTextToSpeech::removePageFurniture(flows, pageIndex, pageCount, flowsOf);
        QStringList texts;
        for (const pdf::PDFTextFlow& flow : flows)
        {
            texts << flow.getText();
        }
        return texts;
    }
};

}   // namespace pdfviewer

namespace readaloud
{

using Access = pdfviewer::PDFTextToSpeechTestAccess;

// The 13 controls of the side bar's speech page, with its ranges.
struct SpeechPage
{
    SpeechPage()
    {
        auto* layout = new QVBoxLayout(&page);
        // The member initializers have run by now, so all the controls exist. The element type is
        // spelled out because pointers to different widget classes would not deduce to one list
        // type.
        for (QWidget* widget : std::initializer_list<QWidget*>{ locale, voice, rate, pitch, volume, play, pause, stop, synchronize, rateValue,
                                                                pitchValue, volumeValue, text })
        {
            layout->addWidget(widget);
        }
        for (QSlider* slider : { rate, pitch })
        {
            slider->setRange(-10, 10);
        }
        volume->setRange(0, 100);
        // The range has to be set first: a slider's default maximum is 99, so 100 would be
        // clamped.
        volume->setValue(100);
        synchronize->setCheckable(true);
        // A button ignores setChecked until it is checkable, so this must follow the line above.
        synchronize->setChecked(true);
    }

    // Must stay declared before the controls, whose initializers take its address as their parent.
    // It owns them and deletes them when it is destroyed, so the raw pointers below need no
    // delete.
    QWidget page;
    QComboBox* locale = new QComboBox(&page);
    QComboBox* voice = new QComboBox(&page);
    QSlider* rate = new QSlider(Qt::Horizontal, &page);
    QSlider* pitch = new QSlider(Qt::Horizontal, &page);
    QSlider* volume = new QSlider(Qt::Horizontal, &page);
    QToolButton* play = new QToolButton(&page);
    QToolButton* pause = new QToolButton(&page);
    QToolButton* stop = new QToolButton(&page);
    QToolButton* synchronize = new QToolButton(&page);
    QLabel* rateValue = new QLabel(&page);
    QLabel* pitchValue = new QLabel(&page);
    QLabel* volumeValue = new QLabel(&page);
    QTextBrowser* text = new QTextBrowser(&page);
};

// Writes a PDF with mutool: one list of content lines per page (fonts /Helv and /TiRo, A4 pages).
inline QByteArray makeDocument(const QList<QStringList>& pages, QString* output)
{
    // The folder and its files vanish on return, so the finished PDF is read into memory before
    // that.
    QTemporaryDir folder;
    if (!folder.isValid())
    {
        return {};
    }
    QStringList arguments{ QStringLiteral("create"), QStringLiteral("-o"), folder.filePath("out.pdf") };
    for (qsizetype i = 0; i < pages.size(); ++i)
    {
        // Files are numbered from zero, and their order in the argument list sets the page order.
        // Each file is closed, and so flushed, when its loop pass ends, before mutool starts.
        QFile file(folder.filePath(QString("page%1.txt").arg(i)));
        if (!file.open(QIODevice::WriteOnly))
        {
            return {};
        }
        file.write("%%MediaBox 0 0 595 842\n%%Font Helv Helvetica\n%%Font TiRo Times-Roman\n");
        // One byte per character: anything outside Latin-1 is lost in the conversion.
        file.write(pages[i].join('\n').toLatin1() + '\n');
        arguments << file.fileName();
    }
    const tarntest::ProcessResult result = tarntest::runProcess(QStringLiteral("mutool"), arguments);
    *output = QString::fromUtf8(result.standardOutput + result.standardError);
    QFile pdf(folder.filePath("out.pdf"));
    // The process output has already been stored, so a caller that gets empty bytes from here can
    // still show what mutool said. The PDF is opened only after a successful exit.
    if (!result.started || result.exitCode != 0 || !pdf.open(QIODevice::ReadOnly))
    {
        return {};
    }
    return pdf.readAll();
}

// A line of text at (x, y).
inline QString textAt(const char* font, int size, int x, int y, const QString& text)
{
    // For example, Helv, 12, 72, 700 and "Hi" give "BT /Helv 12 Tf 72 700 Td (Hi) Tj ET". The text
    // is put in as it stands, so backslashes and unbalanced parentheses must come already escaped.
    // It is the last argument, so a %1 inside it is not replaced.
    return QString("BT /%1 %2 Tf %3 %4 Td (%5) Tj ET").arg(QLatin1String(font)).arg(size).arg(x).arg(y).arg(text);
}

// Gives a null pointer when the reader reports failure, so callers check the result before use.
inline pdf::PDFDocumentPointer readDocument(const QByteArray& bytes)
{
    pdf::PDFDocumentReader reader(nullptr, tarntest::fixedPassword(QString()), true, false);
    pdf::PDFDocument document = reader.readFromBuffer(bytes);
    if (!reader.isSuccessfull())
    {
        return nullptr;
    }
    return pdf::PDFDocumentPointer(new pdf::PDFDocument(std::move(document)));
}

// The test voice in a scratch folder of the name, and the environment of a muted, logged reading with it.
inline bool prepareVoice(const QString& name, QString* output)
{
    const QString folder = tarntest::makeScratchDir(name);
    if (!speechtest::makeTestVoice(folder, { QStringLiteral("--model"), QStringLiteral("tone") }, output))
    {
        return false;
    }
    // The variables are set only once the voice exists, so a failure leaves the environment as it
    // was. They stay set for the rest of the process.
    qputenv("PDFTARN_VOICE_DIR", folder.toLocal8Bit());
    qputenv("PDFTARN_SPEECH_THREADS", "1");
    qputenv("PDFTARN_SPEECH_MUTE", "1");
    qputenv("PDFTARN_DEBUG_SPEECH", "1");
    return true;
}

// A PDF widget that shows one page at a time.
inline std::unique_ptr<pdf::PDFWidget> makePageView(const pdf::PDFCMSManager* cmsManager)
{
    auto widget = std::make_unique<pdf::PDFWidget>(cmsManager, pdf::RendererEngine::Blend2D_Parallel, nullptr);
    widget->resize(600, 800);
    widget->getDrawWidgetProxy()->setPageLayout(pdf::PageLayout::SinglePage);
    return widget;
}

// A reader driving its own speech page, on a PDF widget that shows one page at a time.
struct Reader
{
    Reader()
    {
        // The widget comes first because the speech object takes its proxy. Settings and a
        // document are not supplied here; applySettings and setDocument do that.
        widget = makePageView(&cmsManager);
        settings = std::make_unique<pdfviewer::PDFViewerSettings>(nullptr);
        speech = std::make_unique<pdfviewer::PDFTextToSpeech>(nullptr);
        speech->setProxy(widget->getDrawWidgetProxy());
        speech->initializeUI(ui.locale, ui.voice, ui.rate, ui.pitch, ui.volume, ui.play, ui.pause, ui.stop, ui.synchronize, ui.rateValue,
                             ui.pitchValue, ui.volumeValue, ui.text);
    }

    ~Reader()
    {
        // The speech object goes first, as it was given the widget's proxy and the controls. Left
        // to the implicit order, the document, declared last, would be released before both.
        speech.reset();
        widget.reset();
    }

    void applySettings(const std::function<void(pdfviewer::PDFViewerSettings::Settings&)>& change = {})
    {
        // Works on a copy that is written back, so changes from earlier calls remain and add up.
        // With no change function, the current settings are simply handed to the speech object
        // again.
        pdfviewer::PDFViewerSettings::Settings values = settings->getSettings();
        if (change)
        {
            change(values);
        }
        settings->setSettings(values);
        speech->setSettings(settings.get());
    }

    // As the controller hands over a document: the view first, then the reader.
    void setDocument(pdf::PDFDocumentPointer newDocument)
    {
        document = newDocument;
        const pdf::PDFModifiedDocument modified(document, nullptr, pdf::PDFModifiedDocument::Reset);
        widget->setDocument(modified);
        speech->setDocument(modified);
    }

    pdf::PDFDrawWidgetProxy* proxy() const { return widget->getDrawWidgetProxy(); }

    // Declared before the widget that receives its address, so it is destroyed after it.
    pdf::PDFCMSManager cmsManager;
    std::unique_ptr<pdf::PDFWidget> widget;
    std::unique_ptr<pdfviewer::PDFViewerSettings> settings;
    SpeechPage ui;
    std::unique_ptr<pdfviewer::PDFTextToSpeech> speech;
    pdf::PDFDocumentPointer document;
};

// The reader's "PDFTARN_SPEECH" lines while the object lives; onLine runs for each as it is logged.
class SpeechLog
{
public:
    explicit SpeechLog(std::function<void(const QString&)> onLine = {})
    {
        // The pointer and the callback are in place before the handler is installed, so the first
        // message already finds them.
        s_current = this;
        m_onLine = std::move(onLine);
        m_previous = qInstallMessageHandler(&SpeechLog::handler);
    }

    ~SpeechLog()
    {
        // The reverse of the constructor: the old handler is back before the pointer is cleared.
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }

    QStringList lines() const
    {
        // Qt may call the handler from any thread, so the list is copied under the lock.
        QMutexLocker locker(&m_mutex);
        return m_lines;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        SpeechLog* log = s_current;
        if (log && message.startsWith(QLatin1String("PDFTARN_SPEECH")))
        {
            {
                // The lock covers only the append. The callback runs after its release and may
                // therefore call lines() without deadlocking on this non-recursive mutex.
                QMutexLocker locker(&log->m_mutex);
                // Flows end with the separator after their last line.
                log->m_lines << message.trimmed();
            }
            if (log->m_onLine)
            {
                // Runs on the thread that logged, and gets the message untrimmed, unlike the
                // stored line.
                log->m_onLine(message);
            }
            // Matching lines end here; other messages go on to the previous handler.
            return;
        }
        if (log && log->m_previous)
        {
            log->m_previous(type, context, message);
        }
    }

    // A Qt message handler is a plain function with no user data, so it reaches the object through
    // this static.
    static inline SpeechLog* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    std::function<void(const QString&)> m_onLine;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

}   // namespace readaloud
