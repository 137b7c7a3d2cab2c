// SPDX-License-Identifier: AGPL-3.0-or-later
// Writing documents: full files (with object streams and cross-reference
// streams from version 1.5 on), safe writes and incremental updates.
#include "pdfdocumentwriter.h"
#include "pdfdocumentreader.h"
#include "pdfprogress.h"
#include "pdfstandardsecurityhandler.h"
#include "private/pdfwriter_p.h"

#include <QtCore/QBuffer>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSaveFile>
#include <QtCore/QRandomGenerator>

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

namespace pdf
{

namespace
{

using namespace writer;

// Small object streams keep memory low and random access cheap for readers;
// large ones compress better. This is the usual compromise.
constexpr int OBJECTS_PER_OBJECT_STREAM = 150;
// Measured on the uncompressed body and tested after each object is added, so one object above the
// limit still fits and then closes its stream.
constexpr qsizetype OBJECT_STREAM_MAX_BYTES = 1 << 20;
// Five digits are all that a line of the classic cross-reference table has for a generation.
// Object 0, the head of the free list, carries this value, and a deleted object's generation must
// stay below it to be raised by one.
constexpr PDFInteger MAX_GENERATION = 65535;

// One row of a cross-reference section, used for both the table and the stream form. A default
// entry is free, so a number that is allocated but never filled in reads as an unused object. Type
// 2 can be expressed in the stream form only.
struct XRefEntry
{
    uint8_t type = 0;     // 0 free, 1 at an offset, 2 in an object stream
    qint64 field2 = 0;    // next free object, offset, or object stream number
    qint64 field3 = 0;    // generation, or index in the object stream
};

// Discards everything and counts it: the size of a write without a file.
class CountingDevice : public QIODevice
{
public:
    // Opened at once, because FullWriter::write() refuses a device that is not writable.
    CountingDevice() { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // Reports the whole length as written; QIODevice then advances pos() by it, and
    // getDocumentFileSize() reads the total from there.
    qint64 writeData(const char*, qint64 length) override { return length; }
};

// True for object streams and cross-reference streams. They describe the layout of the file they
// were read from, so both numbering modes of FullWriter leave them out and build new ones.
bool isStructuralStream(const PDFObject& object)
{
    const PDFStream* stream = object.getStream();
    if (!stream)
        return false;
    const PDFObject& type = stream->getDictionary()->get("Type");
    return type.isName() && (type.getString() == "ObjStm" || type.getString() == "XRef");
}

// Tells writeIndirectObject() which streams stay readable when the encryption leaves metadata out.
bool isMetadataStream(const PDFStream* stream)
{
    const PDFObject& type = stream->getDictionary()->get("Type");
    return type.isName() && type.getString() == "Metadata";
}

// A crypt filter handler can treat embedded files differently from other streams, so
// writeIndirectObject() has to recognize them by their /Type.
bool isEmbeddedFileStream(const PDFStream* stream)
{
    const PDFObject& type = stream->getDictionary()->get("Type");
    return type.isName() && type.getString() == "EmbeddedFile";
}

// Returns one of the two /ID strings; index must be 0 or 1. A missing trailer, an array with fewer
// than two items or an item that is not a string gives an empty array, which callers take as "no
// identifier".
QByteArray idPart(const PDFDictionary* trailer, size_t index)
{
    if (!trailer)
        return QByteArray();
    const PDFArray* id = trailer->get("ID").getArray();
    if (!id || id->getCount() < 2)
        return QByteArray();
    const PDFObject& part = id->getItem(index);
    return part.isString() ? part.getString() : QByteArray();
}

// Hexadecimal form needs no escaping, whatever bytes the data holds: the bytes 0A FF become
// <0AFF>.
void appendHex(QByteArray& out, const QByteArray& data)
{
    out += '<';
    out += data.toHex().toUpper();
    out += '>';
}

// Builds the /ID array directly rather than through serializeObject(), so its strings never pass
// through the encryptor. A reader needs them in the clear to derive the key.
QByteArray serializeId(const QByteArray& first, const QByteArray& second)
{
    QByteArray out = "[";
    appendHex(out, first);
    appendHex(out, second);
    out += ']';
    return out;
}

// Used for the trailer entries, which are put together as text; the number must already be the one
// used in the output file.
QByteArray referenceText(PDFObjectReference reference)
{
    return QByteArray::number(reference.objectNumber) + ' ' + QByteArray::number(reference.generation) + " R";
}

// Looks an object up as a reference sees it: number 0, a number past the end or another generation
// gives null. The result points into objects or at a shared null object, so it must not be kept
// past a change of objects.
const PDFObject& objectAt(const PDFObjectStorage::PDFObjects& objects, PDFObjectReference reference)
{
    static const PDFObject nullObject;
    if (reference.objectNumber <= 0 || reference.objectNumber >= objects.size())
        return nullObject;
    const PDFObjectStorage::Entry& entry = objects[reference.objectNumber];
    return entry.generation == reference.generation ? entry.object : nullObject;
}

// Writes "n g obj ... endobj". Strings are encrypted with the object's key;
// stream data is encrypted unless it is plain metadata.
void writeIndirectObject(OutputSink& sink, PDFObjectReference reference, const PDFObject& object, const PDFSecurityHandler* encryptor,
                         const ObjectNumbers* numbers = nullptr)
{
    QByteArray out = QByteArray::number(reference.objectNumber) + ' ' + QByteArray::number(reference.generation) + " obj\n";
    if (const PDFStream* stream = object.getStream())
    {
        // Without an encryptor nothing is encrypted. With one, the exception is a metadata stream
        // while the handler says that metadata stays plain.
        const bool encryptData = encryptor && (encryptor->isMetadataEncrypted() || !isMetadataStream(stream));
        QByteArray data = *stream->getContent();
        if (encryptData)
        {
            // Embedded files go through their own method where the handler has crypt filters;
            // other handlers encrypt them like any stream.
            const auto* filtered = dynamic_cast<const PDFCryptFilterSecurityHandler*>(encryptor);
            data = filtered && isEmbeddedFileStream(stream) ? filtered->encryptEmbeddedFile(data, reference) : encryptor->encryptStream(data, reference);
        }
        // A copy, so that the new /Length does not alter the document being written.
        PDFDictionary dictionary = *stream->getDictionary();
        // Taken after encryption, which can lengthen the data (AES adds an initialization vector
        // and padding). This also replaces an indirect /Length by a direct number, which
        // numberReachableObjects() counts on when it skips that key.
        dictionary.setEntry("Length", PDFObject::createInteger(data.size()));
        serializeDictionary(out, dictionary, encryptor, reference, numbers);
        out += "\nstream\n";
        sink.write(out);
        sink.write(data);
        sink.write(QByteArrayLiteral("\nendstream\nendobj\n"));
        return;
    }
    serializeObject(out, object, encryptor, reference, numbers);
    out += "\nendobj\n";
    sink.write(out);
}

// The fewest bytes that hold a value that is not negative: 255 needs 1, 256 needs 2 and 70000
// needs 3. Zero still takes one byte, so a column never disappears. The loop stops at 8 because
// shifting a 64-bit value by 64 bits is undefined.
int bytesNeeded(qint64 value)
{
    int bytes = 1;
    while (bytes < 8 && (value >> (8 * bytes)) != 0)
        ++bytes;
    return bytes;
}

// Most significant byte first, as cross-reference streams require: 258 in two bytes becomes 01 02.
// Higher bytes that do not fit are dropped, so bytes should come from bytesNeeded() of a value at
// least this large.
void appendBigEndian(QByteArray& out, qint64 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out += char((value >> (8 * i)) & 0xFF);
}

// Each line of the table takes exactly 20 bytes (10 digits, space, 5 digits, space, letter, CR
// LF), because readers find entry n by multiplying. This holds for offsets of up to ten digits.
// Any type other than 0 is printed as in use, so type 2 entries must not come here.
QByteArray xrefTableLine(const XRefEntry& entry)
{
    char line[32];
    if (entry.type == 0)
        std::snprintf(line, sizeof(line), "%010lld %05lld f\r\n", static_cast<long long>(entry.field2), static_cast<long long>(entry.field3));
    else
        std::snprintf(line, sizeof(line), "%010lld %05lld n\r\n", static_cast<long long>(entry.field2), static_cast<long long>(entry.field3));
    return QByteArray(line, 20);
}

// Writes an xref stream object with the given entries (sections: pairs of first
// number and count) and the trailer entries.
void writeXRefStream(OutputSink& sink, PDFObjectReference reference, const std::vector<std::pair<PDFInteger, const XRefEntry*>>& entries,
                     const std::vector<std::pair<PDFInteger, PDFInteger>>& sections, const QByteArray& trailerEntries, PDFInteger size)
{
    // A first pass finds the largest values, so that the columns are just wide enough for all
    // rows. If the largest offset is 1200000 and the largest third field 65535, the widths are 3
    // and 2, and a row takes 1 + 3 + 2 = 6 bytes.
    qint64 maxField2 = 0;
    qint64 maxField3 = 0;
    for (const auto& [number, entry] : entries)
    {
        maxField2 = std::max(maxField2, entry->field2);
        maxField3 = std::max(maxField3, entry->field3);
    }
    const int w2 = bytesNeeded(maxField2);
    const int w3 = bytesNeeded(maxField3);
    const int columns = 1 + w2 + w3;
    QByteArray rows;
    rows.reserve(qsizetype(entries.size()) * columns);
    // The rows carry no object numbers; a reader counts them off against the sections. The entries
    // must therefore come in the same order as the sections and cover exactly the same numbers.
    for (const auto& [number, entry] : entries)
    {
        rows += char(entry->type);
        appendBigEndian(rows, entry->field2, w2);
        appendBigEndian(rows, entry->field3, w3);
    }
    // Neighbouring entries differ in a few low bytes only: the PNG "Up" predictor
    // turns the rest into zeros, which shrinks the stream several times over.
    QByteArray data;
    // The extra part is one predictor byte for each row.
    data.reserve(rows.size() + rows.size() / columns);
    for (qsizetype start = 0; start < rows.size(); start += columns)
    {
        // Each row starts with the PNG filter type, and 2 means "Up".
        data += char(2);
        // The first row has nothing above it and is stored as it is. Differences wrap modulo 256:
        // 0x0F below 0x10 gives 0xFF, and a reader gets 0x0F back by adding 0x10 and dropping the
        // carry.
        for (int column = 0; column < columns; ++column)
            data += char(rows[start + column] - (start >= columns ? rows[start - columns + column] : 0));
    }
    const QByteArray compressed = deflate(data);

    // The object is written without encryption even in an encrypted document, since a reader needs
    // it to find the encryption dictionary.
    QByteArray out = QByteArray::number(reference.objectNumber) + " 0 obj\n<</Type/XRef/Size " + QByteArray::number(size);
    out += "/W[1 " + QByteArray::number(w2) + ' ' + QByteArray::number(w3) + ']';
    // A single section from 0 to size is what a reader assumes when /Index is missing, so a full
    // write leaves it out. An update that covers scattered numbers has to list them.
    if (!(sections.size() == 1 && sections.front().first == 0 && sections.front().second == size))
    {
        out += "/Index[";
        bool first = true;
        for (const auto& [start, count] : sections)
        {
            if (!first)
                out += ' ';
            first = false;
            out += QByteArray::number(start) + ' ' + QByteArray::number(count);
        }
        out += ']';
    }
    out += trailerEntries;
    // /Columns is the width of a row without its predictor byte, and /Length is the compressed
    // size.
    out += "/Filter/FlateDecode/DecodeParms<</Columns " + QByteArray::number(columns) + "/Predictor 12>>/Length " +
           QByteArray::number(compressed.size()) + ">>\nstream\n";
    sink.write(out);
    sink.write(compressed);
    sink.write(QByteArrayLiteral("\nendstream\nendobj\n"));
}

// Numbers the objects that the trailer's /Root and /Info reach, densely from
// 1 in the order of their old numbers; everything else gets 0 and is not
// written. Edits leave replaced and removed objects in the storage (undo and
// the incremental update need them), but a saved file must not carry a
// removed watermark, comment or page along. A reference whose generation is
// not its object's leads nowhere, as in the document.
ObjectNumbers numberReachableObjects(const PDFObjectStorage::PDFObjects& objects, const std::vector<PDFObject>& roots, PDFInteger* count)
{
    // One mark for each old object number. The walk uses a stack of its own instead of recursion,
    // so deeply nested documents do not exhaust the call stack.
    std::vector<char> reached(size_t(objects.size()), 0);
    // Holds pointers into objects and roots, which stay valid because neither changes during the
    // walk.
    std::vector<const PDFObject*> stack;
    for (const PDFObject& root : roots)
        stack.push_back(&root);
    while (!stack.empty())
    {
        const PDFObject* object = stack.back();
        stack.pop_back();
        switch (object->getType())
        {
            case PDFObject::Type::Reference:
            {
                const PDFInteger number = object->getReference().objectNumber;
                // The mark also ends cycles such as a page's /Parent and that parent's /Kids: an
                // object already reached is not visited again.
                if (number <= 0 || number >= objects.size() || reached[size_t(number)] || objects[number].generation != object->getReference().generation)
                    break;
                const PDFObject& target = objects[number].object;
                // Old object and cross-reference streams are rebuilt, not copied.
                if (target.isNull() || isStructuralStream(target))
                    break;
                // Set before the target is pushed, so that further references to it on the way do
                // not push it again.
                reached[size_t(number)] = 1;
                stack.push_back(&target);
                break;
            }
            case PDFObject::Type::Array:
                for (const PDFObject& item : *object->getArray())
                    stack.push_back(&item);
                break;
            case PDFObject::Type::Dictionary:
                for (const auto& [key, value] : *object->getDictionary())
                    stack.push_back(&value);
                break;
            case PDFObject::Type::Stream:
                for (const auto& [key, value] : *object->getStream()->getDictionary())
                {
                    // The written /Length is always direct.
                    if (key.getString() != "Length")
                        stack.push_back(&value);
                }
                break;
            default:
                break;
        }
    }

    ObjectNumbers numbers;
    // Zero means "not written", both for objects that were not reached and for chains of
    // references that lead nowhere.
    numbers.numbers.assign(size_t(objects.size()), 0);
    numbers.generations.reserve(size_t(objects.size()));
    for (const PDFObjectStorage::Entry& entry : objects)
        numbers.generations.push_back(entry.generation);
    // If objects 2, 5 and 9 are reached, they become 1, 2 and 3. If 5 is only a reference to 9,
    // then 2 becomes 1 and 9 becomes 2; the loop below then gives 5 the number 2 as well, and the
    // count is 2.
    PDFInteger next = 1;
    for (PDFInteger number = 1; number < objects.size(); ++number)
    {
        if (reached[size_t(number)] && !objects[number].object.isReference())
            numbers.numbers[size_t(number)] = next++;
    }
    // An object that is nothing but a reference ("21 0 obj 1 0 R endobj") is
    // not written: other readers do not follow it (a trailer whose /Root is
    // one has no catalog for them). References to it go to where its chain
    // ends; a chain that loops or ends in nothing becomes null.
    for (PDFInteger number = 1; number < objects.size(); ++number)
    {
        if (!reached[size_t(number)] || !objects[number].object.isReference())
            continue;
        // Needs the numbers from the loop above to be complete, because a chain may end at a
        // higher old number. The step limit ends a loop of references: after that many hops the
        // target is still a reference, so ends is false.
        PDFObjectReference target(number, objects[number].generation);
        for (PDFInteger steps = 0; steps < objects.size() && !objectAt(objects, target).isNull() && objectAt(objects, target).isReference(); ++steps)
            target = objectAt(objects, target).getReference();
        const bool ends = !objectAt(objects, target).isNull() && !objectAt(objects, target).isReference();
        // A chain that ends at an old object stream also yields 0, since such a stream never got a
        // number.
        numbers.numbers[size_t(number)] = ends ? numbers.numbers[size_t(target.objectNumber)] : 0;
    }
    *count = next - 1;
    return numbers;
}

// Writes one complete file. Numbers are assigned first, then the objects go out while their
// positions are collected in m_xref, and the cross-reference section and trailer come last because
// they need those positions. An instance keeps the state of its write, so every write takes a new
// one.
class FullWriter
{
public:
    // keepNumbers writes every object under its own number and generation.
    FullWriter(const PDFDocument* document, PDFProgress* progress, bool keepNumbers = false)
        : m_document(document), m_progress(progress), m_keepNumbers(keepNumbers)
    {
    }

