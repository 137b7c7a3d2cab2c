// SPDX-License-Identifier: AGPL-3.0-or-later
// Page marks: finding marks in content streams, counting them and removing them from the pages.
#include "strovafixture.h"

#include "pdfstreamfilters.h"

#include <QtTest/QtTest>

using pdfplugin::PageMarks;
using namespace strovatest;

namespace
{

// Gives the body of a stream object without its object number, which comes from the place in
// extraObjects. /Length is measured from the data as passed in, so compressed data must be
// compressed before the call, and the dictionary must not bring its own /Length. The line break
// before endstream is not counted.
QByteArray streamBody(const QByteArray& dictionary, const QByteArray& data)
{
    return "<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// The tests search for these exact bytes and cut them out to build the expected content, so the
// constant starts at /Artifact and ends at EMC with no blanks around it. The name /X0 has to match
// the XObject entry that the page resources define.
const QByteArray ACROBAT_WATERMARK = "/Artifact <</Type /Pagination /Subtype /Watermark>> BDC q /X0 Do Q EMC";
// The /ADBE_CompoundType entry in the piece information is what makes the scanner accept this
// form; a form without piece information is not counted. /F1 points at object 4, so the form
// relies on the fixture keeping its font there. The word ACROBAT is drawn only by this form, which
// lets the page text show whether the form is still painted.
const QByteArray ACROBAT_FORM = streamBody("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
                                           "/PieceInfo << /ADBE_CompoundType << /Private /Watermark >> >>",
                                           "BT /F1 30 Tf 100 300 Td (ACROBAT) Tj ET");

// A page fixture whose first page's content holds an Acrobat watermark after its text.
struct AcrobatPage
{
    pdf::PDFDocument document;
    // Holds the content before compression, whatever the stream in the document looks like, so it
    // can be compared with decoded data directly.
    QByteArray content;
};

// With inherited set, the resources sit on the inner page tree node and the pages have none of
// their own. With shared set, all pages point at one content stream; otherwise only the first page
// gets the watermark content and the others keep the fixture's.
AcrobatPage acrobatDocument(bool compressed, bool inherited, int pageCount = 1, bool shared = false)
{
    pagefixtures::Fixture fixture;
    fixture.pageCount = pageCount;
    // The object numbers are needed before the objects exist, because the page entries refer to
    // them. They hold only if the form is appended to extraObjects first and the content stream
    // second, as happens below.
    const int form = pagefixtures::extraObject(pageCount, 0);
    const int content = form + 1;
    const QByteArray xobjects = "/XObject << /X0 " + QByteArray::number(form) + " 0 R >>";
    if (inherited)
    {
        fixture.innerNodeEntries = "/Resources << /Font << /F1 4 0 R >> " + xobjects + " >>";
    }
    AcrobatPage page;
    page.content = "BT /F1 24 Tf 72 720 Td (Own text) Tj ET\n" + ACROBAT_WATERMARK + "\n0 0 1 RG 10 10 m 20 20 l S\n";
    // Each page gets the /X0 resource when resources are not inherited, even a page that never
    // draws it.
    for (int i = 0; i < pageCount; ++i)
    {
        if (i == 0 || shared)
        {
            // Later /Contents entries win in the reader; the page's own stream is not used.
            fixture.pageEntries[i] = "/Contents " + QByteArray::number(content) + " 0 R";
        }
        if (!inherited)
        {
            // Appends, since the first page may already carry its /Contents entry here; an
            // assignment would drop it. The leading blank keeps the two entries apart.
            fixture.pageEntries[i] += " /Resources << /Font << /F1 4 0 R >> " + xobjects + " >>";
        }
    }
    fixture.extraObjects << ACROBAT_FORM;
    // The form went in just before, so this stream gets the number form + 1 that /Contents refers
    // to.
    fixture.extraObjects << (compressed ? streamBody("/Filter /FlateDecode", pdf::PDFFlateDecodeFilter::compress(page.content)) : streamBody(QByteArray(), page.content));
    page.document = pagefixtures::readBuffer(pagefixtures::buildFixture(fixture));
    return page;
}

// Runs the removal in a builder over the document and hands back both results: the new document
// through the pointer and the number of marks removed as the return value. The input document is
// const and stays available for comparison.
int removeFrom(const pdf::PDFDocument& document, int kinds, pdf::PDFDocument* result)
{
    // Starts at -1 so that a callback that never ran cannot pass for a removal that found no
    // marks, which gives 0.
    int removed = -1;
    *result = apply(document, [&](pdf::PDFDocumentBuilder* builder) {
        removed = PageMarks::removeMarks(builder, &document, kinds);
        return true;
    });
    return removed;
}

}   // namespace

// The class has no fields, so each test builds its own documents and none depends on another
// having run. Qt Test calls a slot whose name ends in _data first and then runs the slot of the
// same name once per row.
class TestPageMarksScan : public QObject
{
    Q_OBJECT

private slots:
    void scanner_data();
    void scanner();
    void countsAndRemovalOfEveryKind();
    void removeOneKindAtATime();
    void removeStackedWatermarks();
    void removeAcrobatWatermark_data();
    void removeAcrobatWatermark();
    void sharedContentStream();
    void pagesLeftAlone();
    void nestedRanges();
    void damagedStreams();
};

// Each expected mark is a string of start, end, kind and form name, in the same format that
// scanner() builds from the results. The kinds are bit values: 1 watermark, 2 header or footer, 4
// Bates number, 8 background.
void TestPageMarksScan::scanner_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("marks");

