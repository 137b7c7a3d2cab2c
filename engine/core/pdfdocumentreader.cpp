// Reading PDF files: MuPDF parses, repairs and decrypts; we convert its objects
// into our object model and build the document from them.
#include "pdfdocumentreader.h"
#include "pdfprogress.h"
#include "private/pdfmupdf_p.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>

#include <openssl/sha.h>
#include <QtCore/QFile>
#include <QtCore/QIODevice>

#include <algorithm>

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

    const size_t memoryLimit = std::max(MIN_MEMORY_LIMIT, size_t(m_source.size()) * 8);
    mupdf::PDFMuPdfDocument mupdfDocument(memoryLimit);
    QString openError;
    if (!mupdfDocument.open(m_source, &openError))
    {
        if (!hasPdfHeader(m_source))
        {
            return fail(tr("The file is not a PDF document."));
        }
        if (openError.contains(QLatin1String("encryption handler"), Qt::CaseInsensitive) ||
            openError.contains(QLatin1String("encryption method"), Qt::CaseInsensitive))
        {
            return fail(tr("The document is encrypted with a security handler that is not supported (for example with a certificate), so it cannot be opened."));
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
            securityHandler = PDFSecurityHandler::createSecurityHandler(encryptionDictionary, mupdfDocument.getFirstId());
        }
        catch (const PDFException& exception)
        {
            return fail(exception.getMessage());
        }
        if (!securityHandler)
        {
            return fail(tr("The document is encrypted in a way that is not supported."));
        }
        const PDFSecurityHandler::AuthorizationResult authorization = securityHandler->authenticate(m_getPasswordCallback, m_authorizeOwnerOnly);
        switch (authorization)
        {
            case PDFSecurityHandler::AuthorizationResult::Cancelled:
                m_result = Result::Cancelled;
                return PDFDocument();
            case PDFSecurityHandler::AuthorizationResult::Failed:
                if (securityHandler->getMode() == EncryptionMode::PublicKey)
                {
                    return fail(tr("The document is encrypted for the holders of certain certificates and cannot be opened."));
                }
                return fail(m_authorizeOwnerOnly ? tr("Authorization failed. The owner password is needed to open this document.")
                                                 : tr("Authorization failed. Bad password provided."));
            default:
                break;
        }
        if (securityHandler->getMode() == EncryptionMode::PublicKey)
        {
            return fail(tr("The document is encrypted for the holders of certain certificates and cannot be opened."));
        }
        // Passwords up to revision 4 are bytes (PDFDocEncoding), from revision 5
        // UTF-8; try both spellings of a non-ASCII password.
        const QString password = securityHandler->getPassword();
        if (!mupdfDocument.authenticatePassword(password.toUtf8()) && !mupdfDocument.authenticatePassword(password.toLatin1()))
        {
            return fail(tr("The document cannot be decrypted with the given password."));
        }
        mupdfDocument.setMetadataUnencrypted(!securityHandler->isMetadataEncrypted());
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

        objects.clear();
        objectWarnings.clear();
        PDFInteger droppedObjects = 0;
        objects.append(PDFObjectStorage::Entry{ 65535, PDFObject() });

        if (m_progress)
        {
            m_progress->start(size_t(usedCount), ProgressStartupInfo{ false, tr("Reading document") });
        }
        const bool repairedBefore = mupdfDocument.wasRepaired();
        PDFInteger lastFreeWithGeneration = 0;
        for (PDFInteger number = 1; number < tableLength; ++number)
        {
            const char type = types[size_t(number)];
            if (type != 'n' && type != 'o')
            {
                if (type == 'f' && generations[size_t(number)] != 0)
                {
                    lastFreeWithGeneration = number;
                }
                continue;
            }
            PDFObjectStorage::Entry entry;
            QString warning;
            const bool read = mupdfDocument.readObject(number, &entry, &warning);
            if (!read || !warning.isEmpty())
            {
                if (objectWarnings.size() < MAX_WARNINGS)
                {
                    objectWarnings << (read ? tr("Object %1 is damaged: %2") : tr("Object %1 cannot be read and was left out: %2")).arg(number).arg(warning);
                }
                else
                {
                    ++droppedObjects;
                }
            }
            // Cross reference and object streams are containers of this file
            // only; their contents are in the table already.
            if (isStreamOfType(entry.object, "XRef") || isStreamOfType(entry.object, "ObjStm"))
            {
                entry.object = PDFObject();
                entry.generation = 0;
            }
            if (!entry.object.isNull())
            {
                // Free entries are added only when a used object follows them, so
                // a table that claims millions of empty entries costs nothing.
                objects.resize(number);
                objects.append(std::move(entry));
            }
            if (m_progress)
            {
                m_progress->step();
            }
        }
        if (m_progress)
        {
            m_progress->finish();
        }
        // Free entries keep the generation the next use of their number gets.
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

    // The trailer without what belongs to the file's layout or its encryption.
    PDFDictionary trailer;
    const PDFObject mupdfTrailerObject = mupdfDocument.getTrailer();
    if (const PDFDictionary* mupdfTrailer = mupdfTrailerObject.getDictionary())
    {
        trailer = *mupdfTrailer;
    }
    for (const char* key : TRAILER_FILE_KEYS)
    {
        trailer.removeEntry(QByteArray(key));
    }
    if (encryptionReference.isValid() && encryptionReference.objectNumber < objects.size())
    {
        objects[encryptionReference.objectNumber].object = PDFObject();
    }

    PDFObjectStorage storage(std::move(objects), PDFObject::createDictionary(std::move(trailer)), securityHandler);

    // Version: the catalog may raise the header's version.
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
        PDFDocument document(std::move(storage), version, hash(m_source));
        // The renderer opens an unchanged document straight from these bytes.
        document.setSourceData(m_source);
        m_result = Result::OK;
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
