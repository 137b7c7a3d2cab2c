// SPDX-License-Identifier: AGPL-3.0-or-later
// The libraries the engine is built on, with the versions they report.
#include "pdfdependentlibraryinfo.h"

#include <mupdf/fitz/version.h>

#include <openssl/crypto.h>
#include <zlib.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <harfbuzz/hb.h>
#include <jbig2.h>
#include <openjpeg-2.5/openjpeg.h>

#include <cstdio>
#include <jpeglib.h>

namespace pdf
{

namespace
{

// The # operator turns its argument into text as written, without expanding it, so a macro name
// given straight to this one would come out as the name itself.
#define TARN_STRINGIFY_VALUE(x) #x
// The extra step lets the argument expand first: a macro defined as a bare 1.2.3 becomes the text
// "1.2.3".
#define TARN_STRINGIFY(x) TARN_STRINGIFY_VALUE(x)

// Asks the library that is loaded for its version, which takes a live FT_Library handle.
QString freeTypeVersion()
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
    {
        // Without a handle the version from the headers has to do, so the list still has an entry
        // for FreeType.
        return QString::fromLatin1("%1.%2.%3").arg(FREETYPE_MAJOR).arg(FREETYPE_MINOR).arg(FREETYPE_PATCH);
    }
    FT_Int major = 0;
    FT_Int minor = 0;
    FT_Int patch = 0;
    FT_Library_Version(library, &major, &minor, &patch);
    // The numbers are already copied into the three locals, so the handle can go before the text
    // is put together.
    FT_Done_FreeType(library);
    return QString::fromLatin1("%1.%2.%3").arg(major).arg(minor).arg(patch);
}

}   // namespace

std::vector<PDFDependentLibraryInfo> PDFDependentLibraryInfo::getLibraryInfo()
{
    std::vector<PDFDependentLibraryInfo> result;
    // The strings are taken by value and moved on, so that literals and computed versions go the
    // same way.
    auto add = [&result](QString library, QString version, QString license, QString url) {
        result.push_back({ std::move(library), std::move(version), std::move(license), std::move(url) });
    };

    add("Qt", QString::fromLatin1(qVersion()), "LGPL-3.0-only", "https://www.qt.io");
    add("MuPDF", QString::fromLatin1(FZ_VERSION), "AGPL-3.0-or-later", "https://mupdf.com");
    add("OpenSSL", QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION_STRING)), "Apache-2.0", "https://www.openssl.org");
    add("zlib", QString::fromLatin1(zlibVersion()), "Zlib", "https://zlib.net");
    add("FreeType", freeTypeVersion(), "FTL OR GPL-2.0-or-later", "https://freetype.org");
    add("HarfBuzz", QString::fromLatin1(hb_version_string()), "MIT", "https://harfbuzz.github.io");
    add("OpenJPEG", QString::fromLatin1(opj_version()), "BSD-2-Clause", "https://www.openjpeg.org");
    // These numbers come from the header, so they tell the version built against.
    add("jbig2dec", QString::fromLatin1("%1.%2").arg(JBIG2_VERSION_MAJOR).arg(JBIG2_VERSION_MINOR), "AGPL-3.0-or-later", "https://jbig2dec.com");
#ifdef LIBJPEG_TURBO_VERSION
    // The macro holds bare tokens and no string literal, hence the stringifying.
    add("libjpeg-turbo", QString::fromLatin1(TARN_STRINGIFY(LIBJPEG_TURBO_VERSION)), "IJG AND BSD-3-Clause AND Zlib", "https://libjpeg-turbo.org");
#else
    add("libjpeg", QString::number(JPEG_LIB_VERSION), "IJG", "https://www.ijg.org");
#endif
#ifdef TARN_MUJS_VERSION
    add("MuJS", QString::fromLatin1(TARN_MUJS_VERSION), "ISC", "https://mujs.com");
#endif
#ifdef TARN_GUMBO_VERSION
    add("Gumbo", QString::fromLatin1(TARN_GUMBO_VERSION), "Apache-2.0", "https://github.com/google/gumbo-parser");
#endif
    return result;
}

}   // namespace pdf
