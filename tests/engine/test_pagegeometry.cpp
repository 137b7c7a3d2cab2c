// SPDX-License-Identifier: AGPL-3.0-or-later
// Page geometry: boxes, size, margins, scale and rotation of a page range, read back by qpdf.
#include "pagefixtures.h"
#include "pdfpagegeometry.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtTest/QtTest>

using namespace pdf;
using namespace pagefixtures;

// Lets the settings travel in a QVariant, which the data columns and QFETCH below depend on.
Q_DECLARE_METATYPE(pdf::PDFPageGeometry::Settings)

namespace
{

// A box of each page as qpdf reads it from the written file (empty when the
// page has no such entry of its own).
QList<QRectF> qpdfBoxes(const QString& path, const QString& key)
{
    // Two parts of the JSON are needed: "pages" gives the page order and the object reference of
    // each page, "qpdf" holds the objects themselves.
    const tarntest::ProcessResult result = tarntest::runProcess(
        QStringLiteral("qpdf"), { QStringLiteral("--json=2"), QStringLiteral("--json-key=pages"), QStringLiteral("--json-key=qpdf"), path });
    const QJsonObject root = QJsonDocument::fromJson(result.standardOutput).object();
    // In version 2 of the JSON format "qpdf" is an array with a header first and the map of
    // objects second. The keys of the map look like "obj:3 0 R".
    const QJsonObject objects = root.value("qpdf").toArray().at(1).toObject();
    QList<QRectF> boxes;
    for (const QJsonValue& page : root.value("pages").toArray())
    {
        const QString reference = page.toObject().value("object").toString();
        const QJsonObject dictionary = objects.value("obj:" + reference).toObject().value("value").toObject();
        const QJsonArray box = dictionary.value("/" + key).toArray();
        // The PDF array holds two corners, not a corner and a size, so the rectangle is built from
        // two points. Its top() is the lower edge on the page, because y grows upwards in PDF.
        boxes << (box.size() == 4 ? QRectF(QPointF(box[0].toDouble(), box[1].toDouble()), QPointF(box[2].toDouble(), box[3].toDouble())) : QRectF());
    }
    return boxes;
}

// Selects the crop box alone and leaves the other settings at their defaults. QMarginsF takes
// left, top, right, bottom.
PDFPageGeometry::Settings cropSettings(const QString& range, const QMarginsF& margins)
{
    PDFPageGeometry::Settings settings;
    settings.pageRange = range;
    settings.boxes = PDFPageGeometry::CropBox;
    settings.margins = margins;
    return settings;
}

}   // namespace

// The slots ending in _data supply the rows for the test of the same name. Each row builds its own
// fixture document, so no state passes from one to the next.
class PageGeometryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void unchanged_data();
    void unchanged();
    void cropBoxOnRange();
    void changes_data();
    void changes();
    void refused_data();
    void refused();
    void scaleWrapsContent();
};

void PageGeometryTest::initTestCase()
{
    if (!toolsAvailable())
    {
        // A skip in initTestCase skips the other tests of the class too.
        QSKIP("qpdf and pdftotext are needed");
    }
}

// Each row asks for something the pages already have, or for nothing, and must leave the document
// as it was.
void PageGeometryTest::unchanged_data()
{
    QTest::addColumn<PDFPageGeometry::Settings>("settings");
    QTest::addColumn<QByteArray>("pageEntries");

    QTest::newRow("defaults") << PDFPageGeometry::Settings() << QByteArray();
    QTest::newRow("crop box equal to the inherited media box") << cropSettings("1-5", QMarginsF()) << QByteArray();
    // On a page of 612 x 792 the margins give left 10, bottom 40, right 612 - 30 = 582 and top 792
    // - 20 = 772, which is the entry already on the page.
    QTest::newRow("crop box as the page has it") << cropSettings("1", QMarginsF(10, 20, 30, 40)) << QByteArray("/CropBox [10 40 582 772]");
    PDFPageGeometry::Settings rotation;
    // With no boxes chosen, the rotation is the only thing this row asks for.
    rotation.boxes = {};
    rotation.rotation = 0;
    QTest::newRow("rotation 0 on unrotated pages") << rotation << QByteArray();
    PDFPageGeometry::Settings size;
    size.boxes = {};
    size.changeSize = true;
    size.size = QSizeF(612, 792);
    QTest::newRow("the size the pages have") << size << QByteArray();
    PDFPageGeometry::Settings none;
    none.boxes = {};
    // Applied to a box these would leave 612 - 800 = -188 of width and be refused. With no box
    // chosen they must be ignored.
    none.margins = QMarginsF(400, 400, 400, 400);
    QTest::newRow("margins without boxes") << none << QByteArray();
}

