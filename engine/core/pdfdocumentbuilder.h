// SPDX-License-Identifier: AGPL-3.0-or-later
// Building new documents and changed copies of existing ones.
#pragma once

#include "pdfdocument.h"

#include <QtCore/QDateTime>
#include <QtCore/QRectF>

#include <vector>

namespace pdf
{

class PDFOutlineItem;

// Edits an object storage and turns it into a new document. Reads through the
// builder (getObject, getStorage) see every earlier change made with it.
class VANTORCORE_EXPORT PDFDocumentBuilder
{
public:
    // A new empty document: a catalog with an empty page tree, version 1.7.
    PDFDocumentBuilder();
    // A copy of the document (null: a new empty document).
    explicit PDFDocumentBuilder(const PDFDocument* document);
    PDFDocumentBuilder(PDFObjectStorage storage, PDFVersion version);

    const PDFObjectStorage& getStorage() const { return m_storage; }
    PDFVersion getVersion() const { return m_version; }
    void setVersion(PDFVersion version) { m_version = version; }

    const PDFObject& getObject(PDFObjectReference reference) const { return m_storage.getObject(reference); }
    // Resolves a reference (one level); other objects come back unchanged.
    const PDFObject& getObject(const PDFObject& object) const { return m_storage.getObject(object); }
    const PDFObject& getObjectByReference(PDFObjectReference reference) const { return m_storage.getObject(reference); }
    const PDFDictionary* getDictionaryFromObject(const PDFObject& object) const { return m_storage.getDictionaryFromObject(object); }

    // A new indirect object; its object number is always greater than 0.
    PDFObjectReference addObject(PDFObject object);
    // Replaces an object. Throws PDFException for an invalid reference or one
    // far beyond the end of the object table.
    void setObject(PDFObjectReference reference, PDFObject object);
    // Frees the object; references to it read as null afterwards.
    void removeObject(PDFObjectReference reference);

    // Copies the objects and everything they refer to from another storage into
    // this one. A reference is copied to a new object and the new reference is
    // returned; a direct object is returned with its references rewritten, or,
    // with createReferences, stored as a new object whose reference is returned.
    // The /Parent entries of pages and page tree nodes are not followed and are
    // left out of the copies: the caller puts copied pages into its page tree.
    std::vector<PDFObject> copyFrom(const std::vector<PDFObject>& objects, const PDFObjectStorage& source, bool createReferences);

    // A stream with the data, Flate-compressed when asked (/Filter and /Length set).
    static PDFObject createStream(PDFDictionary dictionary, QByteArray data, bool compress);
    PDFObjectReference addStream(PDFDictionary dictionary, QByteArray data, bool compress) { return addObject(createStream(std::move(dictionary), std::move(data), compress)); }

    // Catalog and trailer.
    PDFObjectReference getCatalogReference() const;
    const PDFDictionary* getCatalogDictionary() const;
    // Sets (or, with a null value, removes) one entry of the catalog.
    void setCatalogEntry(const QByteArray& key, PDFObject value);
    // The XMP packet (UTF-8) as the catalog's /Metadata stream, uncompressed so
    // that tools without filters can find it.
    void setCatalogMetadata(const QByteArray& xmp);
    // Trailer /ID [id id].
    void setDocumentId(const QByteArray& id);
    // 16 random bytes, for a document that has no identifier yet.
    static QByteArray createDocumentId();
    // The security handler of the built document; the writer encrypts with it.
    // Null means no encryption.
    void setSecurityHandler(PDFSecurityHandlerPointer handler);

