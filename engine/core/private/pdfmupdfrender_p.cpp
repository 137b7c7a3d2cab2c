// SPDX-License-Identifier: AGPL-3.0-or-later
// Rendering through MuPDF. MuPDF reports errors by longjmp, so no C++ object
// with a destructor is created inside an fz_try block; results are gathered
// into plain variables there and converted afterwards.
#include "private/pdfmupdfrender_p.h"
#include "private/pdfmupdfalloc_p.h"
#include "private/pdfmupdfpainter_p.h"
#include "private/pdfwriter_p.h"

#include "pdfdocumentwriter.h"
#include "pdfdocumentreader.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <ft2build.h>
#include FT_FREETYPE_H

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMutex>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtGui/QPainter>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <list>
#include <optional>
#include <string>
#include <string_view>

namespace pdf::render
{

namespace
{

QString tr(const char* text)
{
    return QCoreApplication::translate("pdf::PDFRenderer", text);
}

// ---------------------------------------------------------------------------
// Document bytes

std::atomic<quint64> s_nextSerial = 1;

struct SourceCacheEntry
{
    PDFDocument document;  // keeps the document's data alive, so its address stays unique
    const void* identity = nullptr;
    RenderSourcePointer source;  // its bytes alone keep a prepared entry's identity
    bool prepared = false;       // made from bytes still being read; no document yet
};

QMutex s_sourceMutex;
std::list<SourceCacheEntry> s_sourceCache;              // most recent first
std::list<PDFDocument> s_bases;                         // recent documents read from files
constexpr size_t SOURCE_CACHE_SIZE = 6;
constexpr size_t BASE_CACHE_SIZE = 3;

// A document read from a file, kept as a base for the updates of its changed versions.
void rememberBase(const PDFDocument* document)
{
    const QByteArray& data = document->getSourceData();
    s_bases.remove_if([&data](const PDFDocument& base) { return base.getSourceData().constData() == data.constData(); });
    s_bases.push_front(*document);
    if (s_bases.size() > BASE_CACHE_SIZE)
    {
        s_bases.pop_back();
    }
}

void addSourceEntry(SourceCacheEntry entry)
{
    s_sourceCache.push_front(std::move(entry));
    if (s_sourceCache.size() > SOURCE_CACHE_SIZE)
    {
        s_sourceCache.pop_back();
    }
}

QByteArray passwordOf(const PDFDocument* document)
{
    const PDFSecurityHandler* handler = document->getStorage().getSecurityHandler();
    return handler ? handler->getPassword().toUtf8() : QByteArray();
}

}   // namespace

RenderSourcePointer getRenderSource(const PDFDocument* document, QString* errorText)
{
    if (!document || document->isEmpty())
    {
        *errorText = tr("There is no document to render.");
        return nullptr;
    }

    // Documents read from a file carry their bytes; a copy of the QByteArray
    // shares them, so the data pointer identifies them for as long as we keep it.
    const bool hasSource = !document->getSourceData().isEmpty();
    const void* identity = hasSource ? static_cast<const void*>(document->getSourceData().constData())
                                     : static_cast<const void*>(&document->getStorage());
    {
        QMutexLocker lock(&s_sourceMutex);
        for (auto it = s_sourceCache.begin(); it != s_sourceCache.end(); ++it)
        {
            if (it->identity == identity)
            {
                if (it->prepared)
                {
                    it->prepared = false;
                    it->document = *document;
                    rememberBase(document);
                }
                s_sourceCache.splice(s_sourceCache.begin(), s_sourceCache, it);
                return s_sourceCache.front().source;
            }
        }
    }

    auto source = std::make_shared<RenderSource>();
    source->serial = s_nextSerial++;
    source->password = passwordOf(document);
    if (hasSource)
    {
        source->data = document->getSourceData();
        QMutexLocker lock(&s_sourceMutex);
        rememberBase(document);
    }
    else
    {
        // A changed document: a file it came from plus an appended update costs
        // O(change), since the objects it still shares with that file compare in
        // constant time; a full write is the fallback. Documents built from a read
        // one keep its /ID (and, when it has none, its source hash).
        std::vector<PDFDocument> candidates;
        {
            const QByteArray id = document->getIdPart(0);
            const QByteArray hash = document->getSourceDataHash();
            QMutexLocker lock(&s_sourceMutex);
            for (const PDFDocument& base : s_bases)
            {
                if ((!hash.isEmpty() && base.getSourceDataHash() == hash) || (!id.isEmpty() && base.getIdPart(0) == id))
                {
                    candidates.push_back(base);
                }
            }
        }
        bool made = false;
        for (const PDFDocument& base : candidates)
        {
            QByteArray bytes;
            if (PDFDocumentWriter::createIncrementalUpdate(&base, document, &bytes).isSuccess() && !bytes.isEmpty())
            {
                source->data = std::move(bytes);
                made = true;
                break;
            }
        }
        if (!made)
        {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            // MuPDF cannot open certificate encryption: it renders a plain
            // copy, which never leaves memory.
            const PDFSecurityHandler* handler = document->getStorage().getSecurityHandler();
            std::optional<PDFDocument> plain;
            if (handler && handler->getMode() == EncryptionMode::PublicKey)
            {
                PDFObjectStorage storage = document->getStorage();
                storage.setSecurityHandler(PDFSecurityHandler::createNoneSecurityHandler());
                plain.emplace(std::move(storage), document->getPdfVersion(), document->getSourceDataHash());
            }
            // Layers, fonts and images are found in the copy by the document's references.
            const PDFOperationResult result = writer::writeKeepingNumbers(&buffer, plain ? &*plain : document);
            if (!result.isSuccess() || buffer.data().isEmpty())
            {
                *errorText = tr("The document could not be prepared for rendering: %1").arg(result.getErrorMessage());
                return nullptr;
            }
            source->data = buffer.data();
        }
    }

    QMutexLocker lock(&s_sourceMutex);
    addSourceEntry(SourceCacheEntry{ *document, identity, source, false });
    return source;
}

quint64 RenderSettings::getListKey() const
{
    // FNV-1a over what the display list depends on.
    quint64 hash = 1469598103934665603ull;
    auto mix = [&hash](quint64 value) {
        for (int i = 0; i < 8; ++i)
        {
            hash ^= (value >> (i * 8)) & 0xFF;
            hash *= 1099511628211ull;
        }
    };
    mix(features & (PDFRenderer::DisplayAnnotations | PDFRenderer::IgnoreOptionalContent));
    mix(quint64(usage));
    // Without groups MuPDF's reading of the default configuration stands, with
    // them ours: two different lists even when no group is hidden.
    mix(allGroups.empty() ? 0 : 1);
    for (const PDFObjectReference& reference : hiddenGroups)
    {
        mix(quint64(reference.objectNumber));
        mix(quint64(reference.generation));
    }
    return hash;
}

RenderSettings createRenderSettings(PDFRenderer::Features features, const PDFOptionalContentActivity* activity, OCUsage usage)
{
    RenderSettings settings;
    settings.features = uint32_t(features);
    settings.usage = activity ? activity->getUsage() : usage;
    if (activity)
    {
        for (const auto& [reference, state] : activity->getStates())
        {
            settings.allGroups.push_back(reference);
            if (state == OCState::Off && !features.testFlag(PDFRenderer::IgnoreOptionalContent))
            {
                settings.hiddenGroups.push_back(reference);
            }
        }
    }
    return settings;
}

namespace
{

// Page contents, then (when asked) annotations and form widgets onto a device.
// Runs inside the caller's fz_try.
void runPage(fz_context* ctx, pdf_page* page, fz_device* device, fz_matrix ctm, const char* usage, bool annotations, fz_cookie* cookie)
{
    pdf_run_page_contents_with_usage(ctx, page, device, ctm, usage, cookie);
    if (annotations && !isCookieAborted(cookie))
    {
        pdf_run_page_annots_with_usage(ctx, page, device, ctm, usage, cookie);
        pdf_run_page_widgets_with_usage(ctx, page, device, ctm, usage, cookie);
    }
}

// The page, null when the index lies outside the document, and in *ctm the
// matrix from the page's content through deviceMatrix (pdf_run_page_* apply
// the page transform themselves). Runs inside the caller's fz_try.
pdf_page* loadPageThrough(fz_context* ctx, pdf_document* doc, PDFInteger pageIndex, fz_matrix deviceMatrix, fz_matrix* ctm)
{
    if (pageIndex < 0 || pageIndex >= pdf_count_pages(ctx, doc))
    {
        return nullptr;
    }
    pdf_page* page = pdf_load_page(ctx, doc, int(pageIndex));
    fz_rect mediabox;
    fz_matrix pageTransform;
    fz_try(ctx)
    {
        pdf_page_transform(ctx, page, &mediabox, &pageTransform);
    }
    fz_catch(ctx)
    {
        fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
        fz_rethrow(ctx);
    }
    *ctm = fz_concat(fz_invert_matrix(pageTransform), deviceMatrix);
    return page;
}

// ---------------------------------------------------------------------------
// Limits per context: a hostile page fails with an error instead of taking all memory.

constexpr size_t CONTEXT_MEMORY_LIMIT = size_t(1024) * 1024 * 1024;
// Decoded images and fonts per context; with at most a few dozen contexts
// the total stays small next to the display-list budget.
constexpr size_t CONTEXT_STORE_LIMIT = size_t(32) * 1024 * 1024;
// One opened document per context. MuPDF's store (fonts, images) is shared
// by every document of a context, and it matches a font or image met in one
// document against the items of the others by looking the object number of
// the new one up in the cross-reference table of the old one: a changed
// version of a document, whose new objects lie beyond the end of the old
// version's table, then writes past the end of that table (heap corruption,
// "realloc(): invalid next size" on the next growth). Dropping a document
// empties its entries from the store, so with one document at a time no
// lookup ever crosses documents.
constexpr size_t OPENED_DOCUMENTS_PER_CONTEXT = 1;
constexpr int MAX_ERRORS_PER_PAGE = 64;

// ---------------------------------------------------------------------------
// Display-list budget shared by all contexts. A context evicts only its own
// lists (a list belongs to the context that made it); the one at work that
// finds the total over the limit trims itself.

std::atomic<qint64> s_cacheLimit = qint64(256) * 1024 * 1024;
std::atomic<qint64> s_cacheUsage = 0;

const char* usageName(OCUsage usage)
{
    switch (usage)
    {
        case OCUsage::Print:
            return "Print";
        case OCUsage::Export:
            return "Export";
        default:
            return "View";
    }
}

class ThreadEngine
{
public:
    ThreadEngine();
    ~ThreadEngine();

    struct OpenedDocument
    {
        RenderSourcePointer source;
        pdf_document* document = nullptr;
        quint64 appliedOptionalContentKey = 0;
        bool optionalContentApplied = false;
        quint64 lastUse = 0;
    };

    struct DisplayList
    {
        quint64 serial = 0;
        PDFInteger pageIndex = 0;
        quint64 key = 0;
        fz_display_list* list = nullptr;
        fz_matrix pageTransform = fz_identity;  // page space to MuPDF's page space
        size_t bytes = 0;
        qint64 compileTime = -1;  // nanoseconds
        QList<PDFRenderError> errors;
    };

    fz_context* context() const { return m_context; }
    OpenedDocument* getDocument(const RenderSourcePointer& source, QList<PDFRenderError>* errors);
    bool applyOptionalContent(OpenedDocument* document, const RenderSettings& settings, QList<PDFRenderError>* errors);
    // Null on failure; *cancelled when the cookie stopped the compilation.
    DisplayList* getDisplayList(const RenderSourcePointer& source, PDFInteger pageIndex, const RenderSettings& settings,
                                fz_cookie* cookie, QList<PDFRenderError>* errors, bool* cancelled);
    DisplayList* findDisplayList(quint64 serial, PDFInteger pageIndex, quint64 key);
    bool hasDocument(quint64 serial) { return findDocument(serial) != m_documents.end(); }
    bool hasAnyDocument() const { return !m_documents.empty(); }
    // Runs the page straight into the pixmap (no display list).
    bool drawPageDirect(const RenderSourcePointer& source, PDFInteger pageIndex, const RenderSettings& settings, fz_matrix deviceMatrix,
                        fz_pixmap* pixmap, fz_cookie* cookie, QList<PDFRenderError>* errors, bool* cancelled);
    void trim(const DisplayList* keep);
    // The document's lists and its opened copy.
    void dropDocument(quint64 serial);
    void clear();

    // Warnings of MuPDF while a page is processed.
    // Errors MuPDF threw and stepped over while a page is processed, and its warnings.
    void beginCollecting() { m_collected.clear(); m_collecting = true; }
    QList<PDFRenderError> endCollecting();

private:
    static void onWarning(void* user, const char* message);
    static void onError(void* user, const char* message);
    void dropDisplayList(std::list<DisplayList>::iterator it);
    std::vector<OpenedDocument>::iterator findDocument(quint64 serial)
    {
        return std::find_if(m_documents.begin(), m_documents.end(), [serial](const OpenedDocument& document) { return document.source->serial == serial; });
    }

