// SPDX-License-Identifier: AGPL-3.0-or-later
// Fuzzing fonts: the document's font list, and every font of the first pages' resources loaded and realized over
// its embedded program (Type 1, CFF, TrueType, OpenType, CID fonts, Type 3), as the properties dialog and the
// renderer do.
//   tests/fuzz/make-corpus.sh seeds fonts
//   fuzz_fonts corpus seeds/fonts -dict=tests/fuzz/pdf.dict -max_total_time=600 -rss_limit_mb=4096 -timeout=10
#include "fuzzcommon.h"

#include "pdffont.h"
#include "pdfrenderer.h"

#include <algorithm>

using namespace pdf;
using fuzz::check;

namespace
{

constexpr size_t MAX_PAGES = 4;
constexpr size_t MAX_FONTS = 32;

// Counts the rows the properties dialog would show, and checks they nest.
class TreeCounter : public ITreeFactory
{
public:
    ~TreeCounter() override { check(m_depth == 0); }
    void pushItem(QList<QString>) override { ++m_depth; }
    void addItem(QList<QString>) override { }
    void popItem() override
    {
        check(m_depth > 0);
        --m_depth;
    }

private:
    int m_depth = 0;
};

void realize(const PDFFontPointer& font)
{
    PDFRenderErrorReporterDummy reporter;
    for (const double size : { 12.0, 0.5 })
    {
        const PDFRealizedFontPointer realized = PDFRealizedFont::createRealizedFont(font, size, &reporter);
        if (realized)
        {
            check(realized->getGlyphCount() >= 0);
            TreeCounter tree;
            realized->dumpFontToTreeItem(&tree);
        }
    }
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::WaitForWorkers workers;
    const std::optional<PDFDocument> document = fuzz::readDocument(fuzz::bytesOf(data, size));
    if (!document)
    {
        return 0;
    }
    QStringList errors;
    const std::vector<PDFFontInfo> fonts = PDFFontInfo::collect(&*document, &errors);
    for (const PDFFontInfo& info : fonts)
    {
        check(info.subsetTag.isEmpty() || info.subsetTag.size() == 6);
    }

    const PDFObjectStorage& storage = document->getStorage();
    const size_t pageCount = std::min(document->getCatalog()->getPageCount(), MAX_PAGES);
    for (size_t pageIndex = 0; pageIndex < pageCount; ++pageIndex)
    {
        const PDFDictionary* resources = storage.getDictionaryFromObject(document->getCatalog()->getPage(pageIndex)->getResources());
        const PDFDictionary* fontDictionary = resources ? storage.getDictionaryFromObject(resources->get("Font")) : nullptr;
        if (!fontDictionary)
        {
            continue;
        }
        for (size_t i = 0; i < std::min(fontDictionary->getCount(), MAX_FONTS); ++i)
        {
            try
            {
                const PDFFontPointer font = PDFFont::createFont(fontDictionary->getValue(i), fontDictionary->getKey(i).getString(), &*document);
                if (!font)
                {
                    continue;
                }
                (void)font->getFontProgramType();
                (void)font->getSubsetTag();
                TreeCounter tree;
                font->dumpFontToTreeItem(&tree);
                realize(font);
            }
            catch (const PDFException& exception)
            {
                check(!exception.getMessage().isEmpty());
            }
        }
    }
    return 0;
}
