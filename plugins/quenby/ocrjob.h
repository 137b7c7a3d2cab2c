// SPDX-License-Identifier: AGPL-3.0-or-later
// Recognising the text of pages of a document copy, on a worker thread.
#pragma once

#include "ocrengine.h"

#include "pdfdocument.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtGui/QTransform>

#include <atomic>
#include <vector>

namespace pdfplugin
{

// Renders, turns when needed and recognises the selected pages, one after the
// other; never changes a document. The GUI thread reads the atomics while
// run() works and the rest once the worker has ended.
class OcrJob
{
    Q_DECLARE_TR_FUNCTIONS(pdfplugin::OcrJob)

public:
    struct Settings
    {
        // 0-based, processed in this order.
        std::vector<pdf::PDFInteger> pages;
        QString language = QStringLiteral("eng");
        int resolution = 300;
        bool skipPagesWithText = true;
    };

    struct PageResult
    {
        pdf::PDFInteger pageIndex = -1;
        // In pixels of the image that was recognised.
        OcrPageText text;
        // From a pixel of that image to the page's coordinate space.
        QTransform imageToPageTransform;
    };

    OcrJob(pdf::PDFDocument document, Settings settings);

    OcrJob(const OcrJob&) = delete;
    OcrJob& operator=(const OcrJob&) = delete;

    void run();

    // True when the page already shows text (visible or not).
    static bool hasText(const pdf::PDFDocument* document, const pdf::PDFPage* page);

    // The page as an image of the resolution (its longer side at most 12000
    // pixels) and the transform from its pixels to page space; a null image
    // when the page cannot be rendered.
    static QImage renderPage(const pdf::PDFDocument* document, pdf::PDFInteger pageIndex, int resolution, QTransform* imageToPage);

    const Settings& getSettings() const { return m_settings; }

    std::atomic<bool> cancelled = false;
    // In hundredths of a page.
    std::atomic<int> progress = 0;
    // 1-based page number and position in the selection; 0 before the first page.
    std::atomic<int> currentPage = 0;
    std::atomic<int> currentPosition = 0;

    std::vector<PageResult> results;
    int skippedPageCount = 0;
    int emptyPageCount = 0;
    QString errorMessage;

private:
    pdf::PDFDocument m_document;
    Settings m_settings;
};

}   // namespace pdfplugin
