// SPDX-License-Identifier: AGPL-3.0-or-later
// Reading the document aloud.
#include "pdftexttospeech.h"

#include "pdfdrawwidget.h"
#include "pdfviewersettings.h"
#include "speech/pdftarnnaturalspeech.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSignalBlocker>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pdfviewer
{

namespace
{

constexpr pdf::PDFTextFlow::FlowFlags readingFlowFlags = pdf::PDFTextFlow::FlowFlags(pdf::PDFTextFlow::SeparateBlocks | pdf::PDFTextFlow::RemoveSoftHyphen);

// Flows at either end of a page that may be furniture.
constexpr qsizetype edgeFlowCount = 3;
// The longest line that may be a page number; the longest that may be a running header or footer.
constexpr qsizetype pageNumberLength = 24;
constexpr qsizetype repeatedLineLength = 120;

bool isDebugLogging()
{
    return qEnvironmentVariableIsSet("PDFTARN_DEBUG_SPEECH");
}

// The start of a text for the log, in the local encoding.
QByteArray logText(const QString& text)
{
    return text.left(60).toLocal8Bit();
}

// The slider position of a value in [low, high] (half away from zero), and the value of a position.
int sliderPosition(const QSlider* slider, double value, double low, double high)
{
    const double range = slider->maximum() - slider->minimum();
    return int(std::lround(slider->minimum() + (value - low) / (high - low) * range));
}

double sliderValue(const QSlider* slider, int position, double low, double high)
{
    const int range = slider->maximum() - slider->minimum();
    if (range == 0)
    {
        return (low + high) / 2.0;
    }
    return low + (high - low) * double(position - slider->minimum()) / double(range);
}

QString notInstalledMessage()
{
    return PDFTextToSpeech::tr("The natural voices of PDF Tarn are not installed.");
}

}   // namespace

PDFTextToSpeech::PDFTextToSpeech(QObject* parent) :
    QObject(parent)
{
}

PDFTextToSpeech::~PDFTextToSpeech()
{
    // The voice reports its last state change while it goes; this object must not hear it half destroyed.
    if (m_engine)
    {
        m_engine->disconnect(this);
        delete m_engine;
    }
}

void PDFTextToSpeech::setProxy(pdf::PDFDrawWidgetProxy* proxy)
{
    m_proxy = proxy;
    if (pdf::PDFAsynchronousTextLayoutCompiler* compiler = getCompiler())
    {
        connect(compiler, &pdf::PDFAsynchronousTextLayoutCompiler::textLayoutChanged, this, &PDFTextToSpeech::updatePlay);
    }
}

pdf::PDFAsynchronousTextLayoutCompiler* PDFTextToSpeech::getCompiler() const
{
    return m_proxy ? m_proxy->getTextLayoutCompiler() : nullptr;
}

void PDFTextToSpeech::initializeUI(QComboBox* locale, QComboBox* voice, QSlider* rate, QSlider* pitch, QSlider* volume,
                                   QToolButton* play, QToolButton* pause, QToolButton* stop, QToolButton* synchronize,
                                   QLabel* rateValue, QLabel* pitchValue, QLabel* volumeValue, QTextBrowser* text)
{
    m_localeComboBox = locale;
    m_voiceComboBox = voice;
    m_rateSlider = rate;
    m_pitchSlider = pitch;
    m_volumeSlider = volume;
    m_playButton = play;
    m_pauseButton = pause;
    m_stopButton = stop;
    m_synchronizeButton = synchronize;
    m_rateValueLabel = rateValue;
    m_pitchValueLabel = pitchValue;
    m_volumeValueLabel = volumeValue;
    m_textBrowser = text;

    if (locale)
    {
        connect(locale, &QComboBox::currentIndexChanged, this, &PDFTextToSpeech::onLocaleChanged);
    }
    if (voice)
    {
        connect(voice, &QComboBox::currentIndexChanged, this, &PDFTextToSpeech::onVoiceChanged);
    }
    if (rate)
    {
        connect(rate, &QSlider::valueChanged, this, &PDFTextToSpeech::onRateChanged);
    }
    if (pitch)
    {
        connect(pitch, &QSlider::valueChanged, this, &PDFTextToSpeech::onPitchChanged);
    }
    if (volume)
    {
        connect(volume, &QSlider::valueChanged, this, &PDFTextToSpeech::onVolumeChanged);
    }
    if (play)
    {
        connect(play, &QToolButton::clicked, this, &PDFTextToSpeech::onPlayClicked);
    }
    if (pause)
    {
        connect(pause, &QToolButton::clicked, this, &PDFTextToSpeech::onPauseClicked);
    }
    if (stop)
    {
        connect(stop, &QToolButton::clicked, this, &PDFTextToSpeech::onStopClicked);
    }

    m_uiInitialized = true;
    updateUI();
}

void PDFTextToSpeech::setSettings(const PDFViewerSettings* settings)
{
    // Settings only matter once the speech page made the controls.
    if (!m_uiInitialized)
    {
        return;
    }

    stop();
    if (m_engine)
    {
        m_engine->disconnect(this);
        delete m_engine;
        m_engine = nullptr;
    }
    m_engineListsReady = false;
    m_errorMessage.clear();

    const PDFViewerSettings::Settings values = settings ? settings->getSettings() : PDFViewerSettings::Settings();
    m_localeSetting = values.speechLocale;
    m_voiceSetting = values.speechVoice;

    m_engine = new PDFTarnNaturalSpeech(this);
    connect(m_engine, &PDFTarnNaturalSpeech::stateChanged, this, &PDFTextToSpeech::onEngineStateChanged);
    connect(m_engine, &PDFTarnNaturalSpeech::errorOccurred, this, &PDFTextToSpeech::onEngineError);

    if (!PDFTarnNaturalSpeech::getVoiceDirectory().isEmpty())
    {
        m_state = m_document ? Stopped : NoDocument;
        onEngineStateChanged();
    }
    else
    {
        for (QComboBox* comboBox : { m_localeComboBox.data(), m_voiceComboBox.data() })
        {
            if (comboBox)
            {
                QSignalBlocker blocker(comboBox);
                comboBox->clear();
            }
        }
        onEngineError(notInstalledMessage());
    }

    setRate(values.speechRate);
    setPitch(values.speechPitch);
    setVolume(values.speechVolume);
    updateUI();
}

void PDFTextToSpeech::setDocument(const pdf::PDFModifiedDocument& document)
{
    if (document.getDocument() == m_document)
    {
        return;
    }

    stop();
    m_documentPointer = document.getDocumentPointer();
    m_document = document.getDocument();
    if (!m_engine)
    {
        m_state = NoEngine;
    }
    else if (PDFTarnNaturalSpeech::getVoiceDirectory().isEmpty())
    {
        // Without voices another document changes nothing: the controls stay off and the reason stays.
        onEngineError(notInstalledMessage());
        return;
    }
    else
    {
        m_state = m_document ? Stopped : NoDocument;
    }
    updateUI();
}

void PDFTextToSpeech::stop()
{
    if (m_state == Playing || m_state == Paused)
    {
        // First the state: the voice reports Ready from inside its stop, which must not start the next flow.
        m_state = Stopped;
        if (m_engine)
        {
            m_engine->stop();
        }
        m_currentFlow = 0;
        m_currentPage = 0;
        m_textLayout = pdf::PDFTextLayout();
        m_textFlows.clear();
    }
    updateUI();
}

void PDFTextToSpeech::updateUI()
{
    const bool hasEngine = m_state != NoEngine && m_state != EngineError;
    const bool reading = m_state == Playing || m_state == Paused;

    auto enable = [](QWidget* widget, bool enabled) {
        if (widget)
        {
            widget->setEnabled(enabled);
        }
    };
    for (QComboBox* comboBox : { m_localeComboBox.data(), m_voiceComboBox.data() })
    {
        enable(comboBox, hasEngine && comboBox && comboBox->count() > 0);
    }
    enable(m_rateSlider, hasEngine);
    enable(m_volumeSlider, hasEngine);
    if (m_pitchSlider)
    {
        m_pitchSlider->setEnabled(false);
        m_pitchSlider->setToolTip(tr("The natural voices have their own pitch."));
    }
    if (m_playButton)
    {
        m_playButton->setCheckable(true);
        m_playButton->setEnabled(hasEngine && m_state != NoDocument);
        m_playButton->setChecked(m_state == Playing);
        switch (m_state)
        {
            case Playing:
                m_playButton->setToolTip(tr("Reading aloud..."));
                break;
            case Paused:
                m_playButton->setToolTip(tr("Continue reading"));
                break;
            default:
                m_playButton->setToolTip(tr("Read aloud from the page shown"));
                break;
        }
    }
    if (m_pauseButton)
    {
        m_pauseButton->setCheckable(true);
        m_pauseButton->setEnabled(reading);
        m_pauseButton->setChecked(m_state == Paused);
        m_pauseButton->setToolTip(tr("Pause"));
    }
    if (m_stopButton)
    {
        m_stopButton->setEnabled(reading);
        m_stopButton->setToolTip(tr("Stop"));
    }
    if (m_synchronizeButton)
    {
        m_synchronizeButton->setEnabled(hasEngine);
        m_synchronizeButton->setToolTip(tr("Follow the reading - the pages turn with the voice"));
    }
}

void PDFTextToSpeech::onEngineStateChanged()
{
    if (!m_engine)
    {
        return;
    }

    if (m_engine->getState() == PDFTarnNaturalSpeech::Error)
    {
        onEngineError(m_engine->getErrorString());
    }
    else if (m_engineListsReady || m_engine->getState() != PDFTarnNaturalSpeech::Ready)
    {
        updatePlay();
    }
    else
    {
        // The first report of this voice: its lists are filled once.
        m_engineListsReady = true;
        m_errorMessage.clear();
        updateEngineLists();
        updateUI();
        updatePlay();
    }
}

void PDFTextToSpeech::onEngineError(const QString& message)
{
    m_errorMessage = message.isEmpty() ? tr("Unknown error of the speech engine.") : message;
    m_state = EngineError;
    updateUI();
}

void PDFTextToSpeech::updateEngineLists()
{
    if (m_localeComboBox)
    {
        QSignalBlocker blocker(m_localeComboBox);
        m_localeComboBox->setUpdatesEnabled(false);
        m_localeComboBox->clear();
        for (const QLocale& locale : PDFTarnNaturalSpeech::getLocales())
        {
            m_localeComboBox->addItem(QString("%1 (%2)").arg(locale.nativeLanguageName(), locale.nativeTerritoryName()), locale.name());
        }
        m_localeComboBox->setUpdatesEnabled(true);
    }

    setLocale(m_localeSetting);
    setVoice(m_voiceSetting);
}

void PDFTextToSpeech::setLocale(const QString& locale)
{
    if (!m_localeComboBox)
    {
        return;
    }

    if (m_localeComboBox->count() == 0)
    {
        {
            QSignalBlocker blocker(m_localeComboBox);
            m_localeComboBox->setCurrentIndex(-1);
        }
        updateVoices();
        return;
    }

    int index = m_localeComboBox->findData(locale);
    if (index < 0)
    {
        index = m_localeComboBox->findData(QLocale::system().name());
    }
    if (index < 0)
    {
        index = 0;
    }
    {
        QSignalBlocker blocker(m_localeComboBox);
        m_localeComboBox->setCurrentIndex(index);
    }
    onLocaleChanged();
}

void PDFTextToSpeech::onLocaleChanged()
{
    if (!m_engine)
    {
        return;
    }

    updateVoices();
    if (m_voiceComboBox && m_voiceComboBox->currentIndex() < 0 && m_voiceComboBox->count() > 0)
    {
        m_voiceComboBox->setCurrentIndex(0);
    }
}

void PDFTextToSpeech::updateVoices()
{
    if (!m_voiceComboBox)
    {
        return;
    }

    const QString locale = m_localeComboBox ? m_localeComboBox->currentData().toString() : QString();
    QSignalBlocker blocker(m_voiceComboBox);
    m_voiceComboBox->setUpdatesEnabled(false);
    m_voiceComboBox->clear();
    for (const PDFTarnNaturalSpeech::Voice& voice : PDFTarnNaturalSpeech::getVoices())
    {
        if (locale.isEmpty() || voice.locale.name() == locale)
        {
            m_voiceComboBox->addItem(voice.name, voice.id);
        }
    }
    m_voiceComboBox->setCurrentIndex(-1);
    m_voiceComboBox->setUpdatesEnabled(true);
}

void PDFTextToSpeech::setVoice(const QString& voice)
{
    if (!m_voiceComboBox)
    {
        return;
    }

    if (m_voiceComboBox->count() == 0)
    {
        QSignalBlocker blocker(m_voiceComboBox);
        m_voiceComboBox->setCurrentIndex(-1);
        return;
    }

    const int index = m_voiceComboBox->findData(voice);
    {
        QSignalBlocker blocker(m_voiceComboBox);
        m_voiceComboBox->setCurrentIndex(index >= 0 ? index : 0);
    }
    onVoiceChanged();
}

void PDFTextToSpeech::onVoiceChanged()
{
    if (!m_engine || !m_voiceComboBox)
    {
        return;
    }

    // Only ids of the voice table reach the voice, never a stored string as it stands.
    const QString voice = m_voiceComboBox->currentData().toString();
    if (!voice.isEmpty())
    {
        m_engine->setVoice(voice);
    }
}

void PDFTextToSpeech::onRateChanged(int value)
{
    if (!m_engine || !m_rateSlider)
    {
        return;
    }

    const double rate = sliderValue(m_rateSlider, value, -1.0, 1.0);
    m_engine->setRate(rate);
    if (m_rateValueLabel)
    {
        m_rateValueLabel->setText(QString::number(rate, 'f', 2));
    }
}

void PDFTextToSpeech::onPitchChanged(int value)
{
    if (!m_engine || !m_pitchSlider)
    {
        return;
    }

    // The natural voice has no pitch of its own to set: only the label shows it.
    if (m_pitchValueLabel)
    {
        m_pitchValueLabel->setText(QString::number(sliderValue(m_pitchSlider, value, -1.0, 1.0), 'f', 2));
    }
}

void PDFTextToSpeech::onVolumeChanged(int value)
{
    if (!m_engine || !m_volumeSlider)
    {
        return;
    }

    const double volume = sliderValue(m_volumeSlider, value, 0.0, 1.0);
    m_engine->setVolume(volume);
    if (m_volumeValueLabel)
    {
        m_volumeValueLabel->setText(QString::number(volume, 'f', 2));
    }
}

void PDFTextToSpeech::setRate(double rate)
{
    if (m_rateSlider)
    {
        // The handler runs even when the slider stays, so that the voice gets the value.
        m_rateSlider->setValue(sliderPosition(m_rateSlider, rate, -1.0, 1.0));
        onRateChanged(m_rateSlider->value());
    }
}

void PDFTextToSpeech::setPitch(double pitch)
{
    if (m_pitchSlider)
    {
        m_pitchSlider->setValue(sliderPosition(m_pitchSlider, pitch, -1.0, 1.0));
        onPitchChanged(m_pitchSlider->value());
    }
}

void PDFTextToSpeech::setVolume(double volume)
{
    if (m_volumeSlider)
    {
        m_volumeSlider->setValue(sliderPosition(m_volumeSlider, volume, 0.0, 1.0));
        onVolumeChanged(m_volumeSlider->value());
    }
}

void PDFTextToSpeech::onPlayClicked()
{
    if (m_state == Stopped)
    {
        m_state = Playing;
        m_currentFlow = std::numeric_limits<quint64>::max();
        m_currentPage = -1;
        updatePlay();
    }
    else if (m_state == Paused)
    {
        m_state = Playing;
        m_engine->resume();
        // Paused between two flows (while the pages were being read), the voice has nothing to resume.
        if (m_engine->getState() == PDFTarnNaturalSpeech::Ready)
        {
            updatePlay();
        }
    }
    updateUI();
}

void PDFTextToSpeech::onPauseClicked()
{
    if (m_state == Paused)
    {
        onPlayClicked();
    }
    else if (m_state == Playing)
    {
        // First the state, then the voice (see stop).
        m_state = Paused;
        m_engine->pause();
        updateUI();
    }
    else
    {
        updateUI();
    }
}

void PDFTextToSpeech::onStopClicked()
{
    stop();
}

void PDFTextToSpeech::updatePlay()
{
    if (m_state != Playing || !m_engine)
    {
        return;
    }

    pdf::PDFAsynchronousTextLayoutCompiler* compiler = getCompiler();
    if (!compiler)
    {
        return;
    }
    if (!compiler->isTextLayoutReady())
    {
        // Its textLayoutChanged brings us back here.
        compiler->makeTextLayout();
        return;
    }

    switch (m_engine->getState())
    {
        case PDFTarnNaturalSpeech::Ready:
        {
            if (m_currentPage == -1)
            {
                pdf::PDFDrawWidget* drawWidget = m_proxy->getDrawWidget();
                const std::vector<pdf::PDFInteger> pages = drawWidget ? drawWidget->getCurrentPages() : m_proxy->getCurrentPages();
                if (!pages.empty())
                {
                    updateToNextPage(pages.front());
                }
            }
            else
            {
                ++m_currentFlow;
                if (m_currentFlow >= m_textFlows.size())
                {
                    updateToNextPage(m_currentPage + 1);
                }
            }

            if (m_currentFlow >= m_textFlows.size())
            {
                if (isDebugLogging())
                {
                    qInfo("PDFTARN_SPEECH finished at page %lld (flows %llu)", qlonglong(m_currentPage), qulonglong(m_textFlows.size()));
                }
                m_state = Stopped;
            }
            else
            {
                const QString text = m_textFlows[m_currentFlow].getText();
                if (isDebugLogging())
                {
                    qInfo("PDFTARN_SPEECH page %lld flow %llu/%llu: %s", qlonglong(m_currentPage), qulonglong(m_currentFlow + 1),
                          qulonglong(m_textFlows.size()), logText(text).constData());
                }
                m_engine->say(text);
                if (m_textBrowser)
                {
                    m_textBrowser->setPlainText(text);
                }
            }
            break;
        }

        case PDFTarnNaturalSpeech::Error:
            onEngineError(m_engine->getErrorString());
            break;

        case PDFTarnNaturalSpeech::Speaking:
        case PDFTarnNaturalSpeech::Paused:
            break;
    }

    updateUI();
}

void PDFTextToSpeech::updateToNextPage(pdf::PDFInteger pageIndex)
{
    m_currentPage = pageIndex;
    const pdf::PDFInteger pageCount = m_document ? pdf::PDFInteger(m_document->getCatalog()->getPageCount()) : 0;

    m_textLayout = pdf::PDFTextLayout();
    m_textFlows.clear();
    if (m_textBrowser)
    {
        m_textBrowser->clear();
    }

    pdf::PDFAsynchronousTextLayoutCompiler* compiler = getCompiler();
    while (compiler && m_currentPage < pageCount)
    {
        m_textLayout = compiler->getTextLayout(m_currentPage);
        m_textFlows = pdf::PDFTextFlow::createTextFlows(m_textLayout, readingFlowFlags, m_currentPage);
        removePageFurniture(m_textFlows, m_currentPage, pageCount);
        if (!m_textFlows.empty())
        {
            if (m_synchronizeButton && m_synchronizeButton->isChecked())
            {
                m_proxy->goToPage(m_currentPage);
            }
            break;
        }
        ++m_currentPage;
    }
    m_currentFlow = 0;
}

std::vector<pdf::PDFTextFlow> PDFTextToSpeech::createPageFlows(pdf::PDFInteger pageIndex) const
{
    pdf::PDFAsynchronousTextLayoutCompiler* compiler = getCompiler();
    if (!compiler)
    {
        return {};
    }
    return pdf::PDFTextFlow::createTextFlows(compiler->getTextLayout(pageIndex), readingFlowFlags, pageIndex);
}

void PDFTextToSpeech::removePageFurniture(std::vector<pdf::PDFTextFlow>& flows, pdf::PDFInteger pageIndex, pdf::PDFInteger pageCount) const
{
    removePageFurniture(flows, pageIndex, pageCount, [this](pdf::PDFInteger page) { return createPageFlows(page); });
}

namespace
{

// A word of a line as the furniture rules see it: lower case, letters and digits only (empty for a word of
// punctuation alone), and whether it is a page number.
struct FurnitureWord
{
    QString key;
    bool pageNumber = false;
};

bool isSpaceForFurniture(QChar character)
{
    const char16_t code = character.unicode();
    return code < 128 ? (code >= 9 && code <= 13) || code == 32 : code == 133 || code == 160 || character.isSpace();
}

// Roman page numbers as front matter uses them (i to cccxcix, with at least one i, v or x, so that a
// lone "c" or "l" stays a letter), in one letter case.
bool isRomanNumeral(const QString& word)
{
    static const QRegularExpression roman(QStringLiteral("^(?=[clxvi]*[ivx])c{0,3}(xc|xl|l?x{0,3})(ix|iv|v?i{0,3})$"));
    const QString lower = word.toLower();
    return (word == lower || word == word.toUpper()) && roman.match(lower).hasMatch();
}

std::vector<FurnitureWord> furnitureWords(const QString& text)
{
    std::vector<FurnitureWord> words;
    qsizetype i = 0;
    const qsizetype size = text.size();
    while (i < size)
    {
        if (isSpaceForFurniture(text[i]))
        {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < size && !isSpaceForFurniture(text[end]))
        {
            ++end;
        }
        const QString word = text.mid(i, end - i);
        i = end;

        FurnitureWord result;
        for (const QChar character : word.toLower())
        {
            const char16_t code = character.unicode();
            if ((code >= u'a' && code <= u'z') || (code >= u'0' && code <= u'9') || (code >= 128 && character.isLetter()))
            {
                result.key.append(character);
            }
        }
        // A page number may stand between dashes, brackets or bars ("- 7 -", "[12]", "| 3"), never with
        // a full stop: "Figure 2." names a figure.
        static const QString enclosing = QStringLiteral("-\u2013\u2014[]()|");
        qsizetype from = 0;
        qsizetype to = word.size();
        while (from < to && enclosing.contains(word[from]))
        {
            ++from;
        }
        while (to > from && enclosing.contains(word[to - 1]))
        {
            --to;
        }
        const QString number = word.mid(from, to - from);
        result.pageNumber = !number.isEmpty() && (std::all_of(number.cbegin(), number.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }) ||
                                                  isRomanNumeral(number));
        words.push_back(std::move(result));
    }
    return words;
}

}   // namespace

