// SPDX-License-Identifier: AGPL-3.0-or-later
// Attached files (/Filespec dictionaries): the names of a referenced file and its embedded copies.
#pragma once

#include "pdfobject.h"

#include <QtCore/QString>

namespace pdf
{

class PDFObjectStorage;

// One entry of /EF: the embedded file stream, when it is one.
class VANTORCORE_EXPORT PDFEmbeddedFile
{
public:
    PDFEmbeddedFile() = default;
    explicit PDFEmbeddedFile(PDFObject object) : m_stream(std::move(object)) { }

    bool isValid() const { return m_stream.isStream(); }
    const PDFObject& getStreamObject() const { return m_stream; }
    // Null when the entry is anything but a stream (a damaged attachment).
    const PDFStream* getStream() const { return m_stream.isStream() ? m_stream.getStream() : nullptr; }

private:
    PDFObject m_stream;
};

class VANTORCORE_EXPORT PDFAttachedFile
{
public:
    // A string or a /Filespec dictionary (references are resolved).
    static PDFAttachedFile parse(const PDFObjectStorage* storage, const PDFObject& object);

    // /UF, then /F, then the platform names /Unix, /Mac, /DOS. Comes from the
    // document: it may hold folders or "..", so callers take only its file name part.
    QString getPlatformFileName() const;
    // The embedded file that goes with that name (/EF /UF, /F, ...); null when none is embedded.
    const PDFEmbeddedFile* getPlatformFile() const;

    const QString& getDescription() const { return m_description; }
    const PDFObject& getObject() const { return m_object; }

private:
    enum Name
    {
        UF,
        F,
        Unix,
        Mac,
        DOS,
        NameCount
    };

    PDFObject m_object;
    QString m_fileNames[NameCount];
    PDFEmbeddedFile m_embeddedFiles[NameCount];
    bool m_hasEmbeddedFile[NameCount] = {};
    QString m_description;
};

}   // namespace pdf
