// SPDX-License-Identifier: AGPL-3.0-or-later
// Fuzzing the rewriters of page content: the bytes are one page's content stream. Adding page marks and removing
// them again gives the operators that removing alone gives, the page-mark scanner counts what it then removes, and
// the hidden-text remover gives content that lexes wherever its input did.
//   tests/fuzz/make-corpus.sh seeds rewrite
//   fuzz_rewrite corpus seeds/rewrite -dict=tests/fuzz/content.dict -max_total_time=600 -rss_limit_mb=4096 -timeout=10
#include "fuzzcommon.h"

#include "pagemarks.h"
#include "pdfdocumentbuilder.h"
#include "pdfdocumentsanitizer.h"
#include "pdfparser.h"

using namespace pdf;
using pdfplugin::PageMarks;
using fuzz::check;

namespace
{

// A one-page file around the content; the reader rebuilds its cross references.
QByteArray pageFile(const QByteArray& content)
{
    QByteArray file = "%PDF-1.7\n"
                      "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                      "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                      "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R\n"
                      "  /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >> endobj\n";
    file += "4 0 obj << /Length " + QByteArray::number(content.size()) + " >> stream\n" + content + "\nendstream endobj\n";
    file += "trailer << /Root 1 0 R /Size 5 >>\n%%EOF\n";
    return file;
}

// The commands of a content stream in order (operands left out), and whether it lexed without an error.
QByteArrayList commands(const QByteArray& content, bool* clean = nullptr)
{
    QByteArrayList result;
    PDFLexicalAnalyzer lexer(content);
    bool ok = true;
    while (true)
    {
        try
        {
            const PDFLexicalAnalyzer::Token token = lexer.fetch();
            if (token.type == PDFLexicalAnalyzer::TokenType::EndOfFile)
            {
                break;
            }
            if (token.type == PDFLexicalAnalyzer::TokenType::Command)
            {
                result.append(token.data.toByteArray());
            }
        }
        catch (const PDFException&)
        {
            ok = false;
        }
    }
    if (clean)
    {
        *clean = ok;
    }
    return result;
}

QByteArrayList pageCommands(const PDFDocument& document)
{
    QByteArrayList result;
    const PDFPage* page = document.getCatalog()->getPage(0);
    for (const PDFObject& stream : page->getContentStreams(document.getStorage()))
    {
        if (stream.isStream())
        {
            result += commands(document.getDecodedStream(stream.getStream()));
        }
    }
    return result;
}

PDFDocument removeAll(const PDFDocument& document, int* removed)
{
    PDFDocumentBuilder builder(&document);
    *removed = PageMarks::removeMarks(&builder, &document, PageMarks::AllKinds);
    return builder.build();
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::WaitForWorkers workers;
    const QByteArray content = fuzz::bytesOf(data, size);

    // The hidden-text remover.
    {
        PDFObjectStorage storage;
        qint64 removedCount = 0;
        bool inputClean = false;
        commands(content, &inputClean);
        const QByteArray rewritten = PDFDocumentSanitizer::removeInvisibleText(content, storage, PDFObject(), &removedCount);
        check(removedCount >= 0);
        bool outputClean = false;
        commands(rewritten, &outputClean);
        check(!inputClean || outputClean);
    }

    const std::optional<PDFDocument> document = fuzz::readDocument(pageFile(content));
    if (!document || document->getCatalog()->getPageCount() != 1)
    {
        return 0;
    }
    try
    {
        // What the scanner counts is what the remover takes out.
        const int counted = PageMarks::countMarks(&*document, PageMarks::AllKinds);
        int removedAlone = 0;
        const PDFDocument cleaned = removeAll(*document, &removedAlone);
        check(counted == removedAlone);

        // A watermark and a footer added, then everything removed.
        PDFDocumentBuilder builder(&*document);
        QString error;
        PageMarks::WatermarkSettings watermark;
        watermark.text = QStringLiteral("FUZZ");
        watermark.behindContent = size % 2;
        PageMarks::HeaderFooterSettings footer;
        footer.texts[4] = QStringLiteral("Page <<1>>");
        if (!PageMarks::addWatermark(&builder, &*document, watermark, &error) ||
            !PageMarks::addHeaderFooter(&builder, &*document, footer, &error))
        {
            check(!error.isEmpty());
            return 0;
        }
        const PDFDocument marked = builder.build();
        check(PageMarks::countMarks(&marked, PageMarks::AllKinds) >= counted + 2);
        int removedAfterAdding = 0;
        const PDFDocument unmarked = removeAll(marked, &removedAfterAdding);
        check(removedAfterAdding >= removedAlone + 2);
        check(pageCommands(unmarked) == pageCommands(cleaned));
    }
    catch (const PDFException& exception)
    {
        check(!exception.getMessage().isEmpty());
    }
    return 0;
}