    mupdf::AllocationState m_allocation;
    fz_alloc_context m_allocator;
    fz_context* m_context = nullptr;
    std::vector<OpenedDocument> m_documents;
    std::list<DisplayList> m_lists;  // most recent first
    quint64 m_useCounter = 0;
    bool m_collecting = false;
    QList<PDFRenderError> m_collected;
};

ThreadEngine::ThreadEngine()
{
    m_allocation.limit = CONTEXT_MEMORY_LIMIT;
    m_allocator = mupdf::makeLimitedAllocator(&m_allocation);
    m_context = fz_new_context(&m_allocator, nullptr, CONTEXT_STORE_LIMIT);
    if (m_context)
    {
        fz_set_warning_callback(m_context, &ThreadEngine::onWarning, this);
        fz_set_error_callback(m_context, &ThreadEngine::onError, this);
        fz_try(m_context)
        {
            fz_register_document_handlers(m_context);
        }
        fz_catch(m_context)
        {
        }
    }
}

ThreadEngine::~ThreadEngine()
{
    clear();
    if (m_context)
    {
        fz_drop_context(m_context);
    }
}

void ThreadEngine::clear()
{
    while (!m_lists.empty())
    {
        dropDisplayList(m_lists.begin());
    }
    for (OpenedDocument& document : m_documents)
    {
        pdf_drop_document(m_context, document.document);
    }
    m_documents.clear();
}

void ThreadEngine::dropDocument(quint64 serial)
{
    for (auto it = m_lists.begin(); it != m_lists.end();)
    {
        auto next = std::next(it);
        if (it->serial == serial)
        {
            dropDisplayList(it);
        }
        it = next;
    }
    const auto document = findDocument(serial);
    if (document != m_documents.end())
    {
        pdf_drop_document(m_context, document->document);
        m_documents.erase(document);
    }
}

void ThreadEngine::onWarning(void* user, const char* message)
{
    ThreadEngine* engine = static_cast<ThreadEngine*>(user);
    if (engine->m_collecting && engine->m_collected.size() < MAX_ERRORS_PER_PAGE)
    {
        engine->m_collected.append(PDFRenderError(RenderErrorType::Warning, QString::fromUtf8(message)));
    }
}

void ThreadEngine::onError(void* user, const char* message)
{
    ThreadEngine* engine = static_cast<ThreadEngine*>(user);
    if (engine->m_collecting && engine->m_collected.size() < MAX_ERRORS_PER_PAGE)
    {
        engine->m_collected.append(PDFRenderError(RenderErrorType::Error, QString::fromUtf8(message)));
    }
}

QList<PDFRenderError> ThreadEngine::endCollecting()
{
    fz_flush_warnings(m_context);
    m_collecting = false;
    return std::move(m_collected);
}

void ThreadEngine::dropDisplayList(std::list<DisplayList>::iterator it)
{
    fz_drop_display_list(m_context, it->list);
    s_cacheUsage -= qint64(it->bytes);
    m_lists.erase(it);
}

void ThreadEngine::trim(const DisplayList* keep)
{
    while (s_cacheUsage.load() > s_cacheLimit.load() && !m_lists.empty())
    {
        auto last = std::prev(m_lists.end());
        if (&*last == keep)
        {
            if (m_lists.size() == 1)
            {
                break;
            }
            last = std::prev(last);
        }
        dropDisplayList(last);
    }
}

ThreadEngine::OpenedDocument* ThreadEngine::getDocument(const RenderSourcePointer& source, QList<PDFRenderError>* errors)
{
    const auto found = findDocument(source->serial);
    if (found != m_documents.end())
    {
        found->lastUse = ++m_useCounter;
        return &*found;
    }

    if (m_documents.size() >= OPENED_DOCUMENTS_PER_CONTEXT)
    {
        auto oldest = std::min_element(m_documents.begin(), m_documents.end(),
                                       [](const auto& a, const auto& b) { return a.lastUse < b.lastUse; });
        dropDocument(oldest->source->serial);
    }

    fz_context* ctx = m_context;
    fz_stream* stream = nullptr;
    pdf_document* document = nullptr;
    bool failed = false;
    bool passwordRefused = false;
    char message[512] = {};
    const QByteArray& password = source->password;
    fz_var(stream);
    fz_var(document);
    fz_var(failed);
    fz_var(passwordRefused);
    fz_try(ctx)
    {
        stream = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(source->data.constData()), size_t(source->data.size()));
        document = pdf_open_document_with_stream(ctx, stream);
        if (pdf_needs_password(ctx, document) && !pdf_authenticate_password(ctx, document, password.constData()))
        {
            passwordRefused = true;
        }
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx)
    {
        failed = true;
        std::strncpy(message, fz_caught_message(ctx), sizeof(message) - 1);
    }

    if (failed || passwordRefused)
    {
        pdf_drop_document(ctx, document);
        errors->append(PDFRenderError(RenderErrorType::Error, passwordRefused ? tr("The document could not be decrypted for rendering.")
                                                                              : tr("The document could not be opened for rendering: %1").arg(QString::fromUtf8(message))));
        return nullptr;
    }

    OpenedDocument opened;
    opened.source = source;
    opened.document = document;
    opened.lastUse = ++m_useCounter;
    m_documents.push_back(std::move(opened));
    return &m_documents.back();
}

bool ThreadEngine::applyOptionalContent(OpenedDocument* document, const RenderSettings& settings, QList<PDFRenderError>* errors)
{
    // Only the hidden groups and the usage change what is drawn.
    const quint64 key = settings.getListKey();
    if (document->optionalContentApplied && document->appliedOptionalContentKey == key)
    {
        return true;
    }
    if (settings.allGroups.empty() && !document->optionalContentApplied)
    {
        // MuPDF's own reading of the default configuration stands.
        document->optionalContentApplied = true;
        document->appliedOptionalContentKey = key;
        return true;
    }

    // Our states become MuPDF's: a configuration listing every group is put
    // in front of the document's configurations (in this thread's copy only)
    // and selected.
    fz_context* ctx = m_context;
    pdf_document* doc = document->document;
    bool failed = false;
    char message[512] = {};
    const std::vector<PDFObjectReference>& all = settings.allGroups;
    const std::vector<PDFObjectReference>& hidden = settings.hiddenGroups;
    fz_var(failed);
    fz_try(ctx)
    {
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        pdf_obj* properties = pdf_dict_get(ctx, root, PDF_NAME(OCProperties));
        if (pdf_is_dict(ctx, properties))
        {
            pdf_obj* configs = pdf_new_array(ctx, doc, 1);
            pdf_dict_put_drop(ctx, properties, PDF_NAME(Configs), configs);
            pdf_obj* config = pdf_array_push_dict(ctx, configs, 4);
            pdf_dict_put(ctx, config, PDF_NAME(BaseState), PDF_NAME(ON));
            pdf_obj* on = pdf_dict_put_array(ctx, config, PDF_NAME(ON), int(all.size()));
            pdf_obj* off = pdf_dict_put_array(ctx, config, PDF_NAME(OFF), int(hidden.size()));
            for (size_t i = 0; i < all.size(); ++i)
            {
                const bool isHidden = std::binary_search(hidden.cbegin(), hidden.cend(), all[i]);
                pdf_array_push_drop(ctx, isHidden ? off : on, pdf_new_indirect(ctx, doc, int(all[i].objectNumber), int(all[i].generation)));
            }
            pdf_select_layer_config(ctx, doc, 0);
        }
    }
    fz_catch(ctx)
    {
        failed = true;
        std::strncpy(message, fz_caught_message(ctx), sizeof(message) - 1);
    }
    if (failed)
    {
        errors->append(PDFRenderError(RenderErrorType::Warning, tr("Optional content states could not be applied: %1").arg(QString::fromUtf8(message))));
    }
    document->optionalContentApplied = true;
    document->appliedOptionalContentKey = key;
    return !failed;
}

ThreadEngine::DisplayList* ThreadEngine::findDisplayList(quint64 serial, PDFInteger pageIndex, quint64 key)
{
    for (auto it = m_lists.begin(); it != m_lists.end(); ++it)
    {
        if (it->serial == serial && it->pageIndex == pageIndex && it->key == key)
        {
            m_lists.splice(m_lists.begin(), m_lists, it);
            trim(&m_lists.front());
            return &m_lists.front();
        }
    }
    return nullptr;
}

// Page errors from what MuPDF reported while it processed a page.
QList<PDFRenderError> classifyErrors(const QList<PDFRenderError>& messages, bool contentErrors, int errorCount, bool pageMissing,
                                     PDFInteger pageIndex, bool failed, const char* message)
{
    // Content errors that MuPDF stepped over are counted in the cookie and
    // worded in its messages: then the messages describe errors.
    QList<PDFRenderError> pageErrors;
    bool anyError = false;
    for (const PDFRenderError& item : messages)
    {
        pageErrors.append(PDFRenderError(contentErrors ? RenderErrorType::Error : item.type, item.message));
        anyError = anyError || pageErrors.back().type == RenderErrorType::Error;
    }
    if (contentErrors && !anyError)
    {
        pageErrors.append(PDFRenderError(RenderErrorType::Error, QCoreApplication::translate("pdf::PDFRenderer", "The page content has %n error(s).", nullptr, errorCount)));
    }
    if (pageMissing)
    {
        pageErrors.append(PDFRenderError(RenderErrorType::Error, tr("The page %1 does not exist.").arg(pageIndex + 1)));
    }
    if (failed && !pageErrors.contains(PDFRenderError(RenderErrorType::Error, QString::fromUtf8(message))))
    {
        pageErrors.append(PDFRenderError(RenderErrorType::Error, QString::fromUtf8(message)));
    }
    return pageErrors;
}

bool ThreadEngine::drawPageDirect(const RenderSourcePointer& source, PDFInteger pageIndex, const RenderSettings& settings, fz_matrix deviceMatrix,
                                  fz_pixmap* pixmap, fz_cookie* cookie, QList<PDFRenderError>* errors, bool* cancelled)
{
    *cancelled = false;
    OpenedDocument* document = getDocument(source, errors);
    if (!document)
    {
        return false;
    }
    applyOptionalContent(document, settings, errors);

    fz_context* ctx = m_context;
    pdf_document* doc = document->document;
    pdf_page* page = nullptr;
    fz_device* device = nullptr;
    bool failed = false;
    bool pageMissing = false;
    char message[512] = {};
    const char* usage = usageName(settings.usage);
    const bool annotations = settings.features & PDFRenderer::DisplayAnnotations;
    const bool smooth = settings.features & PDFRenderer::SmoothImages;
    const int errorsBefore = cookie->errors;

    beginCollecting();
    fz_var(page);
    fz_var(device);
    fz_var(failed);
    fz_var(pageMissing);
    fz_try(ctx)
    {
        fz_matrix ctm = fz_identity;
        page = loadPageThrough(ctx, doc, pageIndex, deviceMatrix, &ctm);
        if (!page)
        {
            pageMissing = true;
        }
        else
        {
            device = fz_new_draw_device(ctx, fz_identity, pixmap);
            if (!smooth)
            {
                fz_enable_device_hints(ctx, device, FZ_DONT_INTERPOLATE_IMAGES);
            }
            runPage(ctx, page, device, ctm, usage, annotations, cookie);
            fz_close_device(ctx, device);
        }
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, device);
        fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
    }
    fz_catch(ctx)
    {
        failed = true;
        std::strncpy(message, fz_caught_message(ctx), sizeof(message) - 1);
    }
    const QList<PDFRenderError> messages = endCollecting();
    if (isCookieAborted(cookie))
    {
        *cancelled = true;
        return false;
    }
    errors->append(classifyErrors(messages, cookie->errors > errorsBefore, cookie->errors - errorsBefore, pageMissing, pageIndex, failed, message));
    return !failed && !pageMissing;
}

ThreadEngine::DisplayList* ThreadEngine::getDisplayList(const RenderSourcePointer& source, PDFInteger pageIndex, const RenderSettings& settings,
                                                        fz_cookie* cookie, QList<PDFRenderError>* errors, bool* cancelled)
{
    *cancelled = false;
    const quint64 key = settings.getListKey();
    if (DisplayList* list = findDisplayList(source->serial, pageIndex, key))
    {
        return list;
    }

    OpenedDocument* document = getDocument(source, errors);
    if (!document)
    {
        return nullptr;
    }
    applyOptionalContent(document, settings, errors);

    fz_context* ctx = m_context;
    pdf_document* doc = document->document;
    pdf_page* page = nullptr;
    fz_display_list* list = nullptr;
    fz_device* device = nullptr;
    fz_matrix pageTransform = fz_identity;
    bool failed = false;
    bool pageMissing = false;
    char message[512] = {};
    const char* usage = usageName(settings.usage);
    const bool annotations = settings.features & PDFRenderer::DisplayAnnotations;
    const size_t memoryBefore = m_allocation.used;
    fz_cookie localCookie = {};
    fz_cookie* activeCookie = cookie ? cookie : &localCookie;
    const int errorsBefore = activeCookie->errors;
    QElapsedTimer compileTimer;
    compileTimer.start();

    beginCollecting();
    fz_var(page);
    fz_var(list);
    fz_var(device);
    fz_var(failed);
    fz_var(pageMissing);
    fz_try(ctx)
    {
        if (pageIndex < 0 || pageIndex >= pdf_count_pages(ctx, doc))
        {
            pageMissing = true;
        }
        else
        {
            page = pdf_load_page(ctx, doc, int(pageIndex));
            fz_rect mediabox;
            pdf_page_transform(ctx, page, &mediabox, &pageTransform);
            list = fz_new_display_list(ctx, pdf_bound_page(ctx, page));
            device = fz_new_list_device(ctx, list);
            runPage(ctx, page, device, fz_identity, usage, annotations, activeCookie);
            fz_close_device(ctx, device);
        }
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, device);
        fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
    }
    fz_catch(ctx)
    {
        failed = true;
        std::strncpy(message, fz_caught_message(ctx), sizeof(message) - 1);
    }
    const qint64 compileTime = compileTimer.nsecsElapsed();
    const QList<PDFRenderError> messages = endCollecting();

    if (isCookieAborted(activeCookie))
    {
        fz_drop_display_list(ctx, list);
        *cancelled = true;
        return nullptr;
    }

    const QList<PDFRenderError> pageErrors = classifyErrors(messages, activeCookie->errors > errorsBefore, activeCookie->errors - errorsBefore,
                                                            pageMissing, pageIndex, failed, message);
    if (!list)
    {
        errors->append(pageErrors);
        return nullptr;
    }

    DisplayList entry;
    entry.serial = source->serial;
    entry.pageIndex = pageIndex;
    entry.key = key;
    entry.list = list;
    entry.pageTransform = pageTransform;
    entry.bytes = std::max<size_t>(m_allocation.used > memoryBefore ? m_allocation.used - memoryBefore : 0, 1024);
    entry.compileTime = compileTime;
    entry.errors = pageErrors;
    s_cacheUsage += qint64(entry.bytes);
    m_lists.push_front(std::move(entry));
    trim(&m_lists.front());
    return &m_lists.front();
}