bool PDFTextToSpeech::isPageNumberLine(const QString& text)
{
    if (text.size() > pageNumberLength)
    {
        return false;
    }
    // Dashes or brackets alone are a page number's frame; "page" and "of" its words.
    const std::vector<FurnitureWord> words = furnitureWords(text);
    return std::all_of(words.cbegin(), words.cend(), [](const FurnitureWord& word) {
        return word.pageNumber || word.key.isEmpty() || word.key == u"page" || word.key == u"of";
    });
}

QString PDFTextToSpeech::furnitureKey(const QString& text)
{
    std::vector<FurnitureWord> words = furnitureWords(text);
    std::erase_if(words, [](const FurnitureWord& word) { return word.key.isEmpty() && !word.pageNumber; });
    // The page number that a running header or footer carries changes from page to page: at either end of
    // the line, after "page" and in "page 3 of 40". All other figures belong to the line ("Figure 2.5" and
    // "Figure 2.7" are different lines).
    std::vector<bool> dropped(words.size(), false);
    for (size_t i = 0; i < words.size(); ++i)
    {
        const bool atEnd = i == 0 || i + 1 == words.size();
        const bool afterPage = i > 0 && words[i - 1].key == u"page";
        const bool afterPageOf = i > 1 && words[i - 1].key == u"of" && dropped[i - 2];
        dropped[i] = words[i].pageNumber && (atEnd || afterPage || afterPageOf);
    }
    QStringList keys;
    bool hasLetter = false;
    for (size_t i = 0; i < words.size(); ++i)
    {
        const FurnitureWord& word = words[i];
        if (!dropped[i] && !word.key.isEmpty())
        {
            keys << word.key;
            hasLetter = hasLetter || std::any_of(word.key.cbegin(), word.key.cend(), [](QChar c) { return c.isLetter(); });
        }
    }
    // A row of figures is no running line.
    return hasLetter ? keys.join(QLatin1Char(' ')) : QString();
}

