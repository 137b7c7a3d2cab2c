// SPDX-License-Identifier: AGPL-3.0-or-later
// Reading certificates from PEM, DER and PKCS#12 files, and writing them as PEM or DER.
#pragma once

#include "pdfcertificatestore.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>

namespace pdf
{

class VANTORCORE_EXPORT PDFCertificateFile
{
public:
    // Asked for the password of a PKCS#12 file, again after a wrong one;
    // *ok = false gives up.
    using PasswordCallback = std::function<QString(bool* ok)>;

    struct ReadResult
    {
        QList<PDFCertificateInfo> certificates;
        QString errorMessage;    // empty on success and when cancelled
        bool cancelled = false;  // the password question was given up
    };

    // Every certificate of the data: PEM (one or more), DER, or PKCS#12,
    // whose certificates are taken and whose private key is dropped at once.
    static ReadResult read(const QByteArray& data, const PasswordCallback& passwordCallback);
    static ReadResult readFile(const QString& fileName, const PasswordCallback& passwordCallback);

    static QByteArray toPEM(const PDFCertificateInfo& certificate);
    // DER when the file name ends in ".der" or ".cer", PEM otherwise.
    static PDFOperationResult writeFile(const QString& fileName, const PDFCertificateInfo& certificate);
};

}   // namespace pdf