    const QByteArray watermark = "/Artifact <</Type /Pagination /Subtype /Watermark>> BDC";
    const QByteArray footer = "/Artifact <</Type /Pagination /Subtype /Footer>> BDC";
    const QByteArray background = "/Artifact <</Type /Background /BBox [0 0 612 792]>> BDC";
    const QByteArray mark = watermark + " q /Tarn Do Q EMC";
    // The end is exclusive and the first occurrence of the part is taken. In the first row the
    // mark follows two blanks and is 72 bytes long, so the result is "2-74 1 Tarn". A row that
    // holds the same part twice therefore expects the first one.
    auto range = [](const QByteArray& content, const QByteArray& part, int kind, const char* name) {
        const qsizetype start = content.indexOf(part);
        return QStringLiteral("%1-%2 %3 %4").arg(start).arg(start + part.size()).arg(kind).arg(name);
    };

    QByteArray content = "  " + mark + "\n ";
    // The form /Tarn names no kind in its piece information, so the kind comes from the artifact's
    // /Subtype. The range leaves out the blanks on both sides.
    QTest::newRow("own watermark without kind") << content << QStringList{ range(content, mark, 1, "Tarn") };
    // The artifact properties must stand inline; a name that points into the resources is not
    // looked up, so nothing is reported even though the form is known.
    QTest::newRow("property list by name") << QByteArray("/Artifact /P0 BDC q /Tarn Do Q EMC") << QStringList();
    content = "/Artifact <</Type /Pagination /Subtype /Header /Attached [/Top]>> BDC q /Tarn Do Q EMC";
    // The array inside the property list must be read as one value, or the dictionary's end and
    // the BDC after it would be missed.
    QTest::newRow("header with an array") << content << QStringList{ range(content, content, 2, "Tarn") };
    content = background + " /TarnBg Do EMC";
    QTest::newRow("own background") << content << QStringList{ range(content, content, 8, "TarnBg") };
    // The form says background but the artifact says watermark, and such a contradiction yields no
    // mark.
    QTest::newRow("background form in a watermark") << QByteArray(watermark + " /TarnBg Do EMC") << QStringList();
    // Acrobat's piece information counts in the footer and watermark artifacts below but not in a
    // background artifact.
    QTest::newRow("acrobat background") << QByteArray(background + " /Adobe Do EMC") << QStringList();
    content = footer + " /Adobe Do EMC";
    QTest::newRow("acrobat footer") << content << QStringList{ range(content, content, 2, "Adobe") };
    content = watermark + " /Adobe Do EMC";
    QTest::newRow("acrobat watermark") << content << QStringList{ range(content, content, 1, "Adobe") };
    content = watermark + " /TarnBates Do EMC " + footer + " /TarnHF Do EMC";
    // The kind stored in the form wins over the artifact's subtype: /TarnBates inside a watermark
    // artifact is reported as 4, not 1.
    QTest::newRow("kinds by name") << content
                                   << QStringList{ range(content, watermark + " /TarnBates Do EMC", 4, "TarnBates"), range(content, footer + " /TarnHF Do EMC", 2, "TarnHF") };
    QTest::newRow("form without piece information") << QByteArray(watermark + " /Plain Do EMC") << QStringList();
    // /Missing has no entry in the dictionary and /Image is a plain dictionary, not a form stream.
    // Neither settles the kind, so the sequence closes without a mark.
    QTest::newRow("no form") << QByteArray(watermark + " /Missing Do /Image Do EMC") << QStringList();
    QTest::newRow("no drawing") << QByteArray(watermark + " 0 0 m EMC") << QStringList();
    content = watermark + " /Tarn Do " + footer + " /TarnHF Do EMC EMC";
    // The outer sequence is settled by /Tarn before the inner one opens, so the inner footer is
    // just part of it and the range runs to the second EMC. nestedRanges() covers the other order,
    // where both are reported.
    QTest::newRow("nested, outer known first") << content << QStringList{ range(content, content, 1, "Tarn") };
    content = "EMC " + mark + " " + watermark + " /Tarn Do";
    // The first EMC closes nothing and must not upset the nesting count. The last sequence is
    // known by its form but never closed, so it has no end to report.
    QTest::newRow("stray EMC and open end") << content << QStringList{ range(content, mark, 1, "Tarn") };
    // The plain sequence has to be counted as a level, so that the mark's EMC is matched with the
    // mark's BDC and the last EMC with /Span.
    content = "/Span BMC " + mark + " EMC";
    QTest::newRow("inside a plain sequence") << content << QStringList{ range(content, mark, 1, "Tarn") };
    // The image data spells out operators. Were it read as content, EMC and BDC would change the
    // nesting before the real mark begins.
    content = "q BI /W 2 /H 1 /BPC 8 /CS /G ID EMC BDC\nEI Q " + mark;
    QTest::newRow("inline image data") << content << QStringList{ range(content, mark, 1, "Tarn") };
    // EI ends the data only when it stands alone, so EIx does not. Stopping there would open a
    // watermark sequence from the image data, and the real mark would be nested inside it.
    content = "BI /W 1 ID x EIx " + watermark + " EI\n" + mark;
    QTest::newRow("inline image with a false end") << content << QStringList{ range(content, mark, 1, "Tarn") };
    // With no EI, everything after ID belongs to the image, including a mark that looks complete.
    QTest::newRow("inline image without an end") << QByteArray("BI ID " + mark) << QStringList();
    content = mark + " ) " + mark;
    // Scanning ends at the unmatched bracket. The mark closed before it is kept and the identical
    // one behind it is not reported.
    QTest::newRow("syntax error after a mark") << content << QStringList{ range(content, mark, 1, "Tarn") };
}

