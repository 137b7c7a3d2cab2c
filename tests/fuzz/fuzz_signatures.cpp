// SPDX-License-Identifier: AGPL-3.0-or-later
// Fuzzing signature verification: signature fields with any /ByteRange, /Contents and CMS bytes give a result per
// signed field with its errors, never a crash, an exception or a read outside the file.
//   tests/fuzz/make-corpus.sh seeds signatures
//   fuzz_signatures corpus seeds/signatures -dict=tests/fuzz/pdf.dict -max_total_time=600 -rss_limit_mb=4096 -timeout=10
#include "fuzzcommon.h"

#include "pdfcertificatestore.h"
#include "pdfform.h"
#include "pdfsignaturehandler.h"

using namespace pdf;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::WaitForWorkers workers;
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const std::optional<PDFDocument> document = fuzz::readDocument(bytes);
    if (!document)
    {
        return 0;
    }
    PDFSignatureHandler::Parameters parameters;
    parameters.storage = &document->getStorage();
    // The system's store is the same for every run and only slows the harness down.
    parameters.useSystemCertificateStore = false;
    if (const PDFDictionary* catalog = document->getStorage().getDictionaryFromObject(document->getCatalog()->getCatalogObject()))
    {
        parameters.dss = catalog->get("DSS");
    }
    try
    {
        const PDFForm form = PDFForm::parse(&*document, document->getCatalog()->getFormObject());
        for (const bool verify : { true, false })
        {
            parameters.enableVerification = verify;
            const PDFSignatureVerificationResults results = PDFSignatureHandler::verifySignatures(form, bytes, parameters);
            for (const PDFSignatureVerificationResult& result : results)
            {
                // A signature is valid only when nothing failed, and a failure says why.
                check(!result.isValid() || result.getErrors().isEmpty());
                for (const QString& error : result.getErrors())
                {
                    check(!error.isEmpty());
                }
                (void)result.getSigningRecord();
            }
        }
    }
    catch (const PDFException& exception)
    {
        // The form itself may be unusable; that is said, not crashed on.
        check(!exception.getMessage().isEmpty());
    }
    return 0;
}
