// SPDX-License-Identifier: AGPL-3.0-or-later
// Flattening: form fields and comments drawn into the page content, so the page looks the same but nothing can be changed.
#pragma once

#include "pdfdocument.h"

#include <QtCore/QCoreApplication>

#include <vector>

namespace pdf
{

class PDFFormManager;

class VANTORCORE_EXPORT PDFTarnFlatten
{
    Q_DECLARE_TR_FUNCTIONS(pdf::PDFTarnFlatten)

public:
    enum Option : int
    {
        FormFields = 1,
        Comments = 2,
        FormFieldsAndComments = 3
    };

    struct Statistics
    {
        int formFields = 0;             // widgets that go (drawn into the page when they show anything)
        int comments = 0;               // comments drawn into the page
        int withoutAppearance = 0;      // comments left as they are: nothing to draw
        int signedSignatures = 0;       // stay signature fields
        int redactions = 0;             // never flattened
    };

    // What flatten would do on the pages (0-based; empty: all pages).
    static Statistics count(const PDFDocument* document, const std::vector<PDFInteger>& pages, int options);
    // Draws the chosen items into their pages and removes them; every widget
    // goes, also a hidden one or one without an appearance, the form fields
    // that lose their last widget go too, and a form left without fields is
    // removed. False and the reason when it fails (the output is
    // then left as it was). The form manager may be null.
    static bool flatten(const PDFDocument* document, const std::vector<PDFInteger>& pages, int options, const PDFFormManager* formManager,
                        PDFDocument* outputDocument, Statistics* statistics, QString* errorMessage = nullptr);
    // Some signature field of the document is signed.
    static bool hasSignatures(const PDFDocument* document);
};

}   // namespace pdf
