// SPDX-License-Identifier: AGPL-3.0-or-later
// Reading the dictionaries that name an attached file and hold its embedded copies.
#include "pdfattachedfile.h"

#include "pdfdocument.h"
#include "pdfencoding.h"

namespace pdf
{

PDFAttachedFile PDFAttachedFile::parse(const PDFObjectStorage* storage, const PDFObject& object)
{
    PDFAttachedFile result;
    const PDFObject& resolved = storage->getObject(object);
    result.m_object = resolved;
    if (resolved.isString())
    {
        result.m_fileNames[F] = PDFEncoding::convertTextString(resolved.getString());
        return result;
    }

    const PDFDictionary* dictionary = storage->getDictionaryFromObject(resolved);
    if (!dictionary)
    {
        return result;
    }

    static const char* const keys[NameCount] = { "UF", "F", "Unix", "Mac", "DOS" };
    const PDFDictionary* embedded = storage->getDictionaryFromObject(dictionary->get("EF"));
    for (int name = 0; name < NameCount; ++name)
    {
        const PDFObject& fileName = storage->getObject(dictionary->get(keys[name]));
        if (fileName.isString())
        {
            result.m_fileNames[name] = PDFEncoding::convertTextString(fileName.getString());
        }
        if (embedded && embedded->hasKey(keys[name]))
        {
            result.m_embeddedFiles[name] = PDFEmbeddedFile(storage->getObject(embedded->get(keys[name])));
            result.m_hasEmbeddedFile[name] = true;
        }
    }

    const PDFObject& description = storage->getObject(dictionary->get("Desc"));
    if (description.isString())
    {
        result.m_description = PDFEncoding::convertTextString(description.getString());
    }
    return result;
}

QString PDFAttachedFile::getPlatformFileName() const
{
    for (const QString& fileName : m_fileNames)
    {
        if (!fileName.isEmpty())
        {
            return fileName;
        }
    }
    return QString();
}

const PDFEmbeddedFile* PDFAttachedFile::getPlatformFile() const
{
    for (int name = 0; name < NameCount; ++name)
    {
        if (m_hasEmbeddedFile[name])
        {
            return &m_embeddedFiles[name];
        }
    }
    return nullptr;
}

}   // namespace pdf
