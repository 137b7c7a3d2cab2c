// SPDX-License-Identifier: AGPL-3.0-or-later
// Changes to annotations (new ones, replies, contents, review states, removal), each made into one new document.
#pragma once

#include "pdfannotation.h"
#include "pdfdocumentbuilder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>

#include <vector>

namespace pdf
{

class VANTORCORE_EXPORT PDFAnnotationManipulator
{
    Q_DECLARE_TR_FUNCTIONS(pdf::PDFAnnotationManipulator)

public:
    // A reply that sets a state (/State, in the review or the marking model)
    // instead of commenting.
    static bool isStatusReply(const PDFAnnotation* annotation);
    // The review state given by the status replies of one comment: the one
    // with the latest /M wins (without dates, the last one). Replies in the
    // marking model do not count. Empty when there is none or the state is "None".
    static QString getReviewState(const std::vector<const PDFAnnotation*>& statusReplies);
    // The states of the review model, "None" first.
    static QStringList getReviewStates();
    static QColor getDefaultStickyNoteColor();

    // Whether annotations of the document may be changed at all (its
    // permissions); the failure says why not.
    static PDFOperationResult checkModificationAllowed(const PDFDocument* document);
    // The same for one annotation: it must exist and not be locked (/F bit 128).
    static PDFOperationResult checkAnnotationModifiable(const PDFDocument* document, PDFObjectReference annotation);

    // Index of the page whose /Annots lists the annotation, -1 for none.
    static PDFInteger findPageIndex(const PDFDocument* document, PDFObjectReference annotation);
    // Replies to the annotation on its page, also replies of replies (each once, loops ended).
    static std::vector<PDFObjectReference> findReplies(const PDFDocument* document, PDFObjectReference annotation);

    // Edits work on a copy of the document; finalize() gives the new document.
    explicit PDFAnnotationManipulator(const PDFDocument* document);

    PDFDocumentBuilder* getBuilder() { return m_modifier.getBuilder(); }
    // The author written into /T of new annotations and replies.
    void setAuthor(const QString& author) { m_author = author; }

    // Adds an annotation to the page: the dictionary gets /Type, /P, /M,
    // /CreationDate, /NM and /T (for markup types) unless it has them, and
    // its appearance stream. Invalid reference when the page does not exist.
    PDFObjectReference addAnnotation(PDFInteger pageIndex, PDFDictionary dictionary);
    PDFOperationResult addReply(PDFObjectReference annotation, const QString& text);
    PDFOperationResult setContents(PDFObjectReference annotation, const QString& text);
    // A status reply in the review model; the state must be one of getReviewStates().
    PDFOperationResult setReviewState(PDFObjectReference annotation, const QString& state);
    // Removes the annotation with its pop-up and its replies (and theirs).
    PDFOperationResult removeAnnotation(PDFObjectReference annotation);
    // Moves or resizes: the geometry (line, vertices, quadrilaterals, ink) is
    // mapped from the old rectangle onto the new one and the look drawn anew.
    PDFOperationResult setRectangle(PDFObjectReference annotation, const QRectF& rectangle);

    // The new document (flags Annotation), null when nothing changed or the
    // changed document cannot be built.
    PDFDocumentPointer finalize();
    PDFModifiedDocument::ModificationFlags getFlags() const { return m_modifier.getFlags(); }

private:
    // Replaces entries of the annotation's dictionary (null values remove) and
    // stamps /M.
    void updateEntries(PDFObjectReference annotation, const std::vector<std::pair<QByteArray, PDFObject>>& entries);
    PDFObjectReference addReplyAnnotation(PDFObjectReference annotation, PDFDictionary reply);

    const PDFDocument* m_document = nullptr;
    PDFDocumentModifier m_modifier;
    QString m_author;
};

}   // namespace pdf
