// SPDX-License-Identifier: AGPL-3.0-or-later
// Private pieces of the document writer: object serialisation and a buffered,
// counting output. Only engine/core includes this header.
#pragma once

#include "pdfglobal.h"
#include "pdfobject.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QIODevice>

#include <vector>

namespace pdf
{

class PDFDocument;
class PDFSecurityHandler;

namespace writer
{

// New object numbers of a written file, indexed by the number in the storage;
// 0 for an object that is not written (a reference to it is null). A
// reference leads to its object only with the object's own generation, as
// the document reads it; with any other it is written as null too.
struct ObjectNumbers
{
    std::vector<PDFInteger> numbers;
    std::vector<PDFInteger> generations;

    // The number a reference is written with; 0 when it is written as null.
    PDFInteger get(PDFObjectReference reference) const
    {
        const size_t index = size_t(reference.objectNumber);
        return reference.objectNumber > 0 && index < numbers.size() && generations[index] == reference.generation ? numbers[index] : 0;
    }
};

// Appends the PDF syntax of an object. Strings are encrypted for reference
// when handler is given; a stream may only appear at the top (the caller
// writes its data). With numbers, references are written renumbered.
void serializeName(QByteArray& out, const QByteArray& name);
void serializeString(QByteArray& out, const QByteArray& string);
void serializeReal(QByteArray& out, PDFReal value);
void serializeObject(QByteArray& out, const PDFObject& object, const PDFSecurityHandler* handler, PDFObjectReference reference,
                     const ObjectNumbers* numbers = nullptr);
void serializeDictionary(QByteArray& out, const PDFDictionary& dictionary, const PDFSecurityHandler* handler, PDFObjectReference reference,
                         const ObjectNumbers* numbers = nullptr);

// A full write of every object of the storage, used or not, under its own
// number: for a renderer that finds objects of the document by their
// references. Files for people are written by PDFDocumentWriter, which
// leaves out what nothing uses.
PDFOperationResult writeKeepingNumbers(QIODevice* device, const PDFDocument* document);

// zlib deflate of data at the default level; throws PDFException when zlib fails.
QByteArray deflate(const QByteArray& data);

// Buffered writes to a device that count the bytes and hash them (for a
// fresh /ID). Once a write fails, later writes are ignored.
class OutputSink
{
public:
    explicit OutputSink(QIODevice* device) : m_device(device), m_hash(QCryptographicHash::Md5) { }
    ~OutputSink() { flush(); }

    void write(const QByteArray& data) { write(data.constData(), data.size()); }
    void write(const char* data, qsizetype size);
    bool flush();

    qint64 getOffset() const { return m_offset; }
    bool isFailed() const { return m_failed; }
    QString getErrorText() const { return m_errorText; }
    QByteArray getHash() const { return m_hash.result(); }

private:
    static constexpr qsizetype BUFFER_SIZE = 1 << 20;

    QIODevice* m_device = nullptr;
    QByteArray m_buffer;
    qint64 m_offset = 0;
    bool m_failed = false;
    QString m_errorText;
    QCryptographicHash m_hash;
};

}   // namespace writer
}   // namespace pdf
