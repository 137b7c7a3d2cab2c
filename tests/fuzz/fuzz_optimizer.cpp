// SPDX-License-Identifier: AGPL-3.0-or-later
// Fuzzing the object optimizer and the writer: read, optimize with every step, write and read again gives the same
// pages, and writing what was read back gives the same objects again.
//   tests/fuzz/make-corpus.sh seeds optimizer
//   fuzz_optimizer corpus seeds/optimizer -dict=tests/fuzz/pdf.dict -max_total_time=600 -rss_limit_mb=4096 -timeout=20
#include "fuzzcommon.h"

#include "pdfoptimizer.h"

using namespace pdf;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::WaitForWorkers workers;
    const std::optional<PDFDocument> document = fuzz::readDocument(fuzz::bytesOf(data, size));
    if (!document)
    {
        return 0;
    }
    const size_t pageCount = document->getCatalog()->getPageCount();

    PDFOptimizer optimizer(PDFOptimizer::All);
    optimizer.setStorage(document->getStorage());
    optimizer.optimize();
    PDFDocument optimized(optimizer.takeStorage(), document->getPdfVersion());
    try
    {
        optimized.init();
    }
    catch (const PDFException&)
    {
        __builtin_trap();   // the optimizer lost the catalog of a readable document
    }
    check(optimized.getCatalog()->getPageCount() == pageCount);

    const std::optional<QByteArray> written = fuzz::writeDocument(optimized);
    if (!written)
    {
        return 0;
    }
    const PDFDocument reread = fuzz::readBackWritten(*written, pageCount);
    // Written again, the objects are the same (the trailer's /ID changes with every write).
    const std::optional<QByteArray> writtenAgain = fuzz::writeDocument(reread);
    check(writtenAgain.has_value());
    const PDFDocument rereadAgain = fuzz::readBackWritten(*writtenAgain, pageCount);
    check(rereadAgain.getStorage().getObjects() == reread.getStorage().getObjects());
    return 0;
}
