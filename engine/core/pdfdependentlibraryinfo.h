// SPDX-License-Identifier: AGPL-3.0-or-later
// The libraries the engine is built on, with the versions they report.
#pragma once

#include "pdfglobal.h"

#include <QtCore/QString>

#include <vector>

namespace pdf
{

struct VANTORCORE_EXPORT PDFDependentLibraryInfo
{
    QString library;
    QString version;
    QString license;
    QString url;

    // Every library the engine links, in a fixed order. Versions are read from
    // the libraries at run time where they can tell it, else those built against.
    static std::vector<PDFDependentLibraryInfo> getLibraryInfo();
};

}   // namespace pdf
