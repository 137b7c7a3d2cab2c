// SPDX-License-Identifier: AGPL-3.0-or-later
// The comment list on hand-written documents: reply chains, review states, duplicates, order, search and counting.
#include "sidebarfixture.h"

#include "sidebar/pdftarncommentsmodel.h"

#include "pdfannotationmanipulator.h"

using pdfviewer::PDFTarnCommentItem;
using pdfviewer::PDFTarnCommentsModel;
using widgetfixtures::FixturePage;

namespace
{

// Two pages; the annotation bodies are objects 8, 9, ... and the pages list
// them by number, e.g. { "8 9", "" }.
pdf::PDFDocumentPointer commentDocument(const QList<QByteArray>& bodies, const QByteArray& page1, const QByteArray& page2 = QByteArray())
{
    // Turns "8 9" into "/Annots [8 0 R 9 0 R ] ". Splitting an empty array still gives one empty
    // part, so the length check is what turns a page without annotations into an empty /Annots
    // list instead of a stray " 0 R".
    auto annots = [](const QByteArray& numbers) {
        QByteArray list;
        for (const QByteArray& number : numbers.split(' '))
        {
            if (!number.isEmpty())
            {
                list += number + " 0 R ";
            }
        }
        return "/Annots [" + list + "] ";
    };
    const QList<FixturePage> pages = { FixturePage{ widgetfixtures::textPage(1), "0 0 595 842", 0, annots(page1) },
                                       FixturePage{ widgetfixtures::textPage(2), "0 0 595 842", 0, annots(page2) } };
    return sidebarfixture::readDocument(widgetfixtures::buildDocument(pages, bodies));
}

// "P<page> <object>[ =<state>][ [<reply> ...]]" per item, joined by "; ".
QString describe(const std::vector<PDFTarnCommentItem>& items)
{
    QStringList parts;
    for (const PDFTarnCommentItem& item : items)
    {
        // The page index counts from zero, so an item on the second page reads "P1 12".
        QString part = QString("P%1 %2").arg(item.pageIndex).arg(item.reference.objectNumber);
        if (!item.reviewState.isEmpty())
        {
            part += " =" + item.reviewState;
        }
        if (!item.replies.empty())
        {
            QStringList replies;
            for (const PDFTarnCommentItem& reply : item.replies)
            {
                replies << QString::number(reply.reference.objectNumber);
                // A reply has to be flat: on the page of its comment, without replies of its own
                // and without a state. The "!" marks a reply that breaks this, and since no
                // expected text contains "!", the comparison then fails.
                if (reply.pageIndex != item.pageIndex || !reply.replies.empty() || !reply.reviewState.isEmpty())
                {
                    replies.back() += "!";
                }
            }
            part += " [" + replies.join(' ') + "]";
        }
        parts << part;
    }
    return parts.join("; ");
}

// The note carries no author and no date. Where it comes first among the bodies it is object 8,
// which is why so many rows call reply(8).
const QByteArray NOTE = "<< /Type /Annot /Subtype /Text /Rect [100 700 120 720] /Contents (Note) >>";

// The number is the object answered, always with generation 0. The extra bytes go into the
// dictionary as they are, so they must be complete PDF entries such as "/M (D:20260103000000Z)".
QByteArray reply(int inReplyTo, const QByteArray& extra = QByteArray())
{
    return "<< /Type /Annot /Subtype /Text /Rect [100 700 120 720] /IRT " + QByteArray::number(inReplyTo) + " 0 R " + extra + " >>";
}

QByteArray highlight(const QByteArray& rect)
{
    return "<< /Type /Annot /Subtype /Highlight /Rect [" + rect + "] /C [1 1 0] >>";
}

}   // namespace

// QtTest runs a slot such as build_data() first and then calls build() once for each row it added.
// A new data slot must therefore carry the name of its test plus "_data".
class TestCommentsModel : public QObject
{
    Q_OBJECT

private slots:
    void build_data();
    void build();
    void fields();
    void colors_data();
    void colors();
    void matches_data();
    void matches();
    void countAndNull();
};

