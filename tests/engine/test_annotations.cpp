// SPDX-License-Identifier: AGPL-3.0-or-later
// Annotations: parsing every subtype and bad entries, review states, edits read back with qpdf, appearances seen by pdftoppm.
#include "pdfannotation.h"
#include "pdfannotationappearance.h"
#include "pdfannotationmanipulator.h"
#include "pdfdocumentreader.h"
#include "pdfdocumentwriter.h"
#include "pdfencoding.h"

#include "testutils.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QTest>

using namespace pdf;

// QtTest keeps a data column's value by its metatype, so std::vector<double> has to be a declared
// one before drawColor_data can use it as a column type and drawColor can fetch it.
Q_DECLARE_METATYPE(std::vector<double>)

namespace
{

// One page (object 3) whose /Annots lists the annotation bodies (objects 6,
// 7, ...); further objects follow them. 1 catalog, 2 pages, 4 content, 5 font.
QByteArray annotatedDocument(const QList<QByteArray>& annotations, const QList<QByteArray>& extraObjects = {})
{
    // The annotation numbers follow from position: five bodies come first, so annotation i is
    // object 6 + i. With two annotations the list reads "6 0 R 7 0 R ". Adding a fixed body before
    // them would shift the numbers that the tests write out as literals.
    QByteArray annots;
    for (int i = 0; i < annotations.size(); ++i)
    {
        annots += QByteArray::number(6 + i) + " 0 R ";
    }
    const QByteArray content = "BT /F1 12 Tf 72 700 Td (The quick brown fox jumps over the lazy dog) Tj ET";
    QList<QByteArray> bodies;
    bodies << "<< /Type /Catalog /Pages 2 0 R >>";
    bodies << "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    bodies << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R /Annots [" + annots + "] >>";
    bodies << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    bodies << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    // Extra objects start at 6 + annotations.size(). parse() counts on this: it passes one
    // annotation and one extra object, and its rows call that extra object 7.
    bodies << annotations << extraObjects;
    return tarntest::buildPdf(bodies);
}

// Reads bytes through PDFDocumentReader's password callback. A null password makes the callback
// report false through ok, a non-null one is handed over with true. A failed read is only logged
// and the document is returned all the same, so the caller's own checks have to notice it.
PDFDocument readDocument(const QByteArray& bytes, const QString& password = QString())
{
    PDFDocumentReader reader(nullptr, [&](bool* ok) { *ok = !password.isNull(); return password; }, true, false);
    PDFDocument document = reader.readFromBuffer(bytes);
    if (!reader.isSuccessfull())
    {
        qWarning() << "reading failed:" << reader.getErrorMessage();
    }
    return document;
}

// The objects of a file as qpdf sees them: "obj:6 0 R" -> its value.
QJsonObject qpdfObjects(const QString& path)
{
    // Exit code 3 is qpdf's "succeeded with warnings", so the JSON is still usable then. Other
    // non-zero codes give an empty object, which edits() tests for before it looks at any value.
    const tarntest::ProcessResult result = tarntest::runProcess("qpdf", { "--json=2", "--json-key=qpdf", path });
    if (result.exitCode != 0 && result.exitCode != 3)
    {
        qWarning() << result.standardError;
        return QJsonObject();
    }
    // In version 2 of qpdf's JSON the "qpdf" member is an array of two: a header first, then the
    // map of objects. The size check keeps output without that second element from being indexed.
    const QJsonArray qpdf = QJsonDocument::fromJson(result.standardOutput).object().value("qpdf").toArray();
    return qpdf.size() > 1 ? qpdf.at(1).toObject() : QJsonObject();
}

// Dictionaries of the objects whose /Subtype is /Annot-like and have the key.
QList<QJsonObject> annotationsWith(const QJsonObject& objects, const QString& key)
{
    // qpdf puts a plain object under "value" and a stream under "stream". Appearance streams,
    // which have a /Subtype too, therefore turn into an empty object here and drop out. The result
    // follows the sorted key strings, where "obj:10 0 R" comes before "obj:6 0 R", so its order
    // says nothing about the order on the page.
    QList<QJsonObject> result;
    for (auto it = objects.begin(); it != objects.end(); ++it)
    {
        const QJsonObject value = it.value().toObject().value("value").toObject();
        if (value.contains("/Subtype") && value.contains(key))
        {
            result << value;
        }
    }
    return result;
}

// Returns the error text, or a null string on success. Comparing the result with QString() in
// QCOMPARE thus prints the writer's message when a write fails.
QString writeDocument(const PDFDocument* document, const QString& path)
{
    const PDFOperationResult result = PDFDocumentWriter().write(path, document, false);
    return result ? QString() : result.getErrorMessage();
}

// A page tree whose /Kids hold a page dictionary directly, as damaged files
// have them: `pages` is object 2 (DIRECT stands for the page), `catalog`
// object 1. 3 is a page object of its own with annotation 7, 6 the
// annotation of the direct page, 8 an array for a /Kids of its own.
QByteArray directPageDocument(const QByteArray& catalog, const QByteArray& pages, const QByteArray& kidsArray)
{
    // The page is direct but its content, font and annotation are references, so the annotation
    // can be addressed as object 6 while the page that lists it has no number in the file.
    const QByteArray direct = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R /Annots [6 0 R] >>";
    const QByteArray content = "BT /F1 12 Tf 72 300 Td (Direct page) Tj ET";
    QList<QByteArray> bodies;
    // replace() changes its array in place and substitutes every occurrence, hence the copy of the
    // const argument. A /Kids of [DIRECT DIRECT 3 0 R] ends up with two identical page
    // dictionaries.
    bodies << QByteArray(catalog).replace("DIRECT", direct);
    bodies << QByteArray(pages).replace("DIRECT", direct);
    bodies << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [7 0 R] >>";
    bodies << tarntest::streamBody(QByteArray(), content);
    bodies << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    bodies << "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (Old) >>";
    bodies << "<< /Type /Annot /Subtype /Square /Rect [50 50 90 90] /Contents (Other) >>";
    // Object 8 is written even where no row refers to it; such rows pass "[]". It comes last, so
    // it does not move the numbers of the objects before it.
    bodies << QByteArray(kidsArray).replace("DIRECT", direct);
    return tarntest::buildPdf(bodies);
}

// The annotations of a page by their contents.
QStringList annotationContents(const PDFDocument& document, size_t pageIndex)
{
    // Annotations that do not parse are left out, while a parsed one without /Contents adds an
    // empty string. The result can therefore be shorter than the page's /Annots. The page index is
    // used as given, so the callers check the page count first or use a page they know is there.
    QStringList contents;
    for (const PDFObjectReference& reference : document.getCatalog()->getPage(pageIndex)->getAnnotations())
    {
        if (const PDFAnnotationPtr annotation = PDFAnnotation::parse(&document.getStorage(), reference))
        {
            contents << annotation->getContents();
        }
    }
    return contents;
}

}   // namespace

// Runs PDFAnnotation, PDFAnnotationManipulator and PDFAnnotationAppearance on small documents
// built in memory. QtTest calls a slot once per row of the slot of the same name ending in _data.
// The editing tests share one path: read the fixture, edit through a manipulator, take the new
// document from finalize(), write it, have qpdf check it and read it again. The slots keep no
// state in the class, so their order does not matter. Only restrictedDocument and appearances skip
// themselves when their outside tool is not installed.
class TestAnnotations : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void badInput_data();
    void badInput();
    void reviewState_data();
    void reviewState();
    void edits_data();
    void edits();
    void refusals_data();
    void refusals();
    void restrictedDocument();
    void appearances_data();
    void appearances();
    void freeTextLayout();
    void editOfWrittenFile();
    void directPages_data();
    void directPages();
    void updatesBesideDirectPage_data();
    void updatesBesideDirectPage();
    void removalFromEveryPage();
    void drawColor_data();
    void drawColor();
};

