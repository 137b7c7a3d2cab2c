// SPDX-License-Identifier: AGPL-3.0-or-later
// Fuzzing the document reader: any bytes must give a document or an error
// result, never a crash, a hang or unbounded memory.
//   tests/fuzz/make-corpus.sh seeds reader
//   fuzz_reader corpus seeds/reader -dict=tests/fuzz/pdf.dict -max_total_time=600 -rss_limit_mb=4096 -timeout=10
#include "fuzzcommon.h"
#include "pdfdocumentreader.h"

#include <QtCore/QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::WaitForWorkers workers;
    // Refuse every password request, as a user who cancels would.
    pdf::PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
    const pdf::PDFDocument document = reader.readFromBuffer(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (reader.getReadingResult() == pdf::PDFDocumentReader::Result::Failed && reader.getErrorMessage().isEmpty())
    {
        __builtin_trap();   // a failure without a text for the user
    }
    if (reader.isSuccessfull())
    {
        // Touch what the application touches first.
        volatile size_t pages = document.getCatalog()->getPageCount();
        (void)pages;
    }
    return 0;
}
