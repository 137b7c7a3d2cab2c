// SPDX-License-Identifier: AGPL-3.0-or-later
// Fuzzing the annotation model over whatever pages carry in /Annots: every subtype, pop-ups and chains of replies
// are read, one annotation is edited (contents, a reply, moved, and another removed) and the written document must
// read back with the edit in place.
//   tests/fuzz/make-corpus.sh seeds annotations
//   fuzz_annotations corpus seeds/annotations -dict=tests/fuzz/pdf.dict -max_total_time=600 -rss_limit_mb=4096 -timeout=10
#include "fuzzcommon.h"

#include "pdfannotation.h"
#include "pdfannotationmanipulator.h"

#include <algorithm>

using namespace pdf;
using fuzz::check;

namespace
{

// Enough to reach every subtype of a seed without spending a run on one huge page.
constexpr size_t MAX_PAGES = 8;
constexpr size_t MAX_ANNOTATIONS = 64;

// Reads every annotation of the first pages as the comments panel and the view do.
std::vector<PDFObjectReference> readAnnotations(const PDFDocument& document)
{
    std::vector<PDFObjectReference> editable;
    const size_t pageCount = std::min(document.getCatalog()->getPageCount(), MAX_PAGES);
    for (size_t pageIndex = 0; pageIndex < pageCount; ++pageIndex)
    {
        const std::vector<PDFObjectReference>& annotations = document.getCatalog()->getPage(pageIndex)->getAnnotations();
        for (size_t i = 0; i < std::min(annotations.size(), MAX_ANNOTATIONS); ++i)
        {
            const PDFAnnotationPtr annotation = PDFAnnotation::parse(&document.getStorage(), annotations[i]);
            if (!annotation)
            {
                continue;
            }
            check(annotation->getRectangle().isEmpty() || annotation->getRectangle().isValid());
            (void)annotation->isExternalLinkAnnotation();
            (void)PDFAnnotation::getDrawColorFromAnnotationColor(annotation->getColor(), 1.0);
            if (const PDFMarkupAnnotation* markup = annotation->asMarkupAnnotation())
            {
                (void)markup->getInReplyTo();
                (void)markup->getPopupAnnotation();
                (void)PDFAnnotationManipulator::isStatusReply(annotation.data());
                // Loops of /IRT must end.
                const std::vector<PDFObjectReference> replies = PDFAnnotationManipulator::findReplies(&document, annotations[i]);
                check(std::find(replies.begin(), replies.end(), annotations[i]) == replies.end());
            }
            (void)PDFAnnotationManipulator::findPageIndex(&document, annotations[i]);
            if (PDFAnnotationManipulator::checkAnnotationModifiable(&document, annotations[i]))
            {
                editable.push_back(annotations[i]);
            }
        }
    }
    return editable;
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
    const std::vector<PDFObjectReference> editable = readAnnotations(*document);
    if (editable.empty() || !PDFAnnotationManipulator::checkModificationAllowed(&*document))
    {
        return 0;
    }

    // Edit the first annotation that may be edited; remove the last one when there are two (one annotation may sit
    // on several pages, so the last one may be the edited one again).
    const PDFObjectReference edited = editable.front();
    const QString contents = QStringLiteral("Fuzzed contents \u00e9\u4e2d");
    PDFAnnotationManipulator manipulator(&*document);
    manipulator.setAuthor(QStringLiteral("fuzz"));
    const bool contentsSet = manipulator.setContents(edited, contents).isSuccess();
    (void)manipulator.addReply(edited, QStringLiteral("reply"));
    (void)manipulator.setRectangle(edited, QRectF(10, 10, 50, 20));
    if (editable.size() > 1 && editable.back() != edited)
    {
        (void)manipulator.removeAnnotation(editable.back());
    }
    const PDFDocumentPointer changed = manipulator.finalize();
    if (!changed)
    {
        return 0;
    }
    readAnnotations(*changed);

    const std::optional<QByteArray> written = fuzz::writeDocument(*changed);
    if (!written)
    {
        return 0;
    }
    const PDFDocument reread = fuzz::readBackWritten(*written, changed->getCatalog()->getPageCount());
    readAnnotations(reread);
    if (contentsSet)
    {
        // The edited annotation is on the same page with the new contents.
        const PDFInteger pageIndex = PDFAnnotationManipulator::findPageIndex(&*changed, edited);
        if (pageIndex >= 0)
        {
            bool found = false;
            for (const PDFObjectReference& reference : reread.getCatalog()->getPage(size_t(pageIndex))->getAnnotations())
            {
                const PDFAnnotationPtr annotation = PDFAnnotation::parse(&reread.getStorage(), reference);
                found = found || (annotation && annotation->getContents() == contents);
            }
            check(found);
        }
    }
    return 0;
}