void TestCommentsModel::build_data()
{
    // The column names and types must agree with the QFETCH lines in build(), as they are matched
    // by text at run time. Bodies are numbered from 8 in list order, so the third body of a row is
    // object 10.
    QTest::addColumn<QList<QByteArray>>("bodies");
    QTest::addColumn<QByteArray>("page1");
    QTest::addColumn<QByteArray>("page2");
    QTest::addColumn<QString>("expected");

    // Neither kind becomes an item, so describe() returns an empty text. QString compares null and
    // empty as equal, hence the plain QString() as expected value.
    QTest::newRow("no markup: a link and a pop-up")
        << QList<QByteArray>{ "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /URI /URI (https://example.org) >> >>",
                              "<< /Type /Annot /Subtype /Popup /Rect [0 0 10 10] >>" }
        << QByteArray("8 9") << QByteArray() << QString();
    // A reply is looked up among the annotations of its comment's own page. Object 9 on the second
    // page is neither listed below 8 nor shown as a comment of its own.
    QTest::newRow("reply listed on another page") << QList<QByteArray>{ NOTE, reply(8) } << QByteArray("8") << QByteArray("9") << "P0 8";
    QTest::newRow("reply to a missing annotation") << QList<QByteArray>{ NOTE, reply(40) } << QByteArray("8 9") << QByteArray() << "P0 8";
    QTest::newRow("reply to an annotation of another page") << QList<QByteArray>{ NOTE, reply(8) } << QByteArray("9") << QByteArray("8") << "P1 8";
    // Object 10 answers 9 and 9 answers 8, yet both end up directly below 8. They are then sorted
    // by date: 10 is of 2 January and 9 of 3 January, giving [10 9] against the order on the page.
    QTest::newRow("A to B to root, sorted by date")
        << QList<QByteArray>{ NOTE, reply(8, "/M (D:20260103000000Z)"), reply(9, "/M (D:20260102000000Z)") } << QByteArray("8 9 10") << QByteArray()
        << "P0 8 [10 9]";
    // Object 9 has only a creation date, 5 January, and it is compared with the /M of object 10, 4
    // January. So 10 comes first although it is listed last.
    QTest::newRow("creation date when /M is missing")
        << QList<QByteArray>{ NOTE, reply(8, "/CreationDate (D:20260105000000Z)"), reply(8, "/M (D:20260104000000Z)") } << QByteArray("8 9 10")
        << QByteArray() << "P0 8 [10 9]";
    // Following /IRT from 8 leads to 9 and back to 8, so there is no root to hang either of them
    // on. The walk has to end by itself and both are left out.
    QTest::newRow("IRT cycle") << QList<QByteArray>{ reply(9), reply(8) } << QByteArray("8 9") << QByteArray() << QString();
    // Objects 9 and 10 answer each other and vanish, while 11 answers 8 directly and must stay.
    // The cycle may not disturb the other replies of the page.
    QTest::newRow("cycle above a reply")
        << QList<QByteArray>{ NOTE, reply(10), reply(9), reply(8) } << QByteArray("8 9 10 11") << QByteArray() << "P0 8 [11]";
    // A reply with /State is used up as the state of the comment it answers and does not appear in
    // the list of replies.
    QTest::newRow("status reply to the root")
        << QList<QByteArray>{ NOTE, reply(8, "/State (Accepted) /StateModel (Review)") } << QByteArray("8 9") << QByteArray() << "P0 8 =Accepted";
    // Object 10 sets a state on reply 9. It is dropped altogether: no state on 8, no third entry,
    // and no "!" behind 9.
    QTest::newRow("status reply to a reply")
        << QList<QByteArray>{ NOTE, reply(8, "/Contents (Sure)"), reply(9, "/State (Rejected) /StateModel (Review)") } << QByteArray("8 9 10")
        << QByteArray() << "P0 8 [9]";
    // The date decides and not the place in the list: Completed is listed last but dated 1
    // January, Rejected is dated 2 January and wins.
    QTest::newRow("latest status wins")
        << QList<QByteArray>{ NOTE, reply(8, "/State (Rejected) /StateModel (Review) /M (D:20260102000000Z)"),
                              reply(8, "/State (Completed) /StateModel (Review) /M (D:20260101000000Z)") }
        << QByteArray("8 9 10") << QByteArray() << "P0 8 =Rejected";
    // Repeated entries are dropped within one page, for comments as well as for replies. The next
    // row shows that the same object on two pages gives two items.
    QTest::newRow("listed twice on a page") << QList<QByteArray>{ NOTE, reply(8) } << QByteArray("8 9 8 9") << QByteArray() << "P0 8 [9]";
    QTest::newRow("listed on two pages") << QList<QByteArray>{ NOTE } << QByteArray("8") << QByteArray("8") << "P0 8; P1 8";
    QTest::newRow("tops differing by float noise: left to right")
        << QList<QByteArray>{ highlight("300 690 400 700"), highlight("100 690 200 700.0000000000001") } << QByteArray("8 9") << QByteArray()
        << "P0 9; P0 8";
    // The top edge is compared before the left one: 710 against 610 puts 9 first, although it
    // starts at 400 and object 8 at 100.
    QTest::newRow("higher first, even further right")
        << QList<QByteArray>{ highlight("100 600 200 610"), highlight("400 700 500 710") } << QByteArray("8 9") << QByteArray() << "P0 9; P0 8";
    QTest::newRow("reversed rectangle is normalised")
        << QList<QByteArray>{ highlight("100 600 200 610"), highlight("500 710 400 700") } << QByteArray("8 9") << QByteArray() << "P0 9; P0 8";
    // Without dates the replies follow the /Annots list, here 11, 9, 10, and not their object
    // numbers. The sort must keep equal entries in place.
    QTest::newRow("undated replies keep their order")
        << QList<QByteArray>{ NOTE, reply(8, "/Contents (a)"), reply(8, "/Contents (b)"), reply(8, "/Contents (c)") } << QByteArray("8 11 9 10")
        << QByteArray() << "P0 8 [11 9 10]";
    // Object 9 has no /Subtype, object 10 is a bare number and 77 is not in the document. Each is
    // passed over and the note beside them is still read.
    QTest::newRow("unparsable entries are skipped")
        << QList<QByteArray>{ NOTE, "<< /Type /Annot /Rect [0 0 1 1] >>", "42" } << QByteArray("8 9 10 77") << QByteArray() << "P0 8";
}

