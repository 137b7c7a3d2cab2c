#include "pdftarnpageorganizer.h"

#include "pdfpageoperations.h"

#include <QtCore/QFileInfo>
#include <QtGui/QImageReader>

#include <algorithm>
#include <set>

namespace pdf
{

namespace
{

using AssembledPage = PDFPageOperations::AssembledPage;

PDFInteger pageCount(const PDFDocument& document)
{
    return PDFInteger(document.getCatalog()->getPageCount());
}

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

QString checkPagesAndPosition(const PDFDocument& document, const std::vector<PDFInteger>& pages, PDFInteger position)
{
    QString error = checkPages(document, pages);
    return error.isEmpty() ? PDFPageOperations::checkPosition(document, position) : error;
}

}   // namespace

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
        if (i == position)
        {
            appendMoved();
        }
        if (!movedSet.count(i))
        {
            assembled.push_back(AssembledPage::existing(i));
        }
    }
    if (position == pageCount(document))
    {
        appendMoved();
    }
    return PDFPageOperations::assemblePages(document, assembled, result);
}

PDFOperationResult PDFTarnPageOrganizer::copyPages(const PDFDocument& document, const std::vector<PDFInteger>& pages, PDFInteger position,
                                                   PDFDocument& result)
{
    if (const QString error = checkPagesAndPosition(document, pages, position); !error.isEmpty())
    {
        return PDFOperationResult::failure(error);
    }

    std::vector<AssembledPage> assembled;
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
    auto isSelected = [&selected](PDFInteger page) { return std::binary_search(selected.begin(), selected.end(), page); };
    for (PDFInteger i = 0; i < pageCount(document); ++i)
    {
        assembled.push_back(AssembledPage::existing(i));
        if (isSelected(i))
        {
            block.push_back(i);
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

PDFOperationResult PDFTarnPageOrganizer::reversePages(const PDFDocument& document, const std::vector<PDFInteger>& pages, PDFDocument& result)
{
    QString error = PDFPageOperations::checkCanAssemble(document);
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
        places = sortedUnique(pages);
    }

    std::vector<PDFInteger> order(static_cast<size_t>(count));
    for (PDFInteger i = 0; i < count; ++i)
    {
        order[size_t(i)] = i;
    }
    for (size_t i = 0; i < places.size(); ++i)
    {
        order[size_t(places[i])] = places[places.size() - 1 - i];
    }

    std::vector<AssembledPage> assembled;
    for (PDFInteger page : order)
    {
        assembled.push_back(AssembledPage::existing(page));
    }
    return PDFPageOperations::assemblePages(document, assembled, result);
}

bool PDFTarnPageOrganizer::isSupportedImageFile(const QString& fileName)
{
    const QByteArray suffix = QFileInfo(fileName).suffix().toLower().toLatin1();
    if (suffix.isEmpty())
    {
        return false;
    }
    // Pictures a page can be made of; other formats the reader may know
    // (icons, vector images, animations only) are not offered.
    static const std::set<QByteArray> pictureFormats = { "png", "jpg", "jpeg", "bmp", "gif", "tif", "tiff", "webp" };
    if (!pictureFormats.count(suffix))
    {
        return false;
    }
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    auto supports = [&formats](const char* format) { return formats.contains(QByteArray(format)); };
    if (suffix == "jpg" || suffix == "jpeg")
    {
        return supports("jpg") || supports("jpeg");
    }
    if (suffix == "tif" || suffix == "tiff")
    {
        return supports("tif") || supports("tiff");
    }
    return formats.contains(suffix);
}

}   // namespace pdf
