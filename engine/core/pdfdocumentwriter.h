// SPDX-License-Identifier: AGPL-3.0-or-later
// Writing documents: full files, safe writes and incremental updates.
#pragma once

#include "pdfdocument.h"

class QIODevice;

namespace pdf
{

class PDFProgress;

class VANTORCORE_EXPORT PDFDocumentWriter
{
public:
    explicit PDFDocumentWriter(PDFProgress* progress = nullptr) : m_progress(progress) { }

    // With safeWrite the file is written to a temporary file in the target folder
    // and renamed over the target; on failure the old file is untouched.
    PDFOperationResult write(const QString& fileName, const PDFDocument* document, bool safeWrite);
    PDFOperationResult write(QIODevice* device, const PDFDocument* document);

    // Appends one update section with the objects that differ between the
    // document and the objects parsed from originalBytes. Fails, writing nothing,
    // when originalBytes are not the source of the document.
    PDFOperationResult writeIncrementalUpdate(const QString& fileName, const QByteArray& originalBytes, const PDFDocument* document);
    // The same, into memory.
    static PDFOperationResult createIncrementalUpdate(const QByteArray& originalBytes, const PDFDocument* document, QByteArray* result);
    // The same against a document already read from its file (its source data):
    // nothing is parsed again, and objects the two share compare in constant time,
    // so the cost follows the size of the change.
    static PDFOperationResult createIncrementalUpdate(const PDFDocument* original, const PDFDocument* document, QByteArray* result);

    // Bytes a full write would take; -1 when the document cannot be written.
    static qint64 getDocumentFileSize(const PDFDocument* document);

private:
    PDFProgress* m_progress = nullptr;
};

}   // namespace pdf
