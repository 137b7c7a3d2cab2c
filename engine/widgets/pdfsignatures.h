// SPDX-License-Identifier: AGPL-3.0-or-later
// Result of verifying one signature field, as the view and the side bar show it.
// Verification itself happens elsewhere; the view only passes the results on.
#pragma once

#include "pdfwidgetsglobal.h"
#include "pdfobject.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <vector>

namespace pdf
{

struct VANTORWIDGETS_EXPORT PDFSignatureVerificationResult
{
    PDFObjectReference signatureFieldReference;
    QString signatureFieldQualifiedName;
    QString signerName;
    bool valid = false;
    QStringList errors;
    QStringList warnings;

    bool isValid() const { return valid && errors.isEmpty(); }
    bool hasWarnings() const { return !warnings.isEmpty(); }
};

using PDFSignatureVerificationResults = std::vector<PDFSignatureVerificationResult>;

}   // namespace pdf
