// SPDX-License-Identifier: AGPL-3.0-or-later
// Page organizer: page orders, replacements, split parts and pages of pictures.
#include "pdftarnpageorganizer.h"

#include "pdfcontentnumbers.h"
#include "pdfdocumentbuilder.h"
#include "pdfimagedecode.h"
#include "pdfoutline.h"
#include "pdfpageoperations.h"
#include "pdfstreamfilters.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QTransform>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace pdf
{

namespace
{

using AssembledPage = PDFPageOperations::AssembledPage;

// Every message here is looked up under one fixed context, the class name, so the free helpers
// share it with the members. Translations are found by context and source text together, so
// changing either string leaves the text untranslated.
QString tr(const char* text)
{
    return QCoreApplication::translate("pdf::PDFTarnPageOrganizer", text);
}

PDFInteger pageCount(const PDFDocument& document)
{
    return PDFInteger(document.getCatalog()->getPageCount());
}

// Takes the list by value, so the caller's order is kept. std::unique removes equal neighbours
// only, which is why the sort must come first: {4, 2, 4} becomes {2, 4, 4} and then {2, 4}.
std::vector<PDFInteger> sortedUnique(std::vector<PDFInteger> pages)
{
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return pages;
}

QString checkPages(const PDFDocument& document, const std::vector<PDFInteger>& pages)
{
    return PDFPageOperations::checkAssemblablePages(document, pages);
}

// An empty string means no error. The position is looked at once the pages have passed, so a call
// with both wrong reports the pages.
QString checkPagesAndPosition(const PDFDocument& document, const std::vector<PDFInteger>& pages, PDFInteger position)
{
    QString error = checkPages(document, pages);
    return error.isEmpty() ? PDFPageOperations::checkPosition(document, position) : error;
}

}   // namespace

// The position counts in the order before the move and names the page the moved ones go in front
// of; the page count itself means behind the last page. With 5 pages, moving {0, 3} to 2 gives 1,
// 0, 3, 2, 4. The moved pages keep the order of the list, not that of the document.
PDFOperationResult PDFTarnPageOrganizer::movePagesTo(const PDFDocument& document, const std::vector<PDFInteger>& pages, PDFInteger position,
                                                     PDFDocument& result)
{
    if (const QString error = checkPagesAndPosition(document, pages, position); !error.isEmpty())
    {
        return PDFOperationResult::failure(error);
    }

    // A page listed twice moves once, at its first place in the list.
    std::vector<PDFInteger> moved;
    std::set<PDFInteger> movedSet;
    for (PDFInteger page : pages)
    {
        // insert() reports whether the page was new, so the set filters repeats while the vector
        // keeps the order. A repeat that got through would put the same existing page into the new
        // order twice.
        if (movedSet.insert(page).second)
        {
            moved.push_back(page);
        }
    }

    std::vector<AssembledPage> assembled;
    auto appendMoved = [&]() {
        for (PDFInteger page : moved)
        {
            assembled.push_back(AssembledPage::existing(page));
        }
    };
    for (PDFInteger i = 0; i < pageCount(document); ++i)
    {
        // This test stands before the one for moved pages and does not depend on it, so the block
        // is placed even when the page at the position is itself being moved.
        if (i == position)
        {
            appendMoved();
        }
        if (!movedSet.count(i))
        {
            assembled.push_back(AssembledPage::existing(i));
        }
    }
    // The loop ends at the last page and so does not reach this position. Without this step, pages
    // moved to the end would be dropped from the document.
    if (position == pageCount(document))
    {
        appendMoved();
    }
    return PDFPageOperations::assemblePages(document, assembled, result);
}

// Unlike a move, the list is used as it is: a page listed twice is copied twice. With 3 pages,
// copying {2, 0} to 1 gives 0, copy of 2, copy of 0, 1, 2.
PDFOperationResult PDFTarnPageOrganizer::copyPages(const PDFDocument& document, const std::vector<PDFInteger>& pages, PDFInteger position,
                                                   PDFDocument& result)
{
    if (const QString error = checkPagesAndPosition(document, pages, position); !error.isEmpty())
    {
        return PDFOperationResult::failure(error);
    }

    std::vector<AssembledPage> assembled;
    // Runs one step past the last page so that a position equal to the page count is met inside
    // the loop; the second test below keeps that extra step from adding a page that does not
    // exist.
    for (PDFInteger i = 0; i <= pageCount(document); ++i)
    {
        if (i == position)
        {
            for (PDFInteger page : pages)
            {
                assembled.push_back(AssembledPage::copy(page));
            }
        }
        if (i < pageCount(document))
        {
            assembled.push_back(AssembledPage::existing(i));
        }
    }
    return PDFPageOperations::assemblePages(document, assembled, result);
}

// Neighbouring selected pages are duplicated as one block behind the last of them, not page by
// page. With 5 pages and {1, 2, 4} selected, the order is 0, 1, 2, copy of 1, copy of 2, 3, 4,
// copy of 4.
PDFOperationResult PDFTarnPageOrganizer::duplicatePages(const PDFDocument& document, const std::vector<PDFInteger>& pages, PDFDocument& result)
{
    const QString error = checkPages(document, pages);
    if (!error.isEmpty())
    {
        return PDFOperationResult::failure(error);
    }

    const std::vector<PDFInteger> selected = sortedUnique(pages);
    std::vector<AssembledPage> assembled;
    std::vector<PDFInteger> block;
    // The binary search needs the sorted list made above; the caller's own list may be in any
    // order.
    auto isSelected = [&selected](PDFInteger page) { return std::binary_search(selected.begin(), selected.end(), page); };
    for (PDFInteger i = 0; i < pageCount(document); ++i)
    {
        assembled.push_back(AssembledPage::existing(i));
        if (isSelected(i))
        {
            block.push_back(i);
            // The run ends when the next page is not selected. For the last page this asks about
            // an index equal to the page count, which must not be in the selection, or the last
            // block would not be written.
            if (!isSelected(i + 1))
            {
                for (PDFInteger page : block)
                {
                    assembled.push_back(AssembledPage::copy(page));
                }
                block.clear();
            }
        }
    }
    return PDFPageOperations::assemblePages(document, assembled, result);
}

// The selected pages swap places among themselves and the others stay where they are. An empty
// list stands for the whole document. With 6 pages and {1, 3, 4} selected, the order becomes 0, 4,
// 2, 3, 1, 5.
PDFOperationResult PDFTarnPageOrganizer::reversePages(const PDFDocument& document, const std::vector<PDFInteger>& pages, PDFDocument& result)
{
    QString error = PDFPageOperations::checkCanAssemble(document);
    // An empty list is valid here, so the permission to assemble is checked by itself and the
    // indices when there are some.
    if (error.isEmpty() && !pages.empty())
    {
        error = PDFPageOperations::checkPageIndices(document, pages);
    }
    if (!error.isEmpty())
    {
        return PDFOperationResult::failure(error);
    }

    const PDFInteger count = pageCount(document);
    std::vector<PDFInteger> places;
    if (pages.empty())
    {
        for (PDFInteger i = 0; i < count; ++i)
        {
            places.push_back(i);
        }
    }
    else
    {
        // The places must be ascending for the mirroring below to reverse them, and without
        // repeats, or a page could land in two places while another is lost.
        places = sortedUnique(pages);
    }

    // Starts as the unchanged order, so places that are not selected need no further handling.
    std::vector<PDFInteger> order(static_cast<size_t>(count));
    for (PDFInteger i = 0; i < count; ++i)
    {
        order[size_t(i)] = i;
    }
    for (size_t i = 0; i < places.size(); ++i)
    {
        // The i-th selected place gets the i-th selected page from the end. For places {1, 3, 4},
        // place 1 gets page 4, place 3 keeps page 3 and place 4 gets page 1.
        order[size_t(places[i])] = places[places.size() - 1 - i];
    }

    std::vector<AssembledPage> assembled;
    for (PDFInteger page : order)
    {
        assembled.push_back(AssembledPage::existing(page));
    }
    return PDFPageOperations::assemblePages(document, assembled, result);
}

// The lists are paired by index: targetPages[i] gives way to a copy of sourcePages[i]. The page
// count stays the same. A source page may be listed several times, a target page once.
PDFOperationResult PDFTarnPageOrganizer::replacePages(const PDFDocument& document, const std::vector<PDFInteger>& targetPages,
                                                      const PDFDocument& sourceDocument, const std::vector<PDFInteger>& sourcePages, PDFDocument& result)
{
    if (const QString error = checkPages(document, targetPages); !error.isEmpty())
    {
        return PDFOperationResult::failure(error);
    }
    // Must come before the pairing loop, which reads sourcePages with the indices of targetPages.
    if (targetPages.size() != sourcePages.size())
    {
        return PDFOperationResult::failure(tr("%1 pages cannot be replaced by %2 pages.").arg(targetPages.size()).arg(sourcePages.size()));
    }
    if (const QString error = PDFPageOperations::checkPageIndices(sourceDocument, sourcePages); !error.isEmpty())
    {
        return PDFOperationResult::failure(error);
    }

    std::map<PDFInteger, PDFInteger> replacements;
    for (size_t i = 0; i < targetPages.size(); ++i)
    {
        // emplace() leaves an existing entry alone and reports it, so two replacements for one
        // target are refused instead of one silently winning. The message adds 1 because indices
        // start at 0 and people count pages from 1.
        if (!replacements.emplace(targetPages[i], sourcePages[i]).second)
        {
            return PDFOperationResult::failure(tr("Page %1 cannot be replaced twice.").arg(targetPages[i] + 1));
        }
    }

    std::vector<AssembledPage> assembled;
    for (PDFInteger i = 0; i < pageCount(document); ++i)
    {
        auto replacement = replacements.find(i);
        assembled.push_back(replacement == replacements.end() ? AssembledPage::existing(i) : AssembledPage::copy(replacement->second, &sourceDocument));
    }
    return PDFPageOperations::assemblePages(document, assembled, result, true);
}

namespace
{

// The page a destination leads to: an explicit destination array, a name of
// the document's named destinations or a dictionary with /D; -1 when it leads
// to no page of the document.
PDFInteger getDestinationPageIndex(const PDFDocument& document, const PDFObject& destination)
{
    // Each step takes a copy first: the next object may live inside the current one.
    PDFObject resolved = document.getObject(destination);
    // Names are resolved before dictionaries, since a named destination may itself be a dictionary
    // with /D. A name that leads to nothing usable falls through to the array test and gives -1.
    if (resolved.isName() || resolved.isString())
    {
        PDFObject named = document.getObject(document.getCatalog()->getNamedDestination(resolved.getString()));
        resolved = std::move(named);
    }
    if (const PDFDictionary* dictionary = resolved.getDictionary())
    {
        PDFObject inner = document.getObject(dictionary->get("D"));
        resolved = std::move(inner);
    }
    const PDFArray* array = resolved.getArray();
    // The first item is read below, so an empty array has to be turned away here along with
    // objects that are no array.
    if (!array || array->getCount() == 0)
    {
        return -1;
    }
    const PDFObject& page = array->getItem(0);
    if (page.isReference())
    {
        return document.getCatalog()->getPageIndexFromPageReference(page.getReference());
    }
    // Some producers write the page number where a reference belongs.
    if (page.isInt() && page.getInteger() >= 0 && page.getInteger() < pageCount(document))
    {
        return page.getInteger();
    }
    return -1;
}

// A destination takes precedence over an action: if it is present but leads to no page, the action
// is not tried. Of the actions, GoTo is followed; other types, such as web links, give -1 because
// they lead to no page of this document.
PDFInteger getOutlineItemPageIndex(const PDFDocument& document, const PDFOutlineItem* item)
{
    if (!item->getDestinationObject().isNull())
    {
        return getDestinationPageIndex(document, item->getDestinationObject());
    }
    const PDFDictionary* action = document.getDictionaryFromObject(item->getActionObject());
    if (action)
    {
        const PDFObject& type = document.getObject(action->get("S"));
        if (type.isName() && type.getString() == "GoTo")
        {
            return getDestinationPageIndex(document, action->get("D"));
        }
    }
    return -1;
}

// Characters that are no part of a plain file name on common file systems,
// or that hide what a name says (controls, line breaks, direction marks).
bool isForbiddenInFileName(QChar c)
{
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    // The direction marks are listed by code because their Unicode category also holds characters
    // that belong in names, such as the joiners some scripts need.
    const ushort code = c.unicode();
    return forbidden.contains(c) || c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
           c.category() == QChar::Separator_Paragraph || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

// At most maxBytes bytes in UTF-8, cut between characters.
QString truncateToUtf8(QString text, qsizetype maxBytes)
{
    // Each character takes at least one byte: cut to that many first, so a
    // long text costs no more than a short one.
    if (text.size() > maxBytes)
    {
        // Length here counts UTF-16 units, and the cut can fall inside a surrogate pair. The first
        // half left at the end is removed, as it is no character by itself.
        text.truncate(maxBytes);
        if (text.back().isHighSurrogate())
        {
            text.chop(1);
        }
    }
    // Encodes the text again after each cut, which stays affordable because at most maxBytes units
    // are left. With a limit of 100 bytes, 80 letters "é" take 160 bytes and are cut to 50.
    while (!text.isEmpty() && text.toUtf8().size() > maxBytes)
    {
        // A surrogate pair is taken off whole, so no half of a character remains.
        text.chop(text.size() >= 2 && text.at(text.size() - 1).isLowSurrogate() ? 2 : 1);
    }
    return text;
}

// A text as a piece of a file name: forbidden characters become "_", white
// space is folded, and neither dots nor blanks lead or end it.
QString cleanFileNamePiece(const QString& text, qsizetype maxBytes)
{
    QString cleaned;
    cleaned.reserve(text.size());
    for (QChar c : text)
    {
        cleaned += isForbiddenInFileName(c) ? QChar(u'_') : c;
    }
    // Folding comes after the replacement, so tabs and line breaks, being control characters, have
    // already become "_": "a<tab>b" gives "a_b", while a run of plain blanks becomes one blank.
    cleaned = cleaned.simplified();
    auto isTrimmed = [](QChar c) { return c == u'.' || c.isSpace(); };
    while (!cleaned.isEmpty() && isTrimmed(cleaned.front()))
    {
        cleaned.remove(0, 1);
    }
    // The cut stands between the two trims on purpose: it can leave a dot or blank at the new end.
    // "Report. Final" cut to 8 bytes is "Report. ", which the loop below turns into "Report".
    cleaned = truncateToUtf8(cleaned, maxBytes);
    while (!cleaned.isEmpty() && isTrimmed(cleaned.back()))
    {
        cleaned.chop(1);
    }
    return cleaned;
}

// Device names that Windows file systems reserve, also with any extension.
bool isReservedFileName(const QString& name)
{
    static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9¹²³]|LPT[0-9¹²³])$"), QRegularExpression::CaseInsensitiveOption);
    // The part before the first dot decides, so "nul.tar.gz" is tested as "nul". Blanks around it
    // are ignored as well.
    const QString stem = name.section(QLatin1Char('.'), 0, 0).trimmed();
    return reserved.match(stem).hasMatch();
}

}   // namespace