// Gives findMarks a resource dictionary with one form for each way a mark can be described, so the
// rows only need to choose names. The forms live in the builder's storage, which is why that
// storage is passed along.
void TestPageMarksScan::scanner()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, marks);

    pdf::PDFDocumentBuilder builder;
    // The stream data stays empty, because findMarks has to decide from the form's dictionary
    // alone. A reference is returned, as in real resources, so the scanner must resolve it.
    auto form = [&](const QByteArray& pieceInfo) {
        pdf::PDFDictionary dictionary;
        dictionary.setEntry("Type", pdf::PDFObject::createName("XObject"));
        dictionary.setEntry("Subtype", pdf::PDFObject::createName("Form"));
        if (!pieceInfo.isEmpty())
        {
            // Lets the reader turn the piece information text into an object: the text is placed
            // under /X in the catalog of a tiny document, which is object 1, and taken out again
            // after parsing.
            const pdf::PDFDocument parsed = pagefixtures::readBuffer(tarntest::buildPdf({ "<< /Type /Catalog /Pages 2 0 R /X " + pieceInfo + " >>",
                                                                                          "<< /Type /Pages /Kids [] /Count 0 >>" }));
            dictionary.setEntry("PieceInfo", parsed.getStorage().getDictionaryFromObject(parsed.getStorage().getObject(pdf::PDFObjectReference(1, 0)))->get("X"));
        }
        return pdf::PDFObject::createReference(builder.addObject(pdf::PDFObject::createStream(pdf::PDFStream(dictionary, QByteArray()))));
    };
    pdf::PDFDictionary xobjects;
    // Has the entry but no /Private /Kind, which is the case where the artifact's subtype must
    // decide.
    xobjects.setEntry("Tarn", form("<< /PDFTarn_PageMarks << /LastModified (D:2026) >> >>"));
    xobjects.setEntry("TarnHF", form("<< /PDFTarn_PageMarks << /Private << /Kind /HeaderFooter >> >> >>"));
    xobjects.setEntry("TarnBates", form("<< /PDFTarn_PageMarks << /Private << /Kind /Bates >> >> >>"));
    xobjects.setEntry("TarnBg", form("<< /PDFTarn_PageMarks << /Private << /Kind /Background >> >> >>"));
    xobjects.setEntry("Adobe", form("<< /ADBE_CompoundType << /Private /Watermark >> >>"));
    xobjects.setEntry("Plain", form(QByteArray()));
    // A direct dictionary without a stream, so looking it up must not assume that each entry is a
    // form.
    xobjects.setEntry("Image", pdf::PDFObject::createDictionary(pdf::PDFDictionary()));

    QStringList found;
    for (const pdfplugin::FoundMark& mark : pdfplugin::findMarks(content, &builder.getStorage(), &xobjects))
    {
        found << QStringLiteral("%1-%2 %3 %4").arg(mark.start).arg(mark.end).arg(mark.kind).arg(QString::fromLatin1(mark.xobjectName));
    }
    QCOMPARE(found, marks);
    // Without an XObject dictionary nothing is decided.
    QVERIFY(pdfplugin::findMarks(content, &builder.getStorage(), nullptr).empty());
}

