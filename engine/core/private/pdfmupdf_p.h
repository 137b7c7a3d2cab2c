// Private bridge to MuPDF for the document reader. Only engine/core includes
// this header; it exposes no MuPDF type, and every MuPDF error is caught inside.
#pragma once

#include "pdfdocument.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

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

    // Length of the cross reference table (highest object number + 1).
    PDFInteger getObjectTableLength();

    // Reads object `number` into entry. Free or missing objects give a null
    // object and true. false: the object could not be read (entry is null,
    // warning says why). Streams keep their raw (decrypted, still filtered) data.
    bool readObject(PDFInteger number, PDFObjectStorage::Entry* entry, QString* warning);

    // The trailer dictionary as MuPDF knows it (after repair: the rebuilt one).
    PDFObject getTrailer();

private:
    struct Implementation;
    std::unique_ptr<Implementation> d;
};

}   // namespace pdf::mupdf
