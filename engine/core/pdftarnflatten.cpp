// SPDX-License-Identifier: AGPL-3.0-or-later
// Flattening: each chosen annotation's appearance becomes a form XObject drawn by the page content, and the annotation goes.
#include "pdftarnflatten.h"

#include "pdfdataloader.h"
#include "pdfdocumentbuilder.h"
#include "pdfform.h"
#include "pdftarnformfields.h"

#include <QtGui/QTransform>

#include <set>

namespace pdf
{

namespace
{

// Turns the appearances of widgets and comments into form XObjects drawn by the page content, then
// deletes the annotations. pagesToProcess picks the pages, and itemsOf sorts their annotations
// with classify and appearanceOf; count stops there and flatten goes on from the same list, so
// both report the same numbers. flatten takes pages and annotation lists from the source document
// but reads and writes objects through one builder. On each page the new content is written first,
// then the annotations and their replies go. pruneFields runs once after the last page, because it
// judges fields by what the builder still holds.
enum class Kind
{
    Skip,
    Field,
    Comment,
    SignedSignature,
    Redaction
};

bool hasName(const PDFObject& object, const char* name)
{
    return object.isName() && object.getString() == name;
}

const PDFObject& inheritedEntry(const PDFObjectStorage& storage, const PDFDictionary* dictionary, const char* key)
{
    return PDFTarnFormFields::getInheritedEntry(&storage, dictionary, key);
}

// Decides by subtype and options alone; whether there is something to draw is left to
// appearanceOf. Widgets depend on the FormFields bit and everything else on the Comments bit, so
// with only Comments set a widget is skipped before its field is looked at.
Kind classify(const PDFObjectStorage& storage, const PDFDictionary* annotation, int options)
{
    const PDFObject& subtype = annotation->get("Subtype");
    if (hasName(subtype, "Widget"))
    {
        if (!(options & PDFTarnFlatten::FormFields))
        {
            return Kind::Skip;
        }
        // The type and value of a field may stand on a parent of the widget, so both are looked up
        // along the parents. Reading only the widget's own dictionary would take a signed
        // signature with a separate field object for an ordinary field and remove it.
        const bool signature = hasName(inheritedEntry(storage, annotation, "FT"), "Sig");
        return signature && !inheritedEntry(storage, annotation, "V").isNull() ? Kind::SignedSignature : Kind::Field;
    }
    if (!(options & PDFTarnFlatten::Comments) || hasName(subtype, "Popup") || hasName(subtype, "Link") || annotation->hasKey("IRT"))
    {
        // Replies go with the comment they answer.
        return Kind::Skip;
    }
    // Redaction marks get a kind of their own so that itemsOf can count them and leave them on the
    // page. Replies, popups and links were already sorted out above, so a redaction mark that
    // answers another annotation is not counted here.
    return hasName(subtype, "Redact") ? Kind::Redaction : Kind::Comment;
}

// The stream the annotation shows now (its normal appearance in its current
// state); invalid when there is none or the annotation is hidden.
PDFObjectReference appearanceOf(const PDFObjectStorage& storage, const PDFDictionary* annotation)
{
    PDFDocumentDataLoaderDecorator loader(&storage);
    // Bit value 2 of /F is the Hidden flag of the PDF standard. A hidden annotation shows nothing,
    // so it yields no stream even when it has an appearance.
    if (loader.readInteger(annotation->get("F"), 0) & 2)
    {
        return PDFObjectReference();
    }
    const PDFDictionary* appearance = storage.getDictionaryFromObject(annotation->get("AP"));
    const PDFObject& normal = appearance ? appearance->get("N") : PDFObject();
    PDFObject stream = normal;
    // /N is either the stream itself or a dictionary with one stream per state. In the second case
    // /AS names the current state: a ticked check box with /AS /Yes gives the stream under "Yes",
    // not the one under "Off".
    if (const PDFDictionary* states = storage.getObject(normal).getDictionary())
    {
        stream = states->get(loader.readName(annotation->get("AS")));
    }
    // Only an indirect stream will do, because flatten puts this reference into the page's XObject
    // resources and does not copy the stream.
    if (!stream.isReference() || !storage.getObject(stream).isStream())
    {
        return PDFObjectReference();
    }
    // The fallback is an empty QRectF, which is not valid, so a stream whose /BBox is missing or
    // has no area counts as no appearance. flatten scales by the size of this box and has nothing
    // to work with otherwise.
    const QRectF box = loader.readRectangle(storage.getObject(stream).getStream()->getDictionary()->get("BBox"), QRectF());
    return box.isValid() ? stream.getReference() : PDFObjectReference();
}

// One annotation that flatten will remove. The appearance is invalid for a widget that goes
// without being drawn; for a comment it is valid, since itemsOf leaves out comments that have
// none.
struct PageItem
{
    PDFObjectReference annotation;
    Kind kind = Kind::Skip;
    PDFObjectReference appearance;
};

// Adds to the statistics, which must not be null, and returns only what is to be removed. Each
// `continue` inside the switch moves on to the next annotation, so signed signatures, redaction
// marks and comments without an appearance are counted but not returned.
std::vector<PageItem> itemsOf(const PDFDocument* document, const PDFPage* page, int options, PDFTarnFlatten::Statistics* statistics)
{
    const PDFObjectStorage& storage = document->getStorage();
    std::vector<PageItem> items;
    for (PDFObjectReference reference : page->getAnnotations())
    {
        const PDFDictionary* annotation = storage.getDictionaryFromObject(PDFObject::createReference(reference));
        // The annotation list may name objects that are no dictionaries; these are neither counted
        // nor touched.
        if (!annotation)
        {
            continue;
        }
        PageItem item{ reference, classify(storage, annotation, options), PDFObjectReference() };
        switch (item.kind)
        {
            case Kind::Skip:
                continue;
            case Kind::SignedSignature:
                ++statistics->signedSignatures;
                continue;
            case Kind::Redaction:
                ++statistics->redactions;
                continue;
            case Kind::Field:
                // A widget goes even when there is nothing to draw (hidden,
                // or without an appearance): left behind, it keeps the form
                // alive although nothing on the page shows it.
                item.appearance = appearanceOf(storage, annotation);
                ++statistics->formFields;
                items.push_back(item);
                break;
            case Kind::Comment:
                item.appearance = appearanceOf(storage, annotation);
                if (!item.appearance.isValid())
                {
                    ++statistics->withoutAppearance;
                    continue;
                }
                ++statistics->comments;
                items.push_back(item);
                break;
        }
    }
    return items;
}

// An empty list means all pages. Otherwise the order given is kept while indexes out of range and
// repeats are dropped: for three pages, {2, 5, 2, 0} gives {2, 0}. A repeated page would be
// counted twice, since itemsOf reads the unchanged source document.
std::vector<PDFInteger> pagesToProcess(const PDFDocument* document, const std::vector<PDFInteger>& pages)
{
    const PDFInteger count = PDFInteger(document->getCatalog()->getPageCount());
    std::vector<PDFInteger> result;
    if (pages.empty())
    {
        for (PDFInteger i = 0; i < count; ++i)
        {
            result.push_back(i);
        }
        return result;
    }
    std::set<PDFInteger> seen;
    for (PDFInteger page : pages)
    {
        if (page >= 0 && page < count && seen.insert(page).second)
        {
            result.push_back(page);
        }
    }
    return result;
}

// Writes a number for a content stream with up to four decimals and no exponent, which PDF syntax
// does not allow. Trailing zeros go only while a point is left, so 0.5 gives "0.5", 100 gives
// "100" and not "1", and -0.00001 gives "0" instead of "-0".
QByteArray number(double value)
{
    QByteArray text = QByteArray::number(value, 'f', 4);
    while (text.contains('.') && (text.endsWith('0') || text.endsWith('.')))
    {
        text.chop(1);
    }
    return text == "-0" ? QByteArray("0") : text;
}

// Removes fields that lost all their widgets, then the form when no field is left.
void pruneFields(PDFDocumentBuilder* builder)
{
    const PDFObjectStorage& storage = builder->getStorage();
    const PDFDictionary* catalog = builder->getCatalogDictionary();
    const PDFObject& formObject = catalog ? catalog->get("AcroForm") : PDFObject();
    const PDFDictionary* form = storage.getDictionaryFromObject(formObject);
    if (!form)
    {
        return;
    }
    // Guards against loops among the kids, which would make the recursion endless. It also means
    // that a field listed twice is kept only at its first place.
    std::set<PDFObjectReference> visited;
    // Returns the kept part of the array of kids.
    std::function<PDFArray(const PDFArray*)> prune = [&](const PDFArray* kids) {
        PDFArray kept;
        if (!kids)
        {
            return kept;
        }
        for (const PDFObject& item : *kids)
        {
            if (!item.isReference() || !visited.insert(item.getReference()).second)
            {
                continue;
            }
            const PDFDictionary* field = storage.getDictionaryFromObject(item);
            // Kids that no longer resolve to a dictionary are dropped here. This is how widgets
            // removed earlier leave the field tree, so pruning before the removals would find
            // nothing to do.
            if (!field)
            {
                continue;
            }
            // A widget that still exists is kept, and so is a field without /Kids, since it has no
            // list of widgets that could have run empty.
            if (hasName(field->get("Subtype"), "Widget") || !field->hasKey("Kids"))
            {
                kept.appendItem(item);
                continue;
            }
            // Works from the leaves up: the children are pruned first, and a field stays only if
            // one of them stayed. A parent whose last child field goes is therefore removed in the
            // same pass.
            PDFArray children = prune(storage.getObject(field->get("Kids")).getArray());
            if (!children.isEmpty())
            {
                PDFDictionary newField = *field;
                newField.setEntry("Kids", PDFObject::createArray(std::move(children)));
                builder->setObject(item.getReference(), PDFObject::createDictionary(std::move(newField)));
                kept.appendItem(item);
            }
            else
            {
                builder->removeObject(item.getReference());
            }
        }
        return kept;
    };
    PDFArray fields = prune(storage.getObject(form->get("Fields")).getArray());
    // A form with /XFA data is kept even when its field list is empty; only without both does the
    // form go.
    if (fields.isEmpty() && storage.getObject(form->get("XFA")).isNull())
    {
        if (formObject.isReference())
        {
            builder->removeObject(formObject.getReference());
        }
        builder->setCatalogEntry("AcroForm", PDFObject());
        return;
    }
    PDFDictionary newForm = *form;
    newForm.setEntry("Fields", PDFObject::createArray(std::move(fields)));
    // An indirect form is replaced under its own number, so other references to it stay valid; a
    // direct one has to be written back into the catalog.
    if (formObject.isReference())
    {
        builder->setObject(formObject.getReference(), PDFObject::createDictionary(std::move(newForm)));
    }
    else
    {
        builder->setCatalogEntry("AcroForm", PDFObject::createDictionary(std::move(newForm)));
    }
}

}   // namespace

PDFTarnFlatten::Statistics PDFTarnFlatten::count(const PDFDocument* document, const std::vector<PDFInteger>& pages, int options)
{
    Statistics statistics;
    if (!document)
    {
        return statistics;
    }
    // Runs the same collection as flatten and throws the items away, keeping only the counts they
    // left behind.
    for (PDFInteger index : pagesToProcess(document, pages))
    {
        itemsOf(document, document->getCatalog()->getPage(size_t(index)), options, &statistics);
    }
    return statistics;
}

bool PDFTarnFlatten::flatten(const PDFDocument* document, const std::vector<PDFInteger>& pages, int options, const PDFFormManager* formManager,
                             PDFDocument* outputDocument, Statistics* statistics, QString* errorMessage)
{
    Q_UNUSED(formManager);
    Statistics counts;
    auto fail = [&](const QString& message) {
        if (errorMessage)
        {
            *errorMessage = message;
        }
        return false;
    };
    if (!document || !outputDocument)
    {
        return fail(tr("There is no document to flatten."));
    }
    try
    {
        // All changes go into the builder. The output is assigned only after the last step, so an
        // exception on the way leaves it as it was.
        PDFDocumentBuilder builder(document);
        const PDFObjectStorage& storage = builder.getStorage();
        PDFDocumentDataLoaderDecorator loader(&storage);
        for (PDFInteger index : pagesToProcess(document, pages))
        {
            const PDFPage* page = document->getCatalog()->getPage(size_t(index));
            const std::vector<PageItem> items = itemsOf(document, page, options, &counts);
            if (items.empty())
            {
                continue;
            }
            const PDFDictionary* resourcesDictionary = storage.getDictionaryFromObject(page->getResources());
            // Works on copies of the resources and their XObject dictionary. They may be shared
            // with other pages or inherited, and the changed copy is later written into this page
            // alone.
            PDFDictionary resources = resourcesDictionary ? *resourcesDictionary : PDFDictionary();
            const PDFDictionary* xobjectsDictionary = storage.getDictionaryFromObject(resources.get("XObject"));
            PDFDictionary xobjects = xobjectsDictionary ? *xobjectsDictionary : PDFDictionary();

            QByteArray content;
            int next = 0;
            for (const PageItem& item : items)
            {
                // Nothing to draw for this widget; it is still in the list and is removed with the
                // others below.
                if (!item.appearance.isValid())
                {
                    continue;
                }
                const PDFDictionary* annotation = storage.getDictionaryFromObject(PDFObject::createReference(item.annotation));
                const PDFStream* stream = storage.getObject(item.appearance).getStream();
                const PDFDictionary* streamDictionary = stream->getDictionary();
                if (!hasName(streamDictionary->get("Subtype"), "Form"))
                {
                    // Appearance streams are forms even when they do not say so; as an XObject it must.
                    PDFDictionary fixed = *streamDictionary;
                    fixed.setEntry("Type", PDFObject::createName("XObject"));
                    fixed.setEntry("Subtype", PDFObject::createName("Form"));
                    builder.setObject(item.appearance, PDFObject::createStream(PDFStream(std::move(fixed), *stream->getContent())));
                }
                // The stream is looked up again through the storage, because the step above may
                // just have replaced the object.
                const QRectF box = loader.readRectangle(storage.getObject(item.appearance).getStream()->getDictionary()->get("BBox"), QRectF());
                const std::vector<PDFReal> m = loader.readNumberArray(storage.getObject(item.appearance).getStream()->getDictionary()->get("Matrix"));
                const QTransform matrix = m.size() == 6 ? QTransform(m[0], m[1], m[2], m[3], m[4], m[5]) : QTransform();
                // The box the appearance fills after its own /Matrix, as an upright rectangle. A
                // 100 x 20 box turned by 90 degrees becomes 20 x 100, and it is this result that
                // is fitted into /Rect.
                const QRectF shown = matrix.mapRect(box.normalized());
                const QRectF rect = loader.readRectangle(annotation->get("Rect"), QRectF()).normalized();
                // Both sizes of the shown box are divisors below, so boxes without area are passed
                // over.
                if (shown.width() > 0 && shown.height() > 0 && rect.width() > 0 && rect.height() > 0)
                {
                    QByteArray name;
                    do
                    {
                        // Skips names the page already uses. The counter runs on over the items of
                        // the page, so two items do not get the same name.
                        name = "TarnFlat" + QByteArray::number(next++);
                    } while (xobjects.hasKey(name));
                    xobjects.setEntry(PDFInplaceOrMemoryString(name), PDFObject::createReference(item.appearance));
                    const double sx = rect.width() / shown.width();
                    const double sy = rect.height() / shown.height();
                    // Scales and moves the shown box onto /Rect. With a shown box of 100 x 20 at
                    // the origin and a /Rect from (50, 700) to (250, 740), both factors are 2 and
                    // the line reads "q 2 0 0 2 50 700 cm /TarnFlat0 Do Q". In these y-up
                    // rectangles top() is the lower edge. The appearance applies its own /Matrix
                    // when drawn, so it is not repeated here.
                    content += "q " + number(sx) + " 0 0 " + number(sy) + ' ' + number(rect.left() - shown.left() * sx) + ' ' +
                               number(rect.top() - shown.top() * sy) + " cm /" + name + " Do Q\n";
                }
            }
            const PDFObjectReference pageReference = page->getPageReference();
            if (!content.isEmpty())
            {
                resources.setEntry("XObject", PDFObject::createDictionary(std::move(xobjects)));

                // The old content is wrapped in q ... Q so its state does not leak into what is drawn after it.
                PDFArray contents;
                // Opens the wrapper in a stream of its own, so the old content streams can be
                // listed unchanged between it and the closing one. /Contents may be one stream or
                // an array of them; both end up as items of the new array.
                contents.appendItem(PDFObject::createReference(builder.addStream(PDFDictionary(), "q\n", false)));
                const PDFObject& oldContents = page->getContents();
                if (const PDFArray* array = storage.getObject(oldContents).getArray())
                {
                    for (const PDFObject& item : *array)
                    {
                        contents.appendItem(item);
                    }
                }
                else if (!oldContents.isNull())
                {
                    contents.appendItem(oldContents);
                }
                contents.appendItem(PDFObject::createReference(builder.addStream(PDFDictionary(), "Q\n" + content, true)));

                // Taken from the builder and not from the source document, so changes already made
                // to the page object are kept.
                PDFDictionary newPage = *storage.getDictionaryFromObject(PDFObject::createReference(pageReference));
                newPage.setEntry("Resources", PDFObject::createDictionary(std::move(resources)));
                newPage.setEntry("Contents", PDFObject::createArray(std::move(contents)));
                builder.setObject(pageReference, PDFObject::createDictionary(std::move(newPage)));
            }

            // Every collected item goes, drawn or not. The set remembers them for the search for
            // replies, which needs the complete list and so runs in a second loop.
            std::set<PDFObjectReference> removed;
            for (const PageItem& item : items)
            {
                removed.insert(item.annotation);
                builder.removeAnnotation(pageReference, item.annotation);
            }
            // Replies of flattened comments have nothing left to answer.
            for (PDFObjectReference reference : page->getAnnotations())
            {
                const PDFDictionary* annotation = storage.getDictionaryFromObject(PDFObject::createReference(reference));
                if (annotation && annotation->get("IRT").isReference() && removed.count(annotation->get("IRT").getReference()))
                {
                    builder.removeAnnotation(pageReference, reference);
                }
            }
        }
        // Comments are no part of the form, so the field tree is only walked when a widget was
        // removed.
        if (counts.formFields > 0)
        {
            pruneFields(&builder);
        }
        *outputDocument = builder.build();
    }
    catch (const PDFException& exception)
    {
        return fail(exception.getMessage());
    }
    if (statistics)
    {
        *statistics = counts;
    }
    return true;
}

bool PDFTarnFlatten::hasSignatures(const PDFDocument* document)
{
    if (!document)
    {
        return false;
    }
    const PDFDictionary* catalog = document->getStorage().getDictionaryFromObject(document->getCatalog()->getCatalogObject());
    const PDFForm form = PDFForm::parse(document, catalog ? catalog->get("AcroForm") : PDFObject());
    // Set once any signature field has a value and kept from then on, since the callback sees one
    // field after the other.
    bool signedField = false;
    form.apply([&signedField](const PDFFormField* field) {
        signedField = signedField || (field->getFieldType() == PDFFormField::FieldType::Signature && !field->getValue().isNull());
    });
    return signedField;
}

}   // namespace pdf
