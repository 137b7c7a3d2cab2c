// SPDX-License-Identifier: AGPL-3.0-or-later
// Reading PDF files: MuPDF parses, repairs and decrypts; we convert its objects
// into our object model and build the document from them.
#include "pdfdocumentreader.h"
#include "pdfexecutionpolicy.h"
#include "pdfprogress.h"
#include "pdfparser.h"
#include "pdfstandardsecurityhandler.h"
#include "private/pdfmupdf_p.h"
#include "private/pdfmupdfalloc_p.h"
#include "private/pdfmupdfrender_p.h"
#include "private/pdfwriter_p.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>

#include <openssl/sha.h>
#include <QtCore/QFile>
#include <QtCore/QIODevice>
#include <QtCore/QScopeGuard>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace pdf
{

namespace
{

QString tr(const char* text)
{
    return QCoreApplication::translate("pdf::PDFDocumentReader", text);
}

// Far beyond real documents; a larger table is a hostile or broken file and
// would only cost memory.
constexpr PDFInteger MAX_OBJECT_COUNT = 10'000'000;
constexpr size_t MIN_MEMORY_LIMIT = size_t(2) << 30;
constexpr int MAX_WARNINGS = 100;

// Keys of the trailer that describe the file's cross reference section (or its
// encryption) rather than the document; the writer makes its own.
const char* const TRAILER_FILE_KEYS[] = { "Encrypt", "Prev", "XRefStm", "Size", "W", "Index", "Filter", "DecodeParms",
                                          "Length", "Type", "Linearized" };

// Version from the "%PDF-x.y" header (MuPDF tolerates junk before it).
std::optional<PDFVersion> parseHeaderVersion(const QByteArray& data)
{
    const int position = data.left(1024).indexOf("%PDF-");
    if (position < 0)
    {
        return std::nullopt;
    }
    const PDFVersion version = PDFVersion::fromByteArray(data.mid(position + 5, 3));
    if (!version.isValid())
    {
        return std::nullopt;
    }
    return version;
}

bool hasPdfHeader(const QByteArray& data)
{
    return data.left(1024).contains("%PDF-");
}

bool isStreamOfType(const PDFObject& object, const char* type)
{
    const PDFStream* stream = object.getStream();
    if (!stream)
    {
        return false;
    }
    const PDFObject& typeObject = stream->getDictionary()->get("Type");
    return typeObject.isName() && typeObject.getString() == type;
}

// From this size on a file is read in parts by several threads: the time goes
// mostly into the kernel providing fresh memory page by page, and that runs in
// parallel.
constexpr qint64 MIN_PARALLEL_READ_SIZE = qint64(4) << 20;
constexpr qint64 MIN_PARALLEL_READ_PART = qint64(2) << 20;
constexpr int MAX_PARALLEL_READ_PARTS = 4;

// Reads the whole file in parts at once; nullopt when that did not work out
// (the caller then reads it in the usual way and reports what went wrong).
std::optional<QByteArray> readFileInParallel(QFile* file)
{
#ifdef Q_OS_UNIX
    const qint64 size = file->size();
    const int parts = int(std::min<qint64>(MAX_PARALLEL_READ_PARTS, size / MIN_PARALLEL_READ_PART));
    const int descriptor = file->handle();
    if (size < MIN_PARALLEL_READ_SIZE || parts < 2 || descriptor < 0 || size >= std::numeric_limits<qsizetype>::max() / 2)
    {
        return std::nullopt;
    }
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    char* buffer = data.data();
    const qint64 partSize = (size + parts - 1) / parts;
    std::atomic<bool> complete = true;
    PDFExecutionPolicy::execute(PDFExecutionPolicy::Scope::Page, 0, parts, [&](int part) {
        qint64 offset = part * partSize;
        const qint64 end = std::min(size, offset + partSize);
        while (offset < end)
        {
            const ssize_t count = ::pread(descriptor, buffer + offset, size_t(end - offset), off_t(offset));
            if (count < 0 && errno == EINTR)
            {
                continue;
            }
            if (count <= 0)
            {
                complete = false;
                return;
            }
            offset += count;
        }
    });
    // A file that changed its size meanwhile is read again as a whole.
    if (!complete || file->size() != size)
    {
        return std::nullopt;
    }
    return data;
#else
    Q_UNUSED(file);
    return std::nullopt;
#endif
}

using MuPdfContexts = std::vector<std::unique_ptr<mupdf::PDFMuPdfDocument>>;

// MuPDF contexts done with reading let go of their objects on another
// thread: that takes a while, and nothing waits for it. The bytes they
// were opened on are kept until then.
void releaseInBackground(MuPdfContexts contexts, const QByteArray& source)
{
    if (contexts.empty())
    {
        return;
    }
    // A document that outlives the thread pool (at exit) lets go of them here.
    QThreadPool* pool = QThreadPool::globalInstance();
    if (!pool)
    {
        return;
    }
    auto spent = std::make_shared<std::pair<MuPdfContexts, QByteArray>>(std::move(contexts), source);
    pool->start([spent]() {
        spent->first.clear();
        mupdf::trimHeapWhenQuiet();
    });
}

// Objects read from one run of object numbers [begin, end), in ascending order;
// null objects (free, unreadable, containers of the file) are left out.
struct ObjectRange
{
    PDFInteger begin = 0;
    PDFInteger end = 0;
    std::vector<std::pair<PDFInteger, PDFObjectStorage::Entry>> entries;
    QStringList warnings;
    PDFInteger droppedWarnings = 0;
    // Highest number of a cross reference or object stream left out.
    PDFInteger lastContainer = 0;
};

// Below this many objects a thread costs more in opening its own copy of the
// file than it saves.
constexpr PDFInteger MIN_OBJECTS_PER_THREAD = 500;
// Each context holds its own copy of the cross reference table and of what
// it is parsing; past a few the reading gets hardly faster, only larger
// (from 4 to 8 contexts, a 573-page manual of 41,000 objects was read in 0.75
// instead of 0.9 s, and the reading's peak grew from 74 to 82 MB).
constexpr PDFInteger MAX_READING_CONTEXTS = 4;
// ... and its copy costs about a hundred bytes per entry: the contexts of a
// large table together hold no more than this many entries (the reading's
// peak memory falls by a fifth on a table of 60,000 entries, from 8 to 4).
constexpr PDFInteger MAX_TABLE_ENTRIES_IN_CONTEXTS = 256 * 1024;
// The threads take the objects in runs of this many, one run after the other,
// so that a thread that started late or met costly objects takes fewer runs.
// Runs of neighbouring numbers mostly share their object streams.
constexpr PDFInteger OBJECTS_PER_RUN = 256;
// MuPDF forgets each object as soon as it is read, but an object stream
// gives it all its objects at once, and those of other threads' runs would
// stay; after this many objects a context lets go of them as well (some are
// parsed again, so not more often).
constexpr PDFInteger OBJECTS_BETWEEN_DROPS = 4096;

void readObjectRange(mupdf::PDFMuPdfDocument& document, const std::vector<char>& types, PDFProgress* progress, ObjectRange* range,
                     PDFInteger* readSinceDrop)
{
    for (PDFInteger number = range->begin; number < range->end; ++number)
    {
        const char type = types[size_t(number)];
        if (type != 'n' && type != 'o')
        {
            continue;
        }
        PDFObjectStorage::Entry entry;
        QString warning;
        const bool read = document.readObject(number, &entry, &warning);
        if (!read || !warning.isEmpty())
        {
            if (range->warnings.size() < MAX_WARNINGS)
            {
                range->warnings << (read ? tr("Object %1 is damaged: %2") : tr("Object %1 cannot be read and was left out: %2")).arg(number).arg(warning);
            }
            else
            {
                ++range->droppedWarnings;
            }
        }
        // Cross reference and object streams are containers of this file
        // only; their contents are in the table already.
        if (!entry.object.isNull() && !isStreamOfType(entry.object, "XRef") && !isStreamOfType(entry.object, "ObjStm"))
        {
            range->entries.emplace_back(number, std::move(entry));
        }
        else if (!entry.object.isNull())
        {
            range->lastContainer = std::max(range->lastContainer, number);
        }
        if (progress)
        {
            progress->step();
        }
        if (++*readSinceDrop >= OBJECTS_BETWEEN_DROPS)
        {
            document.dropParsedObjects();
            *readSinceDrop = 0;
        }
    }
}

// Reads the objects on the engine's page threads, each thread with a context
// of its own over the same bytes (MuPDF's documents are not shared between
// threads); one of them uses `document` itself. An empty result: read nothing
// (too few objects, one thread only) or gave up, because a copy could not be
// opened the same way or MuPDF had to repair the file; *tried tells the two
// apart. `password` is the one `document` was decrypted with, null when it is
// not encrypted.
std::vector<ObjectRange> readObjectsInParallel(mupdf::PDFMuPdfDocument& document, const QByteArray& source, const std::vector<char>& types,
                                               PDFInteger usedCount, const QByteArray* password, bool metadataUnencrypted, PDFProgress* progress,
                                               bool* tried, MuPdfContexts* spentContexts)
{
    *tried = false;
    const PDFInteger threadCount = std::min({ PDFInteger(PDFExecutionPolicy::getIdealThreadCount(PDFExecutionPolicy::Scope::Page)),
                                              usedCount / MIN_OBJECTS_PER_THREAD, MAX_READING_CONTEXTS,
                                              std::max<PDFInteger>(2, MAX_TABLE_ENTRIES_IN_CONTEXTS / std::max<PDFInteger>(PDFInteger(types.size()), 1)) });
    if (threadCount < 2)
    {
        return {};
    }
    *tried = true;

    // Runs of OBJECTS_PER_RUN used objects each.
    std::vector<ObjectRange> runs;
    runs.reserve(size_t(usedCount / OBJECTS_PER_RUN + 1));
    const PDFInteger tableLength = PDFInteger(types.size());
    PDFInteger usedInRun = 0;
    for (PDFInteger number = 1; number < tableLength; ++number)
    {
        if (types[size_t(number)] == 'n' || types[size_t(number)] == 'o')
        {
            if (runs.empty() || usedInRun == OBJECTS_PER_RUN)
            {
                if (!runs.empty())
                {
                    runs.back().end = number;
                }
                runs.emplace_back();
                runs.back().begin = runs.size() == 1 ? 1 : number;
                usedInRun = 0;
            }
            ++usedInRun;
        }
    }
    runs.back().end = tableLength;

    std::atomic<size_t> nextRun = 0;
    std::atomic<bool> failed = false;
    std::mutex spentMutex;
    PDFExecutionPolicy::execute(PDFExecutionPolicy::Scope::Page, PDFInteger(0), threadCount, [&](PDFInteger thread) {
        mupdf::PDFMuPdfDocument* reader = &document;
        std::unique_ptr<mupdf::PDFMuPdfDocument> copy;
        if (thread > 0)
        {
            copy = document.createSibling();
            QString error;
            if (copy->open(source, &error) && !copy->wasRepaired() && (!password || copy->authenticatePassword(*password)))
            {
                copy->setMetadataUnencrypted(metadataUnencrypted);
                reader = copy.get();
            }
            else
            {
                // The first context is another thread's: this one has nothing to read with.
                failed = true;
                reader = nullptr;
            }
        }
        const bool repairedBefore = reader && reader->wasRepaired();
        PDFInteger readSinceDrop = 0;
        while (reader && !failed)
        {
            const size_t run = nextRun++;
            if (run >= runs.size())
            {
                break;
            }
            readObjectRange(*reader, types, progress, &runs[run], &readSinceDrop);
            if (reader->wasRepaired() != repairedBefore)
            {
                failed = true;
            }
            // The next run this thread takes is seldom next to this one, so
            // what it parsed for this one (whole object streams) is let go now.
            reader->dropParsedObjects();
            readSinceDrop = 0;
        }
        if (copy)
        {
            std::lock_guard lock(spentMutex);
            spentContexts->push_back(std::move(copy));
        }
    });
    if (failed)
    {
        return {};
    }
    return runs;
}

// Certificate encryption: MuPDF knows only the password handler and refuses
// the file. A copy with the trailer's /Encrypt key renamed opens undecrypted;
// from it our handler takes the /Encrypt dictionary and finds the file key
// with the user's certificate. MuPDF then reads the file with an appended
// update whose password dictionary (AES-256, empty password) carries that
// same key, and decrypts every string, stream and object stream itself.
// Those bytes stay in memory; the document keeps the certificate handler.
struct PublicKeyOpening
{
    QByteArray source;
    PDFSecurityHandlerPointer handler;
    PDFObjectReference originalEncryptionReference;
};

// Renames every "/Encrypt" key to "/Xncrypt" (the length stays): every
// trailer's, wherever the file keeps them (a linearized file has one at its
// start). Other places where the word stands do not matter to this copy, from
// which only the trailer and the /Encrypt dictionary are read. False when there is none.
bool hideEncryptKeys(QByteArray* data)
{
    const QByteArray key = QByteArrayLiteral("/Encrypt");
    bool found = false;
    for (qsizetype position = data->indexOf(key); position >= 0; position = data->indexOf(key, position + key.size()))
    {
        const qsizetype after = position + key.size();
        if (after >= data->size() || !PDFLexicalAnalyzer::isRegular(data->at(after)))
        {
            (*data)[position + 1] = 'X';
            found = true;
        }
    }
    return found;
}

std::optional<PDFInteger> lastStartXRef(const QByteArray& data)
{
    const qsizetype position = data.lastIndexOf("startxref");
    if (position < 0)
    {
        return std::nullopt;
    }
    QByteArray digits = data.mid(position + 9, 32).trimmed();
    qsizetype length = 0;
    while (length < digits.size() && digits[length] >= '0' && digits[length] <= '9')
    {
        ++length;
    }
    bool ok = false;
    const PDFInteger offset = digits.left(length).toLongLong(&ok);
    return ok ? std::optional<PDFInteger>(offset) : std::nullopt;
}

PDFDocumentReader::Result openPublicKeyEncrypted(const QByteArray& source, size_t memoryLimit, const PasswordCallback& getPasswordCallback,
                                                 bool authorizeOwnerOnly, PublicKeyOpening* opening, QString* errorMessage)
{
    auto fail = [errorMessage](QString message) {
        *errorMessage = std::move(message);
        return PDFDocumentReader::Result::Failed;
    };
    const QString damaged = tr("The document is encrypted for certificate holders, and its encryption dictionary is missing or damaged.");
    QByteArray hidden = source;
    const std::optional<PDFInteger> startXRef = lastStartXRef(source);
    if (!hideEncryptKeys(&hidden) || !startXRef)
    {
        return fail(damaged);
    }
    mupdf::PDFMuPdfDocument plain(memoryLimit);
    QString openError;
    if (!plain.open(hidden, &openError) || plain.wasRepaired())
    {
        return fail(tr("The document is damaged and cannot be repaired: %1").arg(openError.isEmpty() ? damaged : openError));
    }
    const PDFObject trailerObject = plain.getTrailer();
    const PDFDictionary* trailer = trailerObject.getDictionary();
    PDFObject encryptionDictionary = trailer ? trailer->get("Xncrypt") : PDFObject();
    if (encryptionDictionary.isReference())
    {
        opening->originalEncryptionReference = encryptionDictionary.getReference();
        PDFObjectStorage::Entry entry;
        QString warning;
        encryptionDictionary = plain.readObject(opening->originalEncryptionReference.objectNumber, &entry, &warning) ? entry.object : PDFObject();
    }
    if (!encryptionDictionary.getDictionary())
    {
        return fail(damaged);
    }

    const QByteArray id = plain.getFirstId();
    PDFSecurityHandlerPointer handler;
    try
    {
        handler = PDFSecurityHandler::createSecurityHandler(encryptionDictionary, id);
    }
    catch (const PDFException& exception)
    {
        return fail(exception.getMessage());
    }
    auto* publicKeyHandler = dynamic_cast<PDFPublicKeySecurityHandler*>(handler.data());
    if (!publicKeyHandler)
    {
        return fail(tr("The document is encrypted with a security handler that is not supported, so it cannot be opened."));
    }
    using Method = PDFCryptFilterSecurityHandler::CryptFilterMethod;
    for (Method method : { publicKeyHandler->getStringMethod(), publicKeyHandler->getStreamMethod(), publicKeyHandler->getEmbeddedFileMethod() })
    {
        if (method != Method::Identity && method != Method::AESV3)
        {
            return fail(tr("The document is encrypted for certificate holders with an older cipher than AES-256, which is not supported."));
        }
    }
    switch (handler->authenticate(getPasswordCallback, authorizeOwnerOnly))
    {
        case PDFSecurityHandler::AuthorizationResult::Cancelled:
            return PDFDocumentReader::Result::Cancelled;
        case PDFSecurityHandler::AuthorizationResult::UserAuthorized:
        case PDFSecurityHandler::AuthorizationResult::OwnerAuthorized:
            break;
        default:
            return fail(publicKeyHandler->getFailureReason());
    }

    const auto keyCarrier = PDFStandardSecurityHandler::create(QString(), QString(), 0xFFFFFFFC, PDFStandardSecurityHandler::Algorithm::AES_256,
                                                               publicKeyHandler->isMetadataEncrypted(), id, false, publicKeyHandler->getFileKey());
    PDFDictionary keyDictionary = *keyCarrier->createEncryptionDictionaryObject().getDictionary();
    auto filterName = [](Method method) { return PDFObject::createName(method == Method::Identity ? "Identity" : "StdCF"); };
    keyDictionary.setEntry("StrF", filterName(publicKeyHandler->getStringMethod()));
    keyDictionary.setEntry("StmF", filterName(publicKeyHandler->getStreamMethod()));
    keyDictionary.setEntry("EFF", filterName(publicKeyHandler->getEmbeddedFileMethod()));

    const PDFInteger number = plain.getObjectTableLength();
    QByteArray update = "\n";
    const qint64 objectOffset = source.size() + update.size();
    update += QByteArray::number(number) + " 0 obj\n";
    writer::serializeDictionary(update, keyDictionary, nullptr, PDFObjectReference());
    update += "\nendobj\n";
    const qint64 xrefOffset = source.size() + update.size();
    update += "xref\n" + QByteArray::number(number) + " 1\n" + QByteArray::number(objectOffset).rightJustified(10, '0') + " 00000 n \n";
    PDFDictionary updateTrailer;
    updateTrailer.setEntry("Size", PDFObject::createInteger(number + 1));
    for (const char* key : { "Root", "Info", "ID" })
    {
        if (!trailer->get(key).isNull())
        {
            updateTrailer.setEntry(key, trailer->get(key));
        }
    }
    updateTrailer.setEntry("Encrypt", PDFObject::createReference(PDFObjectReference(number, 0)));
    updateTrailer.setEntry("Prev", PDFObject::createInteger(*startXRef));
    update += "trailer\n";
    writer::serializeDictionary(update, updateTrailer, nullptr, PDFObjectReference());
    update += "\nstartxref\n" + QByteArray::number(xrefOffset) + "\n%%EOF\n";

    opening->source = source + update;
    opening->handler = std::move(handler);
    return PDFDocumentReader::Result::OK;
}

// The trailer without what belongs to the file's layout or its encryption.
PDFDictionary documentTrailer(const PDFObject& mupdfTrailerObject)
{
    PDFDictionary trailer;
    if (const PDFDictionary* mupdfTrailer = mupdfTrailerObject.getDictionary())
    {
        trailer = *mupdfTrailer;
    }
    for (const char* key : TRAILER_FILE_KEYS)
    {
        trailer.removeEntry(QByteArray(key));
    }
    return trailer;
}

// Longer tables are read whole: a table read on demand costs memory for every
// number it claims, a table read whole only for the objects that are there.
constexpr PDFInteger MAX_ON_DEMAND_TABLE_LENGTH = 1'000'000;

// The one MuPDF context that reads the objects of a document read on demand.
// The storage calls it under its lock, so one thread at a time.
struct OnDemandLoader
{
    std::unique_ptr<mupdf::PDFMuPdfDocument> document;
    QByteArray source;
    PDFInteger readSinceDrop = 0;

    ~OnDemandLoader()
    {
        MuPdfContexts contexts;
        contexts.push_back(std::move(document));
        releaseInBackground(std::move(contexts), source);
    }

    bool load(PDFInteger number, PDFObjectStorage::Entry* entry)
    {
        QString warning;
        document->readObject(number, entry, &warning);
        if (++readSinceDrop >= OBJECTS_BETWEEN_DROPS)
        {
            document->dropParsedObjects();
            readSinceDrop = 0;
        }
        if (entry->object.isNull())
        {
            return false;
        }
        // Containers of the file only: their contents are entries of their
        // own, but their numbers stay taken.
        if (isStreamOfType(entry->object, "XRef") || isStreamOfType(entry->object, "ObjStm"))
        {
            *entry = PDFObjectStorage::Entry();
        }
        return true;
    }
};

// The storage of a sound, unencrypted document read on demand; nullopt when
// it is to be read whole.
std::optional<PDFObjectStorage> createOnDemandStorage(std::unique_ptr<mupdf::PDFMuPdfDocument>* document, const QByteArray& source,
                                                      PDFSecurityHandlerPointer securityHandler)
{
    std::vector<char> types;
    std::vector<uint16_t> generations;
    (*document)->getObjectTable(&types, &generations);
    PDFInteger length = 0;
    for (PDFInteger number = PDFInteger(types.size()) - 1; number > 0; --number)
    {
        if (types[size_t(number)] == 'n' || types[size_t(number)] == 'o')
        {
            length = number + 1;
            break;
        }
    }
    if (PDFInteger(types.size()) > MAX_ON_DEMAND_TABLE_LENGTH || length == 0)
    {
        return std::nullopt;
    }
    PDFDictionary trailer = documentTrailer((*document)->getTrailer());
    if ((*document)->wasRepaired())
    {
        return std::nullopt;
    }

    PDFObjectStorage::PDFObjects objects(length);
    objects[0] = PDFObjectStorage::Entry{ 65535, PDFObject() };
    std::vector<bool> pending(size_t(length), false);
    for (PDFInteger number = 1; number < length; ++number)
    {
        const char type = types[size_t(number)];
        pending[size_t(number)] = type == 'n' || type == 'o';
        // Free entries keep the generation the next use of their number gets.
        if (type == 'f')
        {
            objects[number].generation = generations[size_t(number)];
        }
    }
    auto loader = std::make_shared<OnDemandLoader>();
    loader->document = std::move(*document);
    loader->source = source;
    return PDFObjectStorage(std::move(objects), std::move(pending),
                            [loader](PDFInteger number, PDFObjectStorage::Entry* entry) { return loader->load(number, entry); },
                            PDFObject::createDictionary(std::move(trailer)), std::move(securityHandler));
}

// Reads what is still pending on a pool thread that yields to the others.
void loadInBackground(const PDFObjectStorage& storage)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    if (!storage.isLoadingOnDemand() || !pool)
    {
        return;
    }
    pool->start([load = storage.createBackgroundLoader()]() {
        QThread* thread = QThread::currentThread();
        const QThread::Priority priority = thread->priority();
        thread->setPriority(QThread::LowestPriority);
        load();
        thread->setPriority(priority == QThread::InheritPriority ? QThread::NormalPriority : priority);
    });
}

}   // namespace