    // Problems come back as a failed result, also when PDFException or std::bad_alloc is thrown
    // while the body is written. The device may then already hold part of the file, and discarding
    // that is up to the caller.
    PDFOperationResult write(QIODevice* device);

private:
    // Takes objects of generation 0 that are not streams, since object streams can hold nothing
    // else. The number must already have its place in m_xref.
    void addToObjectStream(OutputSink& sink, PDFInteger number, const PDFObject& object);
    void flushObjectStream(OutputSink& sink);
    // Hands out the next free number for objects that the document itself does not have: object
    // streams, a direct information dictionary, the encryption dictionary and the cross-reference
    // stream.
    PDFInteger allocateNumber();

    const PDFDocument* m_document;
    PDFProgress* m_progress;
    const bool m_keepNumbers;
    // Stays null for a document without encryption; otherwise it belongs to the document's
    // storage.
    const PDFSecurityHandler* m_encryptor = nullptr;
    // Maps each old object number to the one in the file, with 0 for objects that are not written.
    // When numbers are kept, it maps them to themselves.
    ObjectNumbers m_numbers;
    // What references are written with: null keeps them as they are.
    const ObjectNumbers* m_writtenNumbers = nullptr;
    // Indexed by the number in the file. Once the numbering is set up, its size equals
    // m_nextNumber.
    std::vector<XRefEntry> m_xref;
    // One above the highest number in use; its final value becomes the trailer's /Size.
    PDFInteger m_nextNumber = 0;

