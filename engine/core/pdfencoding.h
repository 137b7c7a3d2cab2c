// SPDX-License-Identifier: AGPL-3.0-or-later
// Text strings and dates of PDF files.
#pragma once

#include "pdfglobal.h"

#include <QtCore/QDateTime>

namespace pdf
{

class VANTORCORE_EXPORT PDFEncoding
{
public:
    // A text string (PDFDocEncoding, or UTF-16BE/UTF-8 with byte-order mark) as Unicode.
    static QString convertTextString(const QByteArray& stream);
    // Unicode as a text string: PDFDocEncoding when it suffices, else UTF-16BE with BOM.
    static QByteArray convertToEncoding(const QString& text);
    static bool canConvertToPDFDocEncoding(const QString& text);

    // "D:YYYYMMDDHHmmSSOHH'mm'"; an invalid QDateTime when the text is no date.
    static QDateTime convertToDateTime(const QByteArray& data);
    static QByteArray convertDateTimeToString(const QDateTime& dateTime);
};

}   // namespace pdf
