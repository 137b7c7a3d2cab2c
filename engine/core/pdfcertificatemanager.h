// SPDX-License-Identifier: AGPL-3.0-or-later
// The user's own certificates with private keys (PKCS#12 files), for
// encrypting documents for certificate holders and opening them.
#pragma once

#include "pdfcertificatestore.h"

#include <vector>

namespace pdf
{

// Which of the user's certificates are wanted; 0: every one with a private key.
using PDFCertificateUsageFilter = uint32_t;

class VANTORCORE_EXPORT PDFCertificateManager
{
public:
    PDFCertificateManager() = delete;

    // The folder of the user's PKCS#12 files (*.p12, *.pfx), beside the
    // trusted certificates of the certificate manager.
    static QString getCertificateDirectory();

    // The user's certificates in file name order. A certificate is read from
    // the PKCS#12 file when it is stored there without a password; a
    // protected one from a certificate file of the same base name beside it
    // (.pem, .crt, .cer or .der). Files without a readable certificate are
    // left out: no password is asked here.
    static std::vector<PDFCertificateEntry> getCertificates(PDFCertificateUsageFilter filter);
};

}   // namespace pdf