// Goes the whole way round: an unmarked document, all four kinds added one after another, the
// counts per kind and page, then the removal of everything and a comparison with the starting
// document.
void TestPageMarksScan::countsAndRemovalOfEveryKind()
{
    const pdf::PDFDocument document = pagefixtures::makeDocument(5);
    QCOMPARE(PageMarks::countMarksOnPages(&document, PageMarks::AllKinds), std::vector<int>(5, 0));
    pdf::PDFDocument same;
    // When there is nothing to remove, the pages must not be rewritten either, which the
    // dictionary comparison below checks.
    QCOMPARE(removeFrom(document, PageMarks::AllKinds, &same), 0);
    for (size_t i = 0; i < 5; ++i)
    {
        QCOMPARE(*pageDictionary(same, i), *pageDictionary(document, i));
    }

    // A watermark on all pages, a header on all, Bates numbers on 2 to 4 and a background on 5.
    QString error;
    pdf::PDFDocument marked = withHeader(withWatermark(document, "W"), "Head <<page>>");
    PageMarks::BatesSettings bates;
    bates.pageRange = "2-4";
    // The callback reads marked while the new document is being built. The assignment happens only
    // after apply has returned, so the callback still sees the earlier state.
    marked = apply(marked, [&](pdf::PDFDocumentBuilder* builder) { return PageMarks::addBatesNumbers(builder, &marked, bates, &error); });
    const pdf::PDFDocument source = pagefixtures::makeDocument(1, "Background ");
    PageMarks::BackgroundSettings background;
    background.pageRange = "5";
    marked = apply(marked, [&](pdf::PDFDocumentBuilder* builder) { return PageMarks::addBackground(builder, &marked, &source, background, &error); });

    QCOMPARE(PageMarks::countMarkedPages(&marked, PageMarks::Bates), 3);
    QCOMPARE(PageMarks::countMarkedPages(&marked, PageMarks::Background), 1);
    QCOMPARE(PageMarks::countMarks(&marked, PageMarks::Watermark), 5);
    // Page 1 has watermark and header, pages 2 to 4 also a Bates number, and page 5 a background
    // instead: 2 + 3 + 3 + 3 + 3 = 14.
    QCOMPARE(PageMarks::countMarksOnPages(&marked, PageMarks::AllKinds), (std::vector<int>{ 2, 3, 3, 3, 3 }));
    QCOMPARE(PageMarks::countMarks(&marked, PageMarks::AllKinds), 14);

    const QString markedPath = pagefixtures::writeChecked(marked, "all-kinds");
    QVERIFY(!markedPath.isEmpty());
    // Index 4 is page 5, the only one with the background. If fewer pages came back, value() would
    // give an empty string and the check would fail instead of reading out of range.
    const QString text = pagefixtures::pageTexts(markedPath).value(4);
    // The background's text lies where the page's own is.
    QVERIFY2(text.contains("Background") && text.contains("Head 5") && text.contains("Page"), qPrintable(text));

    pdf::PDFDocument cleared;
    QCOMPARE(removeFrom(marked, PageMarks::AllKinds, &cleared), 14);
    QCOMPARE(PageMarks::countMarks(&cleared, PageMarks::AllKinds), 0);
    for (size_t i = 0; i < 5; ++i)
    {
        // Back to the page's own content stream, byte for byte.
        QCOMPARE(pageDictionary(cleared, i)->get("Contents"), pageDictionary(document, i)->get("Contents"));
        QCOMPARE(pageContent(cleared, i), pageContent(document, i));
        // The marks' form entries go as well, so repeated adding and removing does not pile up
        // unused names in the resources.
        QVERIFY(pageXObjects(cleared, i)->isEmpty());
    }
    const QString path = pagefixtures::writeChecked(cleared, "all-kinds-cleared");
    QVERIFY(!path.isEmpty());
    QCOMPARE(pagefixtures::pageTexts(path), pagefixtures::expectedTexts({ 1, 2, 3, 4, 5 }));
}