PDFDocumentReader::PDFDocumentReader(PDFProgress* progress, PasswordCallback getPasswordCallback, bool permissive, bool authorizeOwnerOnly)
    : m_progress(progress), m_getPasswordCallback(std::move(getPasswordCallback)), m_permissive(permissive), m_authorizeOwnerOnly(authorizeOwnerOnly)
{
}

PDFDocument PDFDocumentReader::readFromFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
    {
        m_source.clear();
        m_warnings.clear();
        m_result = Result::Failed;
        m_errorMessage = tr("The file '%1' cannot be opened: %2").arg(fileName, file.errorString());
        return PDFDocument();
    }
    if (std::optional<QByteArray> data = readFileInParallel(&file))
    {
        file.close();
        return readFromBuffer(*data);
    }
    return readFromDevice(&file);
}

PDFDocument PDFDocumentReader::readFromDevice(QIODevice* device)
{
    if (!device || !device->isReadable())
    {
        m_source.clear();
        m_warnings.clear();
        m_result = Result::Failed;
        m_errorMessage = device ? tr("The file cannot be read: %1").arg(device->errorString()) : tr("There is nothing to read from.");
        return PDFDocument();
    }
    QByteArray data = device->readAll();
    if (data.isEmpty() && !device->errorString().isEmpty() && device->size() > 0)
    {
        m_source.clear();
        m_warnings.clear();
        m_result = Result::Failed;
        m_errorMessage = tr("The file cannot be read: %1").arg(device->errorString());
        return PDFDocument();
    }
    return readFromBuffer(data);
}