    // The object stream being filled. Its number and contents mean something only while
    // m_batchCount is above 0.
    PDFInteger m_batchNumber = 0;
    int m_batchCount = 0;
    // The head of the object stream: an "object number, offset" pair for each object. Its length
    // becomes /First, the point where the bodies start.
    QByteArray m_batchOffsets;
    QByteArray m_batchBody;
};

// Growing m_xref together with the counter keeps every allocated number a valid index. The growth
// can move the entries, so pointers into m_xref must not be held across a call.
PDFInteger FullWriter::allocateNumber()
{
    const PDFInteger number = m_nextNumber++;
    m_xref.resize(size_t(m_nextNumber));
    return number;
}

void FullWriter::addToObjectStream(OutputSink& sink, PDFInteger number, const PDFObject& object)
{
    // The stream gets its number when its first object arrives, so no number is spent on a stream
    // that would stay empty.
    if (m_batchCount == 0)
    {
        m_batchNumber = allocateNumber();
        m_batchOffsets.clear();
        m_batchBody.clear();
    }
    // The count before the increment is the object's index in the stream.
    m_xref[size_t(number)] = { 2, m_batchNumber, m_batchCount };
    // Offsets count from the start of the bodies, so the pair must be added before the object is.
    // If object 7 takes 12 bytes with its line break and object 9 follows, the head reads "7 0 9
    // 12 " and /First is 9.
    m_batchOffsets += QByteArray::number(number) + ' ' + QByteArray::number(m_batchBody.size()) + ' ';
    // Strings inside an object stream are protected by the stream's encryption.
    serializeObject(m_batchBody, object, nullptr, PDFObjectReference(number, 0), m_writtenNumbers);
    // Separates neighbours that would otherwise run together, such as two plain numbers.
    m_batchBody += '\n';
    ++m_batchCount;
    if (m_batchCount >= OBJECTS_PER_OBJECT_STREAM || m_batchBody.size() >= OBJECT_STREAM_MAX_BYTES)
        flushObjectStream(sink);
}

// Finishes the current object stream and writes it. With nothing collected it does nothing, so the
// call after the last object is correct even if a stream was just closed or none was ever started.
void FullWriter::flushObjectStream(OutputSink& sink)
{
    if (m_batchCount == 0)
        return;
    const PDFObjectReference reference(m_batchNumber, 0);
    const qsizetype first = m_batchOffsets.size();
    // Compression has to come before encryption, as encrypted bytes hardly compress. The /Length
    // below is that of the final bytes.
    QByteArray content = deflate(m_batchOffsets + m_batchBody);
    if (m_encryptor)
        content = m_encryptor->encryptStream(content, reference);

    // The position must be noted before the first byte of the object is written.
    m_xref[size_t(m_batchNumber)] = { 1, sink.getOffset(), 0 };
    QByteArray out = QByteArray::number(m_batchNumber) + " 0 obj\n<</Type/ObjStm/N " + QByteArray::number(m_batchCount) + "/First " +
                     QByteArray::number(first) + "/Filter/FlateDecode/Length " + QByteArray::number(content.size()) + ">>\nstream\n";
    sink.write(out);
    sink.write(content);
    sink.write(QByteArrayLiteral("\nendstream\nendobj\n"));
    // A count of zero makes the next object start a new stream with a new number.
    m_batchCount = 0;
    m_batchOffsets.clear();
    m_batchBody.clear();
}

PDFOperationResult FullWriter::write(QIODevice* device)
{
    if (!m_document)
        return PDFOperationResult::failure(QStringLiteral("There is no document to write."));
    if (!device || !device->isWritable())
        return PDFOperationResult::failure(QStringLiteral("The output is not open for writing."));

    const PDFObjectStorage& storage = m_document->getStorage();
    const PDFObjectStorage::PDFObjects& objects = storage.getObjects();
    // Slot 0 never holds an object, so a storage of one entry has no content.
    if (objects.size() <= 1)
        return PDFOperationResult::failure(QStringLiteral("The document is empty and cannot be written."));

    const PDFSecurityHandler* handler = storage.getSecurityHandler();
    if (handler && handler->isEncrypted())
    {
        // Without authorization the handler has no key to encrypt the output with.
        if (!handler->isAuthorized())
            return PDFOperationResult::failure(handler->getMode() == EncryptionMode::PublicKey
                                                   ? QStringLiteral("The document is encrypted for certificate holders and was not opened with a certificate's key; it cannot be written.")
                                                   : QStringLiteral("The document is encrypted and was not opened with its password; it cannot be written."));
        m_encryptor = handler;
    }

    const PDFDictionary* trailer = storage.getTrailerDictionary().getDictionary();
    const PDFObject rootObject = trailer ? trailer->get("Root") : PDFObject();
    // From here on trailer is known to be set, because only a trailer can supply this reference.
    if (!rootObject.isReference() || objectAt(objects, rootObject.getReference()).isNull())
        return PDFOperationResult::failure(QStringLiteral("The document has no catalog and cannot be written."));

    PDFVersion version = m_document->getPdfVersion();
    if (!version.isValid())
        version = PDFVersion(1, 7);
    // Encryption can raise the version above the document's own, which in turn can switch object
    // streams on below.
    if (m_encryptor)
        version = std::max(version, m_encryptor->getMinimalVersion());
    // Object streams and cross-reference streams exist from 1.5 on. Older versions get plain
    // objects and the classic table.
    const bool useObjectStreams = version >= PDFVersion(1, 5);

    const PDFObject infoObject = trailer->get("Info");
    PDFInteger writtenCount = 0;
    if (m_keepNumbers)
    {
        // In this mode objects that nothing refers to are written too. Only empty slots and old
        // structural streams drop out, and their numbers become free entries. New numbers start
        // after the highest slot.
        m_numbers.numbers.assign(size_t(objects.size()), 0);
        for (PDFInteger number = 1; number < objects.size(); ++number)
        {
            if (!objects[number].object.isNull() && !isStructuralStream(objects[number].object))
            {
                m_numbers.numbers[size_t(number)] = number;
                ++writtenCount;
            }
        }
        m_nextNumber = objects.size();
    }
    else
    {
        // The roots are the only way in: an object that neither of them reaches is left out of the
        // file.
        m_numbers = numberReachableObjects(objects, { rootObject, infoObject }, &writtenCount);
        m_writtenNumbers = &m_numbers;
        m_nextNumber = writtenCount + 1;
    }
    // All entries start as free; the body turns each one into a used entry when its object is
    // written.
    m_xref.assign(size_t(m_nextNumber), XRefEntry());
    const PDFObjectReference rootReference =
        m_keepNumbers ? rootObject.getReference() : PDFObjectReference(m_numbers.get(rootObject.getReference()), 0);
    // With renumbering, the number is 0 when /Root points at a chain of references that ends in
    // nothing.
    if (!rootReference.isValid())
        return PDFOperationResult::failure(QStringLiteral("The document has no catalog and cannot be written."));

    // The document information must be an indirect object.
    PDFObjectReference infoReference;
    // A dictionary held directly in the trailer is copied here and becomes an object with a number
    // of its own. An /Info that is neither a dictionary nor a reference to something is left out.
    PDFObject directInfo;
    if (infoObject.isReference() && !objectAt(objects, infoObject.getReference()).isNull())
        infoReference = m_keepNumbers ? infoObject.getReference() : PDFObjectReference(m_numbers.get(infoObject.getReference()), 0);
    else if (infoObject.isDictionary())
    {
        directInfo = infoObject;
        infoReference = PDFObjectReference(allocateNumber(), 0);
    }
    PDFObjectReference encryptReference;
    // The number is reserved now and the object is written after the body, on its own, since it
    // may not be inside an object stream.
    if (m_encryptor)
        encryptReference = PDFObjectReference(allocateNumber(), 0);

    // The keys of the older algorithms depend on the first /ID string; it
    // must stay what the handler was keyed with.
    QByteArray id0 = idPart(trailer, 0);
    QByteArray id1 = idPart(trailer, 1);
    // The handler's identifier wins over the trailer's; otherwise a reader would derive another
    // key and reject the password. The second string is replaced only if it is empty.
    if (m_encryptor && !m_encryptor->getDocumentId().isEmpty() && id0 != m_encryptor->getDocumentId())
    {
        id0 = m_encryptor->getDocumentId();
        if (id1.isEmpty())
            id1 = id0;
    }

    // writtenCount leaves out empty slots and bare references, just as the loop below skips them
    // before step(), so the steps add up to the announced total.
    if (m_progress)
        m_progress->start(size_t(writtenCount), ProgressStartupInfo());

    try
    {
        OutputSink sink(device);
        // The bytes above 127 in the second line tell programs that transfer files to treat this
        // one as binary.
        sink.write("%PDF-" + version.toByteArray() + "\n%\xE2\xE3\xCF\xD3\n");

        // Goes by old number in both modes. Renumbering follows the same order, so the new numbers
        // ascend too.
        for (PDFInteger oldNumber = 1; oldNumber < objects.size(); ++oldNumber)
        {
            const PDFInteger number = m_numbers.numbers[size_t(oldNumber)];
            // Renumbered objects have generation 0.
            const PDFInteger generation = m_keepNumbers ? std::clamp<PDFInteger>(objects[oldNumber].generation, 0, MAX_GENERATION) : 0;
            if (number == 0)
            {
                // The generation of an unused number is kept; the link to the next free entry is
                // set once all numbers are known.
                if (m_keepNumbers)
                    m_xref[size_t(oldNumber)] = { 0, 0, generation };
                continue;
            }
            const PDFObject& object = objects[oldNumber].object;
            // Written as the object its reference chain ends at.
            if (!m_keepNumbers && object.isReference())
                continue;
            if (m_progress)
                m_progress->step();
            // Streams must be objects of their own, and an object stream has no place for a
            // generation, so both kinds take the other branch.
            if (useObjectStreams && !object.isStream() && generation == 0)
            {
                addToObjectStream(sink, number, object);
            }
            else
            {
                const PDFObjectReference reference(number, generation);
                // The offset is taken before writing, since it must point at the object's first
                // digit.
                m_xref[size_t(number)] = { 1, sink.getOffset(), generation };
                writeIndirectObject(sink, reference, object, m_encryptor, m_writtenNumbers);
            }
            // Stops the work early when the device fails; the check after flush() at the end turns
            // this into the error result.
            if (sink.isFailed())
                break;
        }
        // Writes the last stream, which is usually only partly filled. It must come before the
        // cross-reference section, which needs its offset.
        flushObjectStream(sink);

        if (directInfo.isDictionary())
        {
            m_xref[size_t(infoReference.objectNumber)] = { 1, sink.getOffset(), 0 };
            writeIndirectObject(sink, infoReference, directInfo, m_encryptor, m_writtenNumbers);
        }
        if (m_encryptor)
        {
            // The encryption dictionary itself is never encrypted.
            m_xref[size_t(encryptReference.objectNumber)] = { 1, sink.getOffset(), 0 };
            writeIndirectObject(sink, encryptReference, m_encryptor->createEncryptionDictionaryObject(), nullptr);
        }

        // A document without an identifier gets one made from the content written so far, the time
        // and the length. MD5 serves here to form a 16-byte identifier.
        if (id0.isEmpty())
        {
            const QByteArray seed = sink.getHash() + QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1() +
                                    QByteArray::number(sink.getOffset());
            id0 = QCryptographicHash::hash(seed, QCryptographicHash::Md5);
        }
        if (id1.isEmpty())
            id1 = id0;

        QByteArray trailerEntries = "/Root " + referenceText(rootReference);
        if (infoReference.isValid())
            trailerEntries += "/Info " + referenceText(infoReference);
        trailerEntries += "/ID" + serializeId(id0, id1);
        if (m_encryptor)
            trailerEntries += "/Encrypt " + referenceText(encryptReference);

        // Taken after all other numbers, so that /Size, read from m_nextNumber next, covers the
        // stream itself.
        PDFInteger xrefNumber = 0;
        if (useObjectStreams)
            xrefNumber = allocateNumber();
        const PDFInteger size = m_nextNumber;

        // Free entries form a list starting at object 0.
        m_xref[0] = { 0, 0, MAX_GENERATION };
        // Each free entry points to the next and the last one back to 0. With 2 and 4 free, object
        // 0 points to 2, 2 to 4 and 4 to 0.
        PDFInteger lastFree = 0;
        for (PDFInteger number = 1; number < size; ++number)
        {
            // The cross-reference stream's own entry is still the default one at this point and
            // would look free, hence the exception.
            if (m_xref[size_t(number)].type == 0 && number != xrefNumber)
            {
                m_xref[size_t(lastFree)].field2 = number;
                m_xref[size_t(number)].field2 = 0;
                lastFree = number;
            }
        }

        const qint64 xrefOffset = sink.getOffset();
        if (useObjectStreams)
        {
            // The stream lists itself, so its entry must be set before the rows are built.
            m_xref[size_t(xrefNumber)] = { 1, xrefOffset, 0 };
            // Points into m_xref, which no longer grows because all numbers have been handed out.
            std::vector<std::pair<PDFInteger, const XRefEntry*>> entries;
            entries.reserve(size_t(size));
            for (PDFInteger number = 0; number < size; ++number)
                entries.emplace_back(number, &m_xref[size_t(number)]);
            writeXRefStream(sink, PDFObjectReference(xrefNumber, 0), entries, { { 0, size } }, trailerEntries, size);
        }
        else
        {
            // One section that covers every number from 0, free ones included.
            sink.write("xref\n0 " + QByteArray::number(size) + "\n");
            for (PDFInteger number = 0; number < size; ++number)
                sink.write(xrefTableLine(m_xref[size_t(number)]));
            sink.write("trailer\n<</Size " + QByteArray::number(size) + trailerEntries + ">>\n");
        }
        sink.write("startxref\n" + QByteArray::number(xrefOffset) + "\n%%EOF\n");

        // Errors of earlier writes show up here as well, so success is reported only after the
        // last byte has been accepted.
        if (!sink.flush() || sink.isFailed())
        {
            if (m_progress)
                m_progress->finish();
            return PDFOperationResult::failure(QStringLiteral("Writing the document failed: %1").arg(sink.getErrorText()));
        }
    }
    catch (const PDFException& exception)
    {
        if (m_progress)
            m_progress->finish();
        return PDFOperationResult::failure(QStringLiteral("The document cannot be written: %1").arg(exception.getMessage()));
    }
    catch (const std::bad_alloc&)
    {
        if (m_progress)
            m_progress->finish();
        return PDFOperationResult::failure(QStringLiteral("The document cannot be written: not enough memory."));
    }

    if (m_progress)
        m_progress->finish();
    return PDFOperationResult::success();
}

// Where the last cross-reference section of a file is, and what its trailer says.
struct LastSection
{
    // Becomes the update's /Prev, through which a reader gets to the older sections.
    qint64 startxref = -1;
    // An update uses the same form of section as the one it follows.
    bool isStream = false;
    // Stays 0 when no /Size is found; the caller then goes by the object counts alone.
    PDFInteger size = 0;
    // Stays at its default when the trailer has no encryption dictionary or holds it directly.
    PDFObjectReference encryptReference;
};

// Searches the raw bytes from the end, because the position and form of the last section are not
// needed for reading objects but are for appending. On failure errorText receives a clause that
// the caller puts into its message.
bool findLastSection(const QByteArray& bytes, LastSection* section, QString* errorText)
{
    // The keyword must start within the last 1024 bytes. A search without a result gives -1, which
    // is below any tailStart and fails the same test.
    const qsizetype tailStart = std::max<qsizetype>(0, bytes.size() - 1024);
    const qsizetype keyword = bytes.lastIndexOf("startxref");
    if (keyword < tailStart)
    {
        *errorText = QStringLiteral("the original file has no 'startxref' at its end");
        return false;
    }
    // Skips the nine letters of the keyword.
    qsizetype position = keyword + 9;
    while (position < bytes.size() && QByteArrayView(" \t\r\n\f").contains(bytes[position]))
        ++position;
    qsizetype digitsEnd = position;
    // At most 18 digits are taken, which fit into a qint64.
    while (digitsEnd < bytes.size() && digitsEnd - position < 18 && bytes[digitsEnd] >= '0' && bytes[digitsEnd] <= '9')
        ++digitsEnd;
    bool ok = false;
    const qint64 offset = bytes.mid(position, digitsEnd - position).toLongLong(&ok);
    // An empty digit string makes ok false. The section must also lie before the keyword that
    // points to it.
    if (!ok || offset <= 0 || offset >= keyword)
    {
        *errorText = QStringLiteral("the original file's 'startxref' offset is invalid");
        return false;
    }
    section->startxref = offset;

    // Allows for an offset that points at white space just before the section.
    qsizetype start = offset;
    while (start < bytes.size() && QByteArrayView(" \t\r\n\f").contains(bytes[start]))
        ++start;
    QByteArray trailerText;
    if (bytes.mid(start, 4) == "xref")
    {
        // The trailer has to lie between the table and the keyword. Its text is then searched for
        // the few entries needed, without parsing it.
        const qsizetype trailerPosition = bytes.indexOf("trailer", start);
        if (trailerPosition < 0 || trailerPosition > keyword)
        {
            *errorText = QStringLiteral("the original file's last cross-reference table has no trailer");
            return false;
        }
        trailerText = bytes.mid(trailerPosition, keyword - trailerPosition);
    }
    else
    {
        // A cross-reference stream begins like any object, for example "12 0 obj"; 40 bytes are
        // enough to recognize that.
        static const QRegularExpression objectHeader(QStringLiteral("^\\d+\\s+\\d+\\s+obj"));
        const QByteArray head = bytes.mid(start, 40);
        if (!objectHeader.match(QString::fromLatin1(head)).hasMatch())
        {
            *errorText = QStringLiteral("the original file's 'startxref' does not point at a cross-reference section");
            return false;
        }
        // The stream's dictionary serves as the trailer; it ends where the word "stream" begins,
        // so the compressed data is not searched.
        const qsizetype streamPosition = bytes.indexOf("stream", start);
        if (streamPosition < 0 || streamPosition > keyword)
        {
            *errorText = QStringLiteral("the original file's cross-reference stream is damaged");
            return false;
        }
        section->isStream = true;
        trailerText = bytes.mid(start, streamPosition - start);
    }

    // Latin-1 turns every byte into exactly one character, so binary strings in the trailer cannot
    // make the conversion fail.
    const QString text = QString::fromLatin1(trailerText);
    static const QRegularExpression encryptExpression(QStringLiteral("/Encrypt\\s*(\\d+)\\s+(\\d+)\\s+R"));
    static const QRegularExpression sizeExpression(QStringLiteral("/Size\\s+(\\d+)"));
    const QRegularExpressionMatch encryptMatch = encryptExpression.match(text);
    if (encryptMatch.hasMatch())
        section->encryptReference = PDFObjectReference(encryptMatch.captured(1).toLongLong(), encryptMatch.captured(2).toLongLong());
    const QRegularExpressionMatch sizeMatch = sizeExpression.match(text);
    if (sizeMatch.hasMatch())
        section->size = sizeMatch.captured(1).toLongLong();
    return true;
}

// Appended objects are encrypted with the document's key, but a reader decrypts them with the key
// of the original file. The two must therefore agree, or the new objects would be unreadable. No
// handler counts the same as no encryption.
bool sameEncryption(const PDFSecurityHandler* a, const PDFSecurityHandler* b)
{
    const EncryptionMode modeA = a ? a->getMode() : EncryptionMode::None;
    const EncryptionMode modeB = b ? b->getMode() : EncryptionMode::None;
    if (modeA != modeB)
        return false;
    if (modeA == EncryptionMode::None)
        return true;
    const auto* standardA = dynamic_cast<const PDFStandardSecurityHandler*>(a);
    const auto* standardB = dynamic_cast<const PDFStandardSecurityHandler*>(b);
    if (standardA && standardB)
    {
        // An empty key proves nothing and counts as a difference. The dictionaries are compared
        // too, because the update goes on using the one in the original file.
        return !standardA->getFileKey().isEmpty() && standardA->getFileKey() == standardB->getFileKey() &&
               standardA->createEncryptionDictionaryObject() == standardB->createEncryptionDictionaryObject();
    }
    // Handlers other than the standard one cannot be compared here and are taken as different.
    return false;
}

// True when the object holds a reference to one of the numbers.
bool refersToAny(const PDFObject& object, const std::set<PDFInteger>& numbers)
{
    // Looks through nested values but does not follow the references it finds, so it cannot run in
    // circles and answers for this one object only.
    std::vector<const PDFObject*> stack = { &object };
    while (!stack.empty())
    {
        const PDFObject* current = stack.back();
        stack.pop_back();
        switch (current->getType())
        {
            case PDFObject::Type::Reference:
                // Compares numbers alone; the generation plays no part.
                if (numbers.count(current->getReference().objectNumber))
                    return true;
                break;
            case PDFObject::Type::Array:
                for (const PDFObject& item : *current->getArray())
                    stack.push_back(&item);
                break;
            case PDFObject::Type::Dictionary:
                for (const auto& [key, value] : *current->getDictionary())
                    stack.push_back(&value);
                break;
            case PDFObject::Type::Stream:
                for (const auto& [key, value] : *current->getStream()->getDictionary())
                    stack.push_back(&value);
                break;
            default:
                break;
        }
    }
    return false;
}

// The bytes appended to originalBytes; empty when the document has no change.
// The update section that brings `original` (read from originalBytes) to `document`.
PDFOperationResult createUpdateSectionFrom(const QByteArray& originalBytes, const PDFDocument& original, const PDFDocument* document, QByteArray* update)
{
    update->clear();
    if (!document)
        return PDFOperationResult::failure(QStringLiteral("There is no document to write."));

    const PDFObjectStorage& storage = document->getStorage();
    const PDFSecurityHandler* handler = storage.getSecurityHandler();
    const PDFSecurityHandler* encryptor = nullptr;
    if (handler && handler->isEncrypted())
    {
        // Stricter than a full write: updates are made only for unencrypted documents and those
        // with standard encryption that were opened with a password.
        if (handler->getMode() != EncryptionMode::Standard || !handler->isAuthorized())
            return PDFOperationResult::failure(QStringLiteral("The document is encrypted and cannot be written without its password."));
        encryptor = handler;
    }

    LastSection section;
    QString errorText;
    if (!findLastSection(originalBytes, &section, &errorText))
        return PDFOperationResult::failure(QStringLiteral("The changes cannot be appended to the original file: %1.").arg(errorText));

    const PDFObjectStorage& originalStorage = original.getStorage();
    const PDFDictionary* trailer = storage.getTrailerDictionary().getDictionary();
    const PDFDictionary* originalTrailer = originalStorage.getTrailerDictionary().getDictionary();
    const QByteArray id0 = idPart(trailer, 0);
    // The first /ID string stays the same through all updates of a file, so a difference shows
    // that the bytes belong to another document.
    if (id0 != idPart(originalTrailer, 0))
        return PDFOperationResult::failure(QStringLiteral("The changes cannot be appended: the original file is not the source of the document (its /ID differs)."));
    // Without an identifier the hash of the bytes that the document was read from is compared, if
    // the document has one.
    if (id0.isEmpty() && !document->getSourceDataHash().isEmpty() && document->getSourceDataHash() != PDFDocumentReader::hash(originalBytes))
        return PDFOperationResult::failure(QStringLiteral("The changes cannot be appended: the original file is not the source of the document."));
    if (!sameEncryption(handler, originalStorage.getSecurityHandler()))
        return PDFOperationResult::failure(QStringLiteral("The changes cannot be appended: the original file's encryption differs from the document's."));
    // The new trailer must refer to the existing encryption dictionary, so its object number has
    // to be known.
    if (encryptor && !section.encryptReference.isValid())
        return PDFOperationResult::failure(QStringLiteral("The changes cannot be appended: the original file's encryption dictionary cannot be found."));

    const PDFObject rootObject = trailer ? trailer->get("Root") : PDFObject();
    if (!rootObject.isReference())
        return PDFOperationResult::failure(QStringLiteral("The document has no catalog and cannot be written."));

    const PDFObjectStorage::PDFObjects& objects = storage.getObjects();
    const PDFObjectStorage::PDFObjects& originalObjects = originalStorage.getObjects();
    // The number of the encryption dictionary must be empty in the document. An object written
    // under it would take the dictionary's place and make the file unreadable.
    if (section.encryptReference.isValid() && section.encryptReference.objectNumber < objects.size() &&
        !objects[section.encryptReference.objectNumber].object.isNull())
        return PDFOperationResult::failure(QStringLiteral("The changes cannot be appended: object %1 of the document would replace the encryption dictionary.")
                                               .arg(section.encryptReference.objectNumber));

    // Objects that changed, were added or were deleted.
    std::vector<std::pair<PDFInteger, XRefEntry>> changes;
    // Numbers of the objects to write. Their entries join changes later, when the offsets are
    // known; until then changes holds deletions only.
    std::vector<PDFInteger> written;
    const PDFInteger maxCount = std::max<PDFInteger>(objects.size(), originalObjects.size());
    for (PDFInteger number = 1; number < maxCount; ++number)
    {
        // A number beyond the end of one storage reads as an empty entry, so added and dropped
        // objects come out of the same comparison as changed ones.
        static const PDFObjectStorage::Entry emptyEntry;
        const PDFObjectStorage::Entry& entry = number < objects.size() ? objects[number] : emptyEntry;
        const PDFObjectStorage::Entry& originalEntry = number < originalObjects.size() ? originalObjects[number] : emptyEntry;
        if (number == section.encryptReference.objectNumber)
            continue;
        if (entry.object.isNull())
        {
            // Empty now but present in the original means deleted. Empty in both means there is
            // nothing to say about this number.
            if (!originalEntry.object.isNull())
            {
                if (originalEntry.generation >= MAX_GENERATION)
                    return PDFOperationResult::failure(QStringLiteral("The changes cannot be appended: deleted object %1 cannot be marked free.").arg(number));
                // A free entry carries the generation that the number would have on its next use,
                // so deleted object 8 of generation 0 is listed with 1.
                changes.push_back({ number, XRefEntry{ 0, 0, originalEntry.generation + 1 } });
            }
            continue;
        }
        if (entry.generation < 0 || entry.generation > MAX_GENERATION)
            return PDFOperationResult::failure(QStringLiteral("The changes cannot be appended: object %1 has an invalid generation.").arg(number));
        // Objects equal to the original are left to the older sections.
        if (!(entry == originalEntry))
            written.push_back(number);
    }

    // Pages the file holds inside a /Kids array became objects of their own
    // on reading, but only in memory: each reading makes them anew, under the
    // numbers free then. An update that changes one of them (or the nodes
    // that list them), or refers to one, carries them all with those nodes,
    // or its change and reference would go nowhere once the file is read
    // again. Any other update leaves them (and a signed file's bytes) alone.
    const std::vector<PDFInteger>& madeOnReading = originalStorage.getObjectsMadeOnReading();
    if (!madeOnReading.empty() && (!written.empty() || !changes.empty()))
    {
        const std::set<PDFInteger> made(madeOnReading.cbegin(), madeOnReading.cend());
        // Such an object may itself be among the changed or deleted ones. If not, the changed
        // objects and the trailer's /Info are searched for a reference to one.
        bool needed = std::any_of(written.cbegin(), written.cend(), [&made](PDFInteger number) { return made.count(number) > 0; }) ||
                      std::any_of(changes.cbegin(), changes.cend(), [&made](const auto& change) { return made.count(change.first) > 0; });
        for (size_t i = 0; i < written.size() && !needed; ++i)
            needed = refersToAny(objects[written[i]].object, made);
        needed = needed || refersToAny(trailer->get("Info"), made);
        if (needed)
        {
            for (PDFInteger number : madeOnReading)
            {
                // Adds the ones that still exist and are not listed yet, so that no object is
                // written twice.
                if (number < objects.size() && !objects[number].object.isNull() && std::find(written.cbegin(), written.cend(), number) == written.cend())
                    written.push_back(number);
            }
            // Restores ascending order after the additions.
            std::sort(written.begin(), written.end());
        }
    }

    const PDFObject infoObject = trailer->get("Info");
    const PDFObject originalInfo = originalTrailer ? originalTrailer->get("Info") : PDFObject();
    const PDFObject originalRoot = originalTrailer ? originalTrailer->get("Root") : PDFObject();
    // A trailer that points to another /Root or /Info is a change as well, even if no object
    // differs.
    if (written.empty() && changes.empty() && infoObject == originalInfo && rootObject == originalRoot)
        return PDFOperationResult::success();   // nothing to append: the original stays as it is

    // Must lie above every number in use in either storage or in the file. With 40 slots, a /Size
    // of 45 and the encryption dictionary at 50, it is 51, and new objects are numbered from
    // there.
    PDFInteger size = std::max<PDFInteger>({ maxCount, section.size, section.encryptReference.objectNumber + 1 });
    PDFObjectReference infoReference;
    PDFObject directInfo;
    if (infoObject.isReference())
        infoReference = infoObject.getReference();
    else if (infoObject.isDictionary())
    {
        directInfo = infoObject;
        infoReference = PDFObjectReference(size++, 0);
    }

    try
    {
        QBuffer buffer(update);
        buffer.open(QIODevice::WriteOnly);
        OutputSink sink(&buffer);
        // Offsets in the update count from the start of the combined file. If the original has
        // 5000 bytes and no line break at its end, one is added at 5000 and the first object
        // starts at 5001.
        qint64 base = originalBytes.size();
        if (!originalBytes.endsWith('\n') && !originalBytes.endsWith('\r'))
        {
            sink.write("\n", 1);
        }

        for (PDFInteger number : written)
        {
            const PDFObjectStorage::Entry& entry = objects[number];
            changes.push_back({ number, XRefEntry{ 1, base + sink.getOffset(), entry.generation } });
            // No number map is passed: an update keeps all numbers, because unchanged objects in
            // the original still refer to them.
            writeIndirectObject(sink, PDFObjectReference(number, entry.generation), entry.object, encryptor);
        }
        if (directInfo.isDictionary())
        {
            changes.push_back({ infoReference.objectNumber, XRefEntry{ 1, base + sink.getOffset(), 0 } });
            writeIndirectObject(sink, infoReference, directInfo, encryptor);
        }

        QByteArray trailerEntries = "/Root " + referenceText(rootObject.getReference());
        if (infoReference.isValid())
            trailerEntries += "/Info " + referenceText(infoReference);
        // The first string must stay as it is, or later updates would no longer recognize the
        // file.
        if (!id0.isEmpty())
        {
            const QByteArray id1 = idPart(trailer, 1);
            trailerEntries += "/ID" + serializeId(id0, id1.isEmpty() ? id0 : id1);
        }
        // The encryption dictionary is not written again; the reference leads to the one in the
        // original bytes.
        if (encryptor)
            trailerEntries += "/Encrypt " + referenceText(section.encryptReference);
        trailerEntries += "/Prev " + QByteArray::number(section.startxref);

        PDFInteger xrefNumber = 0;
        // The stream's entry gets the current offset, so nothing may be written between here and
        // writeXRefStream(). Raising size makes /Size cover the stream as well.
        if (section.isStream)
        {
            xrefNumber = size++;
            changes.push_back({ xrefNumber, XRefEntry{ 1, base + sink.getOffset(), 0 } });
        }
        // Deletions, rewritten objects and the additions at the end were collected separately, but
        // the subsections need ascending numbers.
        std::sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

        // Runs of consecutive object numbers make the subsections.
        std::vector<std::pair<PDFInteger, PDFInteger>> sections;
        // The numbers 3, 4, 5 and 9 give two sections: three entries from 3 and one from 9.
        for (const auto& [number, entry] : changes)
        {
            if (!sections.empty() && sections.back().first + sections.back().second == number)
                ++sections.back().second;
            else
                sections.emplace_back(number, 1);
        }

        const qint64 xrefOffset = base + sink.getOffset();
        if (section.isStream)
        {
            // Points into changes, which must not grow or be sorted again until the stream is
            // written.
            std::vector<std::pair<PDFInteger, const XRefEntry*>> entries;
            for (const auto& [number, entry] : changes)
                entries.emplace_back(number, &entry);
            writeXRefStream(sink, PDFObjectReference(xrefNumber, 0), entries, sections, trailerEntries, size);
        }
        else
        {
            sink.write(QByteArrayLiteral("xref\n"));
            // Runs on across the sections, since together they cover changes in order.
            size_t index = 0;
            for (const auto& [start, count] : sections)
            {
                sink.write(QByteArray::number(start) + ' ' + QByteArray::number(count) + '\n');
                for (PDFInteger i = 0; i < count; ++i, ++index)
                    sink.write(xrefTableLine(changes[index].second));
            }
            sink.write("trailer\n<</Size " + QByteArray::number(size) + trailerEntries + ">>\n");
        }
        sink.write("startxref\n" + QByteArray::number(xrefOffset) + "\n%%EOF\n");
        if (!sink.flush() || sink.isFailed())
            return PDFOperationResult::failure(QStringLiteral("Writing the changes failed: %1").arg(sink.getErrorText()));
    }
    catch (const PDFException& exception)
    {
        // Drops the part already written, so that the caller cannot append a broken section.
        update->clear();
        return PDFOperationResult::failure(QStringLiteral("The changes cannot be written: %1").arg(exception.getMessage()));
    }
    catch (const std::bad_alloc&)
    {
        update->clear();
        return PDFOperationResult::failure(QStringLiteral("The changes cannot be written: not enough memory."));
    }
    return PDFOperationResult::success();
}

// Reads the original bytes again to get the state to compare with. This is for callers that hold
// only the bytes; with a parsed original, createUpdateSectionFrom() can be called directly.
PDFOperationResult createUpdateSection(const QByteArray& originalBytes, const PDFDocument* document, QByteArray* update)
{
    update->clear();
    if (!document)
        return PDFOperationResult::failure(QStringLiteral("There is no document to write."));

    // The original is read with the document's password only, and without
    // repairs: an update on top of a broken cross-reference chain would
    // inherit the damage.
    const PDFSecurityHandler* handler = document->getStorage().getSecurityHandler();
    const QString password = handler ? handler->getPassword() : QString();
    bool passwordGiven = false;
    PDFDocumentReader reader(nullptr, [&](bool* ok) {
        *ok = !passwordGiven;
        // The password is offered once. A further request is answered with *ok set to false, so
        // that a password that does not fit ends the reading instead of being tried again and
        // again.
        passwordGiven = true;
        return password;
    }, false, false);
    const PDFDocument original = reader.readFromBuffer(originalBytes);
    if (!reader.isSuccessfull())
        return PDFOperationResult::failure(QStringLiteral("The changes cannot be appended: the original file cannot be read: %1").arg(reader.getErrorMessage()));
    return createUpdateSectionFrom(originalBytes, original, document, update);
}

// Writes the file through a save file (safe) or directly; the producer writes
// the bytes to the device.
template<typename Producer>
PDFOperationResult writeToFile(const QString& fileName, bool safeWrite, Producer producer)
{
    const QFileInfo info(fileName);
    if (info.isDir())
        return PDFOperationResult::failure(QStringLiteral("Cannot write file '%1': it is a folder.").arg(fileName));
    if (safeWrite && !info.exists())
    {
        // A new file replaces nothing, so it needs no wait for the disk: it is
        // written beside its place and renamed there only when complete (a
        // rename never overwrites a file that appeared meanwhile). Writing
        // many files, as a split does, stays fast.
        QFile file;
        // NewOnly makes opening fail if the name is taken, and another random name is then tried,
        // up to 16 times.
        for (int attempt = 0; attempt < 16 && !file.isOpen(); ++attempt)
        {
            // The temporary file is in the target's folder, because a rename within one file
            // system needs no copying.
            file.setFileName(info.absolutePath() + QStringLiteral("/.") + QString::number(QRandomGenerator::global()->generate64(), 36) +
                             QStringLiteral(".part"));
            file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        }
        if (!file.isOpen())
            return PDFOperationResult::failure(QStringLiteral("Cannot write file '%1': %2").arg(fileName, file.errorString()));
        PDFOperationResult result = producer(&file);
        // Closing writes out what is still buffered, so errors such as a full disk may first
        // appear here. They are checked before the rename gives the file its final name.
        file.close();
        if (result && file.error() != QFileDevice::NoError)
            result = PDFOperationResult::failure(QStringLiteral("Cannot write file '%1': %2").arg(fileName, file.errorString()));
        if (result && !file.rename(fileName))
            result = PDFOperationResult::failure(QStringLiteral("Cannot write file '%1': %2").arg(fileName, file.errorString()));
        // Any failure, the rename's included, removes the temporary file.
        if (!result)
            file.remove();
        return result;
    }
    if (safeWrite)
    {
        // Here a file exists already. QSaveFile leaves it untouched until commit() puts the
        // complete new one in its place.
        QSaveFile file(fileName);
        if (!file.open(QIODevice::WriteOnly))
            return PDFOperationResult::failure(QStringLiteral("Cannot write file '%1': %2").arg(fileName, file.errorString()));
        PDFOperationResult result = producer(&file);
        if (!result)
        {
            // Discards the temporary file, so the old file stays as it was.
            file.cancelWriting();
            return result;
        }
        if (!file.commit())
            return PDFOperationResult::failure(QStringLiteral("Cannot write file '%1': %2").arg(fileName, file.errorString()));
        return result;
    }

    // The direct way empties an existing file on opening, so a failure after that leaves neither
    // the old content nor a complete new one.
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return PDFOperationResult::failure(QStringLiteral("Cannot write file '%1': %2").arg(fileName, file.errorString()));
    PDFOperationResult result = producer(&file);
    // Closed before the error check, since the last buffered bytes are written only now.
    file.close();
    if (result && file.error() != QFileDevice::NoError)
        return PDFOperationResult::failure(QStringLiteral("Cannot write file '%1': %2").arg(fileName, file.errorString()));
    return result;
}

}   // namespace

// Writes every object under its present number and generation, also those that nothing refers to,
// and reports no progress.
PDFOperationResult writer::writeKeepingNumbers(QIODevice* device, const PDFDocument* document)
{
    return FullWriter(document, nullptr, true).write(device);
}

PDFOperationResult PDFDocumentWriter::write(const QString& fileName, const PDFDocument* document, bool safeWrite)
{
    // Checked before the file is touched: the direct way would otherwise empty the target before
    // FullWriter noticed that there is no document.
    if (!document)
        return PDFOperationResult::failure(QStringLiteral("There is no document to write."));
    return writeToFile(fileName, safeWrite, [&](QIODevice* device) { return FullWriter(document, m_progress).write(device); });
}

// The device must be open for writing and stays open afterwards. After a failure it may hold an
// incomplete file.
PDFOperationResult PDFDocumentWriter::write(QIODevice* device, const PDFDocument* document)
{
    return FullWriter(document, m_progress).write(device);
}

// The update is complete in memory before the target is opened, so a document that cannot be
// appended leaves the file alone. The whole file is then written anew, original bytes first;
// without changes it is an exact copy of them.
PDFOperationResult PDFDocumentWriter::writeIncrementalUpdate(const QString& fileName, const QByteArray& originalBytes, const PDFDocument* document)
{
    QByteArray update;
    PDFOperationResult result = createUpdateSection(originalBytes, document, &update);
    if (!result)
        return result;
    return writeToFile(fileName, true, [&](QIODevice* device) -> PDFOperationResult {
        // A write that takes fewer bytes than given counts as a failure, so that a truncated file
        // is not kept.
        if (device->write(originalBytes) != originalBytes.size() || device->write(update) != update.size())
            return PDFOperationResult::failure(QStringLiteral("Cannot write file '%1': %2").arg(fileName, device->errorString()));
        return PDFOperationResult::success();
    });
}

// The result is assigned only on success and keeps its former content otherwise. Without changes
// it equals originalBytes.
PDFOperationResult PDFDocumentWriter::createIncrementalUpdate(const QByteArray& originalBytes, const PDFDocument* document, QByteArray* result)
{
    if (!result)
        return PDFOperationResult::failure(QStringLiteral("There is no place for the result."));
    QByteArray update;
    PDFOperationResult operationResult = createUpdateSection(originalBytes, document, &update);
    if (!operationResult)
        return operationResult;
    *result = originalBytes + update;
    return operationResult;
}

// Uses the parsed original and its source bytes, so nothing is read again and no password is
// needed for a second reading.
PDFOperationResult PDFDocumentWriter::createIncrementalUpdate(const PDFDocument* original, const PDFDocument* document, QByteArray* result)
{
    if (!result)
        return PDFOperationResult::failure(QStringLiteral("There is no place for the result."));
    // Needs the bytes the original came from; a document that was created in memory has none to
    // append to.
    if (!original || original->getSourceData().isEmpty())
        return PDFOperationResult::failure(QStringLiteral("The changes cannot be appended: the original document was not read from a file."));
    QByteArray update;
    PDFOperationResult operationResult = createUpdateSectionFrom(original->getSourceData(), *original, document, &update);
    if (!operationResult)
        return operationResult;
    *result = original->getSourceData() + update;
    return operationResult;
}

// Performs a full write, compression and encryption included, so it costs about as much time as
// saving. Returns -1 where a save would fail.
qint64 PDFDocumentWriter::getDocumentFileSize(const PDFDocument* document)
{
    CountingDevice device;
    if (!FullWriter(document, nullptr).write(&device))
        return -1;
    return device.pos();
}

}   // namespace pdf