// Compares the object numbers in /Contents, which shows exactly which streams were dropped and
// that the remaining ones were neither replaced nor reordered.
void TestPageMarksScan::removeOneKindAtATime()
{
    const pdf::PDFDocument document = pagefixtures::makeDocument(1);
    const pdf::PDFDocument marked = withHeader(withWatermark(document, "W"), "H");
    const QList<int> before = contentNumbers(marked, 0);
    // [wrap q 2, wrap q 1, C, wrap Q 1, W, wrap Q 2, H]
    QCOMPARE(before.size(), 7);

    pdf::PDFDocument withoutWatermark;
    QCOMPARE(removeFrom(marked, PageMarks::Watermark, &withoutWatermark), 1);
    QList<int> expected = before;
    // Index 4 is the watermark's stream W in the list above. Both wrap pairs stay as long as one
    // mark is left on the page.
    expected.removeAt(4);
    QCOMPARE(contentNumbers(withoutWatermark, 0), expected);
    // The forms are named in the order they were added, so PTMark0 belongs to the watermark and
    // PTMark1 to the header.
    QVERIFY(!pageXObjects(withoutWatermark, 0)->hasKey("PTMark0"));
    QVERIFY(pageXObjects(withoutWatermark, 0)->hasKey("PTMark1"));
    QCOMPARE(PageMarks::countMarks(&withoutWatermark, PageMarks::AllKinds), 1);

    pdf::PDFDocument withoutAll;
    QCOMPARE(removeFrom(withoutWatermark, PageMarks::HeaderFooter, &withoutAll), 1);
    // With the last mark gone the wrap streams go too, leaving the page's own stream, whose object
    // number follows the page's. The next check shows that it is a plain reference again and not
    // an array with one item.
    QCOMPARE(contentNumbers(withoutAll, 0), QList<int>{ pagefixtures::pageObject(0) + 1 });
    QVERIFY(pageDictionary(withoutAll, 0)->get("Contents").isReference());

    // A page whose only content was the mark loses /Contents.
    pagefixtures::Fixture fixture;
    fixture.pageCount = 1;
    QByteArray data = pagefixtures::buildFixture(fixture);
    data.replace("/Contents 6 0 R", "");
    const pdf::PDFDocument blank = pagefixtures::readBuffer(data);
    // Also guards the text replacement: if the fixture numbered its objects differently, nothing
    // would have been replaced and the test would stop here.
    QVERIFY(!pageDictionary(blank, 0)->hasKey("Contents"));
    const pdf::PDFDocument stamped = withWatermark(blank, "ONLY");
    // A page without content needs no wrap streams, so the mark's stream stands alone.
    QCOMPARE(contentNumbers(stamped, 0).size(), 1);
    pdf::PDFDocument empty;
    QCOMPARE(removeFrom(stamped, PageMarks::AllKinds, &empty), 1);
    QVERIFY(!pageDictionary(empty, 0)->hasKey("Contents"));
    QVERIFY(!pagefixtures::writeChecked(empty, "no-contents").isEmpty());
}