// The rows pair a subtype with what parse() must report: the type, whether it is a markup
// annotation, whether a link leads out of the document, and how many geometry items survive.
void TestAnnotations::parse_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("markup");
    QTest::addColumn<bool>("external");
    QTest::addColumn<int>("geometryCount");   // vertices, quadrilaterals or strokes
    QTest::addColumn<QString>("author");

    // These entries are appended to every row's body, so parse() can compare them with constants.
    // The /Rect holds two corners: [10 20 110 70] has to come back as position (10, 20) with size
    // 100 x 50.
    const QByteArray common = " /Rect [10 20 110 70] /Contents (Hello) /T (Alice) /C [1 0 0] /F 4 ";
    // /T is in every body, but an author is expected for markup types only; the others get an
    // empty string that parse() does not look at. External and count default to false and 0, which
    // fits the types with neither links nor geometry.
    auto row = [&](const char* name, const QByteArray& subtypeAndEntries, AnnotationType type, bool markup, bool external = false, int count = 0) {
        QTest::newRow(name) << QByteArray("<< /Type /Annot /Subtype /" + subtypeAndEntries + common + ">>") << int(type) << markup << external << count
                            << (markup ? QStringLiteral("Alice") : QString());
    };
    row("text", "Text /Name /Key /Open true", AnnotationType::Text, true);
    row("link URI", "Link /A << /S /URI /URI (https://example.org) >>", AnnotationType::Link, false, true);
    row("link in document", "Link /Dest [3 0 R /Fit]", AnnotationType::Link, false, false);
    // The first action stays in the document and so does the first entry of the /Next array; only
    // the second entry launches a file. The link is external only if the whole chain is followed,
    // arrays included.
    row("link launch further down the chain", "Link /A << /S /GoTo /D [3 0 R /Fit] /Next [<< /S /Named /N /NextPage >> << /S /Launch /F (a.sh) >>] >>",
        AnnotationType::Link, false, true);
    row("link to another file", "Link /A << /S /GoToR /F (other.pdf) /D [0 /Fit] >>", AnnotationType::Link, false, true);
    // Object 7 is the extra object added in parse(), a GoTo action whose /Next points back at
    // itself. The walk along the chain has to end, and with nothing but a jump inside the document
    // the link is not external.
    row("link whose chain loops", "Link /A 7 0 R", AnnotationType::Link, false, false);
    row("free text", "FreeText /DA (/Helv 12 Tf 0 0 1 rg) /Q 1", AnnotationType::FreeText, true);
    row("line", "Line /L [10 20 110 70] /LE [/None /OpenArrow]", AnnotationType::Line, true, false, 2);
    row("square", "Square /IC [0 0 1]", AnnotationType::Square, true);
    row("circle", "Circle", AnnotationType::Circle, true);
    row("polygon", "Polygon /Vertices [10 20 110 20 60 70]", AnnotationType::Polygon, true, false, 3);
    // Five numbers make two points, (10, 20) and (110, 20); the single 60 has no partner and is
    // dropped, which leaves a count of 2.
    row("polyline with odd number count", "PolyLine /Vertices [10 20 110 20 60]", AnnotationType::PolyLine, true, false, 2);
    // A quadrilateral takes eight numbers. Of these twelve the first eight form one, and the
    // remaining four are ignored and do not spoil the one before them.
    row("highlight, incomplete last quadrilateral dropped", "Highlight /QuadPoints [10 70 110 70 10 20 110 20 1 2 3 4]", AnnotationType::Highlight, true,
        false, 1);
    row("underline", "Underline /QuadPoints [10 70 110 70 10 20 110 20]", AnnotationType::Underline, true, false, 1);
    row("squiggly", "Squiggly /QuadPoints [10 70 110 70 10 20 110 20 10 70 110 70 10 20 110 20]", AnnotationType::Squiggly, true, false, 2);
    row("strike-out", "StrikeOut /QuadPoints []", AnnotationType::StrikeOut, true, false, 0);
    row("stamp", "Stamp /Name /Approved", AnnotationType::Stamp, true);
    row("caret", "Caret", AnnotationType::Caret, true);
    // Three strokes are listed, with two points, one point and none. The expected count of 2 means
    // that a single point still makes a stroke while an empty list does not.
    row("ink", "Ink /InkList [[10 20 30 40] [50 60] []]", AnnotationType::Ink, true, false, 2);
    // The body under test is object 6 itself, so this pop-up names itself as its parent. Parsing
    // must return all the same.
    row("popup", "Popup /Parent 6 0 R", AnnotationType::Popup, false);
    row("file attachment", "FileAttachment", AnnotationType::FileAttachment, true);
    row("sound", "Sound", AnnotationType::Sound, true);
    row("movie", "Movie", AnnotationType::Movie, false);
    row("widget", "Widget /FT /Tx", AnnotationType::Widget, false);
    row("screen", "Screen", AnnotationType::Screen, false);
    row("printer's mark", "PrinterMark", AnnotationType::PrinterMark, false);
    row("trap network", "TrapNet", AnnotationType::TrapNet, false);
    row("watermark", "Watermark", AnnotationType::Watermark, false);
    row("3D", "3D", AnnotationType::Model3D, false);
    row("redaction", "Redact /QuadPoints [10 70 110 70 10 20 110 20]", AnnotationType::Redact, true, false, 1);
    row("projection", "Projection", AnnotationType::Projection, true);
    row("rich media", "RichMedia", AnnotationType::RichMedia, false);
}

void TestAnnotations::parse()
{
    QFETCH(QByteArray, body);
    QFETCH(int, type);
    QFETCH(bool, markup);
    QFETCH(bool, external);
    QFETCH(int, geometryCount);
    QFETCH(QString, author);

    // Object 7: an action whose /Next is itself.
    const PDFDocument document = readDocument(annotatedDocument({ body }, { "<< /S /GoTo /D [3 0 R /Fit] /Next 7 0 R >>" }));
    PDFAnnotationPtr annotation = PDFAnnotation::parse(&document.getStorage(), PDFObjectReference(6, 0));
    QVERIFY(annotation);
    QCOMPARE(int(annotation->getType()), type);
    QCOMPARE(annotation->getSelfReference(), PDFObjectReference(6, 0));
    QCOMPARE(annotation->getRectangle(), QRectF(10, 20, 100, 50));
    QCOMPARE(annotation->getContents(), QStringLiteral("Hello"));
    // Bit 3 of /F, value 4, is the Print flag, and it has to be the only one set.
    QCOMPARE(annotation->getFlags(), PDFAnnotation::Flags(PDFAnnotation::Print));
    QCOMPARE(annotation->getColor(), std::vector<double>({ 1.0, 0.0, 0.0 }));
    QCOMPARE(annotation->asMarkupAnnotation() != nullptr, markup);
    QCOMPARE(annotation->isExternalLinkAnnotation(), external);
    QVERIFY(!annotation->isReplyTo());
    if (markup)
    {
        QCOMPARE(annotation->asMarkupAnnotation()->getWindowTitle(), author);
    }

    // The three casts cover the classes that carry countable geometry. Other types leave the count
    // at 0, the default of the rows. The two end points of a line count as vertices, so /L [10 20
    // 110 70] gives 2.
    int count = 0;
    if (auto* geometry = dynamic_cast<const PDFGeometryAnnotation*>(annotation.data()))
    {
        count = int(geometry->getVertices().size());
    }
    else if (auto* textMarkup = dynamic_cast<const PDFTextMarkupAnnotation*>(annotation.data()))
    {
        count = int(textMarkup->getQuadrilaterals().size());
    }
    else if (auto* ink = dynamic_cast<const PDFInkAnnotation*>(annotation.data()))
    {
        count = int(ink->getInkPaths().size());
    }
    QCOMPARE(count, geometryCount);
}

