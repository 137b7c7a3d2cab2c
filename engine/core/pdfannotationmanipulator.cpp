// SPDX-License-Identifier: AGPL-3.0-or-later
// Annotation edits through the document modifier, with the document's permissions and locks checked.
#include "pdfannotationmanipulator.h"

#include "pdfannotationappearance.h"
#include "pdfdataloader.h"
#include "pdfencoding.h"
#include "pdftarnpermissions.h"

#include <QtCore/QUuid>
#include <QtGui/QTransform>

#include <deque>
#include <map>
#include <set>

namespace pdf
{

namespace
{

// Adds, answers, changes, resizes and removes annotations, and works out review states from reply
// annotations. The static checks and searches read a given document; edits go to the modifier's
// builder, so m_document keeps showing the state before the edits. A typical edit checks
// permission and locks, rewrites the annotation's dictionary, redraws its appearance where the
// look depends on the change, and marks the annotations as changed. Call finalize after the edits
// to get the new document, or null if there is none.
const char* const REVIEW_STATES[] = { "None", "Accepted", "Rejected", "Cancelled", "Completed" };

PDFObject textString(const QString& text)
{
    return PDFObject::createString(PDFEncoding::convertToEncoding(text));
}

PDFObject dateString(const QDateTime& dateTime)
{
    return PDFObject::createString(PDFEncoding::convertDateTimeToString(dateTime));
}

// Each number is written as a real, even where the source array held integers.
PDFObject numberArray(const std::vector<PDFReal>& numbers)
{
    PDFArray array;
    for (PDFReal number : numbers)
    {
        array.appendItem(PDFObject::createReal(number));
    }
    return PDFObject::createArray(std::move(array));
}

// Points of a flat number array mapped through the matrix.
PDFObject mapNumberArray(const PDFDocumentDataLoaderDecorator& loader, const PDFObject& object, const QTransform& matrix)
{
    std::vector<PDFReal> numbers = loader.readNumberArray(object);
    // Takes the numbers as x, y pairs. With five numbers two pairs are mapped and the fifth stays
    // as it was; writing the test as i + 1 also keeps an empty array from wrapping around.
    for (size_t i = 0; i + 1 < numbers.size(); i += 2)
    {
        const QPointF mapped = matrix.map(QPointF(numbers[i], numbers[i + 1]));
        numbers[i] = mapped.x();
        numbers[i + 1] = mapped.y();
    }
    return numberArray(numbers);
}

// Decides whether addAnnotation fills in a creation date and an author. Types not listed count as
// markup, so a new type without these entries must be added to the list.
bool isMarkupType(AnnotationType type)
{
    switch (type)
    {
        case AnnotationType::Link:
        case AnnotationType::Popup:
        case AnnotationType::Movie:
        case AnnotationType::Widget:
        case AnnotationType::Screen:
        case AnnotationType::PrinterMark:
        case AnnotationType::TrapNet:
        case AnnotationType::Watermark:
        case AnnotationType::Model3D:
        case AnnotationType::RichMedia:
        case AnnotationType::Invalid:
            return false;
        default:
            return true;
    }
}

}   // namespace

// A status is stored as a text annotation that replies to another and has a state; an ordinary
// reply has an empty state. The type test must come before the cast to PDFTextAnnotation.
bool PDFAnnotationManipulator::isStatusReply(const PDFAnnotation* annotation)
{
    if (!annotation || !annotation->isReplyTo() || annotation->getType() != AnnotationType::Text)
    {
        return false;
    }
    return !static_cast<const PDFTextAnnotation*>(annotation)->getState().isEmpty();
}

// Walks the replies once and keeps the best candidate so far. The order of the list matters, as it
// settles ties between equal dates and between undated replies.
QString PDFAnnotationManipulator::getReviewState(const std::vector<const PDFAnnotation*>& statusReplies)
{
    const PDFTextAnnotation* winner = nullptr;
    for (const PDFAnnotation* annotation : statusReplies)
    {
        if (!isStatusReply(annotation))
        {
            continue;
        }
        const auto* reply = static_cast<const PDFTextAnnotation*>(annotation);
        // A reply without a state model still counts if its state is one of the review names;
        // states of other models are skipped.
        const bool reviewModel = reply->getStateModel() == QLatin1String("Review") ||
                                 (reply->getStateModel().isEmpty() && getReviewStates().contains(reply->getState()));
        if (!reviewModel)
        {
            continue;
        }
        if (!winner)
        {
            winner = reply;
            continue;
        }
        // For replies dated 3 May, undated and 3 May, the first leads, the undated one cannot
        // replace it, and the third wins because its date is equal and it comes later.
        const QDateTime& date = reply->getLastModifiedDateTime();
        const QDateTime& best = winner->getLastModifiedDateTime();
        // A dated state beats an undated one; among equals the later reply wins.
        if ((date.isValid() && (!best.isValid() || date >= best)) || (!date.isValid() && !best.isValid()))
        {
            winner = reply;
        }
    }
    // "None" takes part in the contest like other states, so a later "None" cancels an earlier
    // "Accepted" and the result is empty.
    if (!winner || winner->getState() == QLatin1String("None"))
    {
        return QString();
    }
    return winner->getState();
}

QStringList PDFAnnotationManipulator::getReviewStates()
{
    QStringList states;
    for (const char* state : REVIEW_STATES)
    {
        states << QString::fromLatin1(state);
    }
    return states;
}

QColor PDFAnnotationManipulator::getDefaultStickyNoteColor()
{
    return QColor(255, 214, 0);
}

PDFOperationResult PDFAnnotationManipulator::checkModificationAllowed(const PDFDocument* document)
{
    if (!document)
    {
        return PDFOperationResult(tr("No document is open."));
    }
    if (!PDFTarnPermissions::canAnnotate(document))
    {
        return PDFOperationResult(tr("The document's permissions do not allow changing comments and annotations."));
    }
    return PDFOperationResult::success();
}

// Tests permission first, then existence, then the lock, and returns the first refusal. It looks
// in the document passed in, not in the builder, so an annotation added during the current edits
// is not looked up there.
PDFOperationResult PDFAnnotationManipulator::checkAnnotationModifiable(const PDFDocument* document, PDFObjectReference annotation)
{
    PDFOperationResult allowed = checkModificationAllowed(document);
    if (!allowed)
    {
        return allowed;
    }
    PDFAnnotationPtr parsed = PDFAnnotation::parse(&document->getStorage(), annotation);
    if (!parsed)
    {
        return PDFOperationResult(tr("The annotation no longer exists."));
    }
    if (parsed->isLocked())
    {
        return PDFOperationResult(tr("The annotation is locked and cannot be changed."));
    }
    return PDFOperationResult::success();
}

// Gives the zero-based index of the first page that lists the annotation, or -1 for a null
// document or an unlisted annotation. Further pages listing the same one are not reported.
PDFInteger PDFAnnotationManipulator::findPageIndex(const PDFDocument* document, PDFObjectReference annotation)
{
    if (!document)
    {
        return -1;
    }
    const std::vector<PDFPage>& pages = document->getCatalog()->getPages();
    for (size_t i = 0; i < pages.size(); ++i)
    {
        const std::vector<PDFObjectReference>& annotations = pages[i].getAnnotations();
        if (std::find(annotations.cbegin(), annotations.cend(), annotation) != annotations.cend())
        {
            return PDFInteger(i);
        }
    }
    return -1;
}

// Collects direct and indirect replies breadth first, without the annotation itself. Only the page
// found by findPageIndex is searched. If B and D answer A and C answers B, the result is B, D, C.
std::vector<PDFObjectReference> PDFAnnotationManipulator::findReplies(const PDFDocument* document, PDFObjectReference annotation)
{
    std::vector<PDFObjectReference> replies;
    const PDFInteger pageIndex = findPageIndex(document, annotation);
    if (pageIndex < 0)
    {
        return replies;
    }
    // Grouping the replies by their target means each annotation is parsed once, however deep the
    // thread goes.
    std::multimap<PDFObjectReference, PDFObjectReference> answers;   // /IRT -> reply
    for (const PDFObjectReference& reference : document->getCatalog()->getPage(size_t(pageIndex))->getAnnotations())
    {
        PDFAnnotationPtr parsed = PDFAnnotation::parse(&document->getStorage(), reference);
        if (parsed && parsed->isReplyTo())
        {
            answers.emplace(parsed->asMarkupAnnotation()->getInReplyTo(), reference);
        }
    }
    // Starting with the annotation itself keeps it out of the result, and refusing references
    // already seen ends the walk when replies point at each other in a circle.
    std::set<PDFObjectReference> visited = { annotation };
    std::deque<PDFObjectReference> pending = { annotation };
    while (!pending.empty())
    {
        const PDFObjectReference current = pending.front();
        pending.pop_front();
        auto [begin, end] = answers.equal_range(current);
        for (auto it = begin; it != end; ++it)
        {
            if (visited.insert(it->second).second)
            {
                replies.push_back(it->second);
                pending.push_back(it->second);
            }
        }
    }
    return replies;
}

// The document is held by pointer and read by later edits, so it must outlive this object.
PDFAnnotationManipulator::PDFAnnotationManipulator(const PDFDocument* document) : m_document(document), m_modifier(document) { }

// Completes the dictionary, stores it as a new object, lists it on the page and draws it.
// Permission is not tested here; the caller does that beforehand. A page index out of range gives
// an invalid reference and changes nothing.
PDFObjectReference PDFAnnotationManipulator::addAnnotation(PDFInteger pageIndex, PDFDictionary dictionary)
{
    PDFDocumentBuilder* builder = getBuilder();
    const std::vector<PDFObjectReference> pages = builder->getPages();
    if (pageIndex < 0 || pageIndex >= PDFInteger(pages.size()))
    {
        return PDFObjectReference();
    }
    const PDFObjectReference pageReference = pages[size_t(pageIndex)];
    const QDateTime now = QDateTime::currentDateTime();
    // Read now, because the dictionary is moved into the builder further down.
    const AnnotationType type = PDFAnnotation::getTypeFromSubtypeName(dictionary.get("Subtype").isName() ? dictionary.get("Subtype").getString() : QByteArray());

    // Fills only missing keys, so the caller's values win; the flags set by addReplyAnnotation
    // survive this way.
    auto setDefault = [&dictionary](const char* key, PDFObject value) {
        if (!dictionary.hasKey(key))
        {
            dictionary.setEntry(key, std::move(value));
        }
    };
    setDefault("Type", PDFObject::createName("Annot"));
    setDefault("F", PDFObject::createInteger(PDFAnnotation::Print));
    setDefault("NM", textString(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    // Set even if the caller supplied one, since the page index alone decides where the annotation
    // belongs.
    dictionary.setEntry("P", PDFObject::createReference(pageReference));
    setDefault("M", dateString(now));
    if (isMarkupType(type))
    {
        setDefault("CreationDate", dateString(now));
        if (!m_author.isEmpty())
        {
            setDefault("T", textString(m_author));
        }
    }
    const PDFObjectReference reference = builder->addObject(PDFObject::createDictionary(std::move(dictionary)));

    // The list goes straight into the page: an indirect /Annots may be shared.
    const PDFDictionary* page = builder->getDictionaryFromObject(PDFObject::createReference(pageReference));
    // Works on a copy, which then replaces the page object as a whole; the page's other entries
    // are carried over.
    PDFDictionary newPage = page ? *page : PDFDictionary();
    PDFArray annots;
    // Resolves a direct or an indirect list alike. A page without one starts with an empty array.
    if (const PDFArray* existing = builder->getObject(newPage.get("Annots")).getArray())
    {
        annots = *existing;
    }
    annots.appendItem(PDFObject::createReference(reference));
    newPage.setEntry("Annots", PDFObject::createArray(std::move(annots)));
    builder->setObject(pageReference, PDFObject::createDictionary(std::move(newPage)));

    // The appearance is found through the reference, so the object must already be stored.
    PDFAnnotationAppearance::update(builder, reference);
    m_modifier.markAnnotationsChanged();
    return reference;
}

// Places the reply on its parent's page and over its rectangle. The parent is looked up in
// m_document, so it must have existed before these edits. The entries set here replace those of
// the same name in the given dictionary.
PDFObjectReference PDFAnnotationManipulator::addReplyAnnotation(PDFObjectReference annotation, PDFDictionary reply)
{
    const PDFInteger pageIndex = findPageIndex(m_document, annotation);
    PDFAnnotationPtr parent = PDFAnnotation::parse(&m_document->getStorage(), annotation);
    if (pageIndex < 0 || !parent)
    {
        return PDFObjectReference();
    }
    QRectF rect = parent->getRectangle();
    if (rect.isEmpty())
    {
        // A parent without area would give the reply none either; it gets 20 x 20 units from the
        // same corner.
        rect = QRectF(rect.topLeft(), QSizeF(20, 20));
    }
    reply.setEntry("Subtype", PDFObject::createName("Text"));
    reply.setEntry("Rect", PDFDocumentBuilder::createRectangle(rect));
    reply.setEntry("IRT", PDFObject::createReference(annotation));
    reply.setEntry("F", PDFObject::createInteger(PDFAnnotation::Print | PDFAnnotation::NoZoom | PDFAnnotation::NoRotate));
    reply.setEntry("Name", PDFObject::createName("Comment"));
    return addAnnotation(pageIndex, std::move(reply));
}

PDFOperationResult PDFAnnotationManipulator::addReply(PDFObjectReference annotation, const QString& text)
{
    PDFOperationResult allowed = checkModificationAllowed(m_document);
    if (!allowed)
    {
        return allowed;
    }
    PDFDictionary reply;
    reply.setEntry("Contents", textString(text));
    if (!addReplyAnnotation(annotation, std::move(reply)).isValid())
    {
        return PDFOperationResult(tr("The annotation no longer exists."));
    }
    return PDFOperationResult::success();
}

// Leaves the annotation itself untouched and adds a status reply, so earlier states remain as
// history and getReviewState picks the one that counts.
PDFOperationResult PDFAnnotationManipulator::setReviewState(PDFObjectReference annotation, const QString& state)
{
    PDFOperationResult allowed = checkModificationAllowed(m_document);
    if (!allowed)
    {
        return allowed;
    }
    // The comparison respects case: "Accepted" passes, "accepted" is refused.
    if (!getReviewStates().contains(state))
    {
        return PDFOperationResult(tr("\"%1\" is no review state.").arg(state));
    }
    PDFDictionary reply;
    // States the status in words as well, for readers that show only the text of a reply.
    reply.setEntry("Contents", textString(m_author.isEmpty() ? state : tr("%1 set by %2").arg(state, m_author)));
    reply.setEntry("State", textString(state));
    reply.setEntry("StateModel", textString(QStringLiteral("Review")));
    if (!addReplyAnnotation(annotation, std::move(reply)).isValid())
    {
        return PDFOperationResult(tr("The annotation no longer exists."));
    }
    return PDFOperationResult::success();
}

// Applies a list of changes to a copy of the dictionary and stores it back under the same
// reference, so links from replies and pages stay valid. A null value removes its key. Neither
// locks nor the appearance are handled here; the callers see to both.
void PDFAnnotationManipulator::updateEntries(PDFObjectReference annotation, const std::vector<std::pair<QByteArray, PDFObject>>& entries)
{
    PDFDocumentBuilder* builder = getBuilder();
    const PDFDictionary* dictionary = builder->getDictionaryFromObject(PDFObject::createReference(annotation));
    PDFDictionary newDictionary = dictionary ? *dictionary : PDFDictionary();
    for (const auto& [key, value] : entries)
    {
        if (value.isNull())
        {
            newDictionary.removeEntry(key);
        }
        else
        {
            newDictionary.setEntry(key, value);
        }
    }
    // Comes after the loop, so the current time also replaces a date given among the entries.
    newDictionary.setEntry("M", dateString(QDateTime::currentDateTime()));
    builder->setObject(annotation, PDFObject::createDictionary(std::move(newDictionary)));
    m_modifier.markAnnotationsChanged();
}

PDFOperationResult PDFAnnotationManipulator::setContents(PDFObjectReference annotation, const QString& text)
{
    PDFOperationResult modifiable = checkAnnotationModifiable(m_document, annotation);
    if (!modifiable)
    {
        return modifiable;
    }
    // Cannot be null, as the check above has just parsed the same annotation from the same
    // document.
    PDFAnnotationPtr parsed = PDFAnnotation::parse(&m_document->getStorage(), annotation);
    // A separate flag from the general lock: the text may be fixed while the annotation can still
    // be moved or deleted.
    if (parsed->getFlags().testFlag(PDFAnnotation::LockedContents))
    {
        return PDFOperationResult(tr("The text of the annotation is locked and cannot be changed."));
    }
    // The rich text would show the old words in other readers.
    updateEntries(annotation, { { "Contents", textString(text) }, { "RC", PDFObject() } });
    // Only free text shows its contents on the page; other looks stay as they are.
    if (parsed->getType() == AnnotationType::FreeText)
    {
        PDFAnnotationAppearance::update(getBuilder(), annotation);
    }
    return PDFOperationResult::success();
}

// Takes the whole thread of replies along, since replies left behind would refer to a missing
// annotation. Only the lock of the given annotation is tested, not those of its replies.
PDFOperationResult PDFAnnotationManipulator::removeAnnotation(PDFObjectReference annotation)
{
    PDFOperationResult modifiable = checkAnnotationModifiable(m_document, annotation);
    if (!modifiable)
    {
        return modifiable;
    }
    const PDFInteger pageIndex = findPageIndex(m_document, annotation);
    if (pageIndex < 0)
    {
        return PDFOperationResult(tr("The annotation no longer exists."));
    }
    const PDFObjectReference pageReference = m_document->getCatalog()->getPage(size_t(pageIndex))->getPageReference();
    // Collected before anything is removed; the annotation itself goes to the front, so it is
    // removed before its replies.
    std::vector<PDFObjectReference> removed = findReplies(m_document, annotation);
    removed.insert(removed.begin(), annotation);
    PDFDocumentBuilder* builder = getBuilder();
    for (const PDFObjectReference& reference : removed)
    {
        // The appearance streams go with the annotation.
        if (const PDFDictionary* dictionary = builder->getDictionaryFromObject(PDFObject::createReference(reference)))
        {
            // Must happen before removeAnnotation, while the dictionary can still be looked up in
            // the builder.
            if (const PDFDictionary* appearance = builder->getDictionaryFromObject(dictionary->get("AP")))
            {
                const PDFObject& normal = appearance->get("N");
                // Only an /N that refers directly to a stream is removed. An /N holding a
                // dictionary of several states does not pass this test.
                if (normal.isReference() && builder->getObject(normal).isStream())
                {
                    builder->removeObject(normal.getReference());
                }
            }
        }
        builder->removeAnnotation(pageReference, reference);
    }
    // Damaged files list an annotation on several pages: it leaves them all,
    // with its pop-up, so that no page lists what is gone.
    std::set<PDFObjectReference> listed(removed.cbegin(), removed.cend());
    for (const PDFObjectReference& reference : removed)
    {
        // Reads from m_document because the builder has already dropped these annotations, and
        // with them the references to their pop-ups.
        if (const PDFDictionary* dictionary = m_document->getDictionaryFromObject(PDFObject::createReference(reference));
            dictionary && dictionary->get("Popup").isReference())
        {
            listed.insert(dictionary->get("Popup").getReference());
        }
    }
    for (const PDFPage& page : m_document->getCatalog()->getPages())
    {
        // This page was dealt with in the first loop.
        if (page.getPageReference() == pageReference)
        {
            continue;
        }
        for (const PDFObjectReference& reference : page.getAnnotations())
        {
            if (listed.count(reference))
            {
                builder->removeAnnotation(page.getPageReference(), reference);
            }
        }
    }
    m_modifier.markAnnotationsChanged();
    return PDFOperationResult::success();
}

// Moves and resizes an annotation by mapping its geometry from the old rectangle to the new one,
// so that lines, polygons and ink strokes follow the box. Fails without a change if either
// rectangle has no area.
PDFOperationResult PDFAnnotationManipulator::setRectangle(PDFObjectReference annotation, const QRectF& rectangle)
{
    PDFOperationResult modifiable = checkAnnotationModifiable(m_document, annotation);
    if (!modifiable)
    {
        return modifiable;
    }
    // A rectangle dragged backwards has negative width or height; normalizing swaps its edges.
    const QRectF newRect = rectangle.normalized();
    // Read from the builder, not m_document, so a second resize before finalize starts from the
    // current rectangle.
    PDFAnnotationPtr parsed = PDFAnnotation::parse(&getBuilder()->getStorage(), annotation);
    const QRectF oldRect = parsed->getRectangle();
    // The scale divides by the old width and height, so neither may be zero.
    if (newRect.isEmpty() || oldRect.isEmpty())
    {
        return PDFOperationResult(tr("The annotation cannot take this size."));
    }
    QTransform matrix;
    // QTransform applies the last call first: shift the old corner to the origin, scale, then move
    // to the new corner. From (10, 10) sized 20 x 20 to (100, 50) sized 40 x 20, the point (20,
    // 20) becomes (10, 10), then (20, 10), then (120, 60).
    matrix.translate(newRect.left(), newRect.top());
    matrix.scale(newRect.width() / oldRect.width(), newRect.height() / oldRect.height());
    matrix.translate(-oldRect.left(), -oldRect.top());

    const PDFObjectStorage& storage = getBuilder()->getStorage();
    PDFDocumentDataLoaderDecorator loader(&storage);
    // Points into the builder's storage, so it is used only until updateEntries replaces the
    // object.
    const PDFDictionary* dictionary = storage.getDictionaryFromObject(storage.getObject(annotation));
    std::vector<std::pair<QByteArray, PDFObject>> entries = { { "Rect", PDFDocumentBuilder::createRectangle(newRect) } };
    // These entries are flat lists of coordinates in page space and must move with /Rect. Absent
    // ones are skipped, so none is created.
    for (const char* key : { "L", "Vertices", "QuadPoints", "CL" })
    {
        if (dictionary->hasKey(key))
        {
            entries.emplace_back(key, mapNumberArray(loader, dictionary->get(key), matrix));
        }
    }
    // Ink is nested, one number array per stroke, so each stroke is mapped separately to keep them
    // apart.
    if (const PDFArray* inkList = loader.resolve(dictionary->get("InkList")).getArray())
    {
        PDFArray strokes;
        for (const PDFObject& stroke : *inkList)
        {
            strokes.appendItem(mapNumberArray(loader, stroke, matrix));
        }
        entries.emplace_back("InkList", PDFObject::createArray(std::move(strokes)));
    }
    updateEntries(annotation, entries);

    // A stamp of its own (a picture, a signature) keeps its look: readers fit it into the new rectangle.
    const bool ownStamp = parsed->getType() == AnnotationType::Stamp && parsed->hasNormalAppearance() &&
                          PDFStampAnnotation::getStandardStampIndex(static_cast<const PDFStampAnnotation*>(parsed.data())->getStampName()) < 0;
    if (!ownStamp)
    {
        PDFAnnotationAppearance::update(getBuilder(), annotation);
    }
    return PDFOperationResult::success();
}

// Returns null both when the modifier reports no result and when building throws a PDFException,
// so the caller cannot tell the two apart. Other exceptions pass through.
PDFDocumentPointer PDFAnnotationManipulator::finalize()
{
    try
    {
        if (m_modifier.finalize())
        {
            return m_modifier.getDocument();
        }
    }
    catch (const PDFException&)
    {
        // A document that cannot be built is no change.
    }
    return nullptr;
}

}   // namespace pdf