// Engines are lent to whichever thread renders next and come back after the
// work: a page compiled on one thread (while its document is still being
// read, say) is then drawn from its list on another instead of compiled once
// more. An engine is used by one thread at a time; the shelf's mutex hands
// its state over from one to the next.
class EngineShelf
{
public:
    // The idle engine with the page's list, else one with the document open,
    // else one with no document, else the one idle longest (whose document
    // goes); a new engine when none is idle. serial 0: the one used last.
    std::unique_ptr<ThreadEngine> take(quint64 serial, PDFInteger pageIndex, quint64 key)
    {
        {
            QMutexLocker lock(&m_mutex);
            if (!m_idle.empty())
            {
                size_t best = m_idle.size() - 1;
                int bestScore = -1;
                for (size_t i = m_idle.size(); serial != 0 && i-- > 0;)
                {
                    ThreadEngine* engine = m_idle[i].engine.get();
                    const int score = engine->findDisplayList(serial, pageIndex, key) ? 3
                                      : engine->hasDocument(serial)                   ? 2
                                      : !engine->hasAnyDocument()                     ? 1
                                                                                      : 0;
                    // Equal scores: the earlier given back wins only among engines
                    // whose document would be dropped.
                    if (score > bestScore || (score == 0 && bestScore == 0))
                    {
                        best = i;
                        bestScore = score;
                    }
                }
                std::unique_ptr<ThreadEngine> engine = std::move(m_idle[best].engine);
                m_idle.erase(m_idle.begin() + qsizetype(best));
                return engine;
            }
        }
        return std::make_unique<ThreadEngine>();
    }

    void giveBack(std::unique_ptr<ThreadEngine> engine)
    {
        std::vector<std::unique_ptr<ThreadEngine>> dropped;
        {
            QMutexLocker lock(&m_mutex);
            const qint64 now = m_clock.elapsed();
            m_idle.push_back(Idle{ std::move(engine), now });
            // Engines idle for a minute go, with what they keep open; so do the
            // least recently used above the number kept.
            const size_t kept = size_t(qBound(4, 2 * QThread::idealThreadCount(), 32));
            for (auto it = m_idle.begin(); it != m_idle.end();)
            {
                if (m_idle.size() > kept || now - it->since > IDLE_ENGINE_LIFETIME_MS)
                {
                    dropped.push_back(std::move(it->engine));
                    it = m_idle.erase(it);
                }
                else
                {
                    ++it;
                }
            }
        }
    }

    // Runs function on every idle engine, none of them lent meanwhile.
    template<typename Function>
    void forEachIdle(Function function)
    {
        QMutexLocker lock(&m_mutex);
        for (Idle& idle : m_idle)
        {
            function(idle.engine.get());
        }
    }

private:
    static constexpr qint64 IDLE_ENGINE_LIFETIME_MS = 60000;

    struct Idle
    {
        std::unique_ptr<ThreadEngine> engine;
        qint64 since = 0;
    };

    QMutex m_mutex;
    QElapsedTimer m_clock = []() { QElapsedTimer timer; timer.start(); return timer; }();
    std::vector<Idle> m_idle;  // most recently given back last
};

EngineShelf* engineShelf()
{
    // Never destroyed: work on the pools may still run while the program ends.
    static EngineShelf* shelf = new EngineShelf();
    return shelf;
}

// An engine for the calling thread for as long as the lease lives.
class EngineLease
{
public:
    explicit EngineLease(quint64 serial = 0, PDFInteger pageIndex = -1, quint64 key = 0)
        : m_engine(engineShelf()->take(serial, pageIndex, key))
    {
    }
    ~EngineLease() { engineShelf()->giveBack(std::move(m_engine)); }
    EngineLease(const EngineLease&) = delete;
    EngineLease& operator=(const EngineLease&) = delete;

    ThreadEngine* operator->() const { return m_engine.get(); }
    ThreadEngine* get() const { return m_engine.get(); }

private:
    mupdf::HeapWork m_work;
    std::unique_ptr<ThreadEngine> m_engine;
};

}   // namespace

bool renderPage(const RenderSourcePointer& source, PDFInteger pageIndex, const RenderSettings& settings,
                const QTransform& pagePointToImage, QImage* image, const QRect& clipRect, void* cookie,
                QList<PDFRenderError>* errors, bool* cancelled, RenderTimes* times)
{
    *cancelled = false;
    RenderTimes unusedTimes;
    if (!times)
    {
        times = &unusedTimes;
    }
    *times = RenderTimes();
    fz_var(times);
    EngineLease engine(source ? source->serial : 0, pageIndex, settings.getListKey());
    fz_context* ctx = engine->context();
    if (!ctx || !source)
    {
        errors->append(PDFRenderError(RenderErrorType::Error, tr("The renderer could not be started.")));
        return false;
    }
    if (image->format() != QImage::Format_ARGB32_Premultiplied && image->format() != QImage::Format_RGB32)
    {
        errors->append(PDFRenderError(RenderErrorType::Error, tr("Unsupported image format for rendering.")));
        return false;
    }
    fz_cookie* activeCookie = static_cast<fz_cookie*>(cookie);
    ThreadEngine::DisplayList* list = nullptr;
    if (settings.cacheDisplayList)
    {
        list = engine->getDisplayList(source, pageIndex, settings, activeCookie, errors, cancelled);
        if (!list)
        {
            return false;
        }
        errors->append(list->errors);
    }
    else
    {
        // A list made earlier is still the cheapest way.
        list = engine->findDisplayList(source->serial, pageIndex, settings.getListKey());
        if (list)
        {
            errors->append(list->errors);
        }
    }
    if (list)
    {
        times->compile = list->compileTime;
    }

    QRect area = image->rect();
    if (!clipRect.isEmpty())
    {
        area &= clipRect;
    }
    if (area.isEmpty())
    {
        return true;
    }

    const fz_matrix deviceMatrix = fz_make_matrix(float(pagePointToImage.m11()), float(pagePointToImage.m12()), float(pagePointToImage.m21()),
                                                  float(pagePointToImage.m22()), float(pagePointToImage.dx()), float(pagePointToImage.dy()));
    const uint32_t features = settings.features;
    fz_set_graphics_aa_level(ctx, (features & PDFRenderer::Antialiasing) ? 8 : 0);
    fz_set_text_aa_level(ctx, (features & PDFRenderer::TextAntialiasing) ? 8 : 0);

    unsigned char* samples = image->bits() + qsizetype(area.y()) * image->bytesPerLine() + qsizetype(area.x()) * 4;
    const int stride = int(image->bytesPerLine());
    fz_display_list* displayList = list ? list->list : nullptr;
    const fz_matrix ctm = list ? fz_concat(fz_invert_matrix(list->pageTransform), deviceMatrix) : deviceMatrix;
    fz_pixmap* pixmap = nullptr;
    fz_device* device = nullptr;
    bool failed = false;
    char message[512] = {};
    fz_cookie localCookie = {};
    if (!activeCookie)
    {
        activeCookie = &localCookie;
    }
    if (!displayList)
    {
        fz_var(pixmap);
        fz_try(ctx)
        {
            pixmap = fz_new_pixmap_with_data(ctx, fz_device_bgr(ctx), area.width(), area.height(), nullptr, 1, stride, samples);
            pixmap->x = area.x();
            pixmap->y = area.y();
        }
        fz_catch(ctx)
        {
            errors->append(PDFRenderError(RenderErrorType::Error, QString::fromUtf8(fz_caught_message(ctx))));
            return false;
        }
        QElapsedTimer drawTimer;
        drawTimer.start();
        const bool result = engine->drawPageDirect(source, pageIndex, settings, ctm, pixmap, activeCookie, errors, cancelled);
        times->draw = drawTimer.nsecsElapsed();
        fz_drop_pixmap(ctx, pixmap);
        return result;
    }

    QElapsedTimer drawTimer;
    drawTimer.start();
    engine->beginCollecting();
    fz_var(pixmap);
    fz_var(device);
    fz_var(failed);
    fz_try(ctx)
    {
        // The pixmap writes straight into the image: BGRA bytes with
        // premultiplied alpha are Qt's ARGB32_Premultiplied on little endian.
        pixmap = fz_new_pixmap_with_data(ctx, fz_device_bgr(ctx), area.width(), area.height(), nullptr, 1, stride, samples);
        pixmap->x = area.x();
        pixmap->y = area.y();
        device = fz_new_draw_device(ctx, fz_identity, pixmap);
        if (!(features & PDFRenderer::SmoothImages))
        {
            fz_enable_device_hints(ctx, device, FZ_DONT_INTERPOLATE_IMAGES);
        }
        fz_run_display_list(ctx, displayList, device, ctm, fz_rect_from_irect(fz_pixmap_bbox(ctx, pixmap)), activeCookie);
        fz_close_device(ctx, device);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, device);
        fz_drop_pixmap(ctx, pixmap);
    }
    fz_catch(ctx)
    {
        failed = true;
        std::strncpy(message, fz_caught_message(ctx), sizeof(message) - 1);
    }
    const QList<PDFRenderError> messages = engine->endCollecting();
    times->draw = drawTimer.nsecsElapsed();
    if (isCookieAborted(activeCookie))
    {
        *cancelled = true;
        return false;
    }
    for (const PDFRenderError& error : messages)
    {
        if (!errors->contains(error))
        {
            errors->append(error);
        }
    }
    if (failed)
    {
        const PDFRenderError error(RenderErrorType::Error, QString::fromUtf8(message));
        if (!errors->contains(error))
        {
            errors->append(error);
        }
        return false;
    }
    return true;
}

bool paintPageVector(const RenderSourcePointer& source, PDFInteger pageIndex, const RenderSettings& settings, QPainter* painter,
                     const QTransform& matrix, const QRectF& pageBox, QList<PDFRenderError>* errors, PrintFonts* fonts)
{
    EngineLease engine(source ? source->serial : 0, pageIndex, settings.getListKey());
    fz_context* ctx = engine->context();
    if (!ctx || !source || !painter)
    {
        return false;
    }
    ThreadEngine::OpenedDocument* document = engine->getDocument(source, errors);
    if (!document)
    {
        return false;
    }
    engine->applyOptionalContent(document, settings, errors);

    pdf_document* doc = document->document;
    const char* const usage = usageName(settings.usage);
    const bool annotations = settings.features & PDFRenderer::DisplayAnnotations;
    const bool smooth = settings.features & PDFRenderer::SmoothImages;
    const fz_matrix deviceMatrix = fz_make_matrix(float(matrix.m11()), float(matrix.m12()), float(matrix.m21()), float(matrix.m22()),
                                                  float(matrix.dx()), float(matrix.dy()));
    const QTransform world = painter->worldTransform();
    // Everything drawn stays inside the page's box.
    painter->save();
    painter->setTransform(matrix * world);
    painter->setClipRect(pageBox, Qt::IntersectClip);
    painter->setTransform(world);

    pdf_page* page = nullptr;
    fz_display_list* list = nullptr;
    fz_device* device = nullptr;
    bool failed = false;
    bool pageMissing = false;
    bool expressible = true;
    bool drawn = false;
    char message[512] = {};
    fz_cookie cookie = {};
    FontUnicode unicode;
    QList<pdf_font_desc*> documentFonts;
    engine->beginCollecting();
    fz_var(page);
    fz_var(list);
    fz_var(device);
    fz_var(failed);
    fz_var(pageMissing);
    fz_var(drawn);
    fz_try(ctx)
    {
        fz_matrix ctm = fz_identity;
        page = loadPageThrough(ctx, doc, pageIndex, deviceMatrix, &ctm);
        if (!page)
        {
            pageMissing = true;
        }
        else
        {
            // Interpreted once: the list is probed, then drawn.
            list = fz_new_display_list(ctx, fz_infinite_rect);
            device = fz_new_list_device(ctx, list);
            runPage(ctx, page, device, ctm, usage, annotations, &cookie);
            fz_close_device(ctx, device);
            fz_drop_device(ctx, device);
            device = nullptr;

            if (fonts)
            {
                addDocumentFonts(ctx, doc, pdf_page_resources(ctx, page), &unicode, &documentFonts);
            }
            device = newVectorProbeDevice(ctx, &expressible, fonts ? &unicode : nullptr);
            fz_run_display_list(ctx, list, device, fz_identity, fz_infinite_rect, nullptr);
            fz_close_device(ctx, device);
            fz_drop_device(ctx, device);
            device = nullptr;

            if (expressible)
            {
                device = newPainterDevice(ctx, painter, smooth, fonts, &unicode);
                drawn = true;
                fz_run_display_list(ctx, list, device, fz_identity, fz_infinite_rect, nullptr);
                fz_close_device(ctx, device);
            }
        }
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, device);
        fz_drop_display_list(ctx, list);
        dropDocumentFonts(ctx, &documentFonts);
        fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
    }
    fz_catch(ctx)
    {
        failed = true;
        std::strncpy(message, fz_caught_message(ctx), sizeof(message) - 1);
    }
    painter->restore();
    const QList<PDFRenderError> messages = engine->endCollecting();
    if (!drawn && !pageMissing)
    {
        // The caller draws the page another way and reports what it meets.
        return false;
    }
    errors->append(classifyErrors(messages, cookie.errors > 0, cookie.errors, pageMissing, pageIndex, failed, message));
    return true;
}