QStringList PDFTextToSpeech::edgeFlowKeys(const std::vector<pdf::PDFTextFlow>& flows, bool top)
{
    QStringList keys;
    const size_t count = std::min(size_t(edgeFlowCount), flows.size());
    for (size_t i = 0; i < count; ++i)
    {
        keys << furnitureKey(flows[top ? i : flows.size() - 1 - i].getText().simplified());
    }
    return keys;
}

void PDFTextToSpeech::removePageFurniture(std::vector<pdf::PDFTextFlow>& flows, pdf::PDFInteger pageIndex, pdf::PDFInteger pageCount,
                                          const PageFlows& pageFlows)
{
    if (flows.empty())
    {
        return;
    }

    // Two-sided documents alternate their running lines (the chapter on the left, the section on the right),
    // so the pages two away are neighbours too.
    QStringList topKeys;
    QStringList bottomKeys;
    for (const pdf::PDFInteger neighbour : { pageIndex - 1, pageIndex + 1, pageIndex - 2, pageIndex + 2 })
    {
        if (neighbour >= 0 && neighbour < pageCount)
        {
            const std::vector<pdf::PDFTextFlow> neighbourFlows = pageFlows(neighbour);
            topKeys += edgeFlowKeys(neighbourFlows, true);
            bottomKeys += edgeFlowKeys(neighbourFlows, false);
        }
    }

    const size_t count = flows.size();
    std::vector<pdf::PDFTextFlow> kept;
    kept.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        const QString text = flows[i].getText().simplified();
        const QString key = furnitureKey(text);
        const bool nearTop = i < size_t(edgeFlowCount);
        const bool nearBottom = i + edgeFlowCount >= count;

        bool drop = false;
        if (nearTop || nearBottom)
        {
            if (isPageNumberLine(text))
            {
                drop = true;
            }
            else if (text.size() <= repeatedLineLength && !key.isEmpty() && ((nearTop && topKeys.contains(key)) || (nearBottom && bottomKeys.contains(key))))
            {
                drop = true;
            }
        }

        if (drop)
        {
            if (isDebugLogging())
            {
                qInfo("PDFTARN_SPEECH page %lld skips header/footer: %s", qlonglong(pageIndex), logText(text).constData());
            }
        }
        else
        {
            kept.push_back(std::move(flows[i]));
        }
    }
    flows = std::move(kept);
}

}   // namespace pdfviewer
