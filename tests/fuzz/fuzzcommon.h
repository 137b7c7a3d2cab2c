// SPDX-License-Identifier: AGPL-3.0-or-later
// What the document-driven harnesses share: the fuzz bytes read as a document, a document written to bytes, and a check that stops the run.
#pragma once

#include "pdfdocument.h"
#include "pdfdocumentreader.h"
#include "pdfdocumentwriter.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QThreadPool>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace fuzz
{

inline void check(bool condition)
{
    if (!condition)
    {
        __builtin_trap();
    }
}

// Declared first in a harness: when the input is done, the reader's background
// loading of objects has finished too, so that what it holds is not taken for
// a leak of this input (and it runs on every input, not only when it is quick).
struct WaitForWorkers
{
    WaitForWorkers() = default;
    WaitForWorkers(const WaitForWorkers&) = delete;
    WaitForWorkers& operator=(const WaitForWorkers&) = delete;
    ~WaitForWorkers() { QThreadPool::globalInstance()->waitForDone(); }
};

inline QByteArray bytesOf(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// The document the reader makes of the bytes, refusing every password as a
// user who cancels would; none when the bytes are no readable document.
inline std::optional<pdf::PDFDocument> readDocument(const QByteArray& bytes)
{
    pdf::PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
    pdf::PDFDocument document = reader.readFromBuffer(bytes);
    if (!reader.isSuccessfull())
    {
        // A refused password cancels; a failure says why.
        check(reader.getReadingResult() != pdf::PDFDocumentReader::Result::Failed || !reader.getErrorMessage().isEmpty());
        return std::nullopt;
    }
    return document;
}

// A full write into memory; none when the writer refuses the document, which
// it must say why.
inline std::optional<QByteArray> writeDocument(const pdf::PDFDocument& document)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    pdf::PDFDocumentWriter writer;
    const pdf::PDFOperationResult result = writer.write(&buffer, &document);
    if (!result)
    {
        check(!result.getErrorMessage().isEmpty());
        return std::nullopt;
    }
    return bytes;
}

// What a document written by us must be: readable again, with the same pages.
// With FUZZ_WRITTEN set to a file name, the written bytes go there first, for
// a look at what a reproduced finding wrote.
inline pdf::PDFDocument readBackWritten(const QByteArray& written, size_t pageCount)
{
    if (const QString path = qEnvironmentVariable("FUZZ_WRITTEN"); !path.isEmpty())
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
        {
            file.write(written);
        }
    }
    std::optional<pdf::PDFDocument> reread = readDocument(written);
    check(reread.has_value());
    check(reread->getCatalog()->getPageCount() == pageCount);
    return *reread;
}

}   // namespace fuzz