void TestCommentsModel::build()
{
    QFETCH(QList<QByteArray>, bodies);
    QFETCH(QByteArray, page1);
    QFETCH(QByteArray, page2);
    QFETCH(QString, expected);

    pdf::PDFDocumentPointer document = commentDocument(bodies, page1, page2);
    QVERIFY(document);
    QCOMPARE(describe(PDFTarnCommentsModel::build(document.data())), expected);
}

void TestCommentsModel::fields()
{
    // The square is object 8 and its reply object 9. The flags value 132 is 128 + 4, in PDF terms
    // Locked and Print, and is what makes the item locked below.
    pdf::PDFDocumentPointer document = commentDocument(
        { "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /Contents (Box) /T (Ann) /F 132 /C [0 0 1] /CreationDate (D:20260101100000Z) >>",
          reply(8, "/T (Bob) /Contents (Reply text) /M (D:20260102100000Z) /C [1 0 0]") },
        "8 9");
    QVERIFY(document);
    const std::vector<PDFTarnCommentItem> items = PDFTarnCommentsModel::build(document.data());
    QCOMPARE(items.size(), size_t(1));
    const PDFTarnCommentItem& item = items.front();
    QCOMPARE(item.reference, pdf::PDFObjectReference(8, 0));
    QCOMPARE(item.type, pdf::AnnotationType::Square);
    QCOMPARE(item.author, QStringLiteral("Ann"));
    QCOMPARE(item.contents, QStringLiteral("Box"));
    QCOMPARE(item.typeName, QStringLiteral("Rectangle"));
    // There is no /M on the square, so its date comes from /CreationDate. The "Z" in the PDF date
    // means UTC, which the expected value has to state too.
    QCOMPARE(item.date, QDateTime(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC));
    QVERIFY(item.locked);
    // PDF colour components run from 0 to 1, so [0 0 1] becomes (0, 0, 255).
    QCOMPARE(item.color, QColor(0, 0, 255));
    QVERIFY(item.reviewState.isEmpty());
    QCOMPARE(item.replies.size(), size_t(1));
    const PDFTarnCommentItem& answer = item.replies.front();
    QCOMPARE(answer.author, QStringLiteral("Bob"));
    QCOMPARE(answer.contents, QStringLiteral("Reply text"));
    QCOMPARE(answer.typeName, QStringLiteral("Sticky note"));
    QCOMPARE(answer.pageIndex, pdf::PDFInteger(0));
    QCOMPARE(answer.date, QDateTime(QDate(2026, 1, 2), QTime(10, 0), Qt::UTC));
    QVERIFY(!answer.locked);
    QCOMPARE(answer.color, QColor(255, 0, 0));

    QCOMPARE(PDFTarnCommentsModel::getTypeName(pdf::AnnotationType::Caret), QStringLiteral("Inserted text"));
    QCOMPARE(PDFTarnCommentsModel::getTypeName(pdf::AnnotationType::Redact), QStringLiteral("Redaction"));
    QCOMPARE(PDFTarnCommentsModel::getTypeName(pdf::AnnotationType::Projection), QStringLiteral("Comment"));
}