// The rows separate input that yields no annotation (no usable subtype, or no dictionary) from
// input that yields one with defaults in place of the bad entries. Where "parses" is false, the
// remaining columns are fillers, because badInput() returns before it compares them.
void TestAnnotations::badInput_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<int>("colorComponents");
    QTest::addColumn<bool>("reply");
    QTest::addColumn<double>("opacity");

    QTest::newRow("no subtype") << QByteArray("<< /Type /Annot /Rect [0 0 10 10] >>") << false << QRectF() << 0 << false << 1.0;
    QTest::newRow("unknown subtype") << QByteArray("<< /Subtype /Scribble /Rect [0 0 10 10] >>") << false << QRectF() << 0 << false << 1.0;
    QTest::newRow("subtype of the wrong type") << QByteArray("<< /Subtype 12 >>") << false << QRectF() << 0 << false << 1.0;
    QTest::newRow("not a dictionary") << QByteArray("(a string)") << false << QRectF() << 0 << false << 1.0;
    QTest::newRow("nothing but the subtype") << QByteArray("<< /Subtype /Square >>") << true << QRectF() << 0 << false << 1.0;
    // Each of the five entries has a type that does not fit it: a string as rectangle, a name as
    // colour, a string as flags, an integer as contents and as date. They must count as absent and
    // not keep the annotation from parsing.
    QTest::newRow("rectangle of wrong types") << QByteArray("<< /Subtype /Square /Rect (10 10 20 20) /C /Red /F (x) /Contents 42 /M 7 >>") << true
                                              << QRectF() << 0 << false << 1.0;
    // The corners are given as upper right, then lower left. The rectangle has to come back
    // normalised: x from 10 to 110 and y from 20 to 70, so (10, 20) with size 100 x 50 and no
    // negative width.
    QTest::newRow("corners in any order") << QByteArray("<< /Subtype /Square /Rect [110 70 10 20] >>") << true << QRectF(10, 20, 100, 50) << 0 << false
                                          << 1.0;
    // A PDF colour has one, three or four components, for grey, RGB or CMYK. Two fit none of
    // these, so the colour comes back empty instead of half filled.
    QTest::newRow("colour of two components") << QByteArray("<< /Subtype /Text /Rect [0 0 10 10] /C [1 0] >>") << true << QRectF(0, 0, 10, 10) << 0
                                              << false << 1.0;
    // The opacity of 5 has to come back as 1.0, while /C [2] keeps its one component: for the
    // colour this row checks the number of components, not their range.
    QTest::newRow("opacity out of range") << QByteArray("<< /Subtype /Text /Rect [0 0 10 10] /CA 5 /C [2] >>") << true << QRectF(0, 0, 10, 10) << 1
                                          << false << 1.0;
    // The annotation under test is object 6, so /IRT names the annotation itself. It must not
    // count as a reply, or a walk from reply to parent would go round in a circle.
    QTest::newRow("reply to itself") << QByteArray("<< /Subtype /Text /Rect [0 0 10 10] /IRT 6 0 R >>") << true << QRectF(0, 0, 10, 10) << 0 << false
                                     << 1.0;
    // Object 99 does not exist, yet the annotation still counts as a reply: the reference alone
    // decides, not whether its target can be found. The opacity of 0.5 is in range and has to come
    // through as it is.
    QTest::newRow("reply to a missing annotation") << QByteArray("<< /Subtype /Text /Rect [0 0 10 10] /IRT 99 0 R /CA 0.5 >>") << true
                                                   << QRectF(0, 0, 10, 10) << 0 << true << 0.5;
    QTest::newRow("quadrilaterals of strings") << QByteArray("<< /Subtype /Highlight /Rect [0 0 10 10] /QuadPoints [(a) (b)] /IRT (x) >>") << true
                                               << QRectF(0, 0, 10, 10) << 0 << false << 1.0;
}

void TestAnnotations::badInput()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, parses);
    QFETCH(QRectF, rect);
    QFETCH(int, colorComponents);
    QFETCH(bool, reply);
    QFETCH(double, opacity);

    const PDFDocument document = readDocument(annotatedDocument({ body }));
    PDFAnnotationPtr annotation = PDFAnnotation::parse(&document.getStorage(), PDFObjectReference(6, 0));
    QCOMPARE(bool(annotation), parses);
    // A reference to nothing and a null storage never parse.
    QVERIFY(!PDFAnnotation::parse(&document.getStorage(), PDFObjectReference(99, 0)));
    QVERIFY(!PDFAnnotation::parse(nullptr, PDFObjectReference(6, 0)));
    // The rows that must not parse end here; the null pointer may not be used below.
    if (!annotation)
    {
        return;
    }
    QCOMPARE(annotation->getRectangle(), rect);
    QCOMPARE(int(annotation->getColor().size()), colorComponents);
    QCOMPARE(annotation->isReplyTo(), reply);
    // Rows with /Contents or /M give them a wrong type and the others have none, so text and date
    // must be empty for every row that gets here.
    QVERIFY(annotation->getContents().isEmpty());
    QVERIFY(!annotation->getLastModifiedDateTime().isValid());
    if (annotation->asMarkupAnnotation())
    {
        QCOMPARE(annotation->asMarkupAnnotation()->getOpacity(), opacity);
    }
    // The appearance of a damaged annotation is drawn or refused, never a crash.
    PDFDocumentBuilder builder(&document);
    PDFAnnotationAppearance::update(&builder, PDFObjectReference(6, 0));
}

// Each reply body is one entry of the list, in the order in which the replies are parsed and
// passed to getReviewState(). That order matters for the undated rows.
void TestAnnotations::reviewState_data()
{
    QTest::addColumn<QList<QByteArray>>("replies");   // each: /State /StateModel /M entries
    QTest::addColumn<QString>("state");

    QTest::newRow("none") << QList<QByteArray>() << QString();
    QTest::newRow("one") << QList<QByteArray>{ "/State (Accepted) /StateModel (Review)" } << QStringLiteral("Accepted");
    // The first reply is dated one day after the second. Taking the last of the list would give
    // Accepted; the date has to decide, so the expected state is Rejected.
    QTest::newRow("latest date wins over list order")
        << QList<QByteArray>{ "/State (Rejected) /StateModel (Review) /M (D:20260102000000Z)", "/State (Accepted) /StateModel (Review) /M (D:20260101000000Z)" }
        << QStringLiteral("Rejected");
    QTest::newRow("undated: the last one") << QList<QByteArray>{ "/State (Rejected) /StateModel (Review)", "/State (Completed) /StateModel (Review)" }
                                           << QStringLiteral("Completed");
    // The undated reply comes last in the list and would win by position. A reply with a date
    // takes precedence, which leaves Cancelled.
    QTest::newRow("dated beats undated")
        << QList<QByteArray>{ "/State (Cancelled) /StateModel (Review) /M (D:20260101000000Z)", "/State (Completed) /StateModel (Review)" }
        << QStringLiteral("Cancelled");
    // The second reply belongs to the Marked state model. It is newer by position but does not
    // speak about the review, so the earlier Accepted stands.
    QTest::newRow("marking model ignored") << QList<QByteArray>{ "/State (Accepted) /StateModel (Review)", "/State (Marked) /StateModel (Marked)" }
                                           << QStringLiteral("Accepted");
    QTest::newRow("review state without model") << QList<QByteArray>{ "/State (Rejected)" } << QStringLiteral("Rejected");
    // "None" is a state that can be stored in a file, but getReviewState() reports it as an empty
    // string, the same as a comment without status replies.
    QTest::newRow("set back to none") << QList<QByteArray>{ "/State (Accepted) /StateModel (Review)", "/State (None) /StateModel (Review)" } << QString();
}

void TestAnnotations::reviewState()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QString, state);

    // The comment becomes object 6 and bodies[i] becomes object 6 + i. The replies can therefore
    // name their target as 6 0 R, and the loop below can turn an index into a reference.
    QList<QByteArray> bodies = { "<< /Subtype /Text /Rect [0 0 20 20] /Contents (Comment) >>" };
    for (const QByteArray& reply : replies)
    {
        bodies << "<< /Subtype /Text /Rect [0 0 20 20] /IRT 6 0 R " + reply + " >>";
    }
    // A plain reply is no status reply.
    bodies << "<< /Subtype /Text /Rect [0 0 20 20] /IRT 6 0 R /Contents (Agreed) >>";
    const PDFDocument document = readDocument(annotatedDocument(bodies));

    // statusReplies holds bare pointers to annotations owned by the entries of parsed. Both
    // vectors have to live until getReviewState() has returned.
    std::vector<PDFAnnotationPtr> parsed;
    std::vector<const PDFAnnotation*> statusReplies;
    for (int i = 1; i < bodies.size(); ++i)
    {
        parsed.push_back(PDFAnnotation::parse(&document.getStorage(), PDFObjectReference(6 + i, 0)));
        QVERIFY(parsed.back());
        // The plain reply was appended last, so every index but the last must be a status reply.
        // With two states there are four bodies: 1 and 2 are status replies, 3 is not. With no
        // states, index 1 is the plain reply.
        QCOMPARE(PDFAnnotationManipulator::isStatusReply(parsed.back().data()), i < bodies.size() - 1);
        if (PDFAnnotationManipulator::isStatusReply(parsed.back().data()))
        {
            statusReplies.push_back(parsed.back().data());
        }
    }
    QCOMPARE(PDFAnnotationManipulator::getReviewState(statusReplies), state);
    // The comment itself is no reply.
    QVERIFY(!PDFAnnotationManipulator::isStatusReply(PDFAnnotation::parse(&document.getStorage(), PDFObjectReference(6, 0)).data()));
}

// The rows only name an operation; edits() picks both the call and the checks by that name. A new
// row needs a branch in both chains.
void TestAnnotations::edits_data()
{
    QTest::addColumn<QString>("operation");

    QTest::newRow("reply") << "reply";
    QTest::newRow("contents") << "contents";
    QTest::newRow("review state") << "state";
    QTest::newRow("delete with pop-up and replies") << "delete";
    QTest::newRow("move and resize") << "move";
    QTest::newRow("new annotation") << "add";
}