qint64 compilePage(const RenderSourcePointer& source, PDFInteger pageIndex, const RenderSettings& settings, QList<PDFRenderError>* errors)
{
    EngineLease engine(source ? source->serial : 0, pageIndex, settings.getListKey());
    if (!engine->context() || !source)
    {
        errors->append(PDFRenderError(RenderErrorType::Error, tr("The renderer could not be started.")));
        return -1;
    }
    bool cancelled = false;
    ThreadEngine::DisplayList* list = engine->getDisplayList(source, pageIndex, settings, nullptr, errors, &cancelled);
    if (!list)
    {
        return -1;
    }
    errors->append(list->errors);
    return qint64(list->bytes);
}

namespace
{

// A C0 or C1 control character: a font's map gives one where it knows no text.
bool isControlCharacter(char32_t ucs)
{
    return ucs < 0x20 || (ucs >= 0x7F && ucs < 0xA0);
}

// ---------------------------------------------------------------------------
// The content device: MuPDF's interpretation of a page, recorded for the
// content processor and passed on to the structured-text device when one is
// there, so one interpretation serves both.

struct ContentEvent
{
    enum Kind : uint8_t { Character, Image, Path } kind = Character;
    uint32_t index = 0;  // into the run's characters, images or paths
    ContentState state;
};

// What tells one piece of text MuPDF delivers from the next: MuPDF frees
// a piece once drawn, and the next may come at the same address, so the
// address alone would take the next marker of a plot, stroked, for the
// last one drawn again.
struct TextFingerprint
{
    const fz_text* text = nullptr;
    fz_matrix ctm = fz_identity;
    const fz_font* font = nullptr;
    int glyphs = 0;
    fz_text_item first{};
    fz_text_item last{};

    static TextFingerprint of(const fz_text* text, fz_matrix ctm)
    {
        TextFingerprint result;
        result.text = text;
        result.ctm = ctm;
        for (const fz_text_span* span = text ? text->head : nullptr; span; span = span->next)
        {
            if (span->len <= 0)
            {
                continue;
            }
            if (result.glyphs == 0)
            {
                result.font = span->font;
                result.first = span->items[0];
            }
            result.last = span->items[span->len - 1];
            result.glyphs += span->len;
        }
        return result;
    }

    bool operator==(const TextFingerprint& other) const
    {
        auto sameItem = [](const fz_text_item& a, const fz_text_item& b) { return a.x == b.x && a.y == b.y && a.gid == b.gid && a.ucs == b.ucs; };
        return text == other.text && glyphs == other.glyphs && font == other.font && sameItem(first, other.first) && sameItem(last, other.last) &&
               std::memcmp(&ctm, &other.ctm, sizeof(ctm)) == 0;
    }
};

struct ContentRecord
{
    std::vector<ContentEvent> events;
    std::vector<ContentCharacterData> characters;
    std::vector<ContentImageData> images;
    std::vector<fz_image*> imageHandles;  // one reference each, parallel to images
    std::vector<ContentPathData> paths;
    std::vector<ContentFontData> fonts;
    std::vector<std::pair<fz_font*, int>> fontIndices;  // MuPDF's font to fonts index
    std::vector<std::pair<fz_image*, PDFObjectReference>> imageReferences;
    bool recording = false;  // false: only passed on to the structured text
    bool outlines = false;
    bool failed = false;  // out of memory while recording
    // Names of the hidden optional content groups, and the layers open now.
    std::vector<std::string> hiddenLayers;
    std::vector<bool> layers;  // reserved: never grows inside MuPDF
    int unrecordedLayers = 0;
    int hiddenDepth = 0;
    // What the last text call delivered, to read the rendering mode from
    // the calls MuPDF makes for one piece of text.
    TextFingerprint lastText;
    size_t lastTextFirstEvent = 0;
    size_t clipSearchStart = 0;
};

struct ContentDevice
{
    fz_device super;
    fz_device* next;  // structured text, or null
    ContentRecord* record;
    QTransform toPageSpace;  // MuPDF's page space to ours
};

QTransform toQTransform(fz_matrix m)
{
    return QTransform(m.a, m.b, m.c, m.d, m.e, m.f);
}

QRgb convertColor(fz_context* ctx, fz_colorspace* colorspace, const float* color, float alpha, fz_color_params params)
{
    float rgb[3] = { 0, 0, 0 };
    if (colorspace && color)
    {
        fz_try(ctx)
        {
            fz_convert_color(ctx, colorspace, color, fz_device_rgb(ctx), rgb, nullptr, params);
        }
        fz_catch(ctx)
        {
            rgb[0] = rgb[1] = rgb[2] = 0;
        }
    }
    auto channel = [](float value) { return int(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); };
    return qRgba(channel(rgb[0]), channel(rgb[1]), channel(rgb[2]), channel(alpha));
}

// The text of a glyph of TeX's math extension fonts (cmex and the fonts
// made after it), whose names no glyph list holds: a big operator or
// delimiter in one of its sizes ("summationdisplay", "parenleftBig") is
// the operator or delimiter; the pieces that build taller ones tell no text.
char32_t texExtensionUnicode(const char* glyphName)
{
    static const std::pair<const char*, char32_t> bases[] = {
        { "summation", U'\u2211' },      { "product", U'\u220F' },        { "coproduct", U'\u2210' },     { "integral", U'\u222B' },
        { "contintegral", U'\u222E' },   { "union", U'\u22C3' },          { "intersection", U'\u22C2' },  { "unionmulti", U'\u2A04' },
        { "logicaland", U'\u22C0' },     { "logicalor", U'\u22C1' },      { "circledot", U'\u2A00' },     { "circleplus", U'\u2A01' },
        { "circlemultiply", U'\u2A02' }, { "parenleft", U'(' },           { "parenright", U')' },          { "bracketleft", U'[' },
        { "bracketright", U']' },        { "braceleft", U'{' },           { "braceright", U'}' },          { "angbracketleft", U'\u27E8' },
        { "angbracketright", U'\u27E9' }, { "floorleft", U'\u230A' },      { "floorright", U'\u230B' },    { "ceilingleft", U'\u2308' },
        { "ceilingright", U'\u2309' },   { "slash", U'/' },               { "backslash", U'\\' },          { "radical", U'\u221A' },
    };
    const std::string_view name(glyphName);
    for (const std::string_view size : { "display", "text", "Bigg", "bigg", "Big", "big" })
    {
        if (name.size() > size.size() && name.substr(name.size() - size.size()) == size)
        {
            const std::string_view base = name.substr(0, name.size() - size.size());
            for (const auto& [known, ucs] : bases)
            {
                if (base == known)
                {
                    return ucs;
                }
            }
            return 0;
        }
    }
    return 0;
}

// The text of a glyph MuPDF found none for: a glyph of one of TeX's math
// extension fonts is named in the font program; any other is U+FFFD.
char32_t unlistedGlyphText(fz_context* ctx, fz_font* font, int gid)
{
    // Fonts without glyph names (Type 3, most CID fonts) are not asked, so
    // their glyphs do not take the lock of FreeType one by one.
    const FT_Face face = font ? static_cast<FT_Face>(fz_font_ft_face(ctx, font)) : nullptr;
    if (gid < 0 || !face || !FT_HAS_GLYPH_NAMES(face))
    {
        return char32_t(0xFFFD);
    }
    char name[64] = {};
    // MuPDF's call holds its lock of FreeType, which other pages' workers use.
    fz_get_glyph_name(ctx, font, gid, name, int(sizeof(name)));
    const char32_t tex = texExtensionUnicode(name);
    return tex ? tex : char32_t(0xFFFD);
}

// The text of a glyph of a Zapf Dingbats font, whose glyphs are named "a1"
// to "a206": MuPDF reads such a name as the character of that number, so
// that a black circle ("a71") came out as "G" and a check mark ("a19") as
// U+0013. Such a character becomes the dingbat the name stands for; the
// font's space and any other text (one a ToUnicode map gave) stay.
// DINGBATFONT tells whether FONT is such a font, decided once per font.
char32_t dingbatText(fz_context* ctx, fz_font* font, bool dingbatFont, int gid, char32_t ucs)
{
    static constexpr char16_t dingbats[] = {
        0x0000, 0x2701, 0x2702, 0x2704, 0x260E, 0x2706, 0x271D, 0x271E, 0x271F, 0x2720,
        0x2721, 0x261B, 0x261E, 0x270C, 0x270D, 0x270E, 0x270F, 0x2711, 0x2712, 0x2713,
        0x2714, 0x2715, 0x2716, 0x2717, 0x2718, 0x2719, 0x271A, 0x271B, 0x271C, 0x2722,
        0x2723, 0x2724, 0x2725, 0x2726, 0x2727, 0x2605, 0x2729, 0x272A, 0x272B, 0x272C,
        0x272D, 0x272E, 0x272F, 0x2730, 0x2731, 0x2732, 0x2733, 0x2734, 0x2735, 0x2736,
        0x2737, 0x2738, 0x2739, 0x273A, 0x273B, 0x273C, 0x273D, 0x273E, 0x273F, 0x2740,
        0x2741, 0x2742, 0x2743, 0x2744, 0x2745, 0x2746, 0x2747, 0x2748, 0x2749, 0x274A,
        0x274B, 0x25CF, 0x274D, 0x25A0, 0x274F, 0x2751, 0x25B2, 0x25BC, 0x25C6, 0x2756,
        0x0000, 0x25D7, 0x2758, 0x2759, 0x275A, 0x276F, 0x2771, 0x2772, 0x2773, 0x2768,
        0x2769, 0x276C, 0x276D, 0x276A, 0x276B, 0x2774, 0x2775, 0x275B, 0x275C, 0x275D,
        0x275E, 0x2761, 0x2762, 0x2763, 0x2764, 0x2710, 0x2765, 0x2766, 0x2767, 0x2660,
        0x2665, 0x2666, 0x2663, 0x0000, 0x0000, 0x0000, 0x0000, 0x2709, 0x2708, 0x2707,
        0x2460, 0x2461, 0x2462, 0x2463, 0x2464, 0x2465, 0x2466, 0x2467, 0x2468, 0x2469,
        0x2776, 0x2777, 0x2778, 0x2779, 0x277A, 0x277B, 0x277C, 0x277D, 0x277E, 0x277F,
        0x2780, 0x2781, 0x2782, 0x2783, 0x2784, 0x2785, 0x2786, 0x2787, 0x2788, 0x2789,
        0x278A, 0x278B, 0x278C, 0x278D, 0x278E, 0x278F, 0x2790, 0x2791, 0x2792, 0x2793,
        0x2794, 0x2192, 0x27A3, 0x2194, 0x2195, 0x2799, 0x279B, 0x279C, 0x279D, 0x279E,
        0x279F, 0x27A0, 0x27A1, 0x27A2, 0x27A4, 0x27A5, 0x27A6, 0x27A7, 0x27A8, 0x27A9,
        0x27AB, 0x27AD, 0x27AF, 0x27B2, 0x27B3, 0x27B5, 0x27B8, 0x27BA, 0x27BB, 0x27BC,
        0x27BD, 0x27BE, 0x279A, 0x27AA, 0x27B6, 0x27B9, 0x2798, 0x27B4, 0x27B7, 0x27AC,
        0x27AE, 0x27B1, 0x2703, 0x2750, 0x2752, 0x276E, 0x2770
    };
    if (ucs == U' ' || ucs >= std::size(dingbats) || dingbats[ucs] == 0 || gid < 0 || !font || !dingbatFont)
    {
        return ucs;
    }
    const FT_Face face = static_cast<FT_Face>(fz_font_ft_face(ctx, font));
    if (!face || !FT_HAS_GLYPH_NAMES(face))
    {
        return ucs;
    }
    char name[64] = {};
    fz_get_glyph_name(ctx, font, gid, name, int(sizeof(name)));
    return name == "a" + std::to_string(unsigned(ucs)) ? char32_t(dingbats[ucs]) : ucs;
}

int fontIndexOf(ContentRecord* record, fz_context* ctx, fz_font* font)
{
    for (const auto& [known, index] : record->fontIndices)
    {
        if (known == font)
        {
            return index;
        }
    }
    // A font the resources walk did not meet (an annotation's, a fallback).
    ContentFontData data;
    data.name = QByteArray(fz_font_name(ctx, font));
    data.dingbats = data.name.contains("Dingbats");
    record->fonts.push_back(std::move(data));
    const int index = int(record->fonts.size() - 1);
    record->fontIndices.emplace_back(font, index);
    return index;
}

// The code point a character of the font stands for, a cut one restored.
char32_t fullCodePoint(const ContentRecord* record, int fontIndex, const fz_text_item& item)
{
    if (fontIndex >= 0 && size_t(fontIndex) < record->fonts.size() && item.ucs > 0 && item.ucs <= 0xFFFF)
    {
        for (const auto& [glyph, full] : record->fonts[size_t(fontIndex)].wideCodePoints)
        {
            if (glyph == item.gid && (full & 0xFFFF) == char32_t(item.ucs))
            {
                return full;
            }
        }
    }
    return item.ucs > 0 ? char32_t(item.ucs) : char32_t(0xFFFD);
}

void addPathElements(QPainterPath* target, fz_context* ctx, const fz_path* path)
{
    static const fz_path_walker walker = {
        [](fz_context*, void* arg, float x, float y) { static_cast<QPainterPath*>(arg)->moveTo(x, y); },
        [](fz_context*, void* arg, float x, float y) { static_cast<QPainterPath*>(arg)->lineTo(x, y); },
        [](fz_context*, void* arg, float x1, float y1, float x2, float y2, float x3, float y3) {
            static_cast<QPainterPath*>(arg)->cubicTo(x1, y1, x2, y2, x3, y3);
        },
        [](fz_context*, void* arg) { static_cast<QPainterPath*>(arg)->closeSubpath(); },
        [](fz_context*, void* arg, float x1, float y1, float x2, float y2) { static_cast<QPainterPath*>(arg)->quadTo(x1, y1, x2, y2); },
        nullptr,
        nullptr,
        nullptr,
    };
    fz_walk_path(ctx, path, &walker, target);
}

// The text of a character: a ligature named by its letters gives them all.
QString glyphText(const ContentRecord* record, int fontIndex, const fz_text_item& item, char32_t ucs)
{
    if (fontIndex >= 0 && size_t(fontIndex) < record->fonts.size())
    {
        for (const auto& [glyph, text] : record->fonts[size_t(fontIndex)].ligatureTexts)
        {
            if (glyph == item.gid && text.toUcs4().value(0) == ucs)
            {
                return text;
            }
        }
    }
    return QString::fromUcs4(&ucs, 1);
}

// The text a Type 3 font's code has by its code alone, 0 when it has none.
char32_t unnamedCodeText(const ContentRecord* record, int fontIndex, int gid)
{
    if (fontIndex >= 0 && size_t(fontIndex) < record->fonts.size())
    {
        for (const auto& [glyph, ucs] : record->fonts[size_t(fontIndex)].unnamedCodeTexts)
        {
            if (glyph == gid)
            {
                return ucs;
            }
        }
    }
    return 0;
}

// The text's characters; mode is 0 (fill), 1 (stroke), 3 (invisible) or 7 (clip).
void recordText(fz_context* ctx, ContentDevice* device, const fz_text* text, fz_matrix ctm, int mode, QRgb color)
{

    ContentRecord* record = device->record;
    const TextFingerprint fingerprint = TextFingerprint::of(text, ctm);
    if (mode == 1 && record->lastText == fingerprint)
    {
        // Stroking what was just filled: rendering mode 2.
        for (size_t i = record->lastTextFirstEvent; i < record->events.size(); ++i)
        {
            record->events[i].state.textRenderingMode = 2;
            record->events[i].state.strokeColor = color;
        }
        return;
    }
    const QTransform ctmPage = toQTransform(ctm) * device->toPageSpace;
    const size_t firstEvent = record->events.size();
    for (const fz_text_span* span = text->head; span; span = span->next)
    {
        const int fontIndex = fontIndexOf(record, ctx, span->font);
        const bool dingbatFont = record->fonts[size_t(fontIndex)].dingbats;
        float ascender = 0.8f;
        float descender = -0.2f;
        std::vector<float> advances(size_t(span->len), 0.0f);
        fz_try(ctx)
        {
            ascender = fz_font_ascender(ctx, span->font);
            descender = fz_font_descender(ctx, span->font);
            for (int i = 0; i < span->len; ++i)
            {
                if (span->items[i].gid >= 0)
                {
                    advances[size_t(i)] = fz_advance_glyph(ctx, span->font, span->items[i].gid, span->wmode);
                }
            }
        }
        fz_catch(ctx)
        {
            // Glyphs whose metrics fail keep the advances found so far (0 for the rest).
        }
        for (int i = 0; i < span->len; ++i)
        {
            const fz_text_item& item = span->items[i];
            if (item.gid < 0 && !record->characters.empty() && record->events.size() > firstEvent)
            {
                // The further letters of a ligature.
                if (item.ucs > 0)
                {
                    const char32_t ucs = fullCodePoint(record, fontIndex, item);
                    record->characters.back().text.append(QString::fromUcs4(&ucs, 1));
                }
                continue;
            }
            if (mode == 7)
            {
                // Text drawn before and kept as a clip (modes 4 to 6) is not shown twice.
                bool shown = false;
                for (size_t e = record->clipSearchStart; e < firstEvent; ++e)
                {
                    ContentEvent& earlier = record->events[e];
                    if (earlier.kind != ContentEvent::Character || earlier.state.fontIndex != fontIndex || earlier.state.textRenderingMode >= 4)
                    {
                        continue;
                    }
                    const ContentCharacterData& character = record->characters[earlier.index];
                    const QPointF origin = ctmPage.map(QPointF(item.x, item.y));
                    if (character.glyph == item.gid && QLineF(character.matrix.map(QPointF(0, 0)), origin).length() < 0.01)
                    {
                        earlier.state.textRenderingMode += 4;
                        shown = true;
                        break;
                    }
                }
                if (shown)
                {
                    continue;
                }
            }
            ContentCharacterData character;
            char32_t ucs = fullCodePoint(record, fontIndex, item);
            if (ucs == 0xFFFD || isControlCharacter(ucs))
            {
                const char32_t byCode = unnamedCodeText(record, fontIndex, item.gid);
                ucs = byCode ? byCode : ucs == 0xFFFD ? unlistedGlyphText(ctx, span->font, item.gid) : ucs;
            }
            ucs = dingbatText(ctx, span->font, dingbatFont, item.gid, ucs);
            character.text = glyphText(record, fontIndex, item, ucs);
            character.glyph = item.gid;
            character.advance = advances[size_t(i)];
            character.vertical = span->wmode != 0;
            fz_matrix trm = span->trm;
            trm.e = item.x;
            trm.f = item.y;
            character.matrix = toQTransform(trm) * ctmPage;
            character.glyphPath.addRect(QRectF(0.0, descender, std::max(double(character.advance), 0.0), double(ascender - descender)));
            if (record->outlines && item.gid >= 0)
            {
                fz_path* outline = nullptr;
                fz_var(outline);
                fz_try(ctx)
                {
                    outline = fz_outline_glyph(ctx, span->font, item.gid, fz_identity);
                }
                fz_catch(ctx)
                {
                    outline = nullptr;
                }
                if (outline)
                {
                    QPainterPath glyphPath;
                    addPathElements(&glyphPath, ctx, outline);
                    fz_drop_path(ctx, outline);
                    character.glyphPath = glyphPath;
                }
            }
            ContentEvent event;
            event.kind = ContentEvent::Character;
            event.index = uint32_t(record->characters.size());
            event.state.ctm = toQTransform(ctm) * device->toPageSpace;
            event.state.textRenderingMode = mode;
            event.state.fontIndex = fontIndex;
            event.state.suppressed = record->hiddenDepth > 0;
            if (mode == 1)
            {
                event.state.strokeColor = color;
            }
            else
            {
                event.state.fillColor = color;
            }
            record->characters.push_back(std::move(character));
            record->events.push_back(std::move(event));
        }
    }
    record->lastText = fingerprint;
    record->lastTextFirstEvent = firstEvent;
    if (mode == 7)
    {
        record->clipSearchStart = record->events.size();
    }
}

template<typename Function>
void guarded(ContentDevice* device, Function function)
{
    // C++ exceptions must not cross MuPDF's C frames.
    try
    {
        if (device->record->recording && !device->record->failed)
        {
            function();
        }
    }
    catch (...)
    {
        device->record->failed = true;
    }
}

ContentDevice* contentDevice(fz_device* device)
{
    return reinterpret_cast<ContentDevice*>(device);
}

void recordPath(fz_context* ctx, ContentDevice* device, const fz_path* path, fz_matrix ctm, bool fill, bool evenOdd, const fz_stroke_state* stroke,
                QRgb color)
{
    guarded(device, [&]() {
        ContentPathData data;
        addPathElements(&data.path, ctx, path);
        data.fill = fill;
        data.stroke = stroke != nullptr;
        data.evenOdd = evenOdd;
        data.lineWidth = stroke ? stroke->linewidth : 1.0;
        ContentEvent event;
        event.kind = ContentEvent::Path;
        event.index = uint32_t(device->record->paths.size());
        event.state.ctm = toQTransform(ctm) * device->toPageSpace;
        (fill ? event.state.fillColor : event.state.strokeColor) = color;
        device->record->paths.push_back(std::move(data));
        device->record->events.push_back(std::move(event));
    });
}

void recordImage(fz_context* ctx, ContentDevice* device, fz_image* image, fz_matrix ctm, bool mask, QRgb color)
{
    guarded(device, [&]() {
        ContentRecord* record = device->record;
        ContentImageData data;
        for (const auto& [known, reference] : record->imageReferences)
        {
            if (known == image)
            {
                data.reference = reference;
                break;
            }
        }
        data.width = image->w;
        data.height = image->h;
        data.imageMask = mask;
        // Nothing may fail once the handle is kept.
        record->imageHandles.reserve(record->imageHandles.size() + 1);
        record->images.reserve(record->images.size() + 1);
        record->events.reserve(record->events.size() + 1);
        ContentEvent event;
        event.kind = ContentEvent::Image;
        event.index = uint32_t(record->images.size());
        // MuPDF's images have their first row at the top: it flips the unit
        // square, which is undone so that the matrix is the content's CTM.
        event.state.ctm = QTransform(1, 0, 0, -1, 0, 1) * toQTransform(ctm) * device->toPageSpace;
        event.state.fillColor = color;
        record->images.push_back(data);
        record->events.push_back(std::move(event));
        record->imageHandles.push_back(fz_keep_image(ctx, image));
    });
}

void contentFillPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_colorspace* cs, const float* color,
                     float alpha, fz_color_params params)
{
    ContentDevice* device = contentDevice(dev);
    recordPath(ctx, device, path, ctm, true, evenOdd != 0, nullptr, convertColor(ctx, cs, color, alpha, params));
    if (device->next)
    {
        fz_fill_path(ctx, device->next, path, evenOdd, ctm, cs, color, alpha, params);
    }
}

void contentStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm, fz_colorspace* cs,
                       const float* color, float alpha, fz_color_params params)
{
    ContentDevice* device = contentDevice(dev);
    recordPath(ctx, device, path, ctm, false, false, stroke, convertColor(ctx, cs, color, alpha, params));
    if (device->next)
    {
        fz_stroke_path(ctx, device->next, path, stroke, ctm, cs, color, alpha, params);
    }
}

void contentClipPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_rect scissor)
{
    ContentDevice* device = contentDevice(dev);
    if (device->next)
    {
        fz_clip_path(ctx, device->next, path, evenOdd, ctm, scissor);
    }
}

void contentClipStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm, fz_rect scissor)
{
    ContentDevice* device = contentDevice(dev);
    if (device->next)
    {
        fz_clip_stroke_path(ctx, device->next, path, stroke, ctm, scissor);
    }
}

void contentFillText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                     fz_color_params params)
{
    ContentDevice* device = contentDevice(dev);
    const QRgb rgb = convertColor(ctx, cs, color, alpha, params);
    guarded(device, [&]() { recordText(ctx, device, text, ctm, 0, rgb); });
    if (device->next)
    {
        fz_fill_text(ctx, device->next, text, ctm, cs, color, alpha, params);
    }
}

void contentStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm, fz_colorspace* cs,
                       const float* color, float alpha, fz_color_params params)
{
    ContentDevice* device = contentDevice(dev);
    const QRgb rgb = convertColor(ctx, cs, color, alpha, params);
    guarded(device, [&]() { recordText(ctx, device, text, ctm, 1, rgb); });
    if (device->next)
    {
        fz_stroke_text(ctx, device->next, text, stroke, ctm, cs, color, alpha, params);
    }
}

void contentClipText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor)
{
    ContentDevice* device = contentDevice(dev);
    guarded(device, [&]() { recordText(ctx, device, text, ctm, 7, 0xFF000000); });
    if (device->next)
    {
        fz_clip_text(ctx, device->next, text, ctm, scissor);
    }
}

void contentClipStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm, fz_rect scissor)
{
    ContentDevice* device = contentDevice(dev);
    guarded(device, [&]() { recordText(ctx, device, text, ctm, 7, 0xFF000000); });
    if (device->next)
    {
        fz_clip_stroke_text(ctx, device->next, text, stroke, ctm, scissor);
    }
}

void contentIgnoreText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm)
{
    ContentDevice* device = contentDevice(dev);
    guarded(device, [&]() { recordText(ctx, device, text, ctm, 3, 0xFF000000); });
    // Hidden text is no text of the page.
    if (device->next && device->record->hiddenDepth == 0)
    {
        fz_ignore_text(ctx, device->next, text, ctm);
    }
}

void contentFillShade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha, fz_color_params params)
{
    ContentDevice* device = contentDevice(dev);
    if (device->next)
    {
        fz_fill_shade(ctx, device->next, shade, ctm, alpha, params);
    }
}

