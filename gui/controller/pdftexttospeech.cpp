#include "pdftexttospeech.h"

#include "pdfdrawwidget.h"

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