// Marks of the same kind put on in separate passes must all be found in one removal, together with
// the wrap streams of each pass.
void TestPageMarksScan::removeStackedWatermarks()
{
    const pdf::PDFDocument document = pagefixtures::makeDocument(1);
    const pdf::PDFDocument twice = withWatermark(withWatermark(document, "ONE"), "TWO");
    pdf::PDFDocument cleared;
    // The count is per mark, not per page: one page with two watermarks gives 2.
    QCOMPARE(removeFrom(twice, PageMarks::Watermark, &cleared), 2);
    QCOMPARE(pageDictionary(cleared, 0)->get("Contents"), pageDictionary(document, 0)->get("Contents"));
    // The XObject dictionary stays in place, empty.
    const pdf::PDFDictionary* resources = pageDictionary(cleared, 0)->get("Resources").getDictionary();
    QVERIFY(resources);
    QVERIFY(resources->get("XObject").getDictionary()->isEmpty());
    QVERIFY(resources->hasKey("Font"));
    const QString path = pagefixtures::writeChecked(cleared, "stacked-cleared");
    QCOMPARE(pagefixtures::pageTexts(path), QStringList{ "Page 1" });

    // Behind and in front on one page: removing everything leaves the content alone.
    const pdf::PDFDocument both = withWatermark(withWatermark(document, "BACK", true), "FRONT");
    QCOMPARE(removeFrom(both, PageMarks::AllKinds, &cleared), 2);
    QCOMPARE(contentNumbers(cleared, 0), contentNumbers(document, 0));
}

// The rows vary two things on their own: whether the stream must be decoded and encoded again, and
// where the resources are found.
void TestPageMarksScan::removeAcrobatWatermark_data()
{
    QTest::addColumn<bool>("compressed");
    QTest::addColumn<bool>("inherited");
    QTest::newRow("plain stream") << false << false;
    QTest::newRow("compressed stream") << true << false;
    QTest::newRow("inherited resources") << false << true;
}

// This mark lies inside the page's own content stream, so removing it cannot drop a whole stream
// as with marks that have their own. The bytes are cut out and written to a new stream that the
// page then points at.
void TestPageMarksScan::removeAcrobatWatermark()
{
    QFETCH(bool, compressed);
    QFETCH(bool, inherited);
    const AcrobatPage page = acrobatDocument(compressed, inherited);
    QCOMPARE(PageMarks::countMarks(&page.document, PageMarks::Watermark), 1);
    // Kinds are combined as bits, and the three others together must not count the watermark.
    QCOMPARE(PageMarks::countMarks(&page.document, PageMarks::HeaderFooter | PageMarks::Bates | PageMarks::Background), 0);
    const QString markedPath = pagefixtures::writeChecked(page.document, "acrobat");
    QVERIFY(pagefixtures::pageTexts(markedPath).value(0).contains("ACROBAT"));

    pdf::PDFDocument cleared;
    QCOMPARE(removeFrom(page.document, PageMarks::Watermark, &cleared), 1);
    const pdf::PDFObject oldContents = pageDictionary(page.document, 0)->get("Contents");
    const pdf::PDFObject newContents = pageDictionary(cleared, 0)->get("Contents");
    QVERIFY(newContents.isReference());
    // The page must point at a new object, because other pages may use the old stream.
    QVERIFY(newContents != oldContents);
    const pdf::PDFStream* stream = cleared.getStorage().getObject(newContents).getStream();
    // The new stream keeps the form of the old one: compressed if it was compressed, plain if it
    // was plain.
    QCOMPARE(stream->getDictionary()->hasKey("Filter"), compressed);
    QByteArray expected = page.content;
    // Only the mark's own bytes go; the line breaks before and after it both stay.
    expected.remove(expected.indexOf(ACROBAT_WATERMARK), ACROBAT_WATERMARK.size());
    QCOMPARE(decodedData(cleared, newContents), expected);
    // The old stream object is untouched; the Acrobat form stays in the resources.
    QCOMPARE(decodedData(cleared, oldContents), page.content);
    QVERIFY(pageXObjects(cleared, 0)->hasKey("X0"));
    // Removal must not give the page its own copy of inherited resources, as that entry would hide
    // the ones from the page tree.
    QCOMPARE(pageDictionary(cleared, 0)->hasKey("Resources"), !inherited);

    const QString path = pagefixtures::writeChecked(cleared, "acrobat-cleared");
    QVERIFY(!path.isEmpty());
    const QString text = pagefixtures::pageTexts(path).value(0);
    QVERIFY2(text.contains("Own text") && !text.contains("ACROBAT"), qPrintable(text));
}