void contentFillImage(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha, fz_color_params params)
{
    ContentDevice* device = contentDevice(dev);
    recordImage(ctx, device, image, ctm, false, qRgba(0, 0, 0, int(alpha * 255)));
    if (device->next)
    {
        fz_fill_image(ctx, device->next, image, ctm, alpha, params);
    }
}

void contentFillImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                          fz_color_params params)
{
    ContentDevice* device = contentDevice(dev);
    recordImage(ctx, device, image, ctm, true, convertColor(ctx, cs, color, alpha, params));
    if (device->next)
    {
        fz_fill_image_mask(ctx, device->next, image, ctm, cs, color, alpha, params);
    }
}

void contentClipImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect scissor)
{
    ContentDevice* device = contentDevice(dev);
    if (device->next)
    {
        fz_clip_image_mask(ctx, device->next, image, ctm, scissor);
    }
}

void contentPopClip(fz_context* ctx, fz_device* dev)
{
    ContentDevice* device = contentDevice(dev);
    if (device->next)
    {
        fz_pop_clip(ctx, device->next);
    }
}

void contentBeginMask(fz_context* ctx, fz_device* dev, fz_rect area, int luminosity, fz_colorspace* cs, const float* bc, fz_color_params params)
{
    ContentDevice* device = contentDevice(dev);
    if (device->next)
    {
        fz_begin_mask(ctx, device->next, area, luminosity, cs, bc, params);
    }
}

void contentEndMask(fz_context* ctx, fz_device* dev)
{
    ContentDevice* device = contentDevice(dev);
    if (device->next)
    {
        fz_end_mask(ctx, device->next);
    }
}

void contentBeginGroup(fz_context* ctx, fz_device* dev, fz_rect area, fz_colorspace* cs, int isolated, int knockout, int blendmode, float alpha)
{
    ContentDevice* device = contentDevice(dev);
    if (device->next)
    {
        fz_begin_group(ctx, device->next, area, cs, isolated, knockout, blendmode, alpha);
    }
}

void contentEndGroup(fz_context* ctx, fz_device* dev)
{
    ContentDevice* device = contentDevice(dev);
    if (device->next)
    {
        fz_end_group(ctx, device->next);
    }
}

int contentBeginTile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep, float ystep, fz_matrix ctm, int id)
{
    ContentDevice* device = contentDevice(dev);
    // Never cached: the cell's content is run (once) through this device.
    if (device->next)
    {
        fz_begin_tile_id(ctx, device->next, area, view, xstep, ystep, ctm, 0);
    }
    Q_UNUSED(id);
    return 0;
}

void contentEndTile(fz_context* ctx, fz_device* dev)
{
    ContentDevice* device = contentDevice(dev);
    if (device->next)
    {
        fz_end_tile(ctx, device->next);
    }
}

void contentBeginLayer(fz_context* ctx, fz_device* dev, const char* name)
{
    ContentDevice* device = contentDevice(dev);
    ContentRecord* record = device->record;
    // MuPDF drops the paths and images of hidden optional content but
    // passes its text on as invisible text; the layers tell which.
    const bool hidden = name && std::find(record->hiddenLayers.cbegin(), record->hiddenLayers.cend(), std::string_view(name)) != record->hiddenLayers.cend();
    if (record->layers.size() < record->layers.capacity())
    {
        record->layers.push_back(hidden);
        record->hiddenDepth += hidden ? 1 : 0;
    }
    else
    {
        ++record->unrecordedLayers;
    }
    if (device->next)
    {
        fz_begin_layer(ctx, device->next, name);
    }
}

void contentEndLayer(fz_context* ctx, fz_device* dev)
{
    ContentDevice* device = contentDevice(dev);
    ContentRecord* record = device->record;
    if (record->unrecordedLayers > 0)
    {
        --record->unrecordedLayers;
    }
    else if (!record->layers.empty())
    {
        record->hiddenDepth -= record->layers.back() ? 1 : 0;
        record->layers.pop_back();
    }
    if (device->next)
    {
        fz_end_layer(ctx, device->next);
    }
}

void contentCloseDevice(fz_context* ctx, fz_device* dev)
{
    ContentDevice* device = contentDevice(dev);
    if (device->next)
    {
        fz_close_device(ctx, device->next);
    }
}

fz_device* newContentDevice(fz_context* ctx, ContentRecord* record, fz_device* next, fz_matrix toPageSpace)
{
    ContentDevice* device = fz_new_derived_device(ctx, ContentDevice);
    device->next = next;
    device->record = record;
    new (&device->toPageSpace) QTransform(toQTransform(toPageSpace));
    device->super.close_device = contentCloseDevice;
    device->super.fill_path = contentFillPath;
    device->super.stroke_path = contentStrokePath;
    device->super.clip_path = contentClipPath;
    device->super.clip_stroke_path = contentClipStrokePath;
    device->super.fill_text = contentFillText;
    device->super.stroke_text = contentStrokeText;
    device->super.clip_text = contentClipText;
    device->super.clip_stroke_text = contentClipStrokeText;
    device->super.ignore_text = contentIgnoreText;
    device->super.fill_shade = contentFillShade;
    device->super.fill_image = contentFillImage;
    device->super.fill_image_mask = contentFillImageMask;
    device->super.clip_image_mask = contentClipImageMask;
    device->super.pop_clip = contentPopClip;
    device->super.begin_mask = contentBeginMask;
    device->super.end_mask = contentEndMask;
    device->super.begin_group = contentBeginGroup;
    device->super.end_group = contentEndGroup;
    device->super.begin_tile = contentBeginTile;
    device->super.end_tile = contentEndTile;
    device->super.begin_layer = contentBeginLayer;
    device->super.end_layer = contentEndLayer;
    return &device->super;
}

// Loads the fonts and images named in the resources (and those of the forms,
// patterns and Type3 fonts they name) so that the ones MuPDF hands the device
// are known by their objects: MuPDF finds them again in its store.
struct ResourceWalk
{
    fz_context* ctx;
    pdf_document* doc;
    ContentRecord* record;
    std::vector<pdf_font_desc*>* fonts;
    std::vector<int> visited;
};

PDFObjectReference referenceOf(fz_context* ctx, pdf_obj* object)
{
    return pdf_is_indirect(ctx, object) ? PDFObjectReference(pdf_to_num(ctx, object), pdf_to_gen(ctx, object)) : PDFObjectReference();
}

// The code point a glyph name such as "u1D44F" (or "u1D44F.alt") names
// beyond U+FFFF; 0 for any other name.
char32_t wideCodePointOfGlyphName(const char* name)
{
    const int value = name && *name ? fz_unicode_from_glyph_name(name) : 0;
    return value > 0xFFFF && value <= 0x10FFFF ? char32_t(value) : 0;
}

// The glyph names the encoding's differences give the codes of a simple
// font (null for a code they leave alone).
void readDifferenceNames(fz_context* ctx, pdf_obj* fontObject, const char* (&names)[256])
{
    pdf_obj* differences = pdf_dict_get(ctx, pdf_dict_get(ctx, fontObject, PDF_NAME(Encoding)), PDF_NAME(Differences));
    for (int i = 0, code = 0, count = pdf_array_len(ctx, differences); i < count; ++i)
    {
        pdf_obj* item = pdf_array_get(ctx, differences, i);
        if (pdf_is_int(ctx, item))
        {
            code = pdf_to_int(ctx, item);
        }
        else if (pdf_is_name(ctx, item) && code >= 0 && code < 256)
        {
            names[code++] = pdf_to_name(ctx, item);
        }
    }
}

// MuPDF keeps the Unicode it reads from the glyph names of a simple font in
// 16 bits, so a name beyond U+FFFF (the math italic letters of a word
// processor's equations are named so) comes out as an unrelated letter of the
// Hangul or CJK blocks. Those names are read again, from the encoding's
// differences or from the font program, by the glyphs they name.
std::vector<std::pair<int, char32_t>> wideCodePoints(fz_context* ctx, pdf_obj* fontObject, const pdf_font_desc* font)
{
    std::vector<std::pair<int, char32_t>> result;
    if (pdf_name_eq(ctx, pdf_dict_get(ctx, fontObject, PDF_NAME(Subtype)), PDF_NAME(Type0)) || !font->cid_to_ucs || !font->cid_to_gid)
    {
        return result;
    }
    const char* names[256] = {};
    readDifferenceNames(ctx, fontObject, names);
    FT_Face face = static_cast<FT_Face>(fz_font_ft_face(ctx, font->font));
    const bool faceNames = face && FT_HAS_GLYPH_NAMES(face);
    for (size_t code = 0; code < 256 && code < font->cid_to_ucs_len && code < font->cid_to_gid_len; ++code)
    {
        int out[8] = {};
        if (font->to_unicode && pdf_lookup_cmap_full(font->to_unicode, unsigned(code), out) > 0)
        {
            continue;
        }
        const int glyph = font->cid_to_gid[code];
        char faceName[64] = {};
        const char* name = names[code];
        if (!name && faceNames && glyph > 0)
        {
            // MuPDF's call holds its lock of FreeType, which other pages' workers use.
            fz_get_glyph_name(ctx, font->font, glyph, faceName, int(sizeof(faceName)));
            name = faceName;
        }
        const char32_t value = wideCodePointOfGlyphName(name);
        if (value != 0 && font->cid_to_ucs[code] == (value & 0xFFFF))
        {
            result.emplace_back(glyph, value);
        }
    }
    return result;
}

// The letters a ligature's glyph name joins with underscores ("f_f_i",
// "T_h.alt", "uni0066_uni0069"), each part read as a glyph name of its own;
// empty for a name of one part or with a part that names no character.
QString ligatureTextOfGlyphName(const char* name)
{
    if (!name || !std::strchr(name, '_'))
    {
        return QString();
    }
    const QByteArray base = QByteArray(name).split('.').value(0);
    const QList<QByteArray> parts = base.split('_');
    QString text;
    for (const QByteArray& part : parts)
    {
        const int value = part.isEmpty() ? 0 : fz_unicode_from_glyph_name(part.constData());
        if (value <= 0 || value == FZ_REPLACEMENT_CHARACTER || value > 0x10FFFF)
        {
            return QString();
        }
        const char32_t ucs = char32_t(value);
        text += QString::fromUcs4(&ucs, 1);
    }
    return parts.size() >= 2 ? text : QString();
}

// The ligatures of a simple font without a ToUnicode map for them, by glyph,
// as the encoding's differences name them. A glyph that another code shows
// too (a font without the ligature draws the first letter or the missing
// glyph instead) is left out, so that letter keeps its own text.
std::vector<std::pair<int, QString>> ligatureTexts(fz_context* ctx, pdf_obj* fontObject, const pdf_font_desc* font)
{
    std::vector<std::pair<int, QString>> result;
    if (pdf_name_eq(ctx, pdf_dict_get(ctx, fontObject, PDF_NAME(Subtype)), PDF_NAME(Type0)) || !font->cid_to_ucs || !font->cid_to_gid)
    {
        return result;
    }
    const size_t codes = std::min<size_t>({ 256, font->cid_to_ucs_len, font->cid_to_gid_len });
    std::vector<QString> texts(codes);
    const char* names[256] = {};
    readDifferenceNames(ctx, fontObject, names);
    for (size_t code = 0; code < codes; ++code)
    {
        int out[8] = {};
        if (!names[code] || (font->to_unicode && pdf_lookup_cmap_full(font->to_unicode, unsigned(code), out) > 0))
        {
            continue;
        }
        const QString text = ligatureTextOfGlyphName(names[code]);
        if (!text.isEmpty() && text.toUcs4().value(0) == char32_t(font->cid_to_ucs[code]))
        {
            texts[code] = text;
        }
    }
    for (size_t code = 0; code < codes; ++code)
    {
        const int glyph = font->cid_to_gid[code];
        bool alone = !texts[code].isEmpty();
        for (size_t other = 0; alone && other < codes; ++other)
        {
            alone = font->cid_to_gid[other] != glyph || texts[other] == texts[code];
        }
        if (alone && std::none_of(result.begin(), result.end(), [glyph](const auto& entry) { return entry.first == glyph; }))
        {
            result.emplace_back(glyph, texts[code]);
        }
    }
    return result;
}

// Some converters name the glyphs of TeX's bitmap fonts, drawn as Type 3
// fonts, after their codes in a scheme of their own ("FG" for 196), which
// no glyph list knows, and may map a code to a control character in the
// ToUnicode map (a glyph that draws something is no control character). The
// code is then all that tells the glyph's text: it is read in the encoding
// the font's differences are based on (WinAnsi when they name none, as MuPDF
// reads the printable ASCII codes of such fonts already). Codes that the map
// or the names tell, and codes without a glyph, are left out.
std::vector<std::pair<int, char32_t>> unnamedCodeTexts(fz_context* ctx, pdf_obj* fontObject, const pdf_font_desc* font)
{
    std::vector<std::pair<int, char32_t>> result;
    if (!pdf_name_eq(ctx, pdf_dict_get(ctx, fontObject, PDF_NAME(Subtype)), PDF_NAME(Type3)) || !font->font || !font->font->t3procs)
    {
        return result;
    }
    const char* const* base = fz_glyph_name_from_win_ansi;
    const std::string_view baseName(pdf_to_name(ctx, pdf_dict_get(ctx, pdf_dict_get(ctx, fontObject, PDF_NAME(Encoding)), PDF_NAME(BaseEncoding))));
    if (baseName == "MacRomanEncoding")
    {
        base = fz_glyph_name_from_mac_roman;
    }
    else if (baseName == "StandardEncoding")
    {
        base = fz_glyph_name_from_adobe_standard;
    }
    for (int code = 0; code < 256; ++code)
    {
        if (!font->font->t3procs[code])
        {
            continue;
        }
        int out[8] = {};
        const int mapped = font->to_unicode ? pdf_lookup_cmap_full(font->to_unicode, unsigned(code), out) : 0;
        if (mapped > 0 && !(mapped == 1 && isControlCharacter(char32_t(out[0]))))
        {
            continue;
        }
        const int named = size_t(code) < font->cid_to_ucs_len ? font->cid_to_ucs[code] : FZ_REPLACEMENT_CHARACTER;
        if (mapped == 0 && named != FZ_REPLACEMENT_CHARACTER)
        {
            continue;
        }
        int ucs = named != FZ_REPLACEMENT_CHARACTER && !isControlCharacter(char32_t(named)) ? named : 0;
        if (!ucs && base[code])
        {
            ucs = fz_unicode_from_glyph_name(base[code]);
        }
        if (ucs > 0x20 && ucs != FZ_REPLACEMENT_CHARACTER && !isControlCharacter(char32_t(ucs)))
        {
            result.emplace_back(code, char32_t(ucs));
        }
    }
    return result;
}

