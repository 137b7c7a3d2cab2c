// SPDX-License-Identifier: AGPL-3.0-or-later
// Fills a combo box with certificates: item N stands for entry N of the list.
#pragma once

#include "pdfwidgetsglobal.h"
#include "pdfcertificatestore.h"

#include <vector>

class QComboBox;

namespace pdf
{

class VANTORWIDGETS_EXPORT PDFCertificateListHelper
{
public:
    PDFCertificateListHelper() = delete;

    // Prepares the combo for certificate names of any length.
    static void initComboBox(QComboBox* comboBox);
    // One item per entry, shown by the certificate's name; none is chosen.
    static void fillComboBox(QComboBox* comboBox, const std::vector<PDFCertificateEntry>& entries);
};

}   // namespace pdf