// Both pages draw the same stream, so the mark counts once per page, and each page must end up
// with content of its own.
void TestPageMarksScan::sharedContentStream()
{
    const AcrobatPage page = acrobatDocument(false, false, 2, true);
    // Makes sure that the fixture really shares the stream; without that the rest would prove
    // nothing.
    QCOMPARE(pageDictionary(page.document, 0)->get("Contents"), pageDictionary(page.document, 1)->get("Contents"));
    QCOMPARE(PageMarks::countMarksOnPages(&page.document, PageMarks::AllKinds), (std::vector<int>{ 1, 1 }));
    pdf::PDFDocument cleared;
    // Two removals for a single stored mark, in line with the count of one on each page.
    QCOMPARE(removeFrom(page.document, PageMarks::AllKinds, &cleared), 2);
    const pdf::PDFObject first = pageDictionary(cleared, 0)->get("Contents");
    const pdf::PDFObject second = pageDictionary(cleared, 1)->get("Contents");
    QVERIFY(first.isReference() && second.isReference());
    QVERIFY(first != second);
    QCOMPARE(decodedData(cleared, first), decodedData(cleared, second));
}

// Removal may only rewrite a page on which it takes out a mark of a requested kind. Page 1 holds
// wrap streams without a mark first and later a watermark that was not asked for; both must come
// through unchanged.
void TestPageMarksScan::pagesLeftAlone()
{
    // Wrap streams without a mark (the mark stream was taken out by hand) are not touched.
    const pdf::PDFDocument document = pagefixtures::makeDocument(2);
    const pdf::PDFDocument marked = withWatermark(document, "W", false, "1");
    pdf::PDFDocumentBuilder builder(&marked);
    const pdf::PDFObjectReference pageReference = marked.getCatalog()->getPage(0)->getPageReference();
    pdf::PDFDictionary page = *pageDictionary(marked, 0);
    pdf::PDFArray contents = *page.get("Contents").getArray();
    // The watermark lies in front of the page, so its stream is the last item. Leaving out that
    // one item keeps the wrap streams and the page's own content.
    pdf::PDFArray withoutMark(std::vector<pdf::PDFObject>(contents.getItems().begin(), contents.getItems().end() - 1));
    page.setEntry("Contents", pdf::PDFObject::createArray(withoutMark));
    // Stores the changed copy under the page's existing reference, so the page tree needs no
    // change.
    builder.setObject(pageReference, pdf::PDFObject::createDictionary(page));
    const pdf::PDFDocument wrappedOnly = builder.build();

    pdf::PDFDocument result;
    QCOMPARE(removeFrom(wrappedOnly, PageMarks::AllKinds, &result), 0);
    QCOMPARE(*pageDictionary(result, 0), *pageDictionary(wrappedOnly, 0));
    QCOMPARE(*pageDictionary(result, 1), *pageDictionary(wrappedOnly, 1));
    // Counting the other kinds changes nothing either.
    QCOMPARE(removeFrom(marked, PageMarks::HeaderFooter | PageMarks::Bates | PageMarks::Background, &result), 0);
    QCOMPARE(*pageDictionary(result, 0), *pageDictionary(marked, 0));
}

