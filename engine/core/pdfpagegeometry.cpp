// SPDX-License-Identifier: AGPL-3.0-or-later
// Changing page boxes, page size, margins, content scale and rotation of a range of pages.
#include "pdfpagegeometry.h"

#include "pdfdocumentbuilder.h"
#include "pdftarnpermissions.h"
#include "pdfutils.h"

#include <QtCore/QCoreApplication>

#include <cmath>
#include <utility>
#include <optional>

namespace pdf
{

namespace
{

// Works out and applies new boxes, sizes, margins, scale and rotation for a range of pages. apply
// runs in two passes: the first validates the settings and computes a PageTarget for each chosen
// page without touching the document, and the second writes the targets through a
// PDFDocumentBuilder. The document is replaced at the very end, so a failure in either pass leaves
// it as it was. If no page would differ, the second pass is skipped. Sizes and margins are given
// as the reader sees the page and are turned into the page's unrotated space first.
QString tr(const char* text)
{
    return QCoreApplication::translate("pdf::PDFPageGeometry", text);
}

// Written numbers keep three decimals; differences below that are no change.
constexpr double TOLERANCE = 0.001;

bool sameRect(const QRectF& a, const QRectF& b)
{
    // Compares the four edges and not the sizes, so a box that merely moved counts as different.
    return std::abs(a.left() - b.left()) < TOLERANCE && std::abs(a.top() - b.top()) < TOLERANCE && std::abs(a.right() - b.right()) < TOLERANCE &&
           std::abs(a.bottom() - b.bottom()) < TOLERANCE;
}

QRectF scaled(const QRectF& rect, double scale)
{
    // Scales about the origin of user space and not about the box's corner, matching the matrix
    // scaleContents writes. By 2, (10, 20) with 100 by 50 becomes (20, 40) with 200 by 100.
    return QRectF(rect.left() * scale, rect.top() * scale, rect.width() * scale, rect.height() * scale);
}

// The margins as seen carried into the page's own space (x right, y up;
// QMarginsF's "top" is the upper edge there).
QMarginsF unrotatedMargins(const QMarginsF& seen, int rotation)
{
    // The arguments of QMarginsF are left, top, right, bottom. A page turned by 90 degrees
    // clockwise shows its own left edge at the top, so a seen top margin of 10 becomes a left
    // margin of 10.
    switch (rotation)
    {
        case 90:
            return QMarginsF(seen.top(), seen.right(), seen.bottom(), seen.left());
        case 180:
            return QMarginsF(seen.right(), seen.bottom(), seen.left(), seen.top());
        case 270:
            return QMarginsF(seen.bottom(), seen.left(), seen.top(), seen.right());
        default:
            return seen;
    }
}

QRectF withoutMargins(const QRectF& rect, const QMarginsF& margins)
{
    // With y growing upwards, top() is the lower edge, so the bottom margin moves it. A 200 by 100
    // box at the origin with left 10, top 5, right 20 and bottom 15 gives (10, 15) with 170 by 80.
    // Large margins can make the size negative, which apply rejects.
    return QRectF(rect.left() + margins.left(), rect.top() + margins.bottom(), rect.width() - margins.left() - margins.right(),
                  rect.height() - margins.top() - margins.bottom());
}

std::optional<QRectF> readBox(const PDFDocumentBuilder& builder, const PDFDictionary& page, const char* key)
{
    const PDFArray* array = builder.getObject(page.get(key)).getArray();
    if (!array || array->getCount() != 4)
    {
        return std::nullopt;
    }
    double values[4] = {};
    for (size_t i = 0; i < 4; ++i)
    {
        // Each number may itself be an indirect reference, so items are resolved one by one; a
        // single one that is not a number discards the whole box.
        const PDFObject& item = builder.getObject(array->getItem(i));
        if (!item.isNumber())
        {
            return std::nullopt;
        }
        values[i] = item.getNumber();
    }
    // A PDF rectangle may name any two opposite corners: [200 100 0 0] becomes the box from (0, 0)
    // to (200, 100).
    return QRectF(QPointF(values[0], values[1]), QPointF(values[2], values[3])).normalized();
}

// What one page becomes.
struct PageTarget
{
    // The final angle, also when the settings keep the page's own.
    int rotation = 0;
    double scale = 1.0;
    // Already scaled, resized and, when the media box was chosen, reduced by the margins.
    QRectF mediaBox;
    // Boxes set from the media box less the margins.
    QRectF marginBox;
};

// Lists the media box too; the loops over this table skip it, because it is handled separately.
constexpr std::pair<PDFPageGeometry::Box, const char*> BOX_KEYS[] = {
    { PDFPageGeometry::MediaBox, "MediaBox" }, { PDFPageGeometry::CropBox, "CropBox" }, { PDFPageGeometry::BleedBox, "BleedBox" },
    { PDFPageGeometry::TrimBox, "TrimBox" },   { PDFPageGeometry::ArtBox, "ArtBox" },
};

// Gives the box as PDFPage reports it, so that the first pass can compare a new box with the
// present one.
QRectF effectiveBox(const PDFPage& page, PDFPageGeometry::Box box)
{
    switch (box)
    {
        case PDFPageGeometry::MediaBox:
            return page.getMediaBox();
        case PDFPageGeometry::CropBox:
            return page.getCropBox();
        case PDFPageGeometry::BleedBox:
            return page.getBleedBox();
        case PDFPageGeometry::TrimBox:
            return page.getTrimBox();
        case PDFPageGeometry::ArtBox:
            return page.getArtBox();
    }
    return QRectF();
}

// Returns an empty string when the settings can be used. Whether the margins fit is left to apply,
// as that depends on each page.
QString checkSettings(const PDFPageGeometry::Settings& settings)
{
    // The value -1 stands for keeping each page's own rotation.
    if (settings.rotation != -1 && settings.rotation != 0 && settings.rotation != 90 && settings.rotation != 180 && settings.rotation != 270)
    {
        return tr("The rotation must be 0, 90, 180 or 270 degrees.");
    }
    // NaN compares false with both limits and would slip through without the isfinite test.
    if (!std::isfinite(settings.scale) || settings.scale < PDFPageGeometry::MIN_SCALE || settings.scale > PDFPageGeometry::MAX_SCALE)
    {
        return tr("The scale must lie between %1 % and %2 %.").arg(PDFPageGeometry::MIN_SCALE * 100).arg(PDFPageGeometry::MAX_SCALE * 100);
    }
    // Written as a negated comparison so that NaN is refused as well; an infinite side fails the
    // upper limit. The size is ignored unless it is to be changed.
    if (settings.changeSize &&
        (!(settings.size.width() >= 1.0) || !(settings.size.height() >= 1.0) || settings.size.width() > PDFPageGeometry::MAX_PAGE_SIDE ||
         settings.size.height() > PDFPageGeometry::MAX_PAGE_SIDE))
    {
        return tr("The page size must lie between 1 and %1 points on each side.").arg(PDFPageGeometry::MAX_PAGE_SIDE);
    }
    const QMarginsF& m = settings.margins;
    for (double value : { m.left(), m.top(), m.right(), m.bottom() })
    {
        if (!std::isfinite(value) || value < 0.0 || value > PDFPageGeometry::MAX_PAGE_SIDE)
        {
            return tr("Margins must not be negative.");
        }
    }
    return QString();
}

// The page's content drawn scaled: a stream before and one after the old contents.
void scaleContents(PDFDocumentBuilder& builder, PDFDictionary& page, double scale)
{
    // Fixed notation, since PDF numbers have no exponent form: 1.5 is written as 1.500000.
    const QByteArray factor = QByteArray::number(scale, 'f', 6);
    const PDFObjectReference before = builder.addStream(PDFDictionary(), "q " + factor + " 0 0 " + factor + " 0 0 cm\n", false);
    // The parts of a contents array are read as one stream, so the line break keeps Q from joining
    // the last token of the old content. Q also ends the scaling opened by the first stream.
    const PDFObjectReference after = builder.addStream(PDFDictionary(), "\nQ\n", false);

    PDFArray contents;
    contents.appendItem(PDFObject::createReference(before));
    // A reference into the page dictionary, so it has to be used up before the new array replaces
    // the entry below.
    const PDFObject& old = page.get("Contents");
    // An existing array is copied item by item, because a contents array holds streams and not
    // further arrays.
    if (const PDFArray* array = builder.getObject(old).getArray())
    {
        for (const PDFObject& item : *array)
        {
            contents.appendItem(item);
        }
    }
    else if (!old.isNull())
    {
        contents.appendItem(old);
    }
    contents.appendItem(PDFObject::createReference(after));
    page.setEntry("Contents", PDFObject::createArray(std::move(contents)));

    // Annotations stay where their content went; their appearances follow /Rect.
    if (const PDFArray* annotations = builder.getObject(page.get("Annots")).getArray())
    {
        for (const PDFObject& item : *annotations)
        {
            // A directly written annotation has no object number under which setObject could store
            // the change.
            if (!item.isReference())
            {
                continue;
            }
            const PDFDictionary* annotation = builder.getObject(item).getDictionary();
            if (!annotation)
            {
                continue;
            }
            if (const std::optional<QRectF> rect = readBox(builder, *annotation, "Rect"))
            {
                // The changed copy keeps all other entries and replaces the annotation under its
                // own reference, so the page's Annots array needs no edit.
                PDFDictionary changed = *annotation;
                changed.setEntry("Rect", PDFDocumentBuilder::createRectangle(scaled(*rect, scale)));
                builder.setObject(item.getReference(), PDFObject::createDictionary(std::move(changed)));
            }
        }
    }
}

}   // namespace

PDFOperationResult PDFPageGeometry::apply(PDFDocument& document, const Settings& settings, PDFModifiedDocument::ModificationFlags& flags)
{
    // Set first, so that a failure or a run without changes reports no modification.
    flags = PDFModifiedDocument::None;

    if (const QString error = checkSettings(settings); !error.isEmpty())
    {
        return PDFOperationResult::failure(error);
    }
    if (!PDFTarnPermissions::canAssemblePages(&document))
    {
        return PDFOperationResult::failure(tr("The document does not permit changing its pages."));
    }
    const PDFCatalog* catalog = document.getCatalog();
    const PDFInteger pageCount = PDFInteger(catalog->getPageCount());
    if (pageCount == 0)
    {
        return PDFOperationResult::failure(tr("The document has no pages."));
    }

    PDFClosedIntervalSet range;
    // A blank range means all pages.
    if (settings.pageRange.trimmed().isEmpty())
    {
        range.addInterval(1, pageCount);
    }
    else
    {
        QString error;
        range = PDFClosedIntervalSet::parse(1, pageCount, settings.pageRange, &error);
        if (!error.isEmpty() || range.isEmpty())
        {
            return PDFOperationResult::failure(error.isEmpty() ? tr("Invalid page range '%1'.").arg(settings.pageRange) : error);
        }
        // The loop below turns page numbers into indexes without another check, so the ends of the
        // range have to be inside the document.
        if (range.getIntervals().front().first < 1 || range.getIntervals().back().second > pageCount)
        {
            return PDFOperationResult::failure(tr("The page range '%1' names pages the document does not have (it has %2 pages).")
                                                   .arg(settings.pageRange)
                                                   .arg(pageCount));
        }
    }

    // What each chosen page becomes, and whether anything differs at all:
    // a document nothing changed in must stay equal to the original.
    std::vector<std::pair<size_t, PageTarget>> targets;
    bool anyChange = false;
    for (const PDFClosedIntervalSet::ClosedInterval& interval : range.getIntervals())
    {
        for (PDFInteger number = interval.first; number <= interval.second; ++number)
        {
            const size_t index = size_t(number - 1);
            const PDFPage* page = catalog->getPage(index);
            PageTarget target;
            target.rotation = settings.rotation >= 0 ? settings.rotation : page->getRotationDegrees();
            target.scale = settings.scale;
            // Scaled before a new size is applied, so the corner moves along with the scaled
            // content.
            target.mediaBox = scaled(page->getMediaBox(), settings.scale);
            if (settings.changeSize)
            {
                // The requested size is the one seen. For a page shown at 90 or 270 degrees, 842
                // by 595 is stored as 595 by 842.
                const bool quarter = target.rotation == 90 || target.rotation == 270;
                const QSizeF size = quarter ? settings.size.transposed() : settings.size;
                // Replaces the size but keeps the corner: a box at (10, 10) scaled by 2 and
                // resized to 300 by 400 ends up at (20, 20) with 300 by 400. The content is not
                // fitted to it.
                target.mediaBox = QRectF(target.mediaBox.topLeft(), size);
            }
            target.marginBox = withoutMargins(target.mediaBox, unrotatedMargins(settings.margins, target.rotation));
            // Matters when at least one box is to be set; otherwise the margins are not applied.
            // Returning from here is harmless to the document, as nothing has been written yet.
            if (int(settings.boxes) != 0 && (target.marginBox.width() < 1.0 || target.marginBox.height() < 1.0))
            {
                return PDFOperationResult::failure(tr("The margins leave no room on page %1.").arg(number));
            }
            if (settings.boxes.testFlag(MediaBox))
            {
                target.mediaBox = target.marginBox;
            }

            bool changed = target.rotation != page->getRotationDegrees() || std::abs(settings.scale - 1.0) > 1e-9 ||
                           !sameRect(target.mediaBox, page->getMediaBox());
            for (const auto& [box, key] : BOX_KEYS)
            {
                Q_UNUSED(key);
                // Uses the same expression as the writing pass, so the comparison is made with
                // exactly the box that would be written.
                if (box != MediaBox && settings.boxes.testFlag(box) && !sameRect(target.marginBox.intersected(target.mediaBox), effectiveBox(*page, box)))
                {
                    changed = true;
                }
            }
            if (changed)
            {
                anyChange = true;
                // Unchanged pages are left out, and the second pass does not rewrite them.
                targets.emplace_back(index, target);
            }
        }
    }
    if (!anyChange)
    {
        return PDFOperationResult::success();
    }

    try
    {
        PDFDocumentBuilder builder(&document);
        // Inherited boxes and rotation become the pages' own, so that a change
        // of one page never reaches its siblings.
        builder.flattenPageTree();
        // Read after the page tree was flattened; the indexes gathered from the catalog select
        // from this list.
        const std::vector<PDFObjectReference> references = builder.getPages();
        bool contentsScaled = false;
        for (const auto& [index, target] : targets)
        {
            const PDFObjectReference reference = references.at(index);
            const PDFDictionary* original = builder.getObject(reference).getDictionary();
            if (!original)
            {
                // Thrown and not returned, so it ends in the handler below like any error of the
                // builder, with the document unassigned.
                throw PDFException(tr("Page %1 is damaged.").arg(index + 1));
            }
            // All edits collect in this copy and are stored by one setObject; scaleContents adds
            // objects to the builder meanwhile, and the original pointer is not used after this.
            PDFDictionary page = *original;

            if (std::abs(target.scale - 1.0) > 1e-9)
            {
                scaleContents(builder, page, target.scale);
                contentsScaled = true;
                for (const auto& [box, key] : BOX_KEYS)
                {
                    if (box != MediaBox)
                    {
                        // Boxes the page has must follow the scaled content even if they were not
                        // chosen; one that is absent stays absent. The media box was scaled in the
                        // first pass.
                        if (const std::optional<QRectF> rect = readBox(builder, page, key))
                        {
                            page.setEntry(key, PDFDocumentBuilder::createRectangle(scaled(*rect, target.scale)));
                        }
                    }
                }
            }
            page.setEntry("MediaBox", PDFDocumentBuilder::createRectangle(target.mediaBox));
            // Runs after the scaling above, so a chosen box overrides its merely scaled value.
            for (const auto& [box, key] : BOX_KEYS)
            {
                if (box != MediaBox && settings.boxes.testFlag(box))
                {
                    page.setEntry(key, PDFDocumentBuilder::createRectangle(target.marginBox.intersected(target.mediaBox)));
                }
            }
            // A zero is written when it has to replace an existing entry; a page without one needs
            // none, since 0 is the default in PDF.
            if (target.rotation != 0 || !page.get("Rotate").isNull())
            {
                page.setEntry("Rotate", PDFObject::createInteger(target.rotation));
            }
            builder.setObject(reference, PDFObject::createDictionary(std::move(page)));
        }
        // The one place where the caller's document changes, reached after every page was written
        // without an exception.
        document = builder.build();
        flags = PDFModifiedDocument::ModificationFlags(PDFModifiedDocument::Reset | PDFModifiedDocument::PreserveUndoRedo);
        // Content streams are touched by scaleContents alone; boxes and rotation live in the page
        // dictionary.
        if (contentsScaled)
        {
            flags |= PDFModifiedDocument::PageContents;
        }
        return PDFOperationResult::success();
    }
    catch (const PDFException& exception)
    {
        return PDFOperationResult::failure(exception.getMessage());
    }
}

}   // namespace pdf