void PageGeometryTest::unchanged()
{
    QFETCH(PDFPageGeometry::Settings, settings);
    QFETCH(QByteArray, pageEntries);

    Fixture fixture;
    fixture.pageCount = 5;
    fixture.pageEntries[0] = pageEntries;
    const PDFDocument original = readBuffer(buildFixture(fixture));
    PDFDocument copy = original;
    // Starts with a flag set, so the final check for 0 shows that apply clears what the caller
    // passed in rather than merely adding nothing.
    PDFModifiedDocument::ModificationFlags flags = PDFModifiedDocument::PageContents;
    const PDFOperationResult result = PDFPageGeometry::apply(copy, settings, flags);
    QVERIFY2(result, qPrintable(result.getErrorMessage()));
    // Compares the documents themselves, so even writing an entry equal to the inherited value
    // would have to show up as a change.
    QVERIFY(copy == original);
    QCOMPARE(int(flags), 0);
}

void PageGeometryTest::cropBoxOnRange()
{
    Fixture fixture;
    fixture.pageCount = 5;
    const PDFDocument original = readBuffer(buildFixture(fixture));
    PDFDocument copy = original;
    PDFModifiedDocument::ModificationFlags flags;
    const PDFOperationResult result = PDFPageGeometry::apply(copy, cropSettings("2-3", QMarginsF(36, 72, 18, 9)), flags);
    QVERIFY2(result, qPrintable(result.getErrorMessage()));
    QVERIFY(copy != original);
    // A new crop box alters page dictionaries but not what is drawn, so the document is reported
    // as reset without changed page contents.
    QVERIFY(flags.testFlag(PDFModifiedDocument::Reset));
    QVERIFY(!flags.testFlag(PDFModifiedDocument::PageContents));

    const QString path = writeChecked(copy, QStringLiteral("geometry-crop"));
    QVERIFY(!path.isEmpty());
    // The top margin comes off the high end of y: the box runs from 36, 9 to 594, 720.
    const QRectF expected(QPointF(36, 9), QPointF(612 - 18, 792 - 72));
    // Page ranges count from 1, so "2-3" touches the second and third entries. The others still
    // have no crop box of their own.
    QCOMPARE(qpdfBoxes(path, "CropBox"), (QList<QRectF>{ QRectF(), expected, expected, QRectF(), QRectF() }));
    // The inherited media box went into every page, unchanged.
    QCOMPARE(qpdfBoxes(path, "MediaBox"), QList<QRectF>(5, QRectF(0, 0, 612, 792)));
    // Cropping must neither reorder the pages nor drop their text.
    QCOMPARE(pageTexts(path), expectedTexts({ 1, 2, 3, 4, 5 }));
    // The source is untouched.
    QCOMPARE(original.getCatalog()->getPage(1)->getCropBox(), QRectF(0, 0, 612, 792));
}

