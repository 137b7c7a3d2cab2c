// SPDX-License-Identifier: AGPL-3.0-or-later
// Reading the document aloud. The natural voice is not part of this library
// yet: until it is, the object keeps the document, the proxy and the speech
// page's controls, reports that no engine is available and explains why.
#pragma once

#include "pdfdocument.h"
#include "pdfdrawwidget.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

class QComboBox;
class QLabel;
class QSlider;
class QTextBrowser;
class QToolButton;

namespace pdfviewer
{

class PDFViewerSettings;

class PDFTextToSpeech : public QObject
{
    Q_OBJECT

public:
    explicit PDFTextToSpeech(QObject* parent);

    enum State
    {
        Invalid,
        NoEngine,
        NoDocument,
        Ready,
        Playing,
        Paused,
        Error
    };

    // Called once, right after construction.
    void setProxy(pdf::PDFDrawWidgetProxy* proxy);
    // The controls of the side bar's speech page; called once. From then on
    // the object drives them and setSettings takes effect.
    void initializeUI(QComboBox* locale, QComboBox* voice, QSlider* rate, QSlider* pitch, QSlider* volume, QToolButton* play,
                      QToolButton* pause, QToolButton* stop, QToolButton* synchronize, QLabel* rateValue, QLabel* pitchValue,
                      QLabel* volumeValue, QTextBrowser* text);
    // Inert until the speech page has built its controls.
    void setSettings(const PDFViewerSettings* settings);
    void setDocument(const pdf::PDFModifiedDocument& document);
    void stop();

    // A document is set.
    bool isValid() const { return m_document != nullptr; }

    // What the speech engine reported when it could not be set up; empty when
    // nothing went wrong.
    const QString& getErrorMessage() const { return m_errorMessage; }

    State getState() const { return m_state; }
    const pdf::PDFDocument* getDocument() const { return m_document; }
    pdf::PDFDrawWidgetProxy* getProxy() const { return m_proxy; }

private:
    void updateState();
    void updateVoices();
    void onEngineError(const QString& message);
    void onLocaleChanged(int index);
    void onVoiceChanged(int index);
    void onRateChanged(int value);
    void onPitchChanged(int value);
    void onVolumeChanged(int value);
    void onPlayClicked();
    void onPauseClicked();
    void onStopClicked();

    QPointer<pdf::PDFDrawWidgetProxy> m_proxy;
    const PDFViewerSettings* m_settings = nullptr;
    // Shared pointer too, so that the document cannot go away while it is read.
    pdf::PDFDocumentPointer m_documentPointer;
    const pdf::PDFDocument* m_document = nullptr;
    bool m_isInitialized = false;
    State m_state = NoEngine;
    QString m_errorMessage;

    // The speech page's controls (borrowed from the side bar).
    QPointer<QComboBox> m_localeComboBox;
    QPointer<QComboBox> m_voiceComboBox;
    QPointer<QSlider> m_rateSlider;
    QPointer<QSlider> m_pitchSlider;
    QPointer<QSlider> m_volumeSlider;
    QPointer<QToolButton> m_playButton;
    QPointer<QToolButton> m_pauseButton;
    QPointer<QToolButton> m_stopButton;
    QPointer<QToolButton> m_synchronizeButton;
    QPointer<QLabel> m_rateValueLabel;
    QPointer<QLabel> m_pitchValueLabel;
    QPointer<QLabel> m_volumeValueLabel;
    QPointer<QTextBrowser> m_textBrowser;
};

}   // namespace pdfviewer