    // Document information (/Info). An empty text or an invalid date removes the entry.
    void setDocumentTitle(const QString& text) { setDocumentInfoText("Title", text); }
    void setDocumentAuthor(const QString& text) { setDocumentInfoText("Author", text); }
    void setDocumentSubject(const QString& text) { setDocumentInfoText("Subject", text); }
    void setDocumentKeywords(const QString& text) { setDocumentInfoText("Keywords", text); }
    void setDocumentCreator(const QString& text) { setDocumentInfoText("Creator", text); }
    void setDocumentProducer(const QString& text) { setDocumentInfoText("Producer", text); }
    void setDocumentCreationDate(const QDateTime& dateTime) { setDocumentInfoDate("CreationDate", dateTime); }
    void setDocumentModificationDate(const QDateTime& dateTime) { setDocumentInfoDate("ModDate", dateTime); }
    void setDocumentInfoText(const QByteArray& key, const QString& text);
    void setDocumentInfoDate(const QByteArray& key, const QDateTime& dateTime);
    // Sets (null value: removes) any entry of the document information.
    void setDocumentInfoEntry(const QByteArray& key, PDFObject value);

    // Removes the annotation (and its pop-up) from the page's /Annots and frees
    // it; a widget is also taken out of the form's field tree.
    void removeAnnotation(PDFObjectReference pageReference, PDFObjectReference annotationReference);

    // Replaces the document outline by the tree under the root (its children
    // are the top-level items); no items, or no root, removes the outline.
    // Destinations to pages no longer in the document are left out. The built
    // document carries the root's stamp.
    void setOutline(const PDFOutlineItem* root);

    // Pages.
    // One /Pages node (the root) with every page as a kid; inherited attributes
    // (/Resources, /MediaBox, /CropBox, /Rotate) are copied into the pages first.
    void flattenPageTree();
    // Page references in document order (the tree need not be flat).
    std::vector<PDFObjectReference> getPages() const;
    // Makes these pages the document's pages, in this order (the tree is
    // flattened first so that no inherited attribute is lost).
    void setPages(const std::vector<PDFObjectReference>& pages);
    // A new empty page at the end; returns its reference.
    PDFObjectReference appendPage(const QRectF& mediaBox);
    // The root /Pages node (created when the catalog has none).
    PDFObjectReference getPageTreeRoot();

    // The finished document: this storage and version; a built document keeps
    // no hash of a source file. Throws PDFException when the catalog is unusable.
    PDFDocument build() const;

    static PDFObject createRectangle(const QRectF& rect);
    // A text string: PDFDocEncoding when it suffices, else UTF-16BE.
    static PDFObject createTextString(const QString& text);
    static PDFObject createRealArray(const std::vector<double>& values);

private:
    void initEmptyDocument();
    void setTrailerEntry(const QByteArray& key, PDFObject value);
    PDFObjectReference getOrCreateInfoReference();

    PDFObjectStorage m_storage;
    PDFVersion m_version = PDFVersion(1, 7);
    quint64 m_outlineStamp = 0;
};

// A builder over a copy of a document plus what the change means for the
// application (modification flags).
class VANTORCORE_EXPORT PDFDocumentModifier
{
public:
    explicit PDFDocumentModifier(const PDFDocument* originalDocument);

    PDFDocumentBuilder* getBuilder() { return &m_builder; }
    const PDFDocument* getOriginalDocument() const { return m_originalDocument; }

    void markReset() { m_flags |= PDFModifiedDocument::Reset; }
    void markAnnotationsChanged() { m_flags |= PDFModifiedDocument::Annotation; }
    void markPageContentsChanged() { m_flags |= PDFModifiedDocument::PageContents; }
    void markFormFieldsChanged() { m_flags |= PDFModifiedDocument::FormField; }

    PDFModifiedDocument::ModificationFlags getFlags() const { return m_flags; }
    void setFlags(PDFModifiedDocument::ModificationFlags flags) { m_flags = flags; }
    void addFlag(PDFModifiedDocument::ModificationFlag flag) { m_flags |= flag; }

    // Builds the new document. False (and no document) when nothing changed.
    // Throws PDFException when the changed document has no usable catalog.
    bool finalize();
    // The document of a successful finalize(), null otherwise.
    const PDFDocumentPointer& getDocument() const { return m_modifiedDocument; }

private:
    const PDFDocument* m_originalDocument = nullptr;
    PDFDocumentBuilder m_builder;
    PDFModifiedDocument::ModificationFlags m_flags = PDFModifiedDocument::None;
    PDFDocumentPointer m_modifiedDocument;
};

}   // namespace pdf