// Each row gives one page's own entries and the boxes and rotation expected afterwards. A crop box
// that is not set follows the media box, and a trim box follows the crop box, which is why many
// rows repeat one rectangle.
void PageGeometryTest::changes_data()
{
    QTest::addColumn<PDFPageGeometry::Settings>("settings");
    QTest::addColumn<QByteArray>("pageEntries");
    QTest::addColumn<QRectF>("mediaBox");
    QTest::addColumn<QRectF>("cropBox");
    QTest::addColumn<QRectF>("trimBox");
    QTest::addColumn<int>("rotation");

    PDFPageGeometry::Settings a4;
    a4.pageRange = "1";
    a4.boxes = {};
    a4.changeSize = true;
    a4.size = QSizeF(595, 842);
    // The old box is 612 x 792 with its corner at 10, 20. Only the width and height change, so the
    // corner must not jump to 0, 0.
    QTest::newRow("size, lower left corner kept") << a4 << QByteArray("/MediaBox [10 20 622 812]") << QRectF(10, 20, 595, 842)
                                                  << QRectF(10, 20, 595, 842) << QRectF(10, 20, 595, 842) << 0;

    PDFPageGeometry::Settings landscape = a4;
    // The size is meant as the reader sees it. With a quarter turn, 595 x 842 on screen needs a
    // stored box of 842 x 595.
    QTest::newRow("size as seen on a page turned a quarter") << landscape << QByteArray("/Rotate 90") << QRectF(0, 0, 842, 595)
                                                             << QRectF(0, 0, 842, 595) << QRectF(0, 0, 842, 595) << 90;

    // Seen on a page turned by 90 degrees, the top edge is the page's left.
    PDFPageGeometry::Settings turned = cropSettings("1", QMarginsF(1, 2, 3, 4));
    turned.boxes |= PDFPageGeometry::TrimBox;
    turned.rotation = 90;
    QTest::newRow("rotation and margins as seen") << turned << QByteArray() << QRectF(0, 0, 612, 792)
                                                  << QRectF(QPointF(2, 1), QPointF(612 - 4, 792 - 3)) << QRectF(QPointF(2, 1), QPointF(612 - 4, 792 - 3))
                                                  << 90;

    PDFPageGeometry::Settings media = cropSettings("1", QMarginsF(100, 100, 100, 100));
    media.boxes = PDFPageGeometry::MediaBox;
    // Taking 100 from each side leaves 412 x 592 with its corner at 100, 100. The crop and trim
    // boxes have no entries here and shrink along with the media box.
    QTest::newRow("media box less margins") << media << QByteArray() << QRectF(100, 100, 412, 592) << QRectF(100, 100, 412, 592)
                                            << QRectF(100, 100, 412, 592) << 0;

    PDFPageGeometry::Settings half;
    half.pageRange = "1";
    half.boxes = {};
    half.scale = 0.5;
    // A box with its own entry scales in position as well as size: the corners 100, 100 and 200,
    // 200 become 50, 50 and 100, 100.
    QTest::newRow("scale shrinks the boxes") << half << QByteArray("/TrimBox [100 100 200 200]") << QRectF(0, 0, 306, 396)
                                             << QRectF(0, 0, 306, 396) << QRectF(50, 50, 50, 50) << 0;
}

void PageGeometryTest::changes()
{
    QFETCH(PDFPageGeometry::Settings, settings);
    QFETCH(QByteArray, pageEntries);
    QFETCH(QRectF, mediaBox);
    QFETCH(QRectF, cropBox);
    QFETCH(QRectF, trimBox);
    QFETCH(int, rotation);

    Fixture fixture;
    // The second page lies outside the range "1" used by every row and serves as the control.
    fixture.pageCount = 2;
    fixture.pageEntries[0] = pageEntries;
    PDFDocument document = readBuffer(buildFixture(fixture));
    PDFModifiedDocument::ModificationFlags flags;
    const PDFOperationResult result = PDFPageGeometry::apply(document, settings, flags);
    QVERIFY2(result, qPrintable(result.getErrorMessage()));

    // Page indexes count from 0, unlike the ranges in the settings.
    const PDFPage* page = document.getCatalog()->getPage(0);
    QCOMPARE(page->getMediaBox(), mediaBox);
    QCOMPARE(page->getCropBox(), cropBox);
    QCOMPARE(page->getTrimBox(), trimBox);
    QCOMPARE(page->getRotationDegrees(), rotation);
    // The other page keeps what it inherited.
    QCOMPARE(document.getCatalog()->getPage(1)->getMediaBox(), QRectF(0, 0, 612, 792));
    // An empty path stands for a file that could not be written or did not pass the checks.
    QVERIFY(!writeChecked(document, QStringLiteral("geometry-change")).isEmpty());
}

// The message column holds a fragment the error must contain, so a row cannot pass by being
// refused for some other reason that the fragment does not fit.
void PageGeometryTest::refused_data()
{
    QTest::addColumn<PDFPageGeometry::Settings>("settings");
    QTest::addColumn<QString>("message");

    QTest::newRow("malformed range") << cropSettings("2-x", QMarginsF(1, 1, 1, 1)) << QString();
    // Pages 3 to 5 exist, yet the range is refused as a whole instead of being cut to fit.
    QTest::newRow("page beyond the end") << cropSettings("3-9", QMarginsF(1, 1, 1, 1)) << QStringLiteral("5 pages");
    // 300 + 312 is exactly the page width of 612, so this is the limit case where the box would
    // have no width left.
    QTest::newRow("margins leave no room") << cropSettings("2", QMarginsF(300, 0, 312, 0)) << QStringLiteral("page 2");
    // A negative margin would push the crop box out past the media box.
    QTest::newRow("negative margin") << cropSettings("2", QMarginsF(-1, 0, 0, 0)) << QStringLiteral("negative");
    PDFPageGeometry::Settings scale;
    scale.scale = 0;
    QTest::newRow("zero scale") << scale << QStringLiteral("scale");
    PDFPageGeometry::Settings rotation;
    // PDF allows only multiples of 90 for the rotation of a page.
    rotation.rotation = 45;
    QTest::newRow("odd rotation") << rotation << QStringLiteral("rotation");
    PDFPageGeometry::Settings size;
    size.changeSize = true;
    // The width alone breaks the limit of 14400 that the message must name; the height of 100 is
    // within it.
    size.size = QSizeF(20000, 100);
    QTest::newRow("size beyond the format") << size << QStringLiteral("14400");
}