PDFDocument PDFDocumentReader::readFromBuffer(const QByteArray& buffer)
{
    const mupdf::HeapWork work;
    m_source = buffer;
    m_warnings.clear();
    m_errorMessage.clear();
    m_result = Result::OK;

    auto fail = [this](QString message) {
        m_result = Result::Failed;
        m_errorMessage = std::move(message);
        return PDFDocument();
    };
    auto addWarning = [this](QString text) {
        if (m_warnings.size() < MAX_WARNINGS && !m_warnings.contains(text))
        {
            m_warnings << std::move(text);
        }
    };

    if (m_source.isEmpty())
    {
        return fail(tr("The file is empty."));
    }

    // The renderer opens the bytes on its own: the first page a view shows is
    // compiled meanwhile, to be drawn as soon as the document is there. It
    // starts at once for an unencrypted document; an encrypted one waits
    // below for the password that fits.
    bool preparedFirstPage = false;
    bool succeeded = false;
    const auto forgetPrepared = qScopeGuard([&]() {
        if (preparedFirstPage && !succeeded)
        {
            render::forgetPreparedSource(m_source);
        }
    });
    if (m_firstViewedPage >= 0 && PDFExecutionPolicy::getIdealThreadCount(PDFExecutionPolicy::Scope::Page) > 1)
    {
        render::prepareFirstPage(m_source, QByteArray(), m_firstViewedPage, m_firstViewedFeatures, m_firstPageReady, true);
        preparedFirstPage = true;
    }
    // The content hash takes a while on large files; it is made beside the reading.
    std::future<QByteArray> contentHash = std::async(std::launch::async, [this]() { return hash(m_source); });

    const size_t memoryLimit = std::max(MIN_MEMORY_LIMIT, size_t(m_source.size()) * 8);
    auto mupdfContext = std::make_unique<mupdf::PDFMuPdfDocument>(memoryLimit);
    MuPdfContexts spentContexts;
    // The bytes MuPDF reads: the file's, or for certificate encryption the
    // file's with the key carrier appended.
    QByteArray mupdfSource = m_source;
    PublicKeyOpening publicKeyOpening;
    QString openError;
    bool opened = mupdfContext->open(mupdfSource, &openError);
    if (!opened && hasPdfHeader(m_source) && openError.contains(QLatin1String("encryption handler"), Qt::CaseInsensitive))
    {
        QString message;
        const Result result = openPublicKeyEncrypted(m_source, memoryLimit, m_getPasswordCallback, m_authorizeOwnerOnly, &publicKeyOpening, &message);
        if (result == Result::Cancelled)
        {
            m_result = Result::Cancelled;
            return PDFDocument();
        }
        if (result != Result::OK)
        {
            return fail(message);
        }
        mupdfSource = publicKeyOpening.source;
        mupdfContext = std::make_unique<mupdf::PDFMuPdfDocument>(memoryLimit);
        opened = mupdfContext->open(mupdfSource, &openError);
    }
    mupdf::PDFMuPdfDocument& mupdfDocument = *mupdfContext;
    if (!opened)
    {
        if (!hasPdfHeader(m_source))
        {
            return fail(tr("The file is not a PDF document."));
        }
        if (openError.contains(QLatin1String("encryption handler"), Qt::CaseInsensitive) ||
            openError.contains(QLatin1String("encryption method"), Qt::CaseInsensitive))
        {
            return fail(tr("The document is encrypted with a security handler that is not supported, so it cannot be opened."));
        }
        return fail(tr("The document is damaged and cannot be repaired: %1").arg(openError));
    }
    const QString damagedText = tr("The document is damaged (its cross reference table is broken).");
    if (!m_permissive && mupdfDocument.wasRepaired())
    {
        return fail(damagedText);
    }

    // Encryption: our handler checks the password (and asks the user); MuPDF
    // then decrypts with the password that fitted.
    PDFObjectReference encryptionReference;
    const PDFObject encryptionDictionary = mupdfDocument.getEncryptionDictionary(&encryptionReference);
    PDFSecurityHandlerPointer securityHandler;
    QByteArray acceptedPassword;
    if (encryptionDictionary.isNull())
    {
        if (encryptionReference.isValid())
        {
            return fail(tr("The encryption dictionary of the document is missing or damaged."));
        }
        securityHandler = PDFSecurityHandler::createNoneSecurityHandler();
    }
    else
    {
        try
        {
            securityHandler = publicKeyOpening.handler ? publicKeyOpening.handler
                                                       : PDFSecurityHandler::createSecurityHandler(encryptionDictionary, mupdfDocument.getFirstId());
        }
        catch (const PDFException& exception)
        {
            return fail(exception.getMessage());
        }
        if (!securityHandler)
        {
            return fail(tr("The document is encrypted in a way that is not supported."));
        }
        const PDFSecurityHandler::AuthorizationResult authorization =
            publicKeyOpening.handler ? securityHandler->getAuthorizationResult() : securityHandler->authenticate(m_getPasswordCallback, m_authorizeOwnerOnly);
        switch (authorization)
        {
            case PDFSecurityHandler::AuthorizationResult::Cancelled:
                m_result = Result::Cancelled;
                return PDFDocument();
            case PDFSecurityHandler::AuthorizationResult::Failed:
                if (const auto* publicKeyHandler = dynamic_cast<const PDFPublicKeySecurityHandler*>(securityHandler.data()))
                {
                    return fail(publicKeyHandler->getFailureReason());
                }
                return fail(m_authorizeOwnerOnly ? tr("Authorization failed. The owner password is needed to open this document.")
                                                 : tr("Authorization failed. Bad password provided."));
            default:
                break;
        }
        if (securityHandler->getMode() == EncryptionMode::PublicKey && !publicKeyOpening.handler)
        {
            return fail(tr("The document is encrypted for the holders of certain certificates and cannot be opened."));
        }
        // Passwords up to revision 4 are bytes (PDFDocEncoding), from revision 5
        // UTF-8; try both spellings of a non-ASCII password. The key carrier of
        // certificate encryption has the empty one.
        const QString password = securityHandler->getPassword();
        acceptedPassword = password.toUtf8();
        if (!mupdfDocument.authenticatePassword(acceptedPassword))
        {
            acceptedPassword = password.toLatin1();
            if (!mupdfDocument.authenticatePassword(acceptedPassword))
            {
                return fail(tr("The document cannot be decrypted with the given password."));
            }
        }
        mupdfDocument.setMetadataUnencrypted(!securityHandler->isMetadataEncrypted());
    }

    // Certificate-encrypted documents are rendered from a write of their own.
    const bool renderFromSource = !publicKeyOpening.handler;
    if (preparedFirstPage && !encryptionDictionary.isNull())
    {
        if (renderFromSource)
        {
            render::prepareFirstPage(m_source, acceptedPassword, m_firstViewedPage, m_firstViewedFeatures, m_firstPageReady);
        }
        else
        {
            render::forgetPreparedSource(m_source);
            preparedFirstPage = false;
        }
    }

    // The catalog may raise the header's version.
    auto makeDocument = [&](PDFObjectStorage storage) {
        PDFVersion version = parseHeaderVersion(m_source).value_or(PDFVersion());
        if (const PDFDictionary* catalog = storage.getDictionaryFromObject(storage.getTrailerDictionary().getDictionary()->get("Root")))
        {
            const PDFObject& catalogVersion = storage.getObjectResolved(catalog->get("Version"));
            if (catalogVersion.isName())
            {
                const PDFVersion declared = PDFVersion::fromByteArray(catalogVersion.getString());
                if (declared.isValid() && declared > version)
                {
                    version = declared;
                }
            }
        }

        try
        {
            // Pages written straight into a /Kids array have no object of their
            // own to be changed or referred to; they get one, as the same bytes
            // always get the same, so a document read again is the same one.
            if (std::vector<PDFInteger> made = PDFCatalog::makePageTreeIndirect(&storage); !made.empty())
            {
                storage.setObjectsMadeOnReading(std::move(made));
                addWarning(tr("The page tree was damaged and has been repaired."));
            }
            PDFDocument document(std::move(storage), version, contentHash.get());
            // The renderer opens an unchanged document straight from these bytes.
            if (renderFromSource)
            {
                document.setSourceData(m_source);
            }
            m_result = Result::OK;
            succeeded = true;
            return document;
        }
        catch (const PDFException& exception)
        {
            if (!hasPdfHeader(m_source))
            {
                return fail(tr("The file is not a PDF document."));
            }
            return fail(tr("The document cannot be read: %1").arg(exception.getMessage()));
        }
    };

    // A document read on demand: a repair met on the way is not undone in
    // what was read before, and the damage reports of its objects come when
    // they are read, so only sound documents are read that way.
    if (m_readOnDemand && m_permissive && encryptionDictionary.isNull())
    {
        if (std::optional<PDFObjectStorage> storage = createOnDemandStorage(&mupdfContext, mupdfSource, securityHandler))
        {
            PDFDocument document = makeDocument(std::move(*storage));
            if (m_loadRestInBackground)
            {
                loadInBackground(document.getStorage());
            }
            return document;
        }
    }

    // Objects. Reading an object may make MuPDF repair the file; the table is
    // then rebuilt, so the objects are read once more from the repaired one.
    PDFObjectStorage::PDFObjects objects;
    QStringList objectWarnings;
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        std::vector<char> types;
        std::vector<uint16_t> generations;
        mupdfDocument.getObjectTable(&types, &generations);
        const PDFInteger tableLength = PDFInteger(types.size());
        if (tableLength > MAX_OBJECT_COUNT)
        {
            return fail(tr("The document has too many objects (%1); it is damaged or not supported.").arg(tableLength));
        }
        const PDFInteger usedCount = std::count_if(types.cbegin(), types.cend(), [](char type) { return type == 'n' || type == 'o'; });

        auto startProgress = [this, usedCount]() {
            if (m_progress)
            {
                m_progress->start(size_t(usedCount), ProgressStartupInfo{ false, tr("Reading document") });
            }
        };
        startProgress();
        const bool repairedBefore = mupdfDocument.wasRepaired();
        std::vector<ObjectRange> ranges;
        bool triedInParallel = false;
        // A repaired table is read by the one context that repaired it: others
        // would each repair the file again, and perhaps differently.
        if (!repairedBefore)
        {
            ranges = readObjectsInParallel(mupdfDocument, mupdfSource, types, usedCount, encryptionDictionary.isNull() ? nullptr : &acceptedPassword,
                                           !securityHandler->isMetadataEncrypted(), m_progress, &triedInParallel, &spentContexts);
        }
        if (ranges.empty() && triedInParallel && attempt == 0 && mupdfDocument.wasRepaired() != repairedBefore)
        {
            // The first context had MuPDF repair the file: read the repaired one.
            continue;
        }
        if (ranges.empty())
        {
            if (triedInParallel)
            {
                startProgress();
            }
            ranges.resize(1);
            ranges.front().begin = 1;
            ranges.front().end = tableLength;
            PDFInteger readSinceDrop = 0;
            readObjectRange(mupdfDocument, types, m_progress, &ranges.front(), &readSinceDrop);
        }
        if (m_progress)
        {
            m_progress->finish();
        }

        objects.clear();
        objectWarnings.clear();
        PDFInteger droppedObjects = 0;
        // Room up to the highest object read or container kept, not for all
        // the table claims (the container is often the file's last object).
        PDFInteger highestNumber = 0;
        for (const ObjectRange& range : ranges)
        {
            highestNumber = std::max(highestNumber, range.lastContainer);
            if (!range.entries.empty())
            {
                highestNumber = std::max(highestNumber, range.entries.back().first);
            }
        }
        objects.reserve(highestNumber + 1);
        objects.append(PDFObjectStorage::Entry{ 65535, PDFObject() });
        for (ObjectRange& range : ranges)
        {
            for (auto& [number, entry] : range.entries)
            {
                // Free entries are added only when a used object follows them, so
                // a table that claims millions of empty entries costs nothing.
                objects.resize(number);
                objects.append(std::move(entry));
            }
            for (QString& warning : range.warnings)
            {
                if (objectWarnings.size() < MAX_WARNINGS)
                {
                    objectWarnings << std::move(warning);
                }
                else
                {
                    ++droppedObjects;
                }
            }
            droppedObjects += range.droppedWarnings;
            range.entries = {};
            // The numbers of the containers stay taken: a new object given one
            // of them would clash with the file's own stream in an appended update.
            if (range.lastContainer >= objects.size())
            {
                objects.resize(range.lastContainer + 1);
            }
        }

        // Free entries keep the generation the next use of their number gets.
        PDFInteger lastFreeWithGeneration = 0;
        for (PDFInteger number = tableLength - 1; number > 0; --number)
        {
            if (types[size_t(number)] == 'f' && generations[size_t(number)] != 0)
            {
                lastFreeWithGeneration = number;
                break;
            }
        }
        const PDFInteger lastFree = std::min<PDFInteger>(lastFreeWithGeneration, objects.size() - 1);
        for (PDFInteger number = 1; number <= lastFree; ++number)
        {
            if (types[size_t(number)] == 'f' && objects[number].object.isNull())
            {
                objects[number].generation = generations[size_t(number)];
            }
        }
        if (droppedObjects > 0)
        {
            objectWarnings << tr("%1 more objects are damaged or cannot be read.").arg(droppedObjects);
        }
        if (mupdfDocument.wasRepaired() == repairedBefore)
        {
            break;
        }
    }

    if (mupdfDocument.wasRepaired())
    {
        if (!m_permissive)
        {
            return fail(damagedText);
        }
        const QStringList messages = mupdfDocument.takeMessages();
        addWarning(messages.isEmpty() ? tr("The document was damaged and has been repaired.")
                                      : tr("The document was damaged and has been repaired (%1).").arg(messages.front()));
    }
    for (QString& warning : objectWarnings)
    {
        addWarning(std::move(warning));
    }

    PDFDictionary trailer = documentTrailer(mupdfDocument.getTrailer());
    spentContexts.push_back(std::move(mupdfContext));
    releaseInBackground(std::move(spentContexts), mupdfSource);
    for (const PDFObjectReference& reference : { encryptionReference, publicKeyOpening.originalEncryptionReference })
    {
        if (reference.isValid() && reference.objectNumber < objects.size())
        {
            objects[reference.objectNumber].object = PDFObject();
        }
    }

    // With only embedded files encrypted (/EFF), MuPDF leaves their data as
    // stored; they are decrypted here, or a later save would encrypt them twice.
    const auto* standardHandler = dynamic_cast<const PDFCryptFilterSecurityHandler*>(securityHandler.data());
    if (standardHandler && standardHandler->getStreamMethod() == PDFCryptFilterSecurityHandler::CryptFilterMethod::Identity &&
        standardHandler->getEmbeddedFileMethod() != PDFCryptFilterSecurityHandler::CryptFilterMethod::Identity)
    {
        for (PDFInteger number = 1; number < objects.size(); ++number)
        {
            PDFObjectStorage::Entry& entry = objects[number];
            if (!isStreamOfType(entry.object, "EmbeddedFile"))
            {
                continue;
            }
            const PDFStream* stream = entry.object.getStream();
            try
            {
                QByteArray data = standardHandler->decryptEmbeddedFile(*stream->getContent(), PDFObjectReference(number, entry.generation));
                entry.object = PDFObject::createStream(PDFStream(*stream->getDictionary(), std::move(data)));
            }
            catch (const PDFException& exception)
            {
                addWarning(exception.getMessage());
            }
        }
    }

    return makeDocument(PDFObjectStorage(std::move(objects), PDFObject::createDictionary(std::move(trailer)), securityHandler));
}

QImage PDFPreparedPage::render(QSize imageSize, const QTransform& pagePointToImage) const
{
    if (!isValid())
    {
        return QImage();
    }
    QImage image = render::createImage(imageSize, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
    {
        return QImage();
    }
    image.fill(Qt::white);
    const render::RenderSettings settings = render::createRenderSettings(PDFRenderer::Features(features), nullptr, OCUsage::View);
    QList<PDFRenderError> errors;
    bool cancelled = false;
    if (!render::renderPage(source, pageIndex, settings, pagePointToImage, &image, QRect(), nullptr, &errors, &cancelled))
    {
        return QImage();
    }
    return image;
}

QByteArray PDFDocumentReader::hash(const QByteArray& sourceData)
{
    // OpenSSL's SHA-256 uses the processor's SHA instructions: an order of
    // magnitude faster than Qt's on large files, which matters on every open.
    QByteArray digest(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    if (SHA256(reinterpret_cast<const unsigned char*>(sourceData.constData()), size_t(sourceData.size()),
               reinterpret_cast<unsigned char*>(digest.data())))
    {
        return digest;
    }
    return QCryptographicHash::hash(sourceData, QCryptographicHash::Sha256);
}

}   // namespace pdf
