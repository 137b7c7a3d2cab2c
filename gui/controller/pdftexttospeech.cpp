// SPDX-License-Identifier: AGPL-3.0-or-later
// Reading the document aloud.
#include "pdftexttospeech.h"

#include "pdfdrawwidget.h"
#include "speech/pdftarnnaturalspeech.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QToolButton>

namespace pdfviewer
{

PDFTextToSpeech::PDFTextToSpeech(QObject* parent) :
    QObject(parent)
{
}

void PDFTextToSpeech::setProxy(pdf::PDFDrawWidgetProxy* proxy)
{
    m_proxy = proxy;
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

    m_isInitialized = true;
    updateVoices();
}

void PDFTextToSpeech::updateVoices()
{
    m_errorMessage.clear();

    // The natural voices are listed by their engine, which this library does
    // not have yet; so the lists stay empty and the reason is kept.
    if (m_localeComboBox)
    {
        m_localeComboBox->clear();
    }
    if (m_voiceComboBox)
    {
        m_voiceComboBox->clear();
    }

    if (PDFTarnNaturalSpeech::getVoiceDirectory().isEmpty())
    {
        onEngineError(tr("The natural voices of PDF Tarn are not installed."));
    }
}

void PDFTextToSpeech::onEngineError(const QString& message)
{
    m_errorMessage = message.isEmpty() ? tr("Unknown error of the speech engine.") : message;
}

void PDFTextToSpeech::onLocaleChanged(int)
{
}

void PDFTextToSpeech::onVoiceChanged(int)
{
}

void PDFTextToSpeech::onRateChanged(int value)
{
    if (m_rateValueLabel)
    {
        m_rateValueLabel->setText(QString::number(value));
    }
}

void PDFTextToSpeech::onPitchChanged(int value)
{
    if (m_pitchValueLabel)
    {
        m_pitchValueLabel->setText(QString::number(value));
    }
}

void PDFTextToSpeech::onVolumeChanged(int value)
{
    if (m_volumeValueLabel)
    {
        m_volumeValueLabel->setText(QString::number(value));
    }
}

void PDFTextToSpeech::onPlayClicked()
{
    // Nothing to play without an engine.
}

void PDFTextToSpeech::onPauseClicked()
{
}

void PDFTextToSpeech::onStopClicked()
{
    stop();
}

void PDFTextToSpeech::setSettings(const PDFViewerSettings* settings)
{
    // Settings only matter once the speech page made the controls and the
    // engine; before that nothing is kept, as the page reads them itself.
    if (!m_isInitialized)
    {
        return;
    }

    m_settings = settings;
    stop();
    updateState();
    updateVoices();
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
    updateState();
}

void PDFTextToSpeech::stop()
{
    if (m_state == Playing || m_state == Paused)
    {
        m_state = Ready;
    }
}

void PDFTextToSpeech::updateState()
{
    // Without the natural voice there is no engine to be ready with.
    m_state = NoEngine;
}

}   // namespace pdfviewer