void PageGeometryTest::refused()
{
    QFETCH(PDFPageGeometry::Settings, settings);
    QFETCH(QString, message);

    Fixture fixture;
    fixture.pageCount = 5;
    const PDFDocument original = readBuffer(buildFixture(fixture));
    PDFDocument copy = original;
    PDFModifiedDocument::ModificationFlags flags;
    const PDFOperationResult result = PDFPageGeometry::apply(copy, settings, flags);
    QVERIFY(!result);
    QVERIFY(!result.getErrorMessage().isEmpty());
    QVERIFY2(result.getErrorMessage().contains(message), qPrintable(result.getErrorMessage()));
    // A refusal must leave nothing half done: the document stays equal to the source and no change
    // is reported.
    QVERIFY(copy == original);
    QCOMPARE(int(flags), 0);
}

// Scaling has to reach three things: the page boxes, the drawn content and the annotations, which
// lie outside the content stream and need their own rectangles changed.
void PageGeometryTest::scaleWrapsContent()
{
    Fixture fixture;
    fixture.pageCount = 1;
    // The extra object below is expected to get number 7 in a one-page fixture. The lookup at the
    // end uses the same number, so both must follow if the numbering of the fixture changes.
    fixture.pageEntries[0] = "/Annots [7 0 R]";
    fixture.extraObjects << "<< /Type /Annot /Subtype /Square /Rect [100 100 300 200] >>";
    PDFDocument document = readBuffer(buildFixture(fixture));
    PDFPageGeometry::Settings settings;
    settings.boxes = {};
    settings.scale = 0.5;
    PDFModifiedDocument::ModificationFlags flags;
    QVERIFY(PDFPageGeometry::apply(document, settings, flags));
    // Unlike a crop, scaling does alter what is drawn, so this flag must be set.
    QVERIFY(flags.testFlag(PDFModifiedDocument::PageContents));

    const QString path = writeChecked(document, QStringLiteral("geometry-scale"));
    QVERIFY(!path.isEmpty());
    QCOMPARE(pageTexts(path), expectedTexts({ 1 }));
    // The text, drawn at 72 720, is now at 36 360 on a page of 306 x 396.
    const tarntest::ProcessResult bbox = tarntest::runProcess(QStringLiteral("pdftotext"), { QStringLiteral("-bbox"), path, QStringLiteral("-") });
    // Finds the entry for the word "Page" and captures its left and top edges. The [^>]* keeps the
    // match inside one tag.
    const QRegularExpression word(QStringLiteral("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>Page<"));
    const QRegularExpressionMatch match = word.match(QString::fromUtf8(bbox.standardOutput));
    QVERIFY2(match.hasMatch(), bbox.standardOutput.constData());
    // Only the left edge is compared: 72 * 0.5 = 36, give or take one point. The top edge of a
    // word also depends on the font.
    QVERIFY(qAbs(match.captured(1).toDouble() - 36.0) < 1.0);
    QVERIFY(QString::fromUtf8(bbox.standardOutput).contains(QStringLiteral("width=\"306.000000\" height=\"396.000000\"")));
    const PDFDictionary* annotation = document.getDictionaryFromObject(PDFObject::createReference(PDFObjectReference(7, 0)));
    QVERIFY(annotation);
    // The Rect [100 100 300 200] halves to [50 50 150 100], and item 2 is its right edge.
    QCOMPARE(annotation->get("Rect").getArray()->getItem(2).getNumber(), 150.0);
}

// Nothing here paints or uses pixmaps, so a main without a GUI application is enough.
QTEST_GUILESS_MAIN(PageGeometryTest)
#include "test_pagegeometry.moc"