void TestPageMarksScan::nestedRanges()
{
    // An inner mark decided and closed before the outer one's Do: both are
    // reported; the cut is their union, nothing outside is lost or repeated.
    pagefixtures::Fixture fixture;
    fixture.pageCount = 1;
    const int form = pagefixtures::extraObject(1, 0);
    fixture.pageEntries[0] = "/Contents " + QByteArray::number(form + 1) + " 0 R /Resources << /Font << /F1 4 0 R >> /XObject << /X0 " +
                             QByteArray::number(form) + " 0 R >> >>";
    const QByteArray inner = "/Artifact <</Type /Pagination /Subtype /Footer>> BDC /X0 Do EMC";
    // The outer sequence gets its own form only after the inner one has closed, so its kind is
    // still open when the inner mark is reported.
    const QByteArray outer = "/Artifact <</Type /Pagination /Subtype /Watermark>> BDC " + inner + " /X0 Do EMC";
    const QByteArray content = "BT /F1 24 Tf 72 720 Td (Kept) Tj ET " + outer + " 0 0 m 5 5 l S";
    fixture.extraObjects << ACROBAT_FORM << streamBody(QByteArray(), content);
    const pdf::PDFDocument document = pagefixtures::readBuffer(pagefixtures::buildFixture(fixture));

    const std::vector<pdfplugin::FoundMark> marks =
        pdfplugin::findMarks(content, &document.getStorage(), pageXObjects(document, 0));
    QCOMPARE(marks.size(), size_t(2));
    // Marks come in the order in which they close: the footer (2) first, then the watermark (1)
    // around it.
    QCOMPARE(marks[0].kind, 2);
    QCOMPARE(marks[1].kind, 1);
    QCOMPARE(PageMarks::countMarks(&document, PageMarks::AllKinds), 2);

    pdf::PDFDocument cleared;
    QCOMPARE(removeFrom(document, PageMarks::AllKinds, &cleared), 2);
    QByteArray expected = content;
    // The inner range lies inside the outer one, so a single cut of the outer bytes is expected.
    // Two cuts at the old positions would also take bytes from the line drawing behind the mark.
    expected.remove(expected.indexOf(outer), outer.size());
    QCOMPARE(decodedData(cleared, pageDictionary(cleared, 0)->get("Contents")), expected);
}

// Damages valid content at random and checks only what must hold for any input: a mark's range is
// not empty, lies within the data and ends in EMC. How many marks survive is left open.
void TestPageMarksScan::damagedStreams()
{
    // Marks found in damaged content lie inside it and end with its EMC; nothing reads past the data.
    const pdf::PDFDocument marked = withHeader(withWatermark(pagefixtures::makeDocument(1), "W"), "H");
    QByteArray content;
    for (const pdf::PDFObject& stream : marked.getCatalog()->getPage(0)->getContentStreams(marked.getStorage()))
    {
        // Adds an inline image with bytes outside plain text after each stream, so the damage can
        // also hit ID and EI and change where the image data ends.
        content += marked.getStorage().getDecodedStream(stream.getStream()) + "BI /W 1 ID \x01\xFF EI ";
    }
    const pdf::PDFDictionary* xobjects = pageXObjects(marked, 0);
    // Before the damage both marks are found, so the loop starts from content that exercises the
    // scanner.
    QCOMPARE(pdfplugin::findMarks(content, &marked.getStorage(), xobjects).size(), size_t(2));
    // The fixed seed makes each run damage the same places, so a failure can be repeated.
    QRandomGenerator random(29);
    for (int round = 0; round < 500; ++round)
    {
        QByteArray damaged = content;
        // Between one and eight changes: round 0 makes 1, round 7 makes 8. Eight removals take at
        // most 48 bytes, so the data never becomes empty and bounded() always has a valid upper
        // limit.
        for (int change = 0; change < 1 + round % 8; ++change)
        {
            const int position = random.bounded(int(damaged.size()));
            switch (random.bounded(3))
            {
                case 0:
                    damaged[position] = char(random.bounded(256));
                    break;
                case 1:
                    // May reach past the end of the data; QByteArray then removes only what is
                    // there.
                    damaged.remove(position, 1 + random.bounded(6));
                    break;
                default:
                    // Inserts the tail of the text from a random offset, so whole and cut
                    // operators both occur. The text has 19 characters and the offset is at most
                    // 17, which still leaves "D " to insert.
                    damaged.insert(position, QByteArray(" EMC BDC ( << [ ID ").mid(random.bounded(18)));
                    break;
            }
        }
        for (const pdfplugin::FoundMark& mark : pdfplugin::findMarks(damaged, &marked.getStorage(), xobjects))
        {
            // Checked before the bytes are read, as the last three bytes mean something only if
            // the range is valid.
            QVERIFY(mark.start >= 0 && mark.start < mark.end && mark.end <= damaged.size());
            QVERIFY(damaged.mid(mark.end - 3, 3) == "EMC");
        }
    }
}

// Runs the tests with a core application only, so no display is needed. The include after it
// brings in the meta-object code that a Q_OBJECT class defined in a source file needs.
QTEST_GUILESS_MAIN(TestPageMarksScan)
#include "test_pagemarks_scan.moc"
