// Reading the document aloud. The natural voice is not part of this library
// yet: until it is, the object keeps the document and the proxy the speech
// page will drive and reports that no engine is available.
#pragma once

#include "pdfdocument.h"
#include "pdfdrawwidget.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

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
    // Inert until the speech page has built its controls (there is none yet).
    void setSettings(const PDFViewerSettings* settings);
    void setDocument(const pdf::PDFModifiedDocument& document);
    void stop();

    // A document is set.
    bool isValid() const { return m_document != nullptr; }

    State getState() const { return m_state; }
    const pdf::PDFDocument* getDocument() const { return m_document; }
    pdf::PDFDrawWidgetProxy* getProxy() const { return m_proxy; }

private:
    void updateState();

    QPointer<pdf::PDFDrawWidgetProxy> m_proxy;
    const PDFViewerSettings* m_settings = nullptr;
    // Shared pointer too, so that the document cannot go away while it is read.
    pdf::PDFDocumentPointer m_documentPointer;
    const pdf::PDFDocument* m_document = nullptr;
    bool m_isInitialized = false;
    State m_state = NoEngine;
};

}   // namespace pdfviewer
