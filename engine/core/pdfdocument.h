// SPDX-License-Identifier: AGPL-3.0-or-later
// Documents as values: object storage, catalog, pages and document information.
#pragma once

#include "pdfobject.h"
#include "pdfsecurityhandler.h"

#include <QtCore/QDateTime>
#include <QtCore/QFlags>
#include <QtCore/QList>
#include <QtCore/QRectF>
#include <QtCore/QSharedPointer>
#include <QtCore/QVariant>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pdf
{

class PDFDocument;
class PDFOptionalContentActivity;

// All indirect objects of a document, its trailer and its security handler.
// Copies share the object table until one of them changes it.
class VANTORCORE_EXPORT PDFObjectStorage
{
public:
    struct Entry
    {
        PDFInteger generation = 0;
        PDFObject object;

        bool operator==(const Entry& other) const { return generation == other.generation && object == other.object; }
    };
    // Index = object number; entry 0 is always free.
    using PDFObjects = QList<Entry>;

    // Reads entry `number` of a table filled on first use; true when the
    // number stays taken (an object, or a container of the file left null).
    using ObjectLoader = std::function<bool(PDFInteger number, Entry* entry)>;

    PDFObjectStorage() = default;
    PDFObjectStorage(PDFObjects objects, PDFObject trailerDictionary, PDFSecurityHandlerPointer securityHandler);
    // A table whose entries marked in `pending` are read by `loader` when first
    // asked for (one at a time, on whichever thread asks). The table never
    // moves meanwhile, so references to its objects stay valid; when the last
    // entry is read, the loader is let go and trailing free entries dropped.
    PDFObjectStorage(PDFObjects objects, std::vector<bool> pending, ObjectLoader loader, PDFObject trailerDictionary,
                     PDFSecurityHandlerPointer securityHandler);

    // The object of a reference; a null object when it does not exist.
    const PDFObject& getObject(PDFObjectReference reference) const;
    const PDFObject& getObjectByReference(PDFObjectReference reference) const { return getObject(reference); }
    // Resolves a reference, following objects whose value is itself a
    // reference (cycles give a null object); any other object comes back unchanged.
    const PDFObject& getObject(const PDFObject& object) const;
    // The same as getObject(const PDFObject&).
    const PDFObject& getObjectResolved(const PDFObject& object) const;
    // The dictionary of a dictionary or of a stream, after resolving a reference.
    const PDFDictionary* getDictionaryFromObject(const PDFObject& object) const;
    // Stream data with every filter undone. Throws PDFException on damaged data.
    QByteArray getDecodedStream(const PDFStream* stream) const;

    // Both read every entry still pending first.
    const PDFObjects& getObjects() const;
    PDFInteger getObjectCount() const { return getObjects().size(); }
    // True while entries of the table are still to be read.
    bool isLoadingOnDemand() const;
    bool hasObjects() const;
    // Reads every pending entry, in runs, as long as a copy of this storage
    // lives; for a thread of its own (it never keeps the storage alive).
    std::function<void()> createBackgroundLoader() const;
    const PDFObject& getTrailerDictionary() const { return m_trailerDictionary; }
    const PDFSecurityHandler* getSecurityHandler() const { return m_securityHandler.data(); }
    const PDFSecurityHandlerPointer& getSecurityHandlerPointer() const { return m_securityHandler; }

    PDFObjectReference addObject(PDFObject object);
    void setObject(PDFObjectReference reference, PDFObject object);
    void setTrailerDictionary(PDFObject trailerDictionary) { m_trailerDictionary = std::move(trailerDictionary); }
    void setSecurityHandler(PDFSecurityHandlerPointer handler) { m_securityHandler = std::move(handler); }
    void setObjects(PDFObjects objects)
    {
        m_lazy.reset();
        m_objects = std::move(objects);
    }

    // Objects that reading made or changed beside what the file holds: pages
    // that sat directly in a /Kids array, now objects of their own, and the
    // objects whose /Kids refer to them instead (or lost what led nowhere).
    // An update appended to the file carries them whenever it changes or
    // refers to one of them.
    const std::vector<PDFInteger>& getObjectsMadeOnReading() const { return m_objectsMadeOnReading; }
    void setObjectsMadeOnReading(std::vector<PDFInteger> numbers) { m_objectsMadeOnReading = std::move(numbers); }

    bool operator==(const PDFObjectStorage& other) const;

private:
    struct LazyTable;
    const Entry* getEntry(PDFInteger number) const;
    // Makes the table an ordinary one, ready to be changed.
    void detachFromLazyTable();

    PDFObjects m_objects;
    // Shared by all copies while entries are pending; never changes size.
    std::shared_ptr<LazyTable> m_lazy;
    PDFObject m_trailerDictionary;
    PDFSecurityHandlerPointer m_securityHandler;
    std::vector<PDFInteger> m_objectsMadeOnReading;
};

enum class PageRotation
{
    None = 0,
    Rotate90 = 1,
    Rotate180 = 2,
    Rotate270 = 3
};

class VANTORCORE_EXPORT PDFPage
{
public:
    PDFPage() = default;

    const QRectF& getMediaBox() const { return m_mediaBox; }
    const QRectF& getCropBox() const { return m_cropBox; }
    const QRectF& getBleedBox() const { return m_bleedBox; }
    const QRectF& getTrimBox() const { return m_trimBox; }
    const QRectF& getArtBox() const { return m_artBox; }
    PageRotation getPageRotation() const { return m_rotation; }
    // Rotation in degrees: 0, 90, 180 or 270.
    int getRotationDegrees() const { return int(m_rotation) * 90; }

    QRectF getRotatedMediaBox() const { return getRotatedBox(m_mediaBox, m_rotation); }
    QRectF getRotatedCropBox() const { return getRotatedBox(m_cropBox, m_rotation); }
    // A quarter or three-quarter turn swaps width and height.
    static QRectF getRotatedBox(const QRectF& box, PageRotation rotation);
    static QRectF getRectMM(const QRectF& rect);
    static QSizeF getRotatedSize(const QSizeF& size, PageRotation rotation);

    PDFObjectReference getPageReference() const { return m_pageReference; }
    // Resources as inherited through the page tree (dictionary or reference).
    const PDFObject& getResources() const { return m_resources; }
    const PDFObject& getContents() const { return m_contents; }
    const std::vector<PDFObjectReference>& getAnnotations() const { return m_annotations; }
    // Content streams of the page (references resolved to streams are not kept here).
    std::vector<PDFObject> getContentStreams(const PDFObjectStorage& storage) const;

    static PDFPage parse(const PDFObjectStorage& storage, PDFObjectReference reference, const PDFDictionary* pageDictionary,
                         const PDFObject& inheritedResources, const QRectF& inheritedMediaBox, std::optional<QRectF> inheritedCropBox,
                         PDFInteger inheritedRotation);

    bool operator==(const PDFPage&) const = default;

private:
    QRectF m_mediaBox;
    QRectF m_cropBox;
    QRectF m_bleedBox;
    QRectF m_trimBox;
    QRectF m_artBox;
    PageRotation m_rotation = PageRotation::None;
    PDFObjectReference m_pageReference;
    PDFObject m_resources;
    PDFObject m_contents;
    std::vector<PDFObjectReference> m_annotations;
};

enum class PageLayout
{
    SinglePage = 0,
    OneColumn = 1,
    TwoColumnLeft = 2,
    TwoColumnRight = 3,
    TwoPagesLeft = 4,
    TwoPagesRight = 5,
    Custom = 6,
    Invalid = 7
};

enum class PageMode
{
    UseNone,
    UseOutlines,
    UseThumbnails,
    Fullscreen,
    UseOptionalContent,
    UseAttachments,
    Custom,
    Invalid
};

class VANTORCORE_EXPORT PDFViewerPreferences
{
public:
    enum class NonFullScreenPageMode
    {
        UseNone,
        UseOutline,
        UseThumbnails,
        UseOptionalContent
    };
    enum class Direction
    {
        LeftToRight,
        RightToLeft
    };
    enum class PrintScaling
    {
        None,
        AppDefault
    };
    enum class Duplex
    {
        None,
        Simplex,
        DuplexFlipShortEdge,
        DuplexFlipLongEdge
    };
    enum Option
    {
        HideToolbar = 0x0001,
        HideMenubar = 0x0002,
        HideWindowUI = 0x0004,
        FitWindow = 0x0008,
        CenterWindow = 0x0010,
        DisplayDocTitle = 0x0020,
        PickTrayByPDFSize = 0x0040
    };
    Q_DECLARE_FLAGS(Options, Option)

    static PDFViewerPreferences parse(const PDFObject& object, const PDFObjectStorage& storage);

    Options getOptions() const { return m_options; }
    NonFullScreenPageMode getNonFullScreenPageMode() const { return m_nonFullScreenPageMode; }
    Direction getDirection() const { return m_direction; }
    PrintScaling getPrintScaling() const { return m_printScaling; }
    Duplex getDuplex() const { return m_duplex; }
    const std::vector<std::pair<PDFInteger, PDFInteger>>& getPrintPageRanges() const { return m_printPageRanges; }
    PDFInteger getNumberOfCopies() const { return m_numberOfCopies; }
    bool hasEntry(const QByteArray& key) const { return m_presentKeys.contains(key); }

    bool operator==(const PDFViewerPreferences&) const = default;

private:
    Options m_options;
    NonFullScreenPageMode m_nonFullScreenPageMode = NonFullScreenPageMode::UseNone;
    Direction m_direction = Direction::LeftToRight;
    PrintScaling m_printScaling = PrintScaling::AppDefault;
    Duplex m_duplex = Duplex::None;
    std::vector<std::pair<PDFInteger, PDFInteger>> m_printPageRanges;
    PDFInteger m_numberOfCopies = 1;
    QList<QByteArray> m_presentKeys;
};

class VANTORCORE_EXPORT PDFDocumentInfo
{
public:
    enum class Trapped
    {
        True,
        False,
        Unknown
    };

    static PDFDocumentInfo parse(const PDFObject& object, const PDFObjectStorage& storage);

    QString title;
    QString author;
    QString subject;
    QString keywords;
    QString creator;
    QString producer;
    QDateTime creationDate;
    QDateTime modifiedDate;
    Trapped trapped = Trapped::Unknown;
    // Every further entry, in ascending key order (dates as QDateTime).
    std::map<QByteArray, QVariant> extra;

    bool operator==(const PDFDocumentInfo&) const = default;
};

// What the document's catalog holds, parsed once when the document is built.
class VANTORCORE_EXPORT PDFCatalog
{
public:
    static constexpr PDFInteger INVALID_PAGE_INDEX = -1;

    static PDFCatalog parse(const PDFObject& catalog, const PDFObjectStorage& storage);
    // Gives every dictionary that sits directly in a /Kids array of the page
    // tree (or directly in the catalog's /Pages) an object of its own, so
    // that every page and node can be changed and referred to; the lists then
    // refer to the new objects, drop what leads to no dictionary (null,
    // numbers, references to nothing) and a page listed again in the same
    // list, which parse() passes by, and refer to a page straight rather
    // than through objects that are references.
    // Returns the numbers of the new objects and of those changed (empty for
    // a sound tree).
    static std::vector<PDFInteger> makePageTreeIndirect(PDFObjectStorage* storage);

    size_t getPageCount() const { return m_pages.size(); }
    // Null for an index out of range.
    const PDFPage* getPage(size_t index) const { return index < m_pages.size() ? &m_pages[index] : nullptr; }
    const std::vector<PDFPage>& getPages() const { return m_pages; }
    PDFInteger getPageIndexFromPageReference(PDFObjectReference reference) const;

    PageLayout getPageLayout() const { return m_pageLayout; }
    PageMode getPageMode() const { return m_pageMode; }
    const PDFViewerPreferences& getViewerPreferences() const { return m_viewerPreferences; }

    // Raw objects of the catalog entries (null when absent).
    const PDFObject& getOpenAction() const { return m_openAction; }
    const PDFObject& getOutlinesObject() const { return m_outlines; }
    const PDFObject& getFormObject() const { return m_acroForm; }
    const PDFObject& getRequirementsObject() const { return m_requirements; }
    const PDFObject& getMetadata() const { return m_metadata; }
    const PDFObject& getNamesObject() const { return m_names; }
    const PDFObject& getOptionalContentProperties() const { return m_optionalContentProperties; }
    const PDFObject& getDocumentSecurityStore() const { return m_documentSecurityStore; }
    const PDFObject& getCatalogObject() const { return m_catalog; }
    QByteArray getBaseURI() const { return m_baseURI; }
    QByteArray getLanguage() const { return m_language; }

    // Named destinations of the /Dests dictionary and the /Names /Dests tree,
    // keyed by name in ascending byte order.
    const std::map<QByteArray, PDFObject>& getNamedDestinations() const { return m_namedDestinations; }
    // The destination object (array or dictionary with /D), null when unknown.
    PDFObject getNamedDestination(const QByteArray& name) const;
    // Embedded files of the /Names /EmbeddedFiles tree.
    const std::map<QByteArray, PDFObject>& getEmbeddedFiles() const { return m_embeddedFiles; }

    bool operator==(const PDFCatalog&) const = default;

private:
    std::vector<PDFPage> m_pages;
    PageLayout m_pageLayout = PageLayout::SinglePage;
    PageMode m_pageMode = PageMode::UseNone;
    PDFViewerPreferences m_viewerPreferences;
    PDFObject m_catalog;
    PDFObject m_openAction;
    PDFObject m_outlines;
    PDFObject m_acroForm;
    PDFObject m_requirements;
    PDFObject m_metadata;
    PDFObject m_names;
    PDFObject m_optionalContentProperties;
    PDFObject m_documentSecurityStore;
    QByteArray m_baseURI;
    QByteArray m_language;
    std::map<QByteArray, PDFObject> m_namedDestinations;
    std::map<QByteArray, PDFObject> m_embeddedFiles;
};

// A document: immutable object storage plus what was parsed from it. Copies
// share everything; every change builds a new document.
class VANTORCORE_EXPORT PDFDocument
{
public:
    PDFDocument();
    PDFDocument(PDFObjectStorage storage, PDFVersion version, QByteArray sourceDataHash = QByteArray());

    // Parses the catalog and the document information again from the storage.
    // Throws PDFException when the document has no usable catalog.
    void init();

    const PDFObjectStorage& getStorage() const { return m_data->storage; }
    const PDFCatalog* getCatalog() const { return &m_data->catalog; }
    const PDFDocumentInfo* getInfo() const { return &m_data->info; }
    PDFVersion getPdfVersion() const { return m_data->version; }
    QByteArray getVersion() const { return m_data->version.toByteArray(); }
    QByteArray getSourceDataHash() const { return m_data->sourceDataHash; }
    // The bytes the storage was read from, unchanged (empty for built documents).
    // The renderer opens these directly instead of writing the document anew.
    const QByteArray& getSourceData() const { return m_data->sourceData; }
    void setSourceData(QByteArray sourceData);
    // Part of the trailer's /ID array (empty when there is none).
    QByteArray getIdPart(size_t index) const;

    const PDFObject& getObject(const PDFObject& object) const { return m_data->storage.getObject(object); }
    const PDFObject& getObjectByReference(PDFObjectReference reference) const { return m_data->storage.getObject(reference); }
    const PDFDictionary* getDictionaryFromObject(const PDFObject& object) const { return m_data->storage.getDictionaryFromObject(object); }
    QByteArray getDecodedStream(const PDFStream* stream) const { return m_data->storage.getDecodedStream(stream); }

    bool isEmpty() const { return !m_data->storage.hasObjects(); }

    // The stamp of the edited outline tree this document was built from
    // (PDFDocumentBuilder::setOutline); 0 for every other document.
    quint64 getOutlineStamp() const { return m_data->outlineStamp; }
    void setOutlineStamp(quint64 stamp) { m_data->outlineStamp = stamp; }

    bool operator==(const PDFDocument& other) const;
    bool operator!=(const PDFDocument& other) const { return !(*this == other); }

private:
    struct Data
    {
        PDFObjectStorage storage;
        PDFVersion version;
        QByteArray sourceDataHash;
        QByteArray sourceData;
        PDFCatalog catalog;
        PDFDocumentInfo info;
        quint64 outlineStamp = 0;
    };

    std::shared_ptr<Data> m_data;
};

using PDFDocumentPointer = QSharedPointer<PDFDocument>;

// A shared document on its way through the application, with what changed.
class VANTORCORE_EXPORT PDFModifiedDocument
{
public:
    enum ModificationFlag
    {
        None = 0x0000,
        Reset = 0x0001,          // a different document replaces the shown one
        PageContents = 0x0002,   // page contents (and thus text) changed
        Annotation = 0x0004,     // annotations changed
        FormField = 0x0008,      // form field values changed
        Authorization = 0x0010,  // the document was authorised anew (unlocked)
        XFA_Pagination = 0x0020, // pages of a dynamic form were laid out anew
        PreserveUndoRedo = 0x0040,
        PreserveView = 0x0080
    };
    Q_DECLARE_FLAGS(ModificationFlags, ModificationFlag)

    PDFModifiedDocument() = default;
    PDFModifiedDocument(PDFDocumentPointer document, PDFOptionalContentActivity* optionalContentActivity, ModificationFlags flags = Reset)
        : m_documentPointer(std::move(document)), m_document(m_documentPointer.data()), m_optionalContentActivity(optionalContentActivity), m_flags(flags)
    {
    }
    PDFModifiedDocument(PDFDocumentPointer document, PDFOptionalContentActivity* optionalContentActivity, uint32_t flags)
        : PDFModifiedDocument(std::move(document), optionalContentActivity, ModificationFlags(int(flags)))
    {
    }
    // A borrowed document (print jobs): the caller keeps it alive.
    PDFModifiedDocument(const PDFDocument* document, PDFOptionalContentActivity* optionalContentActivity, ModificationFlags flags = Reset)
        : m_document(document), m_optionalContentActivity(optionalContentActivity), m_flags(flags)
    {
    }

    const PDFDocument* getDocument() const { return m_document; }
    const PDFDocumentPointer& getDocumentPointer() const { return m_documentPointer; }
    PDFOptionalContentActivity* getOptionalContentActivity() const { return m_optionalContentActivity; }
    void setOptionalContentActivity(PDFOptionalContentActivity* activity) { m_optionalContentActivity = activity; }
    ModificationFlags getFlags() const { return m_flags; }
    void setFlags(ModificationFlags flags) { m_flags = flags; }
    bool hasFlag(ModificationFlag flag) const { return m_flags.testFlag(flag); }
    bool hasReset() const { return hasFlag(Reset); }
    bool hasPreserveUndoRedo() const { return hasFlag(PreserveUndoRedo); }
    bool hasPreserveView() const { return hasFlag(PreserveView); }

    operator const PDFDocument*() const { return m_document; }

private:
    PDFDocumentPointer m_documentPointer;
    const PDFDocument* m_document = nullptr;
    PDFOptionalContentActivity* m_optionalContentActivity = nullptr;
    ModificationFlags m_flags = Reset;
};

}   // namespace pdf

Q_DECLARE_OPERATORS_FOR_FLAGS(pdf::PDFViewerPreferences::Options)
Q_DECLARE_OPERATORS_FOR_FLAGS(pdf::PDFModifiedDocument::ModificationFlags)