void TestAnnotations::edits()
{
    QFETCH(QString, operation);

    // 6: comment with pop-up 7; 8 replies to 6, 9 replies to 8; 10 a highlight;
    // 11 and 12 reply to each other (a loop).
    const QList<QByteArray> bodies = {
        "<< /Type /Annot /Subtype /Text /Rect [50 300 70 320] /Contents (First) /T (Alice) /Popup 7 0 R /F 4 >>",
        "<< /Type /Annot /Subtype /Popup /Rect [80 250 200 320] /Parent 6 0 R >>",
        "<< /Type /Annot /Subtype /Text /Rect [50 300 70 320] /Contents (Reply one) /IRT 6 0 R >>",
        "<< /Type /Annot /Subtype /Text /Rect [50 300 70 320] /Contents (Reply two) /IRT 8 0 R >>",
        "<< /Type /Annot /Subtype /Highlight /Rect [70 690 200 712] /QuadPoints [70 712 200 712 70 690 200 690] /C [1 1 0] >>",
        "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /IRT 12 0 R >>",
        "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /IRT 11 0 R >>",
    };
    const QByteArray bytes = annotatedDocument(bodies);
    const PDFDocument original = readDocument(bytes);
    // Kept for the comparison after finalize(), which shows that the manipulator puts its changes
    // into a new document and leaves the one it was given alone.
    const PDFDocument untouched = original;

    PDFAnnotationManipulator manipulator(&original);
    // The author is used for annotations the manipulator creates. The reply and the new square
    // must carry "Bob", while editing the contents of Alice's comment must leave her name in
    // place.
    manipulator.setAuthor("Bob");
    PDFOperationResult result;
    if (operation == "reply")
        result = manipulator.addReply(PDFObjectReference(6, 0), "Thanks (really)");
    else if (operation == "contents")
        result = manipulator.setContents(PDFObjectReference(6, 0), QString::fromUtf8("Änderung"));
    else if (operation == "state")
        result = manipulator.setReviewState(PDFObjectReference(6, 0), "Accepted");
    else if (operation == "delete")
        result = manipulator.removeAnnotation(PDFObjectReference(6, 0));
    else if (operation == "move")
        result = manipulator.setRectangle(PDFObjectReference(10, 0), QRectF(100, 100, 260, 44));
    else if (operation == "add")
        result = manipulator.addAnnotation(0, PDFDictionary({ { "Subtype", PDFObject::createName("Square") },
                                                               { "Rect", PDFDocumentBuilder::createRectangle(QRectF(10, 10, 50, 50)) },
                                                               { "C", PDFObject::createArray(PDFArray({ PDFObject::createReal(0), PDFObject::createReal(0),
                                                                                                         PDFObject::createReal(1) })) } }))
                     .isValid();
    // All branches end up in one result. The add branch turns the validity of the returned
    // reference into that result, so it brings no message of its own from the manipulator.
    QVERIFY2(result, qPrintable(result.getErrorMessage()));
    QVERIFY(manipulator.getFlags().testFlag(PDFModifiedDocument::Annotation));
    PDFDocumentPointer changed = manipulator.finalize();
    QVERIFY(changed);
    // The old document (what undo goes back to) is unchanged.
    QVERIFY(original == untouched);

    QTemporaryDir dir;
    const QString path = dir.filePath("edited.pdf");
    QCOMPARE(writeDocument(changed.data(), path), QString());
    QString check;
    QVERIFY2(tarntest::qpdfCheck(path, &check), qPrintable(check));
    // The written file is examined twice: through qpdf's JSON, which does not depend on our own
    // parser, and through our reader. A mistake made alike in writing and reading would pass the
    // second check but not the first.
    const QJsonObject objects = qpdfObjects(path);
    QVERIFY(!objects.isEmpty());
    const PDFDocument reread = readDocument(tarntest::readFile(path));
    // A reference into a page of reread, so that document has to outlive it.
    const std::vector<PDFObjectReference>& annots = reread.getCatalog()->getPage(0)->getAnnotations();

    if (operation == "reply")
    {
        // The fixture already holds four annotations with /IRT (8, 9, 11 and 12), so the new one
        // is picked out by its text. qpdf writes text strings in its JSON with a "u:" prefix.
        QList<QJsonObject> replies = annotationsWith(objects, "/IRT");
        QList<QJsonObject> newReplies;
        for (const QJsonObject& reply : replies)
        {
            if (reply.value("/Contents").toString() == "u:Thanks (really)")
                newReplies << reply;
        }
        QCOMPARE(newReplies.size(), 1);
        QCOMPARE(newReplies[0].value("/IRT").toString(), QStringLiteral("6 0 R"));
        QCOMPARE(newReplies[0].value("/T").toString(), QStringLiteral("u:Bob"));
        // A reply must come with a normal appearance stream, as a viewer may show nothing for an
        // annotation it has no appearance for.
        QVERIFY(newReplies[0].value("/AP").toObject().contains("/N"));
        QVERIFY(newReplies[0].contains("/M"));
        QCOMPARE(annots.size(), size_t(bodies.size() + 1));
    }
    else if (operation == "contents")
    {
        // This edit removes no object, so the comment is still number 6 in the written file. After
        // a deletion the number could not be relied on.
        PDFAnnotationPtr annotation = PDFAnnotation::parse(&reread.getStorage(), PDFObjectReference(6, 0));
        QCOMPARE(annotation->getContents(), QString::fromUtf8("Änderung"));
        QVERIFY(annotation->getLastModifiedDateTime().isValid());
        QCOMPARE(annotation->asMarkupAnnotation()->getWindowTitle(), QStringLiteral("Alice"));
    }
    else if (operation == "state")
    {
        // No annotation of the fixture has a /State, so exactly one may exist now. A review state
        // is stored as a reply to the comment, not as a change to the comment itself.
        const QList<QJsonObject> states = annotationsWith(objects, "/State");
        QCOMPARE(states.size(), 1);
        QCOMPARE(states[0].value("/State").toString(), QStringLiteral("u:Accepted"));
        QCOMPARE(states[0].value("/StateModel").toString(), QStringLiteral("u:Review"));
        QCOMPARE(states[0].value("/IRT").toString(), QStringLiteral("6 0 R"));
        QVERIFY(states[0].value("/AP").toObject().contains("/N"));
        // New annotations go to the end of the page's /Annots, so the status reply is the last
        // reference.
        PDFAnnotationPtr reply = PDFAnnotation::parse(&reread.getStorage(), annots.back());
        QCOMPARE(PDFAnnotationManipulator::getReviewState({ reply.data() }), QStringLiteral("Accepted"));
    }
    else if (operation == "delete")
    {
        // The comment, its pop-up and both replies are gone; the highlight and
        // the loop stay (renumbered: the writer numbers what it writes densely).
        QCOMPARE(annots.size(), size_t(3));
        // Seven annotations less 6, 7, 8 and 9 leave three. Reply 9 answers 8, not 6, so removal
        // has to follow replies to replies. The survivors keep their order, which puts the
        // highlight first.
        QCOMPARE(PDFAnnotation::parse(&reread.getStorage(), annots[0])->getType(), AnnotationType::Highlight);
        // Goes through every object in the file and not just the page's list, so an annotation
        // that is no longer listed but was still written fails the test too.
        for (const QJsonValue& object : objects)
        {
            const QJsonObject value = object.toObject().value("value").toObject();
            QVERIFY(value.value("/Subtype").toString() != QStringLiteral("/Popup"));
            for (const char* gone : { "u:First", "u:Reply one", "u:Reply two" })
                QVERIFY(value.value("/Contents").toString() != QLatin1String(gone));
        }
    }
    else if (operation == "move")
    {
        PDFAnnotationPtr annotation = PDFAnnotation::parse(&reread.getStorage(), PDFObjectReference(10, 0));
        QCOMPARE(annotation->getRectangle(), QRectF(100, 100, 260, 44));
        const auto* highlight = static_cast<const PDFTextMarkupAnnotation*>(annotation.data());
        QCOMPARE(highlight->getQuadrilaterals().size(), size_t(1));
        // The quadrilateral has to be mapped along with the rectangle. The old one is 130 x 22 at
        // (70, 690), the new one 260 x 44 at (100, 100), so both axes double: the corner (200,
        // 712) becomes 100 + 130 * 2 = 360 and 100 + 22 * 2 = 144. The order of the corners stays
        // as it was.
        QCOMPARE(highlight->getQuadrilaterals()[0], QPolygonF({ QPointF(100, 144), QPointF(360, 144), QPointF(100, 100), QPointF(360, 100) }));
        QVERIFY(annotation->hasNormalAppearance());
    }
    else if (operation == "add")
    {
        QCOMPARE(annots.size(), size_t(bodies.size() + 1));
        PDFAnnotationPtr annotation = PDFAnnotation::parse(&reread.getStorage(), annots.back());
        QCOMPARE(annotation->getType(), AnnotationType::Square);
        // The dictionary passed in had only /Subtype, /Rect and /C. Page reference, author,
        // creation date, name and appearance must all have been supplied by addAnnotation().
        QCOMPARE(annotation->getPageReference(), PDFObjectReference(3, 0));
        QCOMPARE(annotation->asMarkupAnnotation()->getWindowTitle(), QStringLiteral("Bob"));
        QVERIFY(annotation->asMarkupAnnotation()->getCreationDate().isValid());
        QVERIFY(!annotation->getName().isEmpty());
        QVERIFY(annotation->hasNormalAppearance());
    }
}

