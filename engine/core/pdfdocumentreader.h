// SPDX-License-Identifier: AGPL-3.0-or-later
// Reading PDF files into our object model (MuPDF parses, repairs and decrypts).
#pragma once

#include "pdfdocument.h"
#include "pdfrenderer.h"

#include <QtGui/QImage>

#include <functional>
#include <memory>

namespace pdf
{

class PDFProgress;

namespace render
{
struct RenderSource;
}

// The first viewed page of a document still being read, as the renderer
// knows it before the document exists: enough to show the page in its place.
struct VANTORCORE_EXPORT PDFPreparedPage
{
    PDFInteger pageIndex = -1;
    PDFInteger pageCount = 0;       // of the whole document
    QRectF mediaBox;                // page space, points
    PageRotation rotation = PageRotation::None;
    QString title;                  // of the document information; may be empty
    std::shared_ptr<const render::RenderSource> source;
    uint32_t features = 0;
    // The page drawn ahead for a view, and the view's own rotation it was
    // drawn with; null when the view draws it itself.
    QImage image;
    PageRotation imageViewRotation = PageRotation::None;

    bool isValid() const { return source && pageIndex >= 0 && pageIndex < pageCount && !mediaBox.isEmpty(); }
    // The page on white, through pagePointToImage (page space to the image's
    // pixels). Null when it cannot be drawn. Any thread.
    QImage render(QSize imageSize, const QTransform& pagePointToImage) const;
};

class VANTORCORE_EXPORT PDFDocumentReader
{
public:
    enum class Result : uint32_t
    {
        OK = 0,
        Failed = 1,
        Cancelled = 2
    };

    // permissive: damaged files are repaired where possible instead of refused.
    // authorizeOwnerOnly: an encrypted document opens only with its owner password.
    PDFDocumentReader(PDFProgress* progress, PasswordCallback getPasswordCallback, bool permissive, bool authorizeOwnerOnly);

    PDFDocument readFromFile(const QString& fileName);
    PDFDocument readFromDevice(QIODevice* device);
    PDFDocument readFromBuffer(const QByteArray& buffer);

    // The page a view will show first and the features it renders with: its
    // rendering is prepared beside the reading. None by default.
    void setFirstViewedPage(PDFInteger pageIndex, PDFRenderer::Features features)
    {
        m_firstViewedPage = pageIndex;
        m_firstViewedFeatures = uint32_t(features);
    }
    // Called from a worker thread once the first viewed page can be drawn,
    // usually long before the reading ends; not at all when it cannot.
    void setFirstPageReadyCallback(std::function<void(const PDFPreparedPage&)> callback) { m_firstPageReady = std::move(callback); }

    // onDemand: an unencrypted, sound document is returned as soon as its
    // catalog and page tree are read; every other object is read when first
    // used, and with loadRestInBackground by a low-priority thread meanwhile.
    // Off by default (the whole file is read at once).
    void setReadingOnDemand(bool onDemand, bool loadRestInBackground)
    {
        m_readOnDemand = onDemand;
        m_loadRestInBackground = loadRestInBackground;
    }

    Result getReadingResult() const { return m_result; }
    bool isSuccessfull() const { return m_result == Result::OK; }
    const QString& getErrorMessage() const { return m_errorMessage; }
    // Warnings about repaired damage (empty for a sound file).
    const QStringList& getWarnings() const { return m_warnings; }
    // The bytes of the file that was read.
    const QByteArray& getSource() const { return m_source; }

    // Content hash of file bytes (equal hash: same bytes).
    static QByteArray hash(const QByteArray& sourceData);

private:
    PDFProgress* m_progress = nullptr;
    PasswordCallback m_getPasswordCallback;
    bool m_permissive = true;
    bool m_authorizeOwnerOnly = false;
    Result m_result = Result::OK;
    QString m_errorMessage;
    QStringList m_warnings;
    QByteArray m_source;
    PDFInteger m_firstViewedPage = -1;
    uint32_t m_firstViewedFeatures = 0;
    std::function<void(const PDFPreparedPage&)> m_firstPageReady;
    bool m_readOnDemand = false;
    bool m_loadRestInBackground = false;
};

}   // namespace pdf
