// SPDX-License-Identifier: AGPL-3.0-or-later
// Private bridge to MuPDF for the document reader. Only engine/core includes
// this header; it exposes no MuPDF type, and every MuPDF error is caught inside.
#pragma once

#include "pdfdocument.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace pdf::mupdf
{

// One MuPDF context with one opened document. Not shareable between threads;
// every reader makes its own, so readers may run in parallel.
class PDFMuPdfDocument
{
public:
    // memoryLimit: bytes MuPDF may hold at once; allocations beyond fail cleanly.
    explicit PDFMuPdfDocument(size_t memoryLimit);
    ~PDFMuPdfDocument();

    // A new context, empty, for reading the same bytes on another thread; it
    // counts its memory against this one's limit.
    std::unique_ptr<PDFMuPdfDocument> createSibling() const;

    PDFMuPdfDocument(const PDFMuPdfDocument&) = delete;
    PDFMuPdfDocument& operator=(const PDFMuPdfDocument&) = delete;

    // Opens the bytes; they must stay alive and unchanged while this object lives.
    // On failure the text is MuPDF's reason (technical; the caller words it).
    bool open(const QByteArray& data, QString* errorText);

    bool wasRepaired() const;
    // MuPDF's own messages about damage it met (capped).
    QStringList takeMessages();

    // The /Encrypt dictionary exactly as stored (its strings are never encrypted),
    // a null object when the document is not encrypted. reference is set when
    // the dictionary is an indirect object.
    PDFObject getEncryptionDictionary(PDFObjectReference* reference);
    // First string of the trailer's /ID array (empty when missing).
    QByteArray getFirstId();
    // Lets MuPDF decrypt with this password; false when MuPDF does not accept it.
    bool authenticatePassword(const QByteArray& password);

    // MuPDF decrypts every stream; with /EncryptMetadata false the metadata
    // streams are stored in clear and must be read as they are.
    void setMetadataUnencrypted(bool unencrypted);

    // Length of the cross reference table (highest object number + 1).
    PDFInteger getObjectTableLength();

    // Kind of every entry of the table ('n' in use, 'o' in an object stream,
    // 'f' free, 0 missing) and its generation; one pass without loading objects.
    void getObjectTable(std::vector<char>* types, std::vector<uint16_t>* generations);

    // Reads object `number` into entry. Free or missing objects give a null
    // object and true. false: the object could not be read (entry is null,
    // warning says why); true with a warning: read, but partly damaged.
    // Streams keep their raw (decrypted, still filtered) data.
    bool readObject(PDFInteger number, PDFObjectStorage::Entry* entry, QString* warning);

    // Lets MuPDF forget the objects it parsed for readObject (they are ours
    // now); what is read later is parsed anew. A context reading a large file
    // would otherwise hold all of it a second time in MuPDF's form.
    void dropParsedObjects();

    // The trailer dictionary as MuPDF knows it (after repair: the rebuilt one).
    PDFObject getTrailer();

private:
    struct Implementation;
    explicit PDFMuPdfDocument(std::unique_ptr<Implementation> implementation);
    void createContext();

    std::unique_ptr<Implementation> d;
};

}   // namespace pdf::mupdf