// The message column is a fragment that the error text must contain, so that a call refused for a
// different reason does not pass.
void TestAnnotations::refusals_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("message");

    QTest::newRow("contents of a locked annotation") << "contents" << "locked";
    QTest::newRow("deleting a locked annotation") << "delete" << "locked";
    QTest::newRow("moving a locked annotation") << "move" << "locked";
    QTest::newRow("contents locked") << "lockedContents" << "text of the annotation is locked";
    QTest::newRow("reply to a missing annotation") << "replyMissing" << "no longer exists";
    // The call passes "accepted" where edits() passes "Accepted": state names are matched with
    // their case. The target is the locked annotation 6, and the error still has to be about the
    // state.
    QTest::newRow("unknown review state") << "badState" << "no review state";
}

void TestAnnotations::refusals()
{
    QFETCH(QString, operation);
    QFETCH(QString, message);

    // The flags are sums of bits: 132 is 128 (Locked) plus 4 (Print), and 516 is 512
    // (LockedContents) plus 4. Object 6 thus refuses changes altogether, object 7 only changes of
    // its text.
    const PDFDocument document = readDocument(annotatedDocument({
        "<< /Subtype /Square /Rect [10 10 50 50] /F 132 /Contents (Locked) >>",
        "<< /Subtype /Text /Rect [10 10 30 30] /F 516 /Contents (Fixed text) >>",
    }));
    PDFAnnotationManipulator manipulator(&document);
    PDFOperationResult result;
    if (operation == "contents")
        result = manipulator.setContents(PDFObjectReference(6, 0), "x");
    else if (operation == "delete")
        result = manipulator.removeAnnotation(PDFObjectReference(6, 0));
    else if (operation == "move")
        result = manipulator.setRectangle(PDFObjectReference(6, 0), QRectF(0, 0, 5, 5));
    else if (operation == "lockedContents")
        result = manipulator.setContents(PDFObjectReference(7, 0), "x");
    else if (operation == "replyMissing")
        result = manipulator.addReply(PDFObjectReference(40, 0), "x");
    else if (operation == "badState")
        result = manipulator.setReviewState(PDFObjectReference(6, 0), "accepted");
    QVERIFY(!result);
    QVERIFY2(result.getErrorMessage().contains(message), qPrintable(result.getErrorMessage()));
    // With its only edit refused, the manipulator has nothing to hand out, and finalize() returns
    // null instead of an unchanged copy.
    QVERIFY(!manipulator.finalize());
    // A review state may still be given to a locked comment: it is a reply of its own.
    QVERIFY(PDFAnnotationManipulator::checkModificationAllowed(&document));
    // The general check looks at Locked only. Annotation 7 passes it, although setContents() on it
    // was refused above, because LockedContents protects the text and not the annotation.
    QVERIFY(!PDFAnnotationManipulator::checkAnnotationModifiable(&document, PDFObjectReference(6, 0)));
    QVERIFY(PDFAnnotationManipulator::checkAnnotationModifiable(&document, PDFObjectReference(7, 0)));
}

void TestAnnotations::restrictedDocument()
{
    if (!tarntest::hasProgram("qpdf"))
    {
        QSKIP("qpdf is needed to make the fixture");
    }
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain.pdf");
    const QString restricted = dir.filePath("restricted.pdf");
    QVERIFY(tarntest::writeFile(plain, annotatedDocument({ "<< /Subtype /Text /Rect [10 10 30 30] /Contents (Note) >>" })));
    // After --encrypt come the user password, the owner password and the key length, then the
    // permissions, ended by "--". The three switches deny annotating, filling in forms and other
    // changes. Exit code 3 means that qpdf wrote the file but had warnings.
    const tarntest::ProcessResult encrypt =
        tarntest::runProcess("qpdf", { "--encrypt", "", "owner", "256", "--annotate=n", "--form=n", "--modify-other=n", "--", plain, restricted });
    QVERIFY2(encrypt.exitCode == 0 || encrypt.exitCode == 3, encrypt.standardError.constData());

    // The password has to be the user's. Opening a file with its owner password gives full access,
    // and the permissions under test would not apply.
    const PDFDocument document = readDocument(tarntest::readFile(restricted), QString(""));
    QVERIFY(!document.isEmpty());
    const PDFOperationResult allowed = PDFAnnotationManipulator::checkModificationAllowed(&document);
    QVERIFY(!allowed);
    QVERIFY(allowed.getErrorMessage().contains("permissions"));
    PDFAnnotationManipulator manipulator(&document);
    // The permission holds for every kind of edit, also for replies and review states, which
    // create an annotation of their own. Since none goes through, finalize() has nothing to
    // return.
    QVERIFY(!manipulator.addReply(PDFObjectReference(6, 0), "x"));
    QVERIFY(!manipulator.setReviewState(PDFObjectReference(6, 0), "Accepted"));
    QVERIFY(!manipulator.setContents(PDFObjectReference(6, 0), "x"));
    QVERIFY(!manipulator.removeAnnotation(PDFObjectReference(6, 0)));
    QVERIFY(!manipulator.finalize());
    QVERIFY(!PDFAnnotationManipulator::checkModificationAllowed(nullptr));
}

// The colour column is what pdftoppm should paint within the rectangle, which is not always /C: a
// filled square shows its /IC, and free text shows the colour set in /DA.
void TestAnnotations::appearances_data()
{
    QTest::addColumn<QByteArray>("entries");
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QColor>("color");   // expected in the rectangle

    QTest::newRow("sticky note") << QByteArray("/Subtype /Text /Name /Comment") << QRectF(40, 300, 24, 24) << QColor(255, 214, 0);
    QTest::newRow("square filled") << QByteArray("/Subtype /Square /C [0 0 1] /IC [0 1 0] /BS << /W 3 >>") << QRectF(100, 100, 80, 60)
                                   << QColor(0, 255, 0);
    QTest::newRow("circle outline") << QByteArray("/Subtype /Circle /C [1 0 0] /BS << /W 4 >>") << QRectF(200, 200, 80, 60) << QColor(255, 0, 0);
    // The line runs at y = 20 and the rectangle spans 5 to 35. That leaves room for the stroke and
    // the arrow head, which must not be painted outside it.
    QTest::newRow("line with arrow") << QByteArray("/Subtype /Line /L [20 20 180 20] /LE [/None /ClosedArrow] /C [0 0 1] /IC [0 0 1] /BS << /W 3 >>")
                                     << QRectF(10, 5, 180, 30) << QColor(0, 0, 255);
    QTest::newRow("polygon") << QByteArray("/Subtype /Polygon /Vertices [220 20 380 20 300 90] /IC [1 0 1]") << QRectF(220, 20, 160, 70)
                             << QColor(255, 0, 255);
    QTest::newRow("highlight") << QByteArray("/Subtype /Highlight /QuadPoints [20 380 200 380 20 360 200 360] /C [1 1 0]") << QRectF(20, 360, 180, 20)
                               << QColor(255, 255, 0);
    // Blue at half opacity over the white page: red and green come to 0.5 * 0 + 0.5 * 255, about
    // 128, and blue stays 255.
    QTest::newRow("half-transparent highlight") << QByteArray("/Subtype /Highlight /QuadPoints [20 380 200 380 20 360 200 360] /C [0 0 1] /CA 0.5")
                                                << QRectF(20, 360, 180, 20) << QColor(128, 128, 255);
    QTest::newRow("strike-out") << QByteArray("/Subtype /StrikeOut /QuadPoints [20 380 200 380 20 340 200 340] /C [1 0 0]") << QRectF(20, 340, 180, 40)
                                << QColor(255, 0, 0);
    QTest::newRow("underline") << QByteArray("/Subtype /Underline /QuadPoints [20 380 200 380 20 340 200 340] /C [0 0.5 0]") << QRectF(20, 340, 180, 40)
                               << QColor(0, 128, 0);
    QTest::newRow("squiggly") << QByteArray("/Subtype /Squiggly /QuadPoints [20 380 200 380 20 340 200 340] /C [1 0 0]") << QRectF(20, 340, 180, 40)
                              << QColor(255, 0, 0);
    QTest::newRow("ink") << QByteArray("/Subtype /Ink /InkList [[30 30 60 80 90 30 120 80]] /C [0 0 1] /BS << /W 5 >>") << QRectF(25, 25, 100, 60)
                         << QColor(0, 0, 255);
    QTest::newRow("stamp") << QByteArray("/Subtype /Stamp /Name /Approved /C [0 0.5 0]") << QRectF(100, 200, 180, 50) << QColor(0, 128, 0);
    QTest::newRow("free text") << QByteArray("/Subtype /FreeText /DA (/Helv 14 Tf 1 0 0 rg) /Contents (Hello World) /BS << /W 0 >>")
                               << QRectF(50, 50, 200, 40) << QColor(255, 0, 0);
    // /C is the pale background of the box here. The expected blue is that of the letters, from
    // the "0 0 1 rg" in /DA.
    QTest::newRow("free text in Courier") << QByteArray("/Subtype /FreeText /DA (/Cour 14 Tf 0 0 1 rg) /Contents (Typewriter) /C [1 1 0.8]")
                                          << QRectF(50, 50, 200, 40) << QColor(0, 0, 255);
}

