// SPDX-License-Identifier: AGPL-3.0-or-later
// Turns an OdtDocument into the files of an OpenDocument Text package and the
// package itself. Stateless: every call builds its own style registry.
#pragma once

#include "odtdocument.h"
#include "odtzipwriter.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>

namespace pdfplugin
{

class OdtWriter
{
public:
    static QByteArray createContentXml(const OdtDocument& document);
    static QByteArray createStylesXml(const OdtDocument& document);
    static QByteArray createMetaXml(const OdtDocument& document);
    static QByteArray createManifestXml(const OdtDocument& document);

    // The complete ODT file. Throws OdtPackageError when the package cannot be
    // expressed in the ZIP format (4 GiB or more, too many pictures, date range).
    static QByteArray createPackage(const OdtDocument& document);

    // The same with a given clock (local time) for the ZIP time stamps and the
    // meta data dates, so a package can be reproduced byte for byte.
    static QByteArray createPackage(const OdtDocument& document, const OdtZipWriter::Clock& clock);

    // meta.xml with a given time (converted to UTC).
    static QByteArray createMetaXml(const OdtDocument& document, const QDateTime& time);
};

}   // namespace pdfplugin
