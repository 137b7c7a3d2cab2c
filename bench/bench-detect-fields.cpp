// SPDX-License-Identifier: AGPL-3.0-or-later
// Detect Fields on generated forms of 550, 1,100 and 2,200 blanks, on pages of
// 68 blanks and on one tall page: the scan of
// the pages and the making of the fields, as the form maker runs them, against
// "pdftotext -bbox" reading the same file's words in the same run. The time
// per blank must not grow with the size of the form.
//
//   bench-detect-fields
#include "benchcommon.h"
#include "pdfdocumentbuilder.h"
#include "pdfdocumentreader.h"
#include "pdftarnformfields.h"
#include "pdftarnformfieldscanner.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include <cstdio>

using namespace pdf;

namespace
{

// Pages of 38 rows with two blanks each ("Name: ____  Date: ____"), every
// fifth row a drawn line under a heading instead; with onePage, one page as
// tall as all of these rows.
QByteArray formPdf(int blanks, bool onePage)
{
    // Five rows carry nine blanks, four rows with two and one with a single blank. The division
    // rounds up so that the tall page has room for all: 550 blanks need (2750 + 8) / 9 = 306 rows.
    const int rowsPerPage = onePage ? (blanks * 5 + 8) / 9 : 38;
    const int perPage = onePage ? blanks : 68;
    // Rounded up, so a remainder gets a page of its own: (550 + 67) / 68 gives 9 pages. With
    // onePage the result is 1.
    const int pageCount = (blanks + perPage - 1) / perPage;
    // The tall page grows by 20 points a row: 306 rows give 6180, which puts the last row at 6180
    // - 32 - 305 * 20 = 48, still above the lower edge.
    const int height = onePage ? 60 + rowsPerPage * 20 : 842;
    QList<QByteArray> objects;
    // The position in this list fixes the object number, which is the index plus one: catalog 1,
    // page tree 2, font 3. Then each page i takes 4 + 2i and its content 5 + 2i. The references
    // are written as plain numbers, so the order of appending must not change.
    objects << "<< /Type /Catalog /Pages 2 0 R >>";
    QByteArray kids;
    for (int i = 0; i < pageCount; ++i)
    {
        kids += QByteArray::number(4 + 2 * i) + " 0 R ";
    }
    objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageCount) + " >>";
    objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    // Counts down across all pages, so the form ends with exactly the requested number of blanks,
    // even in the middle of a page.
    int left = blanks;
    for (int page = 0; page < pageCount; ++page)
    {
        QByteArray content;
        for (int row = 0; row < rowsPerPage && left > 0; ++row)
        {
            // PDF measures y from the lower edge, so rows go down by subtracting: on a page 842
            // high, row 0 lies at 810 and row 1 at 790.
            const int y = height - 32 - row * 20;
            // Rows 4, 9, 14 and so on hold a drawn line, which counts as one blank.
            if (row % 5 == 4)
            {
                content += "BT /F1 9 Tf 72 " + QByteArray::number(y + 2) + " Td (Remarks " + QByteArray::number(row) + ":) Tj ET\n";
                content += "0.5 w 150 " + QByteArray::number(y) + " m 520 " + QByteArray::number(y) + " l S\n";
                --left;
                continue;
            }
            content += "BT /F1 9 Tf 72 " + QByteArray::number(y) + " Td (Name: ____________________) Tj ET\n";
            --left;
            // With an odd remainder the last row gets only its first blank.
            if (left > 0)
            {
                content += "BT /F1 9 Tf 320 " + QByteArray::number(y) + " Td (Date: ________________) Tj ET\n";
                --left;
            }
        }
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 " + QByteArray::number(height) + "] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                       QByteArray::number(5 + 2 * page) + " 0 R >>";
        // The length covers the content alone; the line break before endstream is not part of it.
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    }
    QByteArray pdf = "%PDF-1.7\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i)
    {
        // Noted before the object is appended, because the cross-reference table needs the byte
        // where its number begins.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
    {
        // An entry must be exactly 20 bytes, as readers find entries by multiplying: ten digits,
        // the generation, the letter, and a space with the line break as a two-byte ending.
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    }
    // The size is one more than the number of objects because entry 0, the head of the free list,
    // counts too.
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

}   // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    std::printf("%8s %8s %8s %10s %10s %10s %12s %10s\n", "blanks", "pages", "found", "scan ms", "make ms", "ours ms", "ms/blank", "peer ms");
    // Each layout doubles its blanks twice, so a cost that grows faster than the form shows as a
    // rising time per blank.
    for (const auto& [blanks, onePage] : { std::pair(550, false), std::pair(1100, false), std::pair(2200, false), std::pair(550, true),
                                          std::pair(1100, true), std::pair(2200, true) })
    {
        const QString file = QStringLiteral("/tmp/bench-detect-fields-%1%2.pdf").arg(blanks).arg(onePage ? "-one-page" : "");
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(formPdf(blanks, onePage)) < 0)
        {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        // Closed before reading, so that the buffered end of the file is on disk for our reader
        // and for pdftotext.
        out.close();

        PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
        const PDFDocument document = reader.readFromFile(file);
        if (!reader.isSuccessfull())
        {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(file));
            return 1;
        }

        // Starts after the document has been read, so our time covers only finding the blanks and
        // making the fields.
        QElapsedTimer timer;
        timer.start();
        std::vector<PDFTarnFormFields::DetectedPage> pages;
        int found = 0;
        for (const PDFPage& page : document.getCatalog()->getPages())
        {
            std::vector<PDFTarnFormFields::DetectedField> detected =
                PDFTarnFormFieldScanner::detectPageBlanks(&page, &document, nullptr, nullptr, nullptr, PDFMeshQualitySettings());
            found += int(detected.size());
            // The list is still empty only during the first page, so setting the variable prints
            // the fields of that page alone. The printing falls into the scan time.
            if (qEnvironmentVariableIsSet("BENCH_DETECT_LIST") && pages.empty())
            {
                for (const PDFTarnFormFields::DetectedField& field : detected)
                {
                    std::printf("%d %s %.0f %.0f %.0f %.0f\n", int(field.type), qPrintable(field.label), field.rectangle.x(), field.rectangle.y(),
                                field.rectangle.width(), field.rectangle.height());
                }
            }
            // Added even when no blank was found, so the size is the page count in the table. The
            // fields are moved away here, which is why they are counted above.
            pages.push_back({ page.getPageReference(), std::move(detected) });
        }
        const double scanMs = timer.nsecsElapsed() / 1e6;
        timer.restart();
        // The making is timed up to finalize(), so the cost of completing the changed document is
        // included and not just that of adding the fields.
        PDFDocumentModifier modifier(&document);
        PDFTarnFormFields::createDetectedFields(modifier.getBuilder(), pages);
        modifier.markFormFieldsChanged();
        modifier.finalize();
        const double makeMs = timer.nsecsElapsed() / 1e6;

        QProcess peer;
        const double peerMs = bench::timePeer(peer, QStringLiteral("pdftotext"), { "-bbox", file, "/dev/null" });
        const double ours = scanMs + makeMs;
        // Divides by the blanks found, not by those requested, and by 1 when none was found: 55 ms
        // for 550 found blanks gives 0.100. A peer time of 0 or less prints a ratio of 0.00.
        std::printf("%8d %8zu %8d %10.1f %10.1f %10.1f %12.3f %10.1f  (ours/peer %.2f)\n", blanks, pages.size(), found, scanMs, makeMs, ours, ours / std::max(found, 1), peerMs,
                    peerMs > 0 ? ours / peerMs : 0.0);
    }
    return 0;
}