// Runs inside the caller's fz_try; the MuPDF calls that can throw have their own.
void walkResources(ResourceWalk* walk, pdf_obj* resources, int depth)
{
    fz_context* ctx = walk->ctx;
    if (!pdf_is_dict(ctx, resources) || depth > 8)
    {
        return;
    }
    const int number = pdf_to_num(ctx, resources);
    if (number > 0)
    {
        if (std::find(walk->visited.begin(), walk->visited.end(), number) != walk->visited.end())
        {
            return;
        }
        walk->visited.push_back(number);
    }
    pdf_obj* fonts = pdf_dict_get(ctx, resources, PDF_NAME(Font));
    for (int i = 0, count = pdf_dict_len(ctx, fonts); i < count; ++i)
    {
        pdf_obj* fontObject = pdf_dict_get_val(ctx, fonts, i);
        if (!pdf_is_dict(ctx, fontObject))
        {
            continue;
        }
        pdf_font_desc* font = nullptr;
        fz_try(ctx)
        {
            font = pdf_load_font(ctx, walk->doc, resources, fontObject);
        }
        fz_catch(ctx)
        {
            font = nullptr;  // reported when the content uses it
        }
        if (!font)
        {
            continue;
        }
        walk->fonts->push_back(font);
        ContentFontData data;
        data.reference = referenceOf(ctx, fontObject);
        data.resourceName = QByteArray(pdf_to_name(ctx, pdf_dict_get_key(ctx, fonts, i)));
        data.name = QByteArray(fz_font_name(ctx, font->font));
        data.dingbats = data.name.contains("Dingbats");
        data.wideCodePoints = wideCodePoints(ctx, fontObject, font);
        data.ligatureTexts = ligatureTexts(ctx, fontObject, font);
        data.unnamedCodeTexts = unnamedCodeTexts(ctx, fontObject, font);
        walk->record->fonts.push_back(std::move(data));
        walk->record->fontIndices.emplace_back(font->font, int(walk->record->fonts.size() - 1));
        if (pdf_name_eq(ctx, pdf_dict_get(ctx, fontObject, PDF_NAME(Subtype)), PDF_NAME(Type3)))
        {
            walkResources(walk, pdf_dict_get(ctx, fontObject, PDF_NAME(Resources)), depth + 1);
        }
    }
    pdf_obj* xobjects = pdf_dict_get(ctx, resources, PDF_NAME(XObject));
    for (int i = 0, count = pdf_dict_len(ctx, xobjects); i < count; ++i)
    {
        pdf_obj* xobject = pdf_dict_get_val(ctx, xobjects, i);
        pdf_obj* subtype = pdf_dict_get(ctx, xobject, PDF_NAME(Subtype));
        if (pdf_name_eq(ctx, subtype, PDF_NAME(Form)))
        {
            walkResources(walk, pdf_dict_get(ctx, xobject, PDF_NAME(Resources)), depth + 1);
        }
        else if (pdf_name_eq(ctx, subtype, PDF_NAME(Image)) && pdf_is_indirect(ctx, xobject))
        {
            fz_image* image = nullptr;
            fz_try(ctx)
            {
                image = pdf_load_image(ctx, walk->doc, xobject);
            }
            fz_catch(ctx)
            {
                image = nullptr;
            }
            if (image)
            {
                walk->record->imageReferences.emplace_back(image, referenceOf(ctx, xobject));
            }
        }
    }
    pdf_obj* patterns = pdf_dict_get(ctx, resources, PDF_NAME(Pattern));
    for (int i = 0, count = pdf_dict_len(ctx, patterns); i < count; ++i)
    {
        walkResources(walk, pdf_dict_get(ctx, pdf_dict_get_val(ctx, patterns, i), PDF_NAME(Resources)), depth + 1);
    }
}

// Names of the groups that are off: from our states, else from the
// document's default configuration. A name counts as hidden when every
// group of that name is off. Runs inside the caller's fz_try.
void collectHiddenLayers(fz_context* ctx, pdf_document* doc, const RenderSettings& settings, ContentRecord* record)
{
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    pdf_obj* properties = pdf_dict_get(ctx, root, PDF_NAME(OCProperties));
    pdf_obj* groups = pdf_dict_get(ctx, properties, PDF_NAME(OCGs));
    const int count = pdf_array_len(ctx, groups);
    if (count <= 0)
    {
        return;
    }
    pdf_obj* configuration = pdf_dict_get(ctx, properties, PDF_NAME(D));
    const bool baseOff = pdf_name_eq(ctx, pdf_dict_get(ctx, configuration, PDF_NAME(BaseState)), PDF_NAME(OFF));
    pdf_obj* on = pdf_dict_get(ctx, configuration, PDF_NAME(ON));
    pdf_obj* off = pdf_dict_get(ctx, configuration, PDF_NAME(OFF));
    try
    {
        std::vector<std::string> shown;
        for (int i = 0; i < count; ++i)
        {
            pdf_obj* group = pdf_array_get(ctx, groups, i);
            bool hidden = false;
            if (!settings.allGroups.empty())
            {
                const PDFObjectReference reference(pdf_to_num(ctx, group), pdf_to_gen(ctx, group));
                hidden = std::binary_search(settings.hiddenGroups.cbegin(), settings.hiddenGroups.cend(), reference);
            }
            else
            {
                hidden = baseOff ? !pdf_array_contains(ctx, on, group) : pdf_array_contains(ctx, off, group);
            }
            const char* name = pdf_dict_get_text_string(ctx, group, PDF_NAME(Name));
            (hidden ? record->hiddenLayers : shown).emplace_back(name ? name : "");
        }
        std::erase_if(record->hiddenLayers, [&shown](const std::string& name) { return std::find(shown.cbegin(), shown.cend(), name) != shown.cend(); });
    }
    catch (...)
    {
        record->failed = true;
    }
}

QImage imageFromPixmap(fz_context* ctx, fz_pixmap* pixmap)
{
    const int width = fz_pixmap_width(ctx, pixmap);
    const int height = fz_pixmap_height(ctx, pixmap);
    const int components = fz_pixmap_components(ctx, pixmap);
    const bool alpha = fz_pixmap_alpha(ctx, pixmap) != 0;
    const unsigned char* samples = fz_pixmap_samples(ctx, pixmap);
    const ptrdiff_t stride = fz_pixmap_stride(ctx, pixmap);
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull())
    {
        return image;
    }
    for (int y = 0; y < height; ++y)
    {
        const unsigned char* row = samples + stride * y;
        QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
        {
            const unsigned char* pixel = row + x * components;
            const int a = alpha ? pixel[components - 1] : 255;
            // Samples with alpha are premultiplied.
            auto unpremultiply = [a, alpha](int value) { return alpha && a > 0 ? std::min(255, value * 255 / a) : value; };
            if (components - (alpha ? 1 : 0) >= 3)
            {
                out[x] = qRgba(unpremultiply(pixel[0]), unpremultiply(pixel[1]), unpremultiply(pixel[2]), a);
            }
            else
            {
                const int grey = unpremultiply(pixel[0]);
                out[x] = qRgba(grey, grey, grey, a);
            }
        }
    }
    return image;
}

QImage decodeImage(fz_context* ctx, fz_image* image, QList<PDFRenderError>* errors)
{
    fz_pixmap* pixmap = nullptr;
    fz_pixmap* converted = nullptr;
    bool failed = false;
    char message[512] = {};
    fz_var(pixmap);
    fz_var(converted);
    fz_var(failed);
    fz_try(ctx)
    {
        pixmap = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
        fz_colorspace* colorspace = fz_pixmap_colorspace(ctx, pixmap);
        if (colorspace && colorspace != fz_device_rgb(ctx) && colorspace != fz_device_gray(ctx))
        {
            converted = fz_convert_pixmap(ctx, pixmap, fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params, 1);
        }
    }
    fz_catch(ctx)
    {
        failed = true;
        std::strncpy(message, fz_caught_message(ctx), sizeof(message) - 1);
    }
    QImage result;
    if (!failed)
    {
        result = imageFromPixmap(ctx, converted ? converted : pixmap);
    }
    fz_drop_pixmap(ctx, converted);
    fz_drop_pixmap(ctx, pixmap);
    if (failed)
    {
        errors->append(PDFRenderError(RenderErrorType::Error, tr("An image could not be decoded: %1").arg(QString::fromUtf8(message))));
    }
    return result;
}

// MuPDF objects of one run, released on every way out (a sink may throw).
struct ContentRunResources
{
    fz_context* ctx;
    ContentRecord* record;
    std::vector<pdf_font_desc*> fonts;
    ~ContentRunResources()
    {
        for (fz_image* image : record->imageHandles)
        {
            fz_drop_image(ctx, image);
        }
        record->imageHandles.clear();
        for (const auto& reference : record->imageReferences)
        {
            fz_drop_image(ctx, reference.first);
        }
        record->imageReferences.clear();
        for (pdf_font_desc* font : fonts)
        {
            pdf_drop_font(ctx, font);
        }
    }
};

}   // namespace

