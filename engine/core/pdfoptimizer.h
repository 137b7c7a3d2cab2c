// SPDX-License-Identifier: AGPL-3.0-or-later
// Lossless optimization of a document's object storage.
#pragma once

#include "pdfdocument.h"

#include <QtCore/QObject>

namespace pdf
{

// Works on a copy of an object storage: set it, optimize, take it back. Nothing a
// reader sees changes; the security handler stays, so an encrypted document is
// written encrypted again. optimize() runs on the calling thread and reports
// through the signals, which are emitted on that thread.
class VANTORCORE_EXPORT PDFOptimizer : public QObject
{
    Q_OBJECT

public:
    enum OptimizationFlag
    {
        None = 0x0000,
        DereferenceSimpleObjects = 0x0001,   // indirect integers, reals, booleans, names and nulls written in place
        RemoveNullObjects = 0x0002,          // dictionary entries whose value is null
        RemoveUnusedObjects = 0x0004,        // objects unreachable from the trailer
        MergeIdenticalObjects = 0x0008,      // one object for each set of equal ones
        ShrinkObjectStorage = 0x0010,        // objects renumbered densely
        // Flate streams compressed at the highest level (a predictor dropped
        // where it harms), streams without a filter given Flate where that makes
        // them smaller (XMP metadata excepted), ASCIIHex and ASCII85 undone
        RecompressFlateStreams = 0x0020,
        All = 0xFFFF
    };
    Q_DECLARE_FLAGS(OptimizationFlags, OptimizationFlag)

    explicit PDFOptimizer(OptimizationFlags flags, QObject* parent = nullptr);

    void optimize();

    OptimizationFlags getFlags() const { return m_flags; }
    void setFlags(OptimizationFlags flags) { m_flags = flags; }

    const PDFObjectStorage& getStorage() const { return m_storage; }
    void setStorage(PDFObjectStorage storage) { m_storage = std::move(storage); }
    PDFObjectStorage takeStorage() { return std::move(m_storage); }

signals:
    void optimizationStarted();
    void optimizationProgress(QString progressText);
    void optimizationFinished();

private:
    void dereferenceSimpleObjects();
    void removeNullObjects();
    void removeUnusedObjects();
    void mergeIdenticalObjects();
    void shrinkObjectStorage();
    void recompressFlateStreams();

    OptimizationFlags m_flags;
    PDFObjectStorage m_storage;
};

}   // namespace pdf

Q_DECLARE_OPERATORS_FOR_FLAGS(pdf::PDFOptimizer::OptimizationFlags)
