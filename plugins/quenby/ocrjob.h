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
#include <functional>
#include <memory>
#include <vector>

namespace pdfplugin
{

// Renders, turns when needed and recognises the selected pages, several at a
// time (one recognition engine per worker); never changes a document. The
// results come in the order of the selection. The GUI thread reads the
// atomics while run() works and the rest once it has returned.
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
        // Pages recognised at the same time; 0: as many as the cores and the memory allow.
        int workerCount = 0;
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

    // Workers for the pages: at most one per page and per core, and no more
    // than the available memory holds (unknown when not above 0); at least one.
    static int getWorkerCount(size_t pageCount, qint64 availableMemory, int cores, qint64 bytesPerWorker);

    // The memory the system can give without swapping; -1 when unknown.
    static qint64 getAvailableMemory();

    std::atomic<bool> cancelled = false;
    // In hundredths of a page.
    std::atomic<int> progress = 0;
    // 1-based page number and position in the selection of the page taken
    // last, or of the page that failed; 0 before the first page.
    std::atomic<int> currentPage = 0;
    std::atomic<int> currentPosition = 0;

    std::vector<PageResult> results;
    int skippedPageCount = 0;
    int emptyPageCount = 0;
    QString errorMessage;

private:
    struct Outcome
    {
        enum Kind
        {
            Stopped,
            Skipped,
            Empty,
            Recognized,
            Failed,
        };
        Kind kind = Stopped;
        PageResult result;
        QString errorMessage;
    };

    Outcome processPage(OcrEngine* engine, size_t position, const std::function<bool()>& isStopped);

    pdf::PDFDocument m_document;
    Settings m_settings;
    // Hundredths of each page done, summed into progress.
    std::unique_ptr<std::atomic<int>[]> m_pageProgress;
};

}   // namespace pdfplugin