void TestAnnotations::appearances()
{
    QFETCH(QByteArray, entries);
    QFETCH(QRectF, rect);
    QFETCH(QColor, color);
    if (!tarntest::hasProgram("pdftoppm"))
    {
        QSKIP("pdftoppm is needed");
    }

    // An empty white page with the annotation made by us, without /AP.
    QList<QByteArray> bodies;
    // The page has no content, so a coloured pixel in the rendering can only come from the
    // annotation.
    bodies << "<< /Type /Catalog /Pages 2 0 R >>" << "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
           << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] >>";
    const PDFDocument document = readDocument(tarntest::buildPdf(bodies));
    PDFAnnotationManipulator manipulator(&document);
    // QRectF's top() is the smaller y, which on a PDF page is the lower edge. QRectF(100, 100, 80,
    // 60) becomes "100 100 180 160", lower left corner first.
    const QByteArray rectText = QByteArray::number(rect.left()) + ' ' + QByteArray::number(rect.top()) + ' ' + QByteArray::number(rect.right()) + ' ' +
                                QByteArray::number(rect.bottom());
    // A second document without pages serves as a parser: it turns the row's text into a
    // PDFDictionary, as object 3. The dictionary pointer leads into this document's storage, so
    // parsedEntries must live until addAnnotation() has taken the entries.
    const PDFDocument parsedEntries = readDocument(tarntest::buildPdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                                                                        "<< " + entries + " /Rect [" + rectText + "] >>" }));
    const PDFDictionary* dictionary = parsedEntries.getStorage().getDictionaryFromObject(PDFObject::createReference(PDFObjectReference(3, 0)));
    QVERIFY(dictionary);
    const PDFObjectReference reference = manipulator.addAnnotation(0, *dictionary);
    QVERIFY(reference.isValid());
    PDFDocumentPointer changed = manipulator.finalize();
    QVERIFY(changed);

    QTemporaryDir dir;
    const QString path = dir.filePath("appearance.pdf");
    QCOMPARE(writeDocument(changed.data(), path), QString());
    QString check;
    QVERIFY2(tarntest::qpdfCheck(path, &check), qPrintable(check));
    // Looks the annotation up by the number addAnnotation() returned. Nothing was deleted, so the
    // number is still good in the written file.
    const QJsonObject annotation = qpdfObjects(path).value(QString("obj:%1 %2 R").arg(reference.objectNumber).arg(reference.generation)).toObject();
    QVERIFY(annotation.value("value").toObject().value("/AP").toObject().contains("/N"));

    // At 72 dots per inch one pixel is one point, so the 400 x 400 page gives an image of that
    // size and pixels can be compared with page coordinates directly. With -singlefile the output
    // is page.png, without a page number in its name.
    const tarntest::ProcessResult render = tarntest::runProcess("pdftoppm", { "-r", "72", "-png", "-singlefile", path, dir.filePath("page") });
    QCOMPARE(render.exitCode, 0);
    const QImage image(dir.filePath("page.png"));
    QCOMPARE(image.size(), QSize(400, 400));
    int matching = 0;
    int outside = 0;
    // Counts pixels near the expected colour, inside and outside the rectangle. A pixel is taken
    // at its centre: image row 20 lies at 400 - 20 - 0.5 = 379.5 on the page, within a highlight
    // that spans 360 to 380. The rectangle is widened by one point on each side for edges that
    // fall between pixels.
    for (int y = 0; y < image.height(); ++y)
    {
        for (int x = 0; x < image.width(); ++x)
        {
            const QColor pixel = image.pixelColor(x, y);
            // A tolerance of less than 40 per channel takes in rounding and lightly smoothed
            // edges, but still tells the rows' colours from the white page.
            const bool close = std::abs(pixel.red() - color.red()) < 40 && std::abs(pixel.green() - color.green()) < 40 &&
                               std::abs(pixel.blue() - color.blue()) < 40;
            // Image rows run down, page y up.
            const bool inside = rect.adjusted(-1, -1, 1, 1).contains(QPointF(x + 0.5, image.height() - y - 0.5));
            if (close && inside)
                ++matching;
            else if (close && !inside)
                ++outside;
        }
    }
    // The low minimum of 15 leaves room for thin shapes and letters, where few pixels reach the
    // full colour. Outside, not a single one is allowed, so an appearance that is shifted or too
    // large fails.
    QVERIFY2(matching >= 15, qPrintable(QString("%1 pixels of the colour inside").arg(matching)));
    QCOMPARE(outside, 0);
}

// Covers the text helpers without rendering. Widths are in thousandths of the font size: in
// Helvetica "Hello" is 722 + 556 + 222 + 222 + 556 = 2278, so 22.78 at size 10.
void TestAnnotations::freeTextLayout()
{
    // Helvetica's widths as every reader has them: "Hello" is 0.278 + ... em.
    QVERIFY(qAbs(PDFAnnotationAppearance::getTextWidth("Helvetica", "Hello", 10.0) - 22.78) < 1e-4);
    // All Courier characters are 0.6 em wide, so five of them at size 10 take 5 * 6 = 30.
    QVERIFY(qAbs(PDFAnnotationAppearance::getTextWidth("Courier", "Hello", 10.0) - 30.0) < 1e-4);
    // At 6 per character a width of 50 holds eight. "aaa bbb" takes 42 and fits; with " ccc" it
    // would take 66, so the line breaks at the space. The line feed forces the second break
    // although "ccc d" would fit.
    QCOMPARE(PDFAnnotationAppearance::breakLines("Courier", "aaa bbb ccc\nd", 10.0, 50.0), QStringList({ "aaa bbb", "ccc", "d" }));
    // The word needs 72 and only 30 are available. It stays whole on a line of its own instead of
    // being split or lost.
    QCOMPARE(PDFAnnotationAppearance::breakLines("Courier", "verylongword x", 10.0, 30.0), QStringList({ "verylongword", "x" }));
    // In WinAnsi the euro sign is byte 0x80 and u with diaeresis 0xFC. The Chinese character has
    // no place in that encoding and becomes a question mark.
    QCOMPARE(PDFAnnotationAppearance::encodeWinAnsi(QString::fromUtf8("a€ü\u4e00")), QByteArray("a\x80\xfc?"));

    const QByteArray da = PDFAnnotationAppearance::createDefaultAppearance("Times-Roman", 11.5, QColor(255, 0, 0));
    // The font is written under its short resource name, and parseDefaultAppearance() has to turn
    // that name back into Times-Roman. Size and colour make the same round trip.
    QCOMPARE(da, QByteArray("/TiRo 11.5 Tf 1 0 0 rg"));
    const PDFAnnotationAppearance::DefaultAppearance parsed = PDFAnnotationAppearance::parseDefaultAppearance(da);
    QCOMPARE(parsed.baseFont, QByteArray("Times-Roman"));
    QCOMPARE(parsed.fontSize, 11.5);
    QCOMPARE(parsed.color, QColor(255, 0, 0));
    // Size 0 ("fit") and garbage keep the defaults.
    const PDFAnnotationAppearance::DefaultAppearance fallback = PDFAnnotationAppearance::parseDefaultAppearance("/Foo 0 Tf rg (x");
    QCOMPARE(fallback.baseFont, QByteArray("Helvetica"));
    QCOMPARE(fallback.fontSize, 12.0);
}