void TestCommentsModel::colors_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QColor>("color");

    // The expected defaults are asked from the library and not written out as numbers, so this
    // table follows a change of the default colours. A note and a highlight without /C get theirs
    // from different functions.
    QTest::newRow("sticky note without /C") << QByteArray("<< /Type /Annot /Subtype /Text /Rect [0 0 20 20] >>")
                                             << pdf::PDFAnnotationManipulator::getDefaultStickyNoteColor();
    QTest::newRow("sticky note with /C") << QByteArray("<< /Type /Annot /Subtype /Text /Rect [0 0 20 20] /C [0 1 0] >>") << QColor(0, 255, 0);
    QTest::newRow("highlight without /C") << QByteArray("<< /Type /Annot /Subtype /Highlight /Rect [0 0 20 20] >>")
                                           << pdf::PDFAnnotation::getDrawColorFromAnnotationColor({}, 1.0);
    QTest::newRow("grey ink") << QByteArray("<< /Type /Annot /Subtype /Ink /Rect [0 0 20 20] /C [0.5] >>")
                              << pdf::PDFAnnotation::getDrawColorFromAnnotationColor({ 0.5 }, 1.0);
}

void TestCommentsModel::colors()
{
    QFETCH(QByteArray, body);
    QFETCH(QColor, color);

    // The single body is object 8, even though the second page stays without annotations.
    pdf::PDFDocumentPointer document = commentDocument({ body }, "8");
    QVERIFY(document);
    const std::vector<PDFTarnCommentItem> items = PDFTarnCommentsModel::build(document.data());
    QCOMPARE(items.size(), size_t(1));
    QCOMPARE(items.front().color, color);
}

void TestCommentsModel::matches_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("matches");

    // The query is trimmed first, and an empty query matches, so a cleared search field shows the
    // whole list.
    QTest::newRow("blanks") << "  " << true;
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("type name in capitals") << "HIGHLIGHT" << true;
    QTest::newRow("author, other case, padded") << " ann " << true;
    QTest::newRow("review state") << "accept" << true;
    QTest::newRow("only in a reply") << "needle" << true;
    QTest::newRow("reply author") << "bob" << true;
    // The type name is searched for the comment itself but not for its replies. "sticky" occurs
    // here only in the reply's type name, so it must not match.
    QTest::newRow("reply type name is not searched") << "sticky" << false;
    QTest::newRow("nowhere") << "zebra" << false;
}

void TestCommentsModel::matches()
{
    QFETCH(QString, query);
    QFETCH(bool, matches);

    // The item is filled by hand, without a document. Each query that should hit a text finds it
    // in exactly one field, so a field lost from the search fails its own row.
    PDFTarnCommentItem item;
    item.author = "Ann";
    item.contents = "First point";
    item.type = pdf::AnnotationType::Highlight;
    item.typeName = PDFTarnCommentsModel::getTypeName(item.type);
    item.reviewState = "Accepted";
    PDFTarnCommentItem answer;
    answer.author = "Bob";
    answer.contents = "A needle in the text";
    answer.typeName = PDFTarnCommentsModel::getTypeName(pdf::AnnotationType::Text);
    item.replies.push_back(answer);
    QCOMPARE(PDFTarnCommentsModel::matches(item, query), matches);
}

void TestCommentsModel::countAndNull()
{
    QVERIFY(PDFTarnCommentsModel::build(nullptr).empty());
    QCOMPARE(PDFTarnCommentsModel::count({}), size_t(0));

    // Object 9 and 10 answer 8, 11 answers 9, and 12 is a separate note on the second page. None
    // has a date, so the replies keep the order of the page.
    pdf::PDFDocumentPointer document = commentDocument({ NOTE, reply(8), reply(8), reply(9), NOTE }, "8 9 10 11", "12");
    QVERIFY(document);
    const std::vector<PDFTarnCommentItem> items = PDFTarnCommentsModel::build(document.data());
    QCOMPARE(describe(items), QStringLiteral("P0 8 [9 10 11]; P1 12"));
    // A comment counts together with its replies: 1 + 3 = 4 for object 8, and one more for 12
    // makes 5.
    QCOMPARE(PDFTarnCommentsModel::count({ items.front() }), size_t(4));
    QCOMPARE(PDFTarnCommentsModel::count(items), size_t(5));
}

// The model runs here on a plain QCoreApplication, so it must do without widgets and pixmaps. The
// moc file is included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestCommentsModel)
#include "test_commentsmodel.moc"
