// SPDX-License-Identifier: AGPL-3.0-or-later
// Reading the document aloud with the natural voice, text flow by text flow and page by page from the page shown,
// without running headers, footers and page numbers.
#pragma once

#include "pdfdocument.h"
#include "pdfdrawwidget.h"
#include "pdftextlayout.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QSlider;
class QTextBrowser;
class QToolButton;

namespace pdfviewer
{

class PDFTarnNaturalSpeech;
class PDFViewerSettings;

class PDFTextToSpeech : public QObject
{
    Q_OBJECT

public:
    explicit PDFTextToSpeech(QObject* parent);
    ~PDFTextToSpeech() override;

    // The reader's own state, apart from the voice's.
    enum State
    {
        NoEngine = 0,      // no voice yet (before the first settings)
        NoDocument = 1,    // voice ready, no document
        Stopped = 2,       // voice and document, not reading
        Playing = 3,
        Paused = 4,
        EngineError = 5    // the voice failed; getErrorMessage says why
    };

    // Called once, right after construction.
    void setProxy(pdf::PDFDrawWidgetProxy* proxy);
    // The controls of the side bar's speech page; called once. From then on
    // the object drives them and setSettings takes effect.
    void initializeUI(QComboBox* locale, QComboBox* voice, QSlider* rate, QSlider* pitch, QSlider* volume, QToolButton* play,
                      QToolButton* pause, QToolButton* stop, QToolButton* synchronize, QLabel* rateValue, QLabel* pitchValue,
                      QLabel* volumeValue, QTextBrowser* text);
    // Makes a new voice from the speech settings; inert until the speech page has built its controls.
    void setSettings(const PDFViewerSettings* settings);
    void setDocument(const pdf::PDFModifiedDocument& document);
    void stop();

    // A document is set.
    bool isValid() const { return m_document != nullptr; }

    // Why the voice cannot speak; empty when nothing went wrong.
    const QString& getErrorMessage() const { return m_errorMessage; }

    State getState() const { return m_state; }
    const pdf::PDFDocument* getDocument() const { return m_document; }
    pdf::PDFDrawWidgetProxy* getProxy() const { return m_proxy; }

    // Locale name (such as en_US), voice id; rate and pitch in [-1, 1], volume in [0, 1].
    void setLocale(const QString& locale);
    void setVoice(const QString& voice);
    void setRate(double rate);
    void setPitch(double pitch);
    void setVolume(double volume);

private:
    friend struct PDFTextToSpeechTestAccess;

    // The flows of a page in reading order.
    using PageFlows = std::function<std::vector<pdf::PDFTextFlow>(pdf::PDFInteger pageIndex)>;

    void updateUI();
    void updateEngineLists();
    void updateVoices();
    void updatePlay();
    void updateToNextPage(pdf::PDFInteger pageIndex);
    void removePageFurniture(std::vector<pdf::PDFTextFlow>& flows, pdf::PDFInteger pageIndex, pdf::PDFInteger pageCount) const;
    std::vector<pdf::PDFTextFlow> createPageFlows(pdf::PDFInteger pageIndex) const;
    pdf::PDFAsynchronousTextLayoutCompiler* getCompiler() const;

    // The furniture rules on flows of any source: those of the page are changed in place, the
    // neighbours' come from pageFlows.
    static void removePageFurniture(std::vector<pdf::PDFTextFlow>& flows, pdf::PDFInteger pageIndex, pdf::PDFInteger pageCount,
                                    const PageFlows& pageFlows);
    // A short line of page numbers (Arabic or Roman) with at most the words "page" and "of".
    static bool isPageNumberLine(const QString& text);
    // The words of a line in lower case, letters and digits only, without a page number at either end:
    // running lines of neighbouring pages compare equal, body lines that differ in their figures do not.
    // Empty for a line without letters.
    static QString furnitureKey(const QString& text);
    // The keys of the first (top) or last flows of a page, nearest to the edge first.
    static QStringList edgeFlowKeys(const std::vector<pdf::PDFTextFlow>& flows, bool top);

    void onEngineStateChanged();
    void onEngineError(const QString& message);
    void onLocaleChanged();
    void onVoiceChanged();
    void onRateChanged(int value);
    void onPitchChanged(int value);
    void onVolumeChanged(int value);
    void onPlayClicked();
    void onPauseClicked();
    void onStopClicked();

    PDFTarnNaturalSpeech* m_engine = nullptr;
    // Shared pointer too, so that the document cannot go away while it is read.
    pdf::PDFDocumentPointer m_documentPointer;
    const pdf::PDFDocument* m_document = nullptr;
    QPointer<pdf::PDFDrawWidgetProxy> m_proxy;
    State m_state = NoEngine;
    bool m_uiInitialized = false;
    bool m_engineListsReady = false;
    QString m_errorMessage;
    QString m_localeSetting;
    QString m_voiceSetting;

    // The speech page's controls (borrowed from the side bar).
    QPointer<QComboBox> m_localeComboBox;
    QPointer<QComboBox> m_voiceComboBox;
    QPointer<QSlider> m_rateSlider;
    QPointer<QSlider> m_volumeSlider;
    QPointer<QSlider> m_pitchSlider;
    QPointer<QToolButton> m_playButton;
    QPointer<QToolButton> m_pauseButton;
    QPointer<QToolButton> m_stopButton;
    QPointer<QToolButton> m_synchronizeButton;
    QPointer<QLabel> m_rateValueLabel;
    QPointer<QLabel> m_pitchValueLabel;
    QPointer<QLabel> m_volumeValueLabel;
    QPointer<QTextBrowser> m_textBrowser;

    // The page being read, its flows left after the furniture, and the flow being read.
    pdf::PDFTextLayout m_textLayout;
    std::vector<pdf::PDFTextFlow> m_textFlows;
    // Past every flow when it is the largest value (a reading that starts anew).
    quint64 m_currentFlow = 0;
    // -1: start from the page shown.
    qint64 m_currentPage = 0;
};

}   // namespace pdfviewer