void TestAnnotations::editOfWrittenFile()
{
    // A file of our own writer, changed again: the update appended to it (as
    // the renderer and incremental saving make it) must stay readable.
    const PDFDocument first = readDocument(annotatedDocument({ "<< /Subtype /Square /Rect [10 10 50 50] /C [1 0 0] >>" }));
    // The first round changes an annotation and writes the whole file, only to get a file from our
    // writer as the starting point of the second round. If the edit were refused, finalize() would
    // return null and the check below would stop the test.
    PDFAnnotationManipulator once(&first);
    once.setRectangle(PDFObjectReference(6, 0), QRectF(20, 20, 60, 60));
    PDFDocumentPointer changed = once.finalize();
    QVERIFY(changed);
    QTemporaryDir dir;
    const QString path = dir.filePath("written.pdf");
    QCOMPARE(writeDocument(changed.data(), path), QString());
    const PDFDocument written = readDocument(tarntest::readFile(path));

    PDFAnnotationManipulator twice(&written);
    QVERIFY(twice.addAnnotation(0, PDFDictionary({ { "Subtype", PDFObject::createName("Circle") },
                                                   { "Rect", PDFDocumentBuilder::createRectangle(QRectF(100, 100, 80, 40)) },
                                                   { "C", PDFObject::createArray(PDFArray({ PDFObject::createReal(0) })) } }))
                .isValid());
    PDFDocumentPointer again = twice.finalize();
    QVERIFY(again);
    QByteArray updated;
    // The update is worked out as the difference between the two documents, so the first argument
    // must be the one the second manipulator started from. The result holds the complete file with
    // the changes appended.
    const PDFOperationResult result = PDFDocumentWriter::createIncrementalUpdate(&written, again.data(), &updated);
    QVERIFY2(result, qPrintable(result.getErrorMessage()));
    const QString updatedPath = dir.filePath("updated.pdf");
    QVERIFY(tarntest::writeFile(updatedPath, updated));
    QString check;
    QVERIFY2(tarntest::qpdfCheck(updatedPath, &check), qPrintable(check));
    const PDFDocument reread = readDocument(updated);
    // The square from the first round and the circle from the second.
    QCOMPARE(reread.getCatalog()->getPage(0)->getAnnotations().size(), size_t(2));
}

void TestAnnotations::directPages_data()
{
    // Found by fuzzing: a page written straight into a /Kids array had no
    // object to take an edit (a removed annotation stayed listed, a reply went
    // to the next page), and the incremental update lost it.
    QTest::addColumn<QByteArray>("catalog");
    QTest::addColumn<QByteArray>("pages");
    QTest::addColumn<QByteArray>("kidsArray");
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<int>("directPage");   // the index of the direct page (the first when twice)

    // In every row the page that is object 3 exists beside the direct page, so the test can tell
    // an edit that went to the wrong page from one that went to the right one.
    const QByteArray catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    QTest::newRow("direct page first") << catalog << QByteArray("<< /Type /Pages /Kids [DIRECT 3 0 R] /Count 2 >>") << QByteArray("[]") << 2 << 0;
    QTest::newRow("direct page after a page object") << catalog << QByteArray("<< /Type /Pages /Kids [3 0 R DIRECT] /Count 2 >>") << QByteArray("[]") << 2
                                                     << 1;
    // Here the inner page tree node is direct as well, so two levels have to be given objects
    // before the page can take an edit.
    QTest::newRow("direct node holding pages") << catalog << QByteArray("<< /Type /Pages /Kids [<< /Type /Pages /Parent 2 0 R /Kids [3 0 R DIRECT] /Count 2 >>] /Count 2 >>")
                                               << QByteArray("[]") << 2 << 1;
    // Both copies list annotation 6. The expected index is that of the first copy, and
    // findPageIndex() has to return it too.
    QTest::newRow("the same page twice") << catalog << QByteArray("<< /Type /Pages /Kids [DIRECT DIRECT 3 0 R] /Count 3 >>") << QByteArray("[]") << 3 << 0;
    QTest::newRow("kids in an array object") << catalog << QByteArray("<< /Type /Pages /Kids 8 0 R /Count 2 >>") << QByteArray("[DIRECT 3 0 R]") << 2 << 0;
    // The tree hangs directly in the catalog, so the catalog has to change for the tree to get an
    // object. Object 2 is an empty node that the catalog does not point to; it keeps the
    // numbering.
    QTest::newRow("direct page tree root") << QByteArray("<< /Type /Catalog /Pages << /Type /Pages /Kids [DIRECT 3 0 R] /Count 2 >> >>")
                                           << QByteArray("<< /Type /Pages /Kids [] /Count 0 >>") << QByteArray("[]") << 2 << 0;
}

void TestAnnotations::directPages()
{
    QFETCH(QByteArray, catalog);
    QFETCH(QByteArray, pages);
    QFETCH(QByteArray, kidsArray);
    QFETCH(int, pageCount);
    QFETCH(int, directPage);

    const QByteArray bytes = directPageDocument(catalog, pages, kidsArray);
    // Sets up its own reader instead of calling readDocument(), because the reader's warnings are
    // checked below. The callback offers no password.
    PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
    const PDFDocument document = reader.readFromBuffer(bytes);
    QVERIFY2(reader.isSuccessfull(), qPrintable(reader.getErrorMessage()));
    QCOMPARE(document.getCatalog()->getPageCount(), size_t(pageCount));
    // A page without an object in the file must still have a reference after reading, or the
    // manipulator would have nothing to write the changed /Annots to. The storage keeps a record
    // of the objects made for this purpose.
    for (const PDFPage& page : document.getCatalog()->getPages())
    {
        QVERIFY(page.getPageReference().isValid());
    }
    QVERIFY(!document.getStorage().getObjectsMadeOnReading().empty());
    QVERIFY(!reader.getWarnings().isEmpty());
    QCOMPARE(annotationContents(document, size_t(directPage)), QStringList({ "Old" }));
    // Reading alone changes nothing: the same bytes read the same, and an
    // update of the unchanged document appends nothing.
    QVERIFY(readDocument(bytes) == document);
    QByteArray unchanged;
    QVERIFY(PDFDocumentWriter::createIncrementalUpdate(bytes, &document, &unchanged));
    QCOMPARE(unchanged, bytes);

    const PDFObjectReference comment(6, 0);
    PDFAnnotationManipulator manipulator(&document);
    // Annotation 6 is listed only by the direct page, and annotation 7 only by page object 3. The
    // three edits therefore touch both kinds of page in one go.
    QCOMPARE(PDFAnnotationManipulator::findPageIndex(&document, comment), PDFInteger(directPage));
    QVERIFY(manipulator.setContents(comment, QStringLiteral("Edited")));
    QVERIFY(manipulator.addReply(comment, QStringLiteral("Reply")));
    QVERIFY(manipulator.removeAnnotation(PDFObjectReference(7, 0)));
    const PDFDocumentPointer changed = manipulator.finalize();
    QVERIFY(changed);
    QCOMPARE(changed->getCatalog()->getPageCount(), size_t(pageCount));
    QCOMPARE(annotationContents(*changed, size_t(directPage)), QStringList({ "Edited", "Reply" }));

    QTemporaryDir dir;
    const QString fullPath = dir.filePath("full.pdf");
    QCOMPARE(writeDocument(changed.data(), fullPath), QString());
    QByteArray updated;
    const PDFOperationResult update = PDFDocumentWriter::createIncrementalUpdate(bytes, changed.data(), &updated);
    QVERIFY2(update, qPrintable(update.getErrorMessage()));
    // An incremental update may only append: the original bytes must stand unchanged at the front,
    // with something after them.
    QVERIFY(updated.startsWith(bytes) && updated.size() > bytes.size());
    const QString updatePath = dir.filePath("updated.pdf");
    QVERIFY(tarntest::writeFile(updatePath, updated));

    // Both ways of saving have to give the same pages and annotations: the complete rewrite and
    // the appended update.
    for (const QString& path : { fullPath, updatePath })
    {
        QString check;
        QVERIFY2(tarntest::qpdfCheck(path, &check), qPrintable(path + ": " + check));
        const tarntest::ProcessResult npages = tarntest::runProcess("qpdf", { "--show-npages", path });
        QCOMPARE(npages.standardOutput.trimmed().toInt(), pageCount);
        const PDFDocument reread = readDocument(tarntest::readFile(path));
        QCOMPARE(reread.getCatalog()->getPageCount(), size_t(pageCount));
        // Every page is an object of the file now.
        QVERIFY2(reread.getStorage().getObjectsMadeOnReading().empty(), qPrintable(path));
        QCOMPARE(annotationContents(reread, size_t(directPage)), QStringList({ "Edited", "Reply" }));
        const std::vector<PDFObjectReference>& annotations = reread.getCatalog()->getPage(size_t(directPage))->getAnnotations();
        // The annotations are taken by position and not by number, since the full rewrite may
        // number objects anew. The comment comes first and the reply was appended after it.
        const PDFAnnotationPtr reply = PDFAnnotation::parse(&reread.getStorage(), annotations.back());
        QVERIFY(reply && reply->isReplyTo());
        QCOMPARE(reply->asMarkupAnnotation()->getInReplyTo(), annotations.front());
        // Picks the page that is object 3: the last one, or the first where the direct page is
        // last. With two pages and direct page 1 that is index 0; with three pages and direct page
        // 0 it is index 2. Its only annotation was removed, so the list must be empty.
        QCOMPARE(annotationContents(reread, size_t(pageCount - 1 == directPage ? 0 : pageCount - 1)), QStringList());
    }
}

