// SPDX-License-Identifier: AGPL-3.0-or-later
// Stripping chosen kinds of content (information, metadata, comments, hidden text) from a document.
#pragma once

#include "pdfdocument.h"

#include <QtCore/QObject>

namespace pdf
{

// Works on a copy of an object storage like the optimizer: set it, sanitize,
// take it back. Each removal leaves a valid document; objects that nothing
// refers to any more are dropped at the end. sanitize() runs on the calling
// thread and reports through the signals, emitted on that thread.
class VANTORCORE_EXPORT PDFDocumentSanitizer : public QObject
{
    Q_OBJECT

public:
    enum SanitizationFlag
    {
        None = 0x0000,
        DocumentInfo = 0x0001,          // the trailer's /Info
        Metadata = 0x0002,              // every /Metadata stream (catalog, pages, images, fonts ...)
        Outline = 0x0004,               // /Outlines and its items
        FileAttachments = 0x0008,       // embedded files and file attachment annotations
        EmbeddedSearchIndex = 0x0010,   // the catalog's /PieceInfo /SearchIndex
        MarkupAnnotations = 0x0020,     // comments and other markup annotations with their pop-ups
        PageThumbnails = 0x0040,        // /Thumb of each page
        PageLabels = 0x0080,            // the catalog's /PageLabels
        InvisibleText = 0x0100,         // text shown with rendering mode 3 (OCR layers)
        All = 0xFFFF
    };
    Q_DECLARE_FLAGS(SanitizationFlags, SanitizationFlag)

    explicit PDFDocumentSanitizer(SanitizationFlags flags, QObject* parent = nullptr);

    // Throws PDFException when the storage has no catalog.
    void sanitize();

    SanitizationFlags getFlags() const { return m_flags; }
    void setFlags(SanitizationFlags flags) { m_flags = flags; }

    const PDFObjectStorage& getStorage() const { return m_storage; }
    void setStorage(PDFObjectStorage storage) { m_storage = std::move(storage); }
    PDFObjectStorage takeStorage() { return std::move(m_storage); }

    // The content stream without the text that rendering mode 3 shows (the
    // rendering mode is taken to be 0 at the start); removedCount receives
    // the number of text operators taken out. Removed text becomes a move of
    // its width, taken from the fonts of resources (a /Resources dictionary in
    // storage), so that text shown after it stays in place. Where the width
    // is unknown, the invisible text goes only if nothing shown after it in
    // its text object depends on it. Data that does not parse comes back
    // unchanged.
    static QByteArray removeInvisibleText(const QByteArray& content,
                                          const PDFObjectStorage& storage,
                                          const PDFObject& resources,
                                          qint64* removedCount);

signals:
    void sanitizationStarted();
    void sanitizationProgress(QString progressText);
    void sanitizationFinished();

private:
    void removeDocumentInfo();
    void removeMetadata();
    void removeOutline();
    void removeFileAttachments();
    void removeEmbeddedSearchIndex();
    void removeMarkupAnnotations();
    void removePageThumbnails();
    void removePageLabels();
    void removeInvisibleText();
    void removeUnusedObjects();

    SanitizationFlags m_flags;
    PDFObjectStorage m_storage;
};

}   // namespace pdf

Q_DECLARE_OPERATORS_FOR_FLAGS(pdf::PDFDocumentSanitizer::SanitizationFlags)