bool processPageContent(const RenderSourcePointer& source, PDFInteger pageIndex, const RenderSettings& settings, ContentSink* sink,
                        std::vector<TextBlockData>* blocks, QList<PDFRenderError>* errors)
{
    EngineLease engine(source ? source->serial : 0);
    fz_context* ctx = engine->context();
    if (!ctx || !source)
    {
        errors->append(PDFRenderError(RenderErrorType::Error, tr("The content processor could not be started.")));
        return false;
    }
    ThreadEngine::OpenedDocument* document = engine->getDocument(source, errors);
    if (!document)
    {
        return false;
    }
    engine->applyOptionalContent(document, settings, errors);

    ContentRecord record;
    record.recording = sink != nullptr;
    record.outlines = sink && sink->wantsGlyphOutlines();
    record.layers.reserve(256);
    ContentRunResources resources{ ctx, &record, {} };
    record.fonts.reserve(64);
    record.fontIndices.reserve(64);
    resources.fonts.reserve(64);

    pdf_document* doc = document->document;
    pdf_page* page = nullptr;
    fz_stext_page* textPage = nullptr;
    fz_device* textDevice = nullptr;
    fz_device* device = nullptr;
    fz_matrix pageTransform = fz_identity;
    bool failed = false;
    bool pageMissing = false;
    char message[512] = {};
    const char* usage = usageName(settings.usage);
    fz_cookie cookie = {};
    fz_stext_options options = {};
    // Every character as placed, ligatures split; spaces MuPDF infers from gaps
    // stay, since word boundaries are needed for selection and search.
    options.flags = 0;
    ResourceWalk walk{ ctx, doc, &record, &resources.fonts, {} };
    walk.visited.reserve(1024);

    engine->beginCollecting();
    fz_var(page);
    fz_var(textPage);
    fz_var(textDevice);
    fz_var(device);
    fz_var(failed);
    fz_var(pageMissing);
    fz_try(ctx)
    {
        if (pageIndex < 0 || pageIndex >= pdf_count_pages(ctx, doc))
        {
            pageMissing = true;
        }
        else
        {
            page = pdf_load_page(ctx, doc, int(pageIndex));
            fz_rect mediabox;
            pdf_page_transform(ctx, page, &mediabox, &pageTransform);
            if (blocks)
            {
                textPage = fz_new_stext_page(ctx, pdf_bound_page(ctx, page));
                textDevice = fz_new_stext_device(ctx, textPage, &options);
            }
            if (sink)
            {
                try
                {
                    walkResources(&walk, pdf_page_resources(ctx, page), 0);
                }
                catch (...)
                {
                    record.failed = true;
                }
            }
            collectHiddenLayers(ctx, doc, settings, &record);
            device = newContentDevice(ctx, &record, textDevice, fz_invert_matrix(pageTransform));
            pdf_run_page_contents_with_usage(ctx, page, device, fz_identity, usage, &cookie);
            fz_close_device(ctx, device);
        }
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, device);
        fz_drop_device(ctx, textDevice);
        fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
    }
    fz_catch(ctx)
    {
        failed = true;
        std::strncpy(message, fz_caught_message(ctx), sizeof(message) - 1);
    }
    const QList<PDFRenderError> messages = engine->endCollecting();
    for (const PDFRenderError& error : messages)
    {
        errors->append(PDFRenderError(cookie.errors > 0 ? RenderErrorType::Error : error.type, error.message));
    }
    if (pageMissing)
    {
        errors->append(PDFRenderError(RenderErrorType::Error, tr("The page %1 does not exist.").arg(pageIndex + 1)));
    }
    if (failed)
    {
        errors->append(PDFRenderError(RenderErrorType::Error, QString::fromUtf8(message)));
    }
    if (record.failed)
    {
        errors->append(PDFRenderError(RenderErrorType::Error, tr("The page content is too large to be processed whole.")));
    }

    if (textPage)
    {
        // Walking the finished page touches plain structures only (no MuPDF call
        // that can throw), so C++ containers are safe here.
        const fz_matrix toPageSpace = fz_invert_matrix(pageTransform);
        auto toPoint = [&toPageSpace](fz_point point) {
            const fz_point p = fz_transform_point(point, toPageSpace);
            return QPointF(p.x, p.y);
        };
        const fz_matrix linear = fz_make_matrix(toPageSpace.a, toPageSpace.b, toPageSpace.c, toPageSpace.d, 0, 0);
        for (fz_stext_block* block = textPage->first_block; block; block = block->next)
        {
            if (block->type != FZ_STEXT_BLOCK_TEXT)
            {
                continue;
            }
            TextBlockData blockData;
            for (fz_stext_line* line = block->u.t.first_line; line; line = line->next)
            {
                TextLineData lineData;
                const fz_point direction = fz_normalize_vector(fz_transform_vector(line->dir, linear));
                lineData.direction = QPointF(direction.x, direction.y);
                lineData.vertical = line->wmode != 0;
                for (fz_stext_char* character = line->first_char; character; character = character->next)
                {
                    TextCharacterData data;
                    data.unicode = char32_t(character->c);
                    data.color = unsigned(character->color) & 0xFFFFFF;
                    data.origin = toPoint(character->origin);
                    data.quad[0] = toPoint(character->quad.ll);
                    data.quad[1] = toPoint(character->quad.lr);
                    data.quad[2] = toPoint(character->quad.ur);
                    data.quad[3] = toPoint(character->quad.ul);
                    data.size = character->size;
                    data.fontName = character->font ? QString::fromUtf8(fz_font_name(ctx, character->font)) : QString();
                    lineData.characters.push_back(std::move(data));
                }
                if (!lineData.characters.empty())
                {
                    blockData.lines.push_back(std::move(lineData));
                }
            }
            if (!blockData.lines.empty())
            {
                blocks->push_back(std::move(blockData));
            }
        }
        fz_drop_stext_page(ctx, textPage);
    }

    if (sink && !pageMissing)
    {
        for (const ContentFontData& font : record.fonts)
        {
            if (font.reference.objectNumber <= 0 && font.resourceName.isEmpty())
            {
                errors->append(PDFRenderError(RenderErrorType::Warning, tr("The font '%1' was used in place of a font the page lacks.")
                                                                            .arg(QString::fromUtf8(font.name))));
            }
        }
        sink->setFonts(record.fonts);
        // Decoding images for the sink reports its damage too.
        engine->beginCollecting();
        struct CollectionEnd
        {
            ThreadEngine* engine;
            QList<PDFRenderError>* errors;
            ~CollectionEnd() { errors->append(engine->endCollecting()); }
        } collectionEnd{ engine.get(), errors };
        for (const ContentEvent& event : record.events)
        {
            switch (event.kind)
            {
                case ContentEvent::Character:
                    sink->character(event.state, record.characters[event.index]);
                    break;
                case ContentEvent::Image:
                {
                    fz_image* handle = record.imageHandles[event.index];
                    sink->image(event.state, record.images[event.index], [ctx, handle, errors]() { return decodeImage(ctx, handle, errors); });
                    break;
                }
                case ContentEvent::Path:
                    sink->path(event.state, record.paths[event.index]);
                    break;
            }
        }
    }
    return !failed && !pageMissing;
}

QByteArray getBuiltinFontData(const QByteArray& name)
{
    EngineLease engine;
    fz_context* ctx = engine->context();
    if (!ctx)
    {
        return QByteArray();
    }
    int length = 0;
    const unsigned char* data = fz_lookup_base14_font(ctx, name.constData(), &length);
    return data && length > 0 ? QByteArray::fromRawData(reinterpret_cast<const char*>(data), length) : QByteArray();
}

bool extractText(const RenderSourcePointer& source, PDFInteger pageIndex, const RenderSettings& settings,
                 std::vector<TextBlockData>* blocks, QList<PDFRenderError>* errors)
{
    return processPageContent(source, pageIndex, settings, nullptr, blocks, errors);
}

namespace
{

// Buffers handed back by images, kept for the next images of the same size.
class ImageBufferPool
{
public:
    static constexpr size_t HEADER = 64;  // keeps the pixels 64-byte aligned
    static constexpr size_t MAX_KEPT_BYTES = size_t(192) * 1024 * 1024;
    static constexpr size_t MIN_POOLED_BYTES = size_t(256) * 1024;

    unsigned char* take(size_t bytes)
    {
        {
            QMutexLocker lock(&m_mutex);
            for (auto it = m_free.begin(); it != m_free.end(); ++it)
            {
                // A slightly larger buffer serves as well.
                if (it->first >= bytes && it->first <= bytes + bytes / 4)
                {
                    unsigned char* block = it->second;
                    m_keptBytes -= it->first;
                    m_free.erase(it);
                    return block;
                }
            }
        }
        void* block = nullptr;
        if (posix_memalign(&block, HEADER, bytes + HEADER) != 0)
        {
            return nullptr;
        }
        std::memcpy(block, &bytes, sizeof(size_t));
        return static_cast<unsigned char*>(block);
    }

    void give(unsigned char* block)
    {
        size_t bytes = 0;
        std::memcpy(&bytes, block, sizeof(size_t));
        {
            QMutexLocker lock(&m_mutex);
            if (bytes >= MIN_POOLED_BYTES && m_keptBytes + bytes <= MAX_KEPT_BYTES)
            {
                m_free.emplace_back(bytes, block);
                m_keptBytes += bytes;
                return;
            }
            // Full: the oldest buffer makes room when it is not larger.
            if (bytes >= MIN_POOLED_BYTES && !m_free.empty() && m_free.front().first >= bytes)
            {
                unsigned char* oldest = m_free.front().second;
                m_keptBytes -= m_free.front().first;
                m_free.pop_front();
                m_free.emplace_back(bytes, block);
                m_keptBytes += bytes;
                block = oldest;
            }
        }
        std::free(block);
    }

private:
    QMutex m_mutex;
    std::list<std::pair<size_t, unsigned char*>> m_free;
    size_t m_keptBytes = 0;
};

// Never destroyed: images may be freed by threads that outlive static destruction.
ImageBufferPool* imageBufferPool()
{
    static ImageBufferPool* pool = new ImageBufferPool();
    return pool;
}

void releaseImageBuffer(void* block)
{
    imageBufferPool()->give(static_cast<unsigned char*>(block));
}

}   // namespace

QImage createImage(QSize size, QImage::Format format)
{
    if (size.isEmpty() || size.width() > 32767 || size.height() > 32767)
    {
        return QImage();
    }
    const size_t bytesPerLine = size_t(size.width()) * 4;
    const size_t bytes = bytesPerLine * size_t(size.height());
    unsigned char* block = imageBufferPool()->take(bytes);
    if (!block)
    {
        return QImage();
    }
    QImage image(block + ImageBufferPool::HEADER, size.width(), size.height(), qsizetype(bytesPerLine), format, &releaseImageBuffer, block);
    if (image.isNull())
    {
        releaseImageBuffer(block);
    }
    return image;
}

void setCacheLimit(qint64 bytes)
{
    s_cacheLimit = std::max<qint64>(bytes, 0);
    engineShelf()->forEachIdle([](ThreadEngine* engine) { engine->trim(nullptr); });
}

qint64 getCacheLimit()
{
    return s_cacheLimit.load();
}

qint64 getCacheUsage()
{
    return s_cacheUsage.load();
}

void clearThreadCache()
{
    engineShelf()->forEachIdle([](ThreadEngine* engine) { engine->clear(); });
}

namespace
{

// The page count, media box, rotation and title of the opened source, for
// showing the page before the document is read; false when MuPDF has none.
bool describePreparedPage(ThreadEngine* engine, const RenderSourcePointer& source, PDFPreparedPage* page)
{
    QList<PDFRenderError> errors;
    ThreadEngine::OpenedDocument* document = engine->getDocument(source, &errors);
    if (!document)
    {
        return false;
    }
    fz_context* ctx = engine->context();
    pdf_document* doc = document->document;
    bool described = false;
    char title[1024] = {};
    fz_rect box = fz_empty_rect;
    int rotate = 0;
    int pageCount = 0;
    fz_var(described);
    fz_var(box);
    fz_var(rotate);
    fz_var(pageCount);
    fz_try(ctx)
    {
        pageCount = pdf_count_pages(ctx, doc);
        if (page->pageIndex < pageCount)
        {
            pdf_obj* pageObject = pdf_lookup_page_obj(ctx, doc, int(page->pageIndex));
            box = pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, pageObject, PDF_NAME(MediaBox)));
            rotate = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, pageObject, PDF_NAME(Rotate)));
            if (pdf_lookup_metadata(ctx, doc, FZ_META_INFO_TITLE, title, int(sizeof(title))) <= 0)
            {
                title[0] = 0;
            }
            described = true;
        }
    }
    fz_catch(ctx)
    {
        described = false;
    }
    if (!described)
    {
        return false;
    }
    page->pageCount = pageCount;
    page->mediaBox = QRectF(QPointF(box.x0, box.y0), QPointF(box.x1, box.y1)).normalized();
    if (page->mediaBox.isEmpty())
    {
        // Shown as US Letter, as the view shows a page without a usable box.
        page->mediaBox = QRectF(0, 0, 612, 792);
    }
    rotate = rotate % 360;
    if (rotate < 0)
    {
        rotate += 360;
    }
    page->rotation = (rotate % 90 == 0) ? PageRotation(rotate / 90) : PageRotation::None;
    page->title = QString::fromUtf8(title).trimmed();
    return true;
}

// Whether the source is encrypted; so is one that cannot be opened, which shows nothing either.
bool isEncrypted(ThreadEngine* engine, const RenderSourcePointer& source)
{
    QList<PDFRenderError> errors;
    ThreadEngine::OpenedDocument* document = engine->getDocument(source, &errors);
    if (!document)
    {
        return true;
    }
    fz_context* ctx = engine->context();
    bool encrypted = true;
    fz_var(encrypted);
    fz_try(ctx)
    {
        encrypted = pdf_dict_get(ctx, pdf_trailer(ctx, document->document), PDF_NAME(Encrypt)) != nullptr || pdf_needs_password(ctx, document->document);
    }
    fz_catch(ctx)
    {
        encrypted = true;
    }
    return encrypted;
}

}   // namespace

void prepareFirstPage(const QByteArray& data, const QByteArray& password, PDFInteger pageIndex, uint32_t features,
                      std::function<void(const PDFPreparedPage&)> ready, bool unencryptedOnly)
{
    if (data.isEmpty() || pageIndex < 0)
    {
        return;
    }
    auto source = std::make_shared<RenderSource>();
    source->serial = s_nextSerial++;
    source->data = data;
    source->password = password;
    {
        QMutexLocker lock(&s_sourceMutex);
        const void* identity = data.constData();
        s_sourceCache.remove_if([identity](const SourceCacheEntry& entry) { return entry.identity == identity; });
        addSourceEntry(SourceCacheEntry{ PDFDocument(), identity, source, true });
    }
    const RenderSettings settings = createRenderSettings(PDFRenderer::Features(features), nullptr, OCUsage::View);
    QThreadPool::globalInstance()->start([source = RenderSourcePointer(source), pageIndex, settings, features, ready = std::move(ready), unencryptedOnly]() {
        PDFPreparedPage page;
        page.pageIndex = pageIndex;
        page.features = features;
        {
            EngineLease engine;
            if (engine->context())
            {
                QList<PDFRenderError> errors;
                bool cancelled = false;
                if (unencryptedOnly && isEncrypted(engine.get(), source))
                {
                    engine->dropDocument(source->serial);
                }
                else if (engine->getDisplayList(source, pageIndex, settings, nullptr, &errors, &cancelled) && ready &&
                         describePreparedPage(engine.get(), source, &page))
                {
                    page.source = source;
                }
            }
        }
        // The engine is back on the shelf: drawing the page finds its list there.
        if (page.isValid())
        {
            ready(page);
        }
    });
}

void forgetPreparedSource(const QByteArray& data)
{
    quint64 serial = 0;
    {
        QMutexLocker lock(&s_sourceMutex);
        const void* identity = data.constData();
        for (auto it = s_sourceCache.begin(); it != s_sourceCache.end(); ++it)
        {
            if (it->identity == identity && it->prepared)
            {
                serial = it->source->serial;
                s_sourceCache.erase(it);
                break;
            }
        }
    }
    if (serial != 0)
    {
        engineShelf()->forEachIdle([serial](ThreadEngine* engine) { engine->dropDocument(serial); });
    }
}

void* createCookie()
{
    return new fz_cookie{};
}

void destroyCookie(void* cookie)
{
    delete static_cast<fz_cookie*>(cookie);
}

void abortCookie(void* cookie)
{
    // MuPDF polls this field while it works; a plain store is what it expects.
    __atomic_store_n(&static_cast<fz_cookie*>(cookie)->abort, 1, __ATOMIC_RELAXED);
}

bool isCookieAborted(const void* cookie)
{
    return __atomic_load_n(&static_cast<const fz_cookie*>(cookie)->abort, __ATOMIC_RELAXED) != 0;
}

}   // namespace pdf::render