// One part for each page that a top-level bookmark leads to, running up to the next such page. For
// 10 pages and bookmarks A to 3, B to 7, C to 3 (zero-based), the parts are 0-2 without title, 3-6
// named A and 7-9 named B. The result is empty when no bookmark leads to a page.
std::vector<PDFTarnPageOrganizer::SplitPart> PDFTarnPageOrganizer::getSplitByBookmarks(const PDFDocument& document)
{
    const PDFOutlineItemPointer root = PDFOutlineItem::parse(document.getStorage(), document.getCatalog()->getOutlinesObject());
    if (!root)
    {
        return {};
    }

    std::vector<std::pair<PDFInteger, QString>> starts;
    // Goes through the top level of the outline; nested bookmarks make no parts. Bookmarks that
    // lead to no page are left out, so their titles do not appear.
    for (size_t i = 0; i < root->getChildCount(); ++i)
    {
        const PDFOutlineItem* item = root->getChild(i);
        const PDFInteger page = getOutlineItemPageIndex(document, item);
        if (page >= 0)
        {
            starts.emplace_back(page, item->getTitle());
        }
    }
    if (starts.empty())
    {
        return {};
    }

    // Parts follow the pages; of bookmarks leading to one page, the first in
    // the outline names the part.
    std::stable_sort(starts.begin(), starts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Keeps the first of each run of equal pages. That is the first in the outline because the
    // sort is stable; an unstable sort could let another title win.
    starts.erase(std::unique(starts.begin(), starts.end(), [](const auto& a, const auto& b) { return a.first == b.first; }), starts.end());
    // Pages before the first bookmark get an untitled part of their own; otherwise they would be
    // missing from the split.
    if (starts.front().first > 0)
    {
        starts.insert(starts.begin(), { PDFInteger(0), QString() });
    }

    std::vector<SplitPart> parts;
    for (size_t i = 0; i < starts.size(); ++i)
    {
        // The end is exclusive: a part stops before the page where the next begins, and the last
        // one runs to the end of the document. As the starts are distinct, no part before the last
        // is empty.
        const PDFInteger end = i + 1 < starts.size() ? starts[i + 1].first : pageCount(document);
        SplitPart part;
        part.title = starts[i].second;
        for (PDFInteger page = starts[i].first; page < end; ++page)
        {
            part.pages.push_back(page);
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

// Works on the page count alone and gives untitled parts. 10 pages with n = 4 give 0-3, 4-7 and
// 8-9. The parameter hides the helper function of the same name.
std::vector<PDFTarnPageOrganizer::SplitPart> PDFTarnPageOrganizer::getSplitEveryNPages(PDFInteger pageCount, PDFInteger n)
{
    std::vector<SplitPart> parts;
    // n below 1 must be refused: the loop advances by n and would not end with 0.
    if (pageCount <= 0 || n < 1)
    {
        return parts;
    }
    for (PDFInteger first = 0; first < pageCount; first += n)
    {
        SplitPart part;
        // The minimum shortens the last part when the pages do not divide evenly.
        for (PDFInteger page = first; page < std::min(pageCount, first + n); ++page)
        {
            part.pages.push_back(page);
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

// Joins prefix, number and title as "prefix-03 title.pdf"; an empty prefix or title is left out
// with its separator. The index is written as given, so the caller decides whether parts count
// from 1.
QString PDFTarnPageOrganizer::getSplitPartFileName(const QString& prefix, int index, int count, const QString& title)
{
    // File systems take 255 bytes a name; the number and ".pdf" always fit.
    constexpr qsizetype MAX_PREFIX_BYTES = 120;
    // Together with the prefix limit this stays below 255 bytes: 120 + 100, at most 10 digits, the
    // three characters "-", " " and "_", and 4 for ".pdf" make 237. Raise either limit with that
    // sum in mind.
    constexpr qsizetype MAX_TITLE_BYTES = 100;

    // The number makes the names of one split differ, whatever the titles
    // are; it has as many digits as the last one, so the files sort in order.
    const int digits = int(QString::number(std::max(1, std::max(index, count))).size());
    const QString number = QString::number(index).rightJustified(digits, QLatin1Char('0'));
    const QString cleanPrefix = cleanFileNamePiece(prefix, MAX_PREFIX_BYTES);
    const QString cleanTitle = cleanFileNamePiece(title, MAX_TITLE_BYTES);

    QString name = cleanPrefix.isEmpty() ? number : cleanPrefix + QLatin1Char('-') + number;
    if (!cleanTitle.isEmpty())
    {
        name += QLatin1Char(' ') + cleanTitle;
    }
    // Has to test the finished name, as the prefix can bring its own dot: the prefix "CON.a" gives
    // "CON.a-1", whose part before the dot is reserved, and the file is called "_CON.a-1.pdf".
    if (isReservedFileName(name))
    {
        name.prepend(QLatin1Char('_'));
    }
    return name + QStringLiteral(".pdf");
}

// Judges by the suffix without opening the file, so it suits a quick filter of file lists.
// readImageFile goes by the content instead, so a file accepted here can still fail there.
bool PDFTarnPageOrganizer::isSupportedImageFile(const QString& fileName)
{
    const QByteArray suffix = QFileInfo(fileName).suffix().toLower().toLatin1();
    if (suffix.isEmpty())
    {
        return false;
    }
    // Pictures a page can be made of; other formats the reader may know
    // (icons, vector images, animations only) are not offered.
    static const std::set<QByteArray> pictureFormats = { "png", "jpg", "jpeg", "jpe", "bmp", "gif", "tif", "tiff", "webp" };
    if (!pictureFormats.count(suffix))
    {
        return false;
    }
    // The formats depend on the image plugins present at run time, so a suffix from the list above
    // is confirmed against them.
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    auto supports = [&formats](const char* format) { return formats.contains(QByteArray(format)); };
    // The reader lists a format under its own spellings, so the variants of the suffix are mapped
    // to those instead of being looked up directly.
    if (suffix == "jpg" || suffix == "jpeg" || suffix == "jpe")
    {
        return supports("jpg") || supports("jpeg");
    }
    if (suffix == "tif" || suffix == "tiff")
    {
        return supports("tif") || supports("tiff");
    }
    return formats.contains(suffix);
}

// ---------------------------------------------------------------------------
// Pictures as pages

static_assert(PDFTarnPageOrganizer::MAX_IMAGE_PIXELS <= PDFImageDecoder::MAX_PIXELS,
              "pages made of pictures must stay within what the image decoder shows");

namespace
{

constexpr QSizeF LETTER_PAGE_SIZE(612.0, 792.0);
constexpr QSizeF A4_PAGE_SIZE(595.28, 841.89);
// Viewers do not handle pages beyond 200 inches a side; a picture's own size
// is scaled down to this.
constexpr double MAX_PAGE_SIDE = 14400.0;
// Picture files are read into memory whole only up to this size.
constexpr qint64 MAX_JPEG_FILE_SIZE = qint64(1) << 30;

// The reason is a piece of a sentence, without a capital or full stop, because it is set into this
// one. The message shows the file name without its folder.
QString cannotReadMessage(const QString& fileName, const QString& reason)
{
    return tr("The picture '%1' cannot be read: %2.").arg(QFileInfo(fileName).fileName(), reason);
}

// Resolutions outside this range are taken for mistakes in the file.
bool isPlausibleDpi(double dpi)
{
    return std::isfinite(dpi) && dpi >= 10.0 && dpi <= 10000.0;
}

// Gives an empty string when the size fits, else a reason worded for cannotReadMessage. Sizes of
// zero or less pass; checkImageSource and the test for embedding look at those.
QString checkPictureSize(qint64 width, qint64 height)
{
    if (width > PDFTarnPageOrganizer::MAX_IMAGE_SIDE || height > PDFTarnPageOrganizer::MAX_IMAGE_SIDE)
    {
        return tr("it is %1 × %2 pixels, and only pictures of at most %3 pixels a side can become pages")
            .arg(width)
            .arg(height)
            .arg(PDFTarnPageOrganizer::MAX_IMAGE_SIDE);
    }
    // Comes after the limit on the sides, which keeps the factors small, and multiplies in 64
    // bits, so the product does not overflow.
    if (width * height > PDFTarnPageOrganizer::MAX_IMAGE_PIXELS)
    {
        return tr("it is %1 × %2 pixels, and only pictures of at most %3 megapixels can become pages")
            .arg(width)
            .arg(height)
            .arg(PDFTarnPageOrganizer::MAX_IMAGE_PIXELS / 1000000);
    }
    return QString();
}

// What the markers of a JPEG file tell, found without decoding it.
struct JpegInfo
{
    bool complete = false;  // the markers lead to the end-of-image marker
    int frameMarker = 0;    // 0xC0.. of the first frame header, 0 when none
    // Precision (bits per sample), size and component count come from the first frame header and
    // stay 0 without one.
    int precision = 0;
    int width = 0;
    int height = 0;
    int components = 0;
    bool adobe = false;     // an Adobe APP14 segment is present
    // Tells a stated resolution apart from the defaults below, which look the same as a file that
    // really says 72.
    bool hasDensity = false;
    double dpiX = 72.0;
    double dpiY = 72.0;
};

// Reads a big-endian number, the byte order of JPEG. The caller must make sure that both bytes
// exist. The casts matter where char is signed, as a byte like 0xFF would otherwise become
// negative.
int readUInt16(const QByteArray& data, qsizetype position)
{
    return (uchar(data[position]) << 8) | uchar(data[position + 1]);
}

// Walks the marker segments of the JPEG data; every length is checked
// against the end of the data. False when the data is not a JPEG stream.
bool parseJpeg(const QByteArray& data, JpegInfo* info)
{
    const qsizetype size = data.size();
    // The stream must open with the start-of-image marker 0xFF 0xD8. The return value and
    // info->complete say different things: a file that is cut off still returns true, but with
    // complete left false, so callers need to test both.
    if (size < 4 || uchar(data[0]) != 0xFF || uchar(data[1]) != 0xD8)
    {
        return false;
    }

    qsizetype position = 2;
    while (position < size)
    {
        // Each round must begin on a marker. The steps below leave the position on the byte after
        // a segment or on the 0xFF that ended a scan.
        if (uchar(data[position]) != 0xFF)
        {
            return false;
        }
        // Fill bytes: any number of 0xFF before the marker code.
        while (position < size && uchar(data[position]) == 0xFF)
        {
            ++position;
        }
        if (position >= size)
        {
            return true;
        }
        const int marker = uchar(data[position++]);
        if (marker == 0xD9)
        {
            info->complete = true;
            return true;
        }
        // These markers carry no length field; reading one would take the following bytes for a
        // length and lose the way through the file.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
        {
            continue;   // markers without a segment
        }
        // 0x00 is no marker code and means the data is malformed, hence false. The other case is a
        // file that ends before the length field, which counts as cut off and gives true.
        if (marker == 0x00 || position + 2 > size)
        {
            return marker != 0x00;
        }
        // The length includes its own two bytes, so less than 2 is impossible and the payload is
        // two bytes shorter: a length of 17 leaves 15 bytes.
        const int length = readUInt16(data, position);
        if (length < 2 || position + length > size)
        {
            // A segment running past the end: the file is cut off.
            return true;
        }
        const qsizetype segment = position + 2;
        const int segmentLength = length - 2;

        // 0xC0 to 0xCF are frame headers except for three codes: 0xC4 holds Huffman tables, 0xC8
        // is reserved and 0xCC sets up arithmetic coding.
        const bool isFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        // Later frames do not overwrite the first. A thumbnail inside an application segment does
        // not get here, since that segment is skipped as a whole.
        if (isFrame && info->frameMarker == 0)
        {
            // The fields read below take 6 bytes: precision, two of height, two of width and the
            // component count. Height comes before width in the file.
            if (segmentLength < 6)
            {
                return false;
            }
            info->frameMarker = marker;
            info->precision = uchar(data[segment]);
            info->height = readUInt16(data, segment + 1);
            info->width = readUInt16(data, segment + 3);
            info->components = uchar(data[segment + 5]);
        }
        else if (marker == 0xE0 && segmentLength >= 12 && data.mid(segment, 5) == QByteArray("JFIF\0", 5))
        {
            // The identifier takes bytes 0-4 and the version 5-6, so the unit is at 7 and the
            // densities at 8 and 10. That is why at least 12 bytes are required.
            const int units = uchar(data[segment + 7]);
            const int densityX = readUInt16(data, segment + 8);
            const int densityY = readUInt16(data, segment + 10);
            // Units 1: dots per inch, 2: dots per centimetre; 0 gives only the
            // aspect of the pixels, no resolution.
            if ((units == 1 || units == 2) && densityX > 0 && densityY > 0)
            {
                // Dots per centimetre become dots per inch: 118 gives 299.72.
                const double factor = units == 2 ? 2.54 : 1.0;
                info->dpiX = densityX * factor;
                info->dpiY = densityY * factor;
                info->hasDensity = true;
            }
        }
        else if (marker == 0xEE && segmentLength >= 12 && data.mid(segment, 5) == "Adobe")
        {
            info->adobe = true;
        }
        // Jumps over the whole payload, whether or not it was read. After a scan header this is
        // the first byte of the compressed data.
        position = segment + segmentLength;

        if (marker == 0xDA)
        {
            // Entropy-coded data follows the scan header up to the next marker;
            // 0xFF 0x00 is a data byte and restart markers belong to the scan.
            while (position + 1 < size)
            {
                if (uchar(data[position]) == 0xFF)
                {
                    const int next = uchar(data[position + 1]);
                    // Any other code is a real marker and ends the scan. The position stays on its
                    // 0xFF, where the outer loop expects it; progressive files go on from there to
                    // further tables and scans.
                    if (next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7))
                    {
                        break;
                    }
                    if (next == 0xFF)
                    {
                        // Advances by one byte, not two, because the second 0xFF may itself begin
                        // the marker: in 0xFF 0xFF 0xD9 the next round sees 0xFF 0xD9.
                        ++position;  // fill byte before a marker
                        continue;
                    }
                }
                ++position;
            }
            if (position + 1 >= size)
            {
                return true;     // the data ends inside a scan
            }
        }
    }
    // Reached when the last segment ends exactly with the data. No end-of-image marker was met, so
    // complete is still false.
    return true;
}

// The resolution a PNG file states in its pHYs chunk, read from the chunks
// before the image data.
bool readPngDensity(const QString& fileName, double* dpiX, double* dpiY)
{
    // The first 8 bytes must be the PNG signature. On each failure the output values stay as the
    // caller set them.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.read(8) != QByteArray("\x89PNG\r\n\x1a\n", 8))
    {
        return false;
    }
    while (true)
    {
        const QByteArray header = file.read(8);
        if (header.size() != 8)
        {
            return false;
        }
        // Each chunk is a 4-byte big-endian length, a 4-byte type, the body and a 4-byte checksum.
        // The length counts the body alone.
        const quint32 length = (quint32(uchar(header[0])) << 24) | (quint32(uchar(header[1])) << 16) | (quint32(uchar(header[2])) << 8) | uchar(header[3]);
        const QByteArray type = header.mid(4, 4);
        // pHYs has to stand before the image data, so the search can stop at IDAT. Lengths above
        // 2^31 - 1 are not allowed in PNG and end it as well.
        if (type == "IDAT" || type == "IEND" || length > 0x7FFFFFFFu)
        {
            return false;
        }
        if (type == "pHYs")
        {
            const QByteArray body = file.read(9);
            if (body.size() != 9 || length != 9 || uchar(body[8]) != 1)
            {
                return false;   // unit 0: only the aspect of the pixels is known
            }
            auto readUInt32 = [&body](int offset) {
                return (quint32(uchar(body[offset])) << 24) | (quint32(uchar(body[offset + 1])) << 16) | (quint32(uchar(body[offset + 2])) << 8) |
                       uchar(body[offset + 3]);
            };
            *dpiX = readUInt32(0) * 0.0254;
            *dpiY = readUInt32(4) * 0.0254;
            return true;
        }
        // The position is just behind the chunk header, so body and checksum are skipped. If a
        // false length leads beyond the end, the next header comes up short and ends the loop.
        if (!file.seek(file.pos() + qint64(length) + 4))
        {
            return false;
        }
    }
}

// Files that count in dots per metre cannot say 72 or 300 dots per inch
// exactly (2835 is 72.009); such near misses are taken for the whole number.
double roundedDpi(double dpi)
{
    // One dot per metre is 0.0254 dpi, so the value nearest to a whole number is off by at most
    // 0.0127, which lies within the 0.02 allowed. 11811 dots per metre are 299.9994 and become
    // 300; 72.5 stays as it is.
    const double whole = std::round(dpi);
    return std::abs(dpi - whole) < 0.02 ? whole : dpi;
}

void setResolution(PDFTarnPageOrganizer::ImageSource* source, bool known, double dpiX, double dpiY)
{
    // Both axes must be plausible or neither is used. Mixing one stated value with the default
    // would distort the picture: 5 × 300 dpi becomes 72 × 72, not 72 × 300.
    const bool plausible = known && isPlausibleDpi(dpiX) && isPlausibleDpi(dpiY);
    source->dpiX = plausible ? roundedDpi(dpiX) : 72.0;
    source->dpiY = plausible ? roundedDpi(dpiY) : 72.0;
}

// Fills the samples of a decoded picture: gray or RGB, and an opacity channel
// when some pixel is not fully opaque.
void setSamples(PDFTarnPageOrganizer::ImageSource* source, const QImage& image)
{
    const int width = image.width();
    const int height = image.height();

    QByteArray alpha;
    if (image.hasAlphaChannel())
    {
        // This format stores the bytes in the order R, G, B, A on every platform, so the opacity
        // is at offset 3 of each pixel.
        const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
        alpha.resize(qsizetype(width) * height);
        bool transparent = false;
        char* out = alpha.data();
        for (int y = 0; y < height; ++y)
        {
            const uchar* line = rgba.constScanLine(y);
            for (int x = 0; x < width; ++x)
            {
                const uchar value = line[4 * x + 3];
                transparent = transparent || value != 0xFF;
                *out++ = char(value);
            }
        }
        // Many pictures have an opacity channel that is opaque throughout. Dropping it here spares
        // the page a mask without effect.
        if (!transparent)
        {
            alpha.clear();
        }
    }

    // A picture with gray pixels alone is stored with one component, a third of the RGB size. The
    // component count later selects the colour space, so the two must agree.
    const bool gray = image.isGrayscale();
    const QImage converted = image.convertToFormat(gray ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    const int components = gray ? 1 : 3;
    const qsizetype rowSize = qsizetype(width) * components;
    QByteArray samples;
    samples.resize(rowSize * height);
    // Copied row by row because QImage pads its rows to multiples of 4 bytes, while the samples
    // must follow without gaps: 5 RGB pixels are 15 bytes but take 16 in the image.
    for (int y = 0; y < height; ++y)
    {
        std::copy_n(converted.constScanLine(y), rowSize, samples.data() + rowSize * y);
    }

    source->width = width;
    source->height = height;
    source->components = components;
    source->bitsPerComponent = 8;
    source->isJpeg = false;
    source->invertedCmyk = false;
    // Samples and opacity are stored compressed, matching the FlateDecode filter that
    // createDocumentFromImages names for them.
    source->data = PDFFlateDecodeFilter::compress(samples);
    // Empty must stay empty: compressing nothing still yields some bytes, and a non-empty value
    // means there is a mask.
    source->alpha = alpha.isEmpty() ? QByteArray() : PDFFlateDecodeFilter::compress(alpha);
}

// Maps the image's unit square onto the box, turned and mirrored as the
// picture asks. The steps are those of the image reader: mirror, flip, then a
// quarter turn clockwise.
QTransform imagePlacement(QImageIOHandler::Transformations transformation, const QRectF& box)
{
    // Image space has its origin at the bottom left, y upwards, both 0..1.
    QTransform transform;
    // With QTransform the left factor acts first, so the order of these blocks is the order of the
    // steps. This one maps x to 1 - x and keeps the unit square in place.
    if (transformation & QImageIOHandler::TransformationMirror)
    {
        transform = transform * QTransform(-1, 0, 0, 1, 1, 0);
    }
    if (transformation & QImageIOHandler::TransformationFlip)
    {
        transform = transform * QTransform(1, 0, 0, -1, 0, 1);
    }
    // Maps (x, y) to (y, 1 - x). The top left corner (0, 1) goes to (1, 1), the top right, which
    // is a quarter turn clockwise.
    if (transformation & QImageIOHandler::TransformationRotate90)
    {
        transform = transform * QTransform(0, -1, 1, 0, 0, 1);
    }
    // Stretches the unit square to the box. With y upwards, top() is the smaller y and so the
    // lower edge on the page.
    return transform * QTransform(box.width(), 0, 0, box.height(), box.left(), box.top());
}

// A caller may fill an ImageSource by hand, so it is tested before pages are made. Positive sizes
// prevent a division by zero when fitting, and four components are accepted for JPEG data alone,
// as setSamples produces one or three.
QString checkImageSource(const PDFTarnPageOrganizer::ImageSource& image)
{
    const bool valid = image.width > 0 && image.height > 0 && image.bitsPerComponent == 8 && !image.data.isEmpty() &&
                       (image.components == 1 || image.components == 3 || (image.components == 4 && image.isJpeg)) &&
                       isPlausibleDpi(image.dpiX) && isPlausibleDpi(image.dpiY) &&
                       checkPictureSize(image.width, image.height).isEmpty();
    return valid ? QString() : tr("The picture '%1' cannot be placed on a page.").arg(QFileInfo(image.fileName).fileName());
}

}   // namespace

QSizeF PDFTarnPageOrganizer::ImageSource::getSizeInPoints() const
{
    // An implausible resolution counts as 72 dpi, where one pixel is one point. 3000 × 2000 pixels
    // at 300 dpi give 720 × 480 points.
    const double dpiXUsed = isPlausibleDpi(dpiX) ? dpiX : 72.0;
    const double dpiYUsed = isPlausibleDpi(dpiY) ? dpiY : 72.0;
    const QSizeF stored(width / dpiXUsed * 72.0, height / dpiYUsed * 72.0);
    // The resolution belongs to the stored rows and columns, so the sides are swapped after the
    // division: 720 × 480 becomes 480 × 720.
    return (transformation & QImageIOHandler::TransformationRotate90) ? stored.transposed() : stored;
}

// Adds the pictures of one file to the list, which is touched just before success is returned, so
// a failure leaves it unchanged. Common JPEG files are kept as their original bytes and turned on
// the page; other pictures are decoded, already turned, and compressed again.
PDFOperationResult PDFTarnPageOrganizer::readImageFile(const QString& fileName, std::vector<ImageSource>* images)
{
    if (!images)
    {
        return PDFOperationResult::failure(tr("There is no list to add the picture to."));
    }
    const QFileInfo fileInfo(fileName);
    if (!fileInfo.exists())
    {
        return PDFOperationResult::failure(cannotReadMessage(fileName, tr("the file does not exist")));
    }
    if (!fileInfo.isFile())
    {
        return PDFOperationResult::failure(cannotReadMessage(fileName, tr("it is not a file")));
    }
    if (fileInfo.size() == 0)
    {
        return PDFOperationResult::failure(cannotReadMessage(fileName, tr("the file is empty")));
    }

    QImageReader reader(fileName);
    // The content decides the format, so a picture with a wrong suffix can still be read.
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    // Room for the largest accepted picture at four bytes a pixel.
    reader.setAllocationLimit(int(MAX_IMAGE_PIXELS * 4 / (1024 * 1024)) + 64);
    if (!reader.canRead())
    {
        // Separates a file that cannot be opened from one that opens but holds no known picture,
        // so that the user gets the fitting reason.
        if (reader.error() == QImageReader::FileNotFoundError || !QFile(fileName).open(QIODevice::ReadOnly))
        {
            return PDFOperationResult::failure(cannotReadMessage(fileName, tr("the file cannot be opened")));
        }
        return PDFOperationResult::failure(cannotReadMessage(fileName, tr("it is not a picture, or its format is not supported")));
    }

    // Turns away an oversized picture before any memory is spent on decoding it. Not every format
    // states its size up front, so pictures decoded below are measured again.
    const QSize claimedSize = reader.size();
    if (claimedSize.isValid())
    {
        if (const QString reason = checkPictureSize(claimedSize.width(), claimedSize.height()); !reason.isEmpty())
        {
            return PDFOperationResult::failure(cannotReadMessage(fileName, reason));
        }
    }

    const QByteArray format = reader.format();
    const QString damaged = tr("its data is damaged or incomplete");
    ImageSource source;
    source.fileName = fileName;

    if (format == "jpeg" || format == "jpg")
    {
        // Tested before readAll(), which takes the whole file into memory.
        if (fileInfo.size() > MAX_JPEG_FILE_SIZE)
        {
            return PDFOperationResult::failure(cannotReadMessage(fileName, tr("the file is too large")));
        }
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
        {
            return PDFOperationResult::failure(cannotReadMessage(fileName, tr("the file cannot be opened")));
        }
        QByteArray bytes = file.readAll();
        file.close();

        // The JPEG decoder fills in missing parts of a cut-off file without
        // complaint, so the markers are checked here.
        JpegInfo info;
        // A false return means malformed data, complete is false for a cut-off file, and a missing
        // frame header leaves no size to work with.
        if (!parseJpeg(bytes, &info) || !info.complete || info.frameMarker == 0)
        {
            return PDFOperationResult::failure(cannotReadMessage(fileName, damaged));
        }
        if (const QString reason = checkPictureSize(info.width, info.height); !reason.isEmpty())
        {
            return PDFOperationResult::failure(cannotReadMessage(fileName, reason));
        }

        // Baseline, extended and progressive Huffman JPEGs of 8 bits are
        // embedded as they are; a CMYK one only when it says how its samples are
        // stored (Adobe writes them inverted).
        const bool embeddable = (info.frameMarker == 0xC0 || info.frameMarker == 0xC1 || info.frameMarker == 0xC2) && info.precision == 8 &&
                                info.width > 0 && info.height > 0 &&
                                (info.components == 1 || info.components == 3 || (info.components == 4 && info.adobe));
        if (embeddable)
        {
            source.width = info.width;
            source.height = info.height;
            source.components = info.components;
            source.bitsPerComponent = 8;
            source.isJpeg = true;
            // Makes the page builder add a Decode array that turns the inverted samples back.
            source.invertedCmyk = info.components == 4;
            source.data = std::move(bytes);
            // The embedded bytes are not turned by the reader, so the orientation goes along with
            // the picture and imagePlacement applies it. For the same reason the densities below
            // are not swapped.
            source.transformation = reader.transformation();
            setResolution(&source, info.hasDensity, info.dpiX, info.dpiY);
            images->push_back(std::move(source));
            return PDFOperationResult::success();
        }

        // JPEG files that cannot be embedded, such as CMYK ones without the Adobe segment, are
        // decoded like other pictures.
        const QImage image = reader.read();
        if (image.isNull())
        {
            return PDFOperationResult::failure(cannotReadMessage(fileName, damaged));
        }
        setSamples(&source, image);
        // The decoded image is already turned while the densities describe the stored rows and
        // columns. A file with 300 × 150 dpi and a quarter turn therefore gets 150 × 300. The
        // transformation of the source stays unset so that the page does not turn it again.
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        setResolution(&source, info.hasDensity, turned ? info.dpiY : info.dpiX, turned ? info.dpiX : info.dpiY);
        images->push_back(std::move(source));
        return PDFOperationResult::success();
    }

    // A TIFF file may hold several pages; each one becomes a picture. The
    // reader that looked at the file has moved on in it, so a fresh one
    // counts the pages and reads each further one.
    const bool isTiff = format == "tiff" || format == "tif";
    // The count can be 0 or negative when the reader cannot tell; at least one picture is then
    // tried. Formats other than TIFF give their first picture.
    const int frameCount = isTiff ? std::max(1, QImageReader(fileName, format).imageCount()) : 1;
    if (frameCount > MAX_IMAGE_FRAMES)
    {
        return PDFOperationResult::failure(
            cannotReadMessage(fileName, tr("it holds %1 pictures, and at most %2 can become pages at once").arg(frameCount).arg(MAX_IMAGE_FRAMES)));
    }
    // Collected apart from the caller's list, so that a damaged third page does not leave the
    // first two behind.
    std::vector<ImageSource> frames;
    for (int frame = 0; frame < frameCount; ++frame)
    {
        QImageReader frameReader(fileName, format);
        frameReader.setAutoTransform(true);
        frameReader.setAllocationLimit(reader.allocationLimit());
        // The first picture comes from the reader already opened for the checks; each further one
        // has a fresh reader that jumps to its frame.
        QImageReader& current = frame == 0 ? reader : frameReader;
        if (frame > 0 && !current.jumpToImage(frame))
        {
            return PDFOperationResult::failure(cannotReadMessage(fileName, damaged));
        }
        const QImage image = current.read();
        if (image.isNull())
        {
            return PDFOperationResult::failure(cannotReadMessage(fileName, damaged));
        }
        // Further frames may have another size than the one claimed at the start, so each is
        // measured after decoding.
        if (const QString reason = checkPictureSize(image.width(), image.height()); !reason.isEmpty())
        {
            return PDFOperationResult::failure(cannotReadMessage(fileName, reason));
        }
        ImageSource frameSource;
        frameSource.fileName = fileName;
        setSamples(&frameSource, image);

        // A new image gets the screen's resolution, so an image whose file
        // states none carries that value; it is taken for unknown. PNG files
        // say it in a chunk of their own.
        double dpiX = image.dotsPerMeterX() * 0.0254;
        double dpiY = image.dotsPerMeterY() * 0.0254;
        bool known = false;
        if (format == "png")
        {
            // Overwrites both values when the chunk gives a resolution in metres; otherwise they
            // stay and are ignored because known is false.
            known = readPngDensity(fileName, &dpiX, &dpiY);
        }
        else
        {
            // A blank image shows which resolution new images get here. One axis that differs from
            // it is enough to take the file's values as stated.
            const QImage blank(1, 1, QImage::Format_RGB32);
            known = image.dotsPerMeterX() != blank.dotsPerMeterX() || image.dotsPerMeterY() != blank.dotsPerMeterY();
        }
        // The resolution belongs to the stored rows and columns; a quarter turn
        // swaps them.
        if (current.transformation() & QImageIOHandler::TransformationRotate90)
        {
            // The image is already turned, so the values change sides to match its present columns
            // and rows.
            std::swap(dpiX, dpiY);
        }
        setResolution(&frameSource, known, dpiX, dpiY);
        frames.push_back(std::move(frameSource));
    }
    images->insert(images->end(), std::make_move_iterator(frames.begin()), std::make_move_iterator(frames.end()));
    return PDFOperationResult::success();
}

// Makes one page for each picture, in the order given. All pictures are checked before building
// starts, and the result is assigned once the whole document is built, so a refused picture leaves
// it alone.
PDFOperationResult PDFTarnPageOrganizer::createDocumentFromImages(const std::vector<ImageSource>& images, ImagePageSize mode, PDFDocument* result,
                                                                  QSizeF pageSize)
{
    if (!result)
    {
        return PDFOperationResult::failure(tr("There is no document to make the pages in."));
    }
    if (images.empty())
    {
        return PDFOperationResult::failure(tr("No pictures were given to make pages of."));
    }
    for (const ImageSource& image : images)
    {
        if (const QString error = checkImageSource(image); !error.isEmpty())
        {
            return PDFOperationResult::failure(error);
        }
    }

    QSizeF fixedPageSize;
    switch (mode)
    {
        case ImageSize:
            break;
        case Letter:
            fixedPageSize = LETTER_PAGE_SIZE;
            break;
        case A4:
            fixedPageSize = A4_PAGE_SIZE;
            break;
        case Custom:
        {
            // A custom size that is empty, negative or not finite falls back to Letter instead of
            // failing.
            const bool usable = pageSize.isValid() && !pageSize.isEmpty() && std::isfinite(pageSize.width()) && std::isfinite(pageSize.height());
            fixedPageSize = usable ? pageSize : LETTER_PAGE_SIZE;
            break;
        }
        // Catches values outside the enumeration, for instance a number cast from a stored
        // setting.
        default:
            return PDFOperationResult::failure(tr("The page size for the pictures is not known."));
    }

    try
    {
        PDFDocumentBuilder builder;
        for (const ImageSource& image : images)
        {
            PDFDictionary dictionary;
            dictionary.setEntry("Type", PDFObject::createName("XObject"));
            dictionary.setEntry("Subtype", PDFObject::createName("Image"));
            dictionary.setEntry("Width", PDFObject::createInteger(image.width));
            dictionary.setEntry("Height", PDFObject::createInteger(image.height));
            const char* colorSpace = image.components == 1 ? "DeviceGray" : (image.components == 3 ? "DeviceRGB" : "DeviceCMYK");
            dictionary.setEntry("ColorSpace", PDFObject::createName(colorSpace));
            dictionary.setEntry("BitsPerComponent", PDFObject::createInteger(8));
            // Must name the encoding that the data already has: the original JPEG bytes or the
            // compressed samples from setSamples.
            dictionary.setEntry("Filter", PDFObject::createName(image.isJpeg ? "DCTDecode" : "FlateDecode"));
            if (image.isJpeg && image.components == 4 && image.invertedCmyk)
            {
                // The array becomes [1 0 1 0 1 0 1 0], one pair for each ink. It reverses the
                // range, so a sample of 255 means no ink and 0 means full ink.
                PDFArray decode;
                for (int i = 0; i < 4; ++i)
                {
                    decode.appendItem(PDFObject::createInteger(1));
                    decode.appendItem(PDFObject::createInteger(0));
                }
                dictionary.setEntry("Decode", PDFObject::createArray(std::move(decode)));
            }
            // The opacity becomes a gray image of the same size, used as a soft mask. It is added
            // first because the picture's dictionary needs its reference.
            if (!image.alpha.isEmpty())
            {
                PDFDictionary mask;
                mask.setEntry("Type", PDFObject::createName("XObject"));
                mask.setEntry("Subtype", PDFObject::createName("Image"));
                mask.setEntry("Width", PDFObject::createInteger(image.width));
                mask.setEntry("Height", PDFObject::createInteger(image.height));
                mask.setEntry("ColorSpace", PDFObject::createName("DeviceGray"));
                mask.setEntry("BitsPerComponent", PDFObject::createInteger(8));
                mask.setEntry("Filter", PDFObject::createName("FlateDecode"));
                const PDFObjectReference maskReference = builder.addStream(std::move(mask), image.alpha, false);
                dictionary.setEntry("SMask", PDFObject::createReference(maskReference));
            }
            const PDFObjectReference imageReference = builder.addStream(std::move(dictionary), image.data, false);

            // The picture's own size, within what viewers can show.
            QSizeF pictureSize = image.getSizeInPoints();
            const double largestSide = std::max(pictureSize.width(), pictureSize.height());
            // Both sides shrink by the same factor, so the proportions stay: 20000 × 10000 points
            // become 14400 × 7200.
            if (largestSide > MAX_PAGE_SIDE)
            {
                pictureSize *= MAX_PAGE_SIDE / largestSide;
            }

            QSizeF size = pictureSize;
            QRectF box(QPointF(0, 0), pictureSize);
            // With ImageSize the page is exactly as large as the picture and the box fills it. The
            // other modes fit the picture into a fixed page.
            if (mode != ImageSize)
            {
                size = fixedPageSize;
                // The smaller ratio makes the whole picture fit, and small pictures are enlarged.
                // For 720 × 480 on Letter the ratios are 0.85 and 1.65, so it becomes 612 × 408.
                const double scale = std::min(size.width() / pictureSize.width(), size.height() / pictureSize.height());
                const QSizeF fitted = pictureSize * scale;
                // Half of the space left goes to each side: in that example x is 0 and y is (792 -
                // 408) / 2 = 192.
                box = QRectF(QPointF((size.width() - fitted.width()) / 2.0, (size.height() - fitted.height()) / 2.0), fitted);
            }

            const QTransform placement = imagePlacement(image.transformation, box);
            // An image is painted into the unit square, so the matrix alone sets its place, size
            // and turn. The q and Q pair keeps that matrix from reaching anything drawn later.
            QByteArray content = "q " + formatContentNumber(placement.m11()) + ' ' + formatContentNumber(placement.m12()) + ' ' +
                                 formatContentNumber(placement.m21()) + ' ' + formatContentNumber(placement.m22()) + ' ' +
                                 formatContentNumber(placement.dx()) + ' ' + formatContentNumber(placement.dy()) + " cm /Im0 Do Q\n";
            const PDFObjectReference contentReference = builder.addStream(PDFDictionary(), content, true);

            PDFDictionary xObjects;
            // The name must match the one in the content stream. Every page has its own resources,
            // so the same name can serve all of them.
            xObjects.setEntry("Im0", PDFObject::createReference(imageReference));
            PDFDictionary resources;
            resources.setEntry("XObject", PDFObject::createDictionary(std::move(xObjects)));

            const PDFObjectReference pageReference = builder.appendPage(QRectF(QPointF(0, 0), size));
            // Works on a copy of the page's dictionary and writes it back, so the entries
            // appendPage made are kept beside the two new ones.
            PDFDictionary page = *builder.getObject(pageReference).getDictionary();
            page.setEntry("Resources", PDFObject::createDictionary(std::move(resources)));
            page.setEntry("Contents", PDFObject::createReference(contentReference));
            builder.setObject(pageReference, PDFObject::createDictionary(std::move(page)));
        }
        *result = builder.build();
    }
    catch (const PDFException& exception)
    {
        // Errors thrown while building are handed on as an ordinary failure, like the checks
        // above.
        return PDFOperationResult::failure(exception.getMessage());
    }
    return PDFOperationResult::success();
}

// Stops at the first file that cannot be read and makes no document, rather than leaving a picture
// out. A TIFF file can add several pages. An empty list of files is refused by
// createDocumentFromImages.
PDFOperationResult PDFTarnPageOrganizer::createDocumentFromImageFiles(const QList<QString>& files, ImagePageSize mode, PDFDocument* result)
{
    std::vector<ImageSource> images;
    for (const QString& file : files)
    {
        const PDFOperationResult read = readImageFile(file, &images);
        if (!read)
        {
            return read;
        }
    }
    return createDocumentFromImages(images, mode, result);
}

}   // namespace pdf