void TestAnnotations::updatesBesideDirectPage_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("carriesPageTree");

    // What leaves the pages read from a /Kids array alone leaves their bytes
    // (a signed file's) as they are; what refers to one needs them in the file.
    QTest::newRow("edit on the other page") << "other" << false;
    QTest::newRow("link to the direct page") << "link" << true;
}

void TestAnnotations::updatesBesideDirectPage()
{
    QFETCH(QString, edit);
    QFETCH(bool, carriesPageTree);

    const QByteArray bytes = directPageDocument("<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [DIRECT 3 0 R] /Count 2 >>", "[]");
    const PDFDocument document = readDocument(bytes);
    QCOMPARE(document.getCatalog()->getPageCount(), size_t(2));
    // The number of this page is chosen while reading, so it is asked for and not written as a
    // constant.
    const PDFObjectReference directPage = document.getCatalog()->getPage(0)->getPageReference();
    PDFAnnotationManipulator manipulator(&document);
    if (edit == "other")
    {
        // Annotation 7 belongs to page object 3, so the change does not involve the direct page or
        // the page tree.
        QVERIFY(manipulator.setContents(PDFObjectReference(7, 0), QStringLiteral("Edited")));
    }
    else
    {
        // The link is put on the second page and its destination names the first. That reference
        // only means something in the saved file if the page is written as an object and the page
        // tree refers to it.
        PDFArray destination({ PDFObject::createReference(directPage), PDFObject::createName("Fit") });
        QVERIFY(manipulator.addAnnotation(1, PDFDictionary({ { "Subtype", PDFObject::createName("Link") },
                                                             { "Rect", PDFDocumentBuilder::createRectangle(QRectF(100, 100, 80, 40)) },
                                                             { "Dest", PDFObject::createArray(std::move(destination)) } }))
                    .isValid());
    }
    const PDFDocumentPointer changed = manipulator.finalize();
    QVERIFY(changed);
    QByteArray updated;
    const PDFOperationResult update = PDFDocumentWriter::createIncrementalUpdate(bytes, changed.data(), &updated);
    QVERIFY2(update, qPrintable(update.getErrorMessage()));
    // Only what follows the original bytes is searched, as the original contains object 2 itself.
    // The match needs a line start, so that "12 0 obj" is not taken for "2 0 obj".
    const QByteArray appended = updated.mid(bytes.size());
    QCOMPARE(appended.startsWith("2 0 obj") || appended.contains("\n2 0 obj"), carriesPageTree);
    // Either mark shows that the direct page was written again: its content text, or its /Annots
    // without the space that the fixture has before the bracket.
    QCOMPARE(appended.contains("Direct page") || appended.contains("/Annots[6 0 R]"), carriesPageTree);

    QTemporaryDir dir;
    const QString path = dir.filePath("updated.pdf");
    QVERIFY(tarntest::writeFile(path, updated));
    QString check;
    // A file that still holds the page in its /Kids has qpdf warn about it.
    QVERIFY2(tarntest::qpdfCheck(path, &check, !carriesPageTree), qPrintable(check));
    const PDFDocument reread = readDocument(updated);
    QCOMPARE(reread.getCatalog()->getPageCount(), size_t(2));
    // If the page tree went into the update, the reader finds real objects and has none to make.
    // Otherwise the page is still direct in the file, and reading makes an object for it again.
    QCOMPARE(reread.getStorage().getObjectsMadeOnReading().empty(), carriesPageTree);
    QCOMPARE(annotationContents(reread, 0), QStringList({ "Old" }));
    if (edit == "other")
    {
        QCOMPARE(annotationContents(reread, 1), QStringList({ "Edited" }));
        return;
    }
    const std::vector<PDFObjectReference>& annotations = reread.getCatalog()->getPage(1)->getAnnotations();
    QCOMPARE(annotations.size(), size_t(2));
    const PDFDictionary* link = reread.getDictionaryFromObject(PDFObject::createReference(annotations.back()));
    QVERIFY(link);
    const PDFArray* destination = reread.getObject(link->get("Dest")).getArray();
    QVERIFY(destination && destination->getCount() == 2);
    // The reference must resolve to the first page in the file as read again. A number that
    // existed only in memory would not be found there.
    QCOMPARE(reread.getCatalog()->getPageIndexFromPageReference(destination->getItem(0).getReference()), PDFInteger(0));
}

void TestAnnotations::removalFromEveryPage()
{
    // Found by fuzzing: an annotation that a damaged file lists on two pages
    // was taken off one; the other still listed it (and its pop-up) when gone.
    const QByteArray bytes = tarntest::buildPdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [6 0 R 7 0 R] >>",
                                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [8 0 R 6 0 R 7 0 R] >>", "<< >>",
                                                  "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (Shared) /Popup 7 0 R >>",
                                                  "<< /Type /Annot /Subtype /Popup /Rect [40 40 200 120] /Parent 6 0 R >>",
                                                  "<< /Type /Annot /Subtype /Square /Rect [50 50 90 90] /Contents (Kept) >>" });
    // Both pages list the comment 6 and its pop-up 7, and the second also lists the square 8.
    // Object 5 is an empty filler that lets the annotations start at 6 as elsewhere.
    const PDFDocument document = readDocument(bytes);
    PDFAnnotationManipulator manipulator(&document);
    QVERIFY(manipulator.removeAnnotation(PDFObjectReference(6, 0)));
    const PDFDocumentPointer changed = manipulator.finalize();
    QVERIFY(changed);
    // The first page listed nothing but the two removed annotations. The second must lose both and
    // keep the square, which shows that the pop-up goes from every page along with its comment.
    QVERIFY(changed->getCatalog()->getPage(0)->getAnnotations().empty());
    QCOMPARE(changed->getCatalog()->getPage(1)->getAnnotations(), std::vector<PDFObjectReference>({ PDFObjectReference(8, 0) }));
    // An index of -1 means that no page lists the annotation.
    QCOMPARE(PDFAnnotationManipulator::findPageIndex(changed.data(), PDFObjectReference(6, 0)), PDFInteger(-1));

    QTemporaryDir dir;
    const QString path = dir.filePath("removed.pdf");
    QCOMPARE(writeDocument(changed.data(), path), QString());
    QString check;
    QVERIFY2(tarntest::qpdfCheck(path, &check), qPrintable(check));
    const PDFDocument reread = readDocument(tarntest::readFile(path));
    // After writing, the pages are compared by the text of their annotations, as the numbers may
    // have changed with the removal.
    QCOMPARE(annotationContents(reread, 0), QStringList());
    QCOMPARE(annotationContents(reread, 1), QStringList({ "Kept" }));
}

// The number of components picks the colour model: one is grey, three are RGB, four are CMYK.
// Other counts must give an invalid QColor, and the opacity becomes its alpha.
void TestAnnotations::drawColor_data()
{
    QTest::addColumn<std::vector<double>>("components");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<QColor>("color");

    QTest::newRow("empty: no colour") << std::vector<double>{} << 1.0 << QColor();
    QTest::newRow("two components: no colour") << std::vector<double>{ 0.5, 0.5 } << 1.0 << QColor();
    QTest::newRow("grey") << std::vector<double>{ 0.5 } << 1.0 << QColor::fromRgbF(0.5f, 0.5f, 0.5f);
    QTest::newRow("rgb half transparent") << std::vector<double>{ 1.0, 0.0, 0.0 } << 0.5 << QColor::fromRgbF(1.0f, 0.0f, 0.0f, 0.5f);
    // Full cyan takes away all red and leaves green and blue: (0, 255, 255).
    QTest::newRow("cmyk cyan") << std::vector<double>{ 1.0, 0.0, 0.0, 0.0 } << 1.0 << QColor(0, 255, 255);
}

void TestAnnotations::drawColor()
{
    QFETCH(std::vector<double>, components);
    QFETCH(double, opacity);
    QFETCH(QColor, color);

    const QColor result = PDFAnnotation::getDrawColorFromAnnotationColor(components, opacity);
    // Validity is compared first, because an invalid QColor still has an rgba() value and could
    // pass for black.
    QCOMPARE(result.isValid(), color.isValid());
    if (color.isValid())
    {
        // Compares the 8-bit values. QColor's own comparison also looks at the colour model and
        // the finer stored components, so equal colours made in different ways could count as
        // different.
        QCOMPARE(result.rgba(), color.rgba());
    }
}

// Runs the tests with a QCoreApplication, so no display is needed; QImage and QColor work without
// one. The moc output is included below because the class with Q_OBJECT is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestAnnotations)
#include "test_annotations.moc"
