// SPDX-License-Identifier: AGPL-3.0-or-later
// Rendering: our pages against mutool draw at the same resolution, the page
// matrices, broken content, optional content, the rasterizer pool.
#include "pdfdocumentreader.h"
#include "pdfoptionalcontent.h"
#include "pdfrasterizerpool.h"
#include "pdfrenderer.h"
#include "testutils.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QThreadPool>

#include <mutex>

using namespace pdf;

namespace
{

using tarntest::buildPdf;

// /Length is taken from the data, so the text of a fixture can be changed without counting bytes.
// The newline before endstream is not included.
QByteArray streamObject(const QByteArray& dictionaryEntries, const QByteArray& data)
{
    return "<< " + dictionaryEntries + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// The callback declines any password request, so an encrypted file fails to open and does not wait
// for an answer. A failure is only logged and the document returned as it is, for the caller to
// test with isEmpty().
PDFDocument readDocument(const QString& path)
{
    PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
    PDFDocument document = reader.readFromFile(path);
    if (!reader.isSuccessfull())
    {
        qWarning() << "reading failed:" << path << reader.getErrorMessage();
    }
    return document;
}

// Share of pixels whose channels differ by more than the tolerance.
double differingShare(const QImage& a, const QImage& b, int tolerance)
{
    // Both images are brought to one 32-bit format first, which is what lets the loop read the
    // scan lines as QRgb whatever format they came in.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size() || x.isNull())
    {
        // Images that cannot be compared count as wholly different, so each "share is small" check
        // fails on them. This also keeps an empty image from dividing by zero.
        return 1.0;
    }
    qint64 differing = 0;
    for (int row = 0; row < x.height(); ++row)
    {
        const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column)
        {
            // One channel is enough, and a difference equal to the tolerance still passes: with
            // 24, red 200 against 224 is the same pixel and 200 against 225 is not.
            if (std::abs(qRed(p[column]) - qRed(q[column])) > tolerance || std::abs(qGreen(p[column]) - qGreen(q[column])) > tolerance ||
                std::abs(qBlue(p[column]) - qBlue(q[column])) > tolerance)
            {
                ++differing;
            }
        }
    }
    // A page of 300 x 200 has 60000 pixels, so a share of 0.01 is 600 of them. The product is
    // taken in 64 bits so that large images do not overflow.
    return double(differing) / double(qint64(x.width()) * x.height());
}

// One point becomes one pixel, so tests can turn page coordinates into pixels by flipping y. Each
// call makes a new renderer, so whatever carries over from one call to the next is kept outside
// it. Without an activity the document's default layer states apply.
QImage renderAt72(const PDFDocument& document, size_t pageIndex, QList<PDFRenderError>* errors, const PDFOptionalContentActivity* activity = nullptr)
{
    PDFRenderer renderer(&document, nullptr, nullptr, activity, PDFRenderer::getDefaultFeatures(), PDFMeshQualitySettings());
    const PDFPage* page = document.getCatalog()->getPage(pageIndex);
    if (!page)
    {
        return QImage();
    }
    // The rotated box has its sides swapped for 90 and 270 degrees: a 300 x 200 page with /Rotate
    // 90 gives an image of 200 x 300.
    const QSizeF size = page->getRotatedMediaBox().size();
    return renderer.renderToImage(pageIndex, QSize(qRound(size.width()), qRound(size.height())), errors);
}

// A page as a view gets it: asked of a rasterizer pool, which keeps its display list.
QImage renderInPool(const PDFDocument& document, const PDFOptionalContentActivity* activity, PDFInteger pageIndex, QSize size,
                    const QTransform& matrix)
{
    PDFRasterizerPool pool(&document, nullptr, nullptr, activity, PDFRenderer::getDefaultFeatures(), PDFMeshQualitySettings(), 2,
                           RendererEngine::Blend2D_Parallel);
    // Connected before the request, so that the signal cannot be missed.
    QSignalSpy rendered(&pool, &PDFRasterizerPool::pageRendered);
    pool.requestRender(pageIndex, size, matrix);
    pool.waitForFinished();
    // Waiting ends the work but does not deliver the signal. The events have to be processed
    // before the spy has counted it.
    QCoreApplication::processEvents();
    // The image is the third argument of the signal. A page not rendered, or reported more than
    // once, gives a null image and so fails in the caller.
    return rendered.count() == 1 ? rendered.front().at(2).value<QImage>() : QImage();
}

}   // namespace

// initTestCase() writes the fixtures as name.pdf into one temporary folder, and the tests open
// them again by that name. Documents and renderers belong to each test, but cached display lists
// outlive a renderer, so tests that measure the cache clear it first.
class TestRender : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void compareWithMutool_data();
    void compareWithMutool();
    void pageMatricesAgree_data();
    void pageMatricesAgree();
    void brokenContentKeepsWhatWasDrawn();
    void optionalContentStates();
    void radioButtonGroups();
    void rasterizerPoolMatchesRenderer();
    void rasterizerPoolCancels();
    void painterAndPrecompiledPage();
    void changedDocumentWithoutSourceBytes();
    void layersOfADocumentWithoutSourceBytes();
    void changedDocumentShowsTheChange_data();
    void changedDocumentShowsTheChange();
    void missingPageGivesError();
    void firstPagePreparedBesideReading_data();
    void firstPagePreparedBesideReading();
    void listsWithAndWithoutOptionalContentStates();
    void finishedImagesCanBeTakenEarly();
    void enginesLentBetweenThreads();

private:
    QString makeFixture(const QString& name, const QByteArray& pageText);
    QString writeFixture(const QString& name, const QByteArray& bytes);

    // Deletes the folder with all fixtures when the test object goes.
    QTemporaryDir m_dir;
    QString m_path;
};

// The text is in the form mutool create reads: lines starting with %% declare the page box, fonts
// and images, and the rest is the content stream. A failure is only logged, and the path comes
// back anyway, so it shows when a test opens the file.
QString TestRender::makeFixture(const QString& name, const QByteArray& pageText)
{
    const QString textPath = m_path + "/" + name + ".txt";
    const QString pdfPath = m_path + "/" + name + ".pdf";
    tarntest::writeFile(textPath, pageText);
    const tarntest::ProcessResult result = tarntest::runProcess("mutool", { "create", "-o", pdfPath, textPath });
    if (result.exitCode != 0)
    {
        qWarning() << "mutool create failed" << result.standardError;
    }
    return pdfPath;
}

// For documents that need their own objects, such as annotations and layers, which the page text
// of makeFixture() has no lines for.
QString TestRender::writeFixture(const QString& name, const QByteArray& bytes)
{
    const QString path = m_path + "/" + name + ".pdf";
    tarntest::writeFile(path, bytes);
    return path;
}

void TestRender::initTestCase()
{
    if (!tarntest::hasProgram("mutool"))
    {
        QSKIP("mutool is needed for the fixtures");
    }
    QVERIFY(m_dir.isValid());
    m_path = m_dir.path();

    makeFixture("text", "%%MediaBox 0 0 300 200\n%%Font F1 Helvetica\n%%Font F2 Times-Bold\n"
                        "BT /F1 24 Tf 20 150 Td (Hello World) Tj ET\n"
                        "BT /F2 14 Tf 20 100 Td (Rendering test 123, with serif) Tj ET\n"
                        "BT /F1 8 Tf 20 60 Td (small text at eight points) Tj ET\n");
    // Other tests probe this page by position. The red rectangle covers x 20..120 and y 20..80, so
    // pixel (50, 150) is red, and pixel (290, 10) lies in an empty corner. Moving a shape can
    // break them.
    makeFixture("vector", "%%MediaBox 0 0 300 200\n"
                          "1 0 0 rg 20 20 100 60 re f\n"
                          "0 0 1 RG 4 w 150 20 m 280 180 l S\n"
                          "0 0.6 0 rg 200 100 m 250 190 280 100 200 100 c f\n"
                          "0.5 g 0 0 0 RG 2 w 30 120 m 120 190 l 130 120 l h B\n"
                          "q 0.5 0 0 0.5 150 10 cm 1 0.5 0 rg 0 0 m 100 0 l 50 80 l f Q\n");

    // A picture with a gradient and hard edges, written by Qt.
    QImage picture(64, 48, QImage::Format_RGB32);
    // Red and green rise to 63 * 4 = 252 and 47 * 5 = 235, within a byte. Blue alternates in
    // squares of 8 pixels, which gives the hard edges.
    for (int y = 0; y < picture.height(); ++y)
    {
        for (int x = 0; x < picture.width(); ++x)
        {
            picture.setPixel(x, y, qRgb(x * 4, y * 5, (x / 8 + y / 8) % 2 ? 255 : 0));
        }
    }
    QVERIFY(picture.save(m_path + "/picture.png"));
    // The matrix stretches the picture to 200 x 150 points, the same 4 : 3 as its 64 x 48 pixels,
    // with the lower left corner at (50, 25).
    makeFixture("image", "%%MediaBox 0 0 300 200\n%%Image Im1 " + (m_path + "/picture.png").toUtf8() + "\n"
                         "q 200 0 0 150 50 25 cm /Im1 Do Q\n");

    makeFixture("rotated90", "%%MediaBox 0 0 300 200\n%%Rotate 90\n%%Font F1 Helvetica\n"
                             "1 0 0 rg 10 10 50 30 re f\nBT /F1 20 Tf 20 150 Td (Rotated page) Tj ET\n0 0 1 RG 3 w 150 20 m 280 180 l S\n");
    // The box starts at (50, 40) and not at the origin but is still 300 x 200, so a matrix that
    // forgets the offset moves the whole picture.
    makeFixture("rotated270", "%%MediaBox 50 40 350 240\n%%Rotate 270\n%%Font F1 Helvetica\n"
                              "0 0.5 0 rg 60 50 50 30 re f\nBT /F1 20 Tf 70 190 Td (Other way round) Tj ET\n");

    // An annotation whose appearance stream draws a red box with a diagonal.
    const QByteArray appearance = "1 0 0 rg 0 0 150 100 re f 0 g 3 w 10 10 m 140 90 l S";
    // The rectangle, 150 x 100 at (100, 50), is as large as the form's /BBox, so the appearance is
    // moved and not scaled: a point of the form lies 100 further right and 50 further up on the
    // page.
    writeFixture("annotation", buildPdf({ "<< /Type /Catalog /Pages 2 0 R >>",
                                          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Annots [5 0 R] >>",
                                          streamObject("", "0 0 1 rg 20 20 50 50 re f"),
                                          "<< /Type /Annot /Subtype /Square /Rect [100 50 250 150] /F 4 /AP << /N 6 0 R >> >>",
                                          streamObject("/Type /XObject /Subtype /Form /BBox [0 0 150 100]", appearance) }));

    // Content that breaks after a blue square: a missing resource and stray tokens.
    writeFixture("broken", buildPdf({ "<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                                      streamObject("", "0 0 1 rg 10 10 80 80 re f /Missing Do ] ] } 1 0 0 rg 110 110 50 50 re f") }));

    // Two layers: OC1 is off in the default configuration, OC2 is on; both in one radio-button group.
    writeFixture("layers", buildPdf({ "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R 6 0 R] /D << /OFF [5 0 R] /RBGroups [[5 0 R 6 0 R]] >> >> >>",
                                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Properties << /L1 5 0 R /L2 6 0 R >> >> >>",
                                      streamObject("", "/OC /L1 BDC 1 0 0 rg 10 10 80 80 re f EMC /OC /L2 BDC 0 0 1 rg 110 110 80 80 re f EMC"),
                                      "<< /Type /OCG /Name (First layer) >>",
                                      "<< /Type /OCG /Name (Second layer) >>" }));

    // Many small paths, so that a render at high resolution takes a while.
    QByteArray heavy = "%%MediaBox 0 0 600 800\n";
    // The remainders keep the 20 x 20 squares on the page: x ends at 579 + 20 = 599 and y at 779 +
    // 20 = 799. The smallest red above zero is 1 / 255 = 0.00392157, which is still written
    // without an exponent, a form PDF numbers do not have.
    for (int i = 0; i < 20000; ++i)
    {
        heavy += QByteArray::number((i * 37) % 255 / 255.0) + " 0.3 0.6 rg " + QByteArray::number((i * 13) % 580) + " " +
                 QByteArray::number((i * 29) % 780) + " 20 20 re f\n";
    }
    makeFixture("heavy", heavy);
}

void TestRender::compareWithMutool_data()
{
    // Each value is the name of a fixture from initTestCase(), without its ending.
    QTest::addColumn<QString>("fixture");
    QTest::newRow("text") << "text";
    QTest::newRow("vector graphics") << "vector";
    QTest::newRow("image") << "image";
    QTest::newRow("annotation with appearance") << "annotation";
    QTest::newRow("rotated 90") << "rotated90";
    QTest::newRow("rotated 270, offset media box") << "rotated270";
    QTest::newRow("optional content default") << "layers";
}

void TestRender::compareWithMutool()
{
    QFETCH(QString, fixture);
    const QString pdfPath = m_path + "/" + fixture + ".pdf";
    const QString pngPath = m_path + "/" + fixture + "-mutool.png";
    // 72 dpi matches the one pixel per point of renderAt72(). mutool counts pages from 1, so its
    // page 1 is our index 0.
    const tarntest::ProcessResult result = tarntest::runProcess("mutool", { "draw", "-q", "-r", "72", "-o", pngPath, pdfPath, "1" });
    QCOMPARE(result.exitCode, 0);
    const QImage reference(pngPath);
    QVERIFY(!reference.isNull());

    const PDFDocument document = readDocument(pdfPath);
    QVERIFY(!document.isEmpty());
    QList<PDFRenderError> errors;
    const QImage ours = renderAt72(document, 0, &errors);
    QVERIFY2(!ours.isNull(), qPrintable(errors.isEmpty() ? QString() : errors.front().message));
    QCOMPARE(ours.size(), reference.size());
    // Two rasterizers do not smooth edges alike, so 24 levels per channel and one pixel in a
    // hundred are allowed.
    const double share = differingShare(ours, reference, 24);
    QVERIFY2(share <= 0.01, qPrintable(QString("%1 % of the pixels differ").arg(share * 100.0)));
    // The page is not blank: the comparison means something.
    QImage blank(ours.size(), QImage::Format_RGB32);
    blank.fill(Qt::white);
    // On 300 x 200 pixels more than 60 must differ from white. Two blank images would otherwise
    // pass the comparison above.
    QVERIFY(differingShare(ours, blank, 24) > 0.001);

    if (fixture == "annotation")
    {
        // The appearance is really drawn: inside the annotation it is red.
        const QColor inside = ours.pixelColor(120, 200 - 70);
        // The pixel is (120, 70) on the page, which is (20, 20) in the appearance. There the black
        // diagonal runs about three points away, and the page's own blue square ends at x = 70, so
        // only the red fill can be seen.
        QVERIFY2(inside.red() > 200 && inside.green() < 60 && inside.blue() < 60, qPrintable(inside.name()));
    }
}

void TestRender::pageMatricesAgree_data()
{
    // The page's rotation is in degrees, the extra one in quarter turns. The corner is given in
    // page coordinates, where y points up.
    QTest::addColumn<int>("rotation");
    QTest::addColumn<QRectF>("mediaBox");
    QTest::addColumn<QRectF>("target");
    QTest::addColumn<int>("extraRotation");
    QTest::addColumn<QPointF>("pageCornerAtTopLeft");

    const QRectF box(10, 20, 300, 200);  // x 10..310, y 20..220
    const QRectF target(5, 7, 400, 300);
    // Unrotated, the corner with the smallest x and the largest y is shown at the top left.
    QTest::newRow("0") << 0 << box << target << 0 << QPointF(10, 220);
    // A clockwise quarter turn brings the lower left corner of the page, (10, 20), to the top
    // left.
    QTest::newRow("90") << 90 << box << target << 0 << QPointF(10, 20);
    QTest::newRow("180") << 180 << box << target << 0 << QPointF(310, 20);
    QTest::newRow("270") << 270 << box << target << 0 << QPointF(310, 220);
    // 90 degrees and one more quarter turn are 180, so the expected corner is that of the "180"
    // row.
    QTest::newRow("90 + view 90") << 90 << box << target << 1 << QPointF(310, 20);
    // 270 degrees and a quarter turn make a full circle, so the corner is that of the unrotated
    // page.
    QTest::newRow("270 + view 90") << 270 << box << target << 1 << QPointF(10, 220);
    // -90 is the same as 270, which shows the upper right corner (612, 792) at the top left. The
    // target has the sides of the page swapped.
    QTest::newRow("-90 normalised") << -90 << QRectF(0, 0, 612, 792) << QRectF(0, 0, 792, 612) << 0 << QPointF(612, 792);
}

void TestRender::pageMatricesAgree()
{
    QFETCH(int, rotation);
    QFETCH(QRectF, mediaBox);
    QFETCH(QRectF, target);
    QFETCH(int, extraRotation);
    QFETCH(QPointF, pageCornerAtTopLeft);

    PDFDictionary dictionary;
    dictionary.setEntry("Type", PDFObject::createName("Page"));
    // QRectF calls its smaller y the top, which on a page with y pointing up is the lower edge.
    // The order is therefore x and y of the lower left, then of the upper right corner: 10, 20,
    // 310, 220 for the box above.
    dictionary.setEntry("MediaBox", PDFObject::createArray(PDFArray({ PDFObject::createReal(mediaBox.left()), PDFObject::createReal(mediaBox.top()),
                                                                      PDFObject::createReal(mediaBox.right()), PDFObject::createReal(mediaBox.bottom()) })));
    dictionary.setEntry("Rotate", PDFObject::createInteger(rotation));
    const PDFPage page = PDFPage::parse(PDFObjectStorage(), PDFObjectReference(3, 0), &dictionary, PDFObject(), QRectF(), std::nullopt, 0);

    const PageRotation extra = PageRotation(extraRotation);
    // Rotations add up in quarter turns and wrap at four: 270 degrees and one more are 3 + 1 = 4,
    // which is 0.
    const PageRotation total = PageRotation((int(page.getPageRotation()) + extraRotation) % 4);
    const QTransform a = PDFRenderer::createPagePointToDevicePointMatrix(&page, target, extra);
    // The two functions take the rotation differently. The first adds the extra turn to that of
    // the page itself, the second expects a box already rotated and the total. For the same view
    // they must map alike.
    const QTransform b = PDFRenderer::createMediaBoxToDevicePointMatrix(PDFPage::getRotatedBox(page.getMediaBox(), total), target, total);

    const QRectF m = page.getMediaBox();
    const QList<QPointF> corners = { m.topLeft(), m.topRight(), m.bottomLeft(), m.bottomRight() };
    QList<QPointF> mapped;
    for (const QPointF& corner : corners)
    {
        const QPointF p = a.map(corner);
        const QPointF q = b.map(corner);
        // Compared by distance, since the two matrices are multiplied up along different ways and
        // may differ in the last digits.
        QVERIFY2(QLineF(p, q).length() < 1e-6, qPrintable(QString("(%1, %2) vs (%3, %4)").arg(p.x()).arg(p.y()).arg(q.x()).arg(q.y())));
        mapped.append(p);
    }
    // The media box fills the target exactly.
    double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
    // The flip of y and the rotation decide which corner of the page ends up where, so the bounds
    // are collected from all four. They alone would also fit a page turned or mirrored wrongly,
    // which is why a named corner is checked afterwards.
    for (const QPointF& p : mapped)
    {
        left = std::min(left, p.x());
        top = std::min(top, p.y());
        right = std::max(right, p.x());
        bottom = std::max(bottom, p.y());
    }
    const QRectF bounds(QPointF(left, top), QPointF(right, bottom));
    QVERIFY(QLineF(bounds.topLeft(), target.topLeft()).length() < 1e-6);
    QVERIFY(QLineF(bounds.bottomRight(), target.bottomRight()).length() < 1e-6);
    // And the right corner of the page is on top left as the page is shown.
    QVERIFY(QLineF(a.map(pageCornerAtTopLeft), target.topLeft()).length() < 1e-6);
}

void TestRender::brokenContentKeepsWhatWasDrawn()
{
    const PDFDocument document = readDocument(m_path + "/broken.pdf");
    QVERIFY(!document.isEmpty());
    QList<PDFRenderError> errors;
    const QImage image = renderAt72(document, 0, &errors);
    QVERIFY(!image.isNull());
    QVERIFY(!errors.isEmpty());
    // One real error with a text is enough. How many messages the stray tokens cause is left open.
    QVERIFY(std::any_of(errors.cbegin(), errors.cend(), [](const PDFRenderError& e) { return e.type == RenderErrorType::Error && !e.message.isEmpty(); }));
    // The blue square before the damage is there (page y 10..90 is image rows 110..190).
    const QColor blue = image.pixelColor(50, 150);
    QVERIFY2(blue.blue() > 200 && blue.red() < 50, qPrintable(blue.name()));

    // Rendering the page again (from the cached display list) reports the errors again.
    QList<PDFRenderError> again;
    renderAt72(document, 0, &again);
    // The second call uses a new renderer, so the errors have to be kept with the page's cached
    // list and not with the renderer that met them.
    QCOMPARE(again, errors);
}

void TestRender::optionalContentStates()
{
    const PDFDocument document = readDocument(m_path + "/layers.pdf");
    QVERIFY(!document.isEmpty());
    PDFOptionalContentActivity activity(&document, OCUsage::View, nullptr);
    const PDFObjectReference first(5, 0);
    const PDFObjectReference second(6, 0);
    // Object 5 is listed under /OFF. Object 6 is not, so it is on. Object 4 is the content stream
    // and no layer at all, which gives Unknown and not Off.
    QCOMPARE(activity.getState(first), OCState::Off);
    QCOMPARE(activity.getState(second), OCState::On);
    QCOMPARE(activity.getState(PDFObjectReference(4, 0)), OCState::Unknown);
    QCOMPARE(activity.getProperties().getGroups().size(), size_t(2));
    QCOMPARE(activity.getProperties().getGroups().front().name, QString("First layer"));

    // Renders the page anew for every question, with the states the activity has at that moment. A
    // display list kept from earlier states would show up as a wrong colour.
    auto colourAt = [&](QPoint point) {
        QList<PDFRenderError> errors;
        return renderAt72(document, 0, &errors, &activity).pixelColor(point);
    };
    // Image rows run downwards: (50, 150) is (50, 50) on the page, inside the first square, and
    // (150, 50) is (150, 150), inside the second.
    const QPoint inFirst(50, 150);
    const QPoint inSecond(150, 50);
    QCOMPARE(colourAt(inFirst), QColor(Qt::white));
    QCOMPARE(colourAt(inSecond), QColor(Qt::blue));

    QSignalSpy spy(&activity, &PDFOptionalContentActivity::optionalContentActivityChanged);
    // With false as the last argument the radio-button group is ignored, so the second layer stays
    // on although both belong to one group.
    activity.setState(first, OCState::On, false);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(colourAt(inFirst), QColor(Qt::red));
    QCOMPARE(colourAt(inSecond), QColor(Qt::blue));

    activity.setState(second, OCState::Off, false);
    QCOMPARE(colourAt(inSecond), QColor(Qt::white));

    // Ignoring optional content shows everything.
    PDFRenderer renderer(&document, nullptr, nullptr, &activity, PDFRenderer::getDefaultFeatures() | PDFRenderer::IgnoreOptionalContent, PDFMeshQualitySettings());
    const QImage all = renderer.renderToImage(0, QSize(200, 200), nullptr);
    QCOMPARE(all.pixelColor(inFirst), QColor(Qt::red));
    // The second layer was switched off above, so blue here can only come from the flag that
    // ignores the states.
    QCOMPARE(all.pixelColor(inSecond), QColor(Qt::blue));
}

void TestRender::radioButtonGroups()
{
    const PDFDocument document = readDocument(m_path + "/layers.pdf");
    PDFOptionalContentActivity activity(&document, OCUsage::View, nullptr);
    // With true the group counts: switching on layer 5 switches off layer 6, the other member.
    activity.setState(PDFObjectReference(5, 0), OCState::On, true);
    QCOMPARE(activity.getState(PDFObjectReference(5, 0)), OCState::On);
    QCOMPARE(activity.getState(PDFObjectReference(6, 0)), OCState::Off);
    activity.setState(PDFObjectReference(6, 0), OCState::On, false);
    QCOMPARE(activity.getState(PDFObjectReference(5, 0)), OCState::On);
    QCOMPARE(activity.getState(PDFObjectReference(6, 0)), OCState::On);
    // Goes back to the document's default configuration, which has layer 5 off, whatever was set
    // by hand before.
    activity.applyConfiguration();
    QCOMPARE(activity.getState(PDFObjectReference(5, 0)), OCState::Off);
}

void TestRender::rasterizerPoolMatchesRenderer()
{
    const QStringList fixtures = { "text", "vector", "image", "annotation", "rotated90", "rotated270" };
    for (const QString& fixture : fixtures)
    {
        const PDFDocument document = readDocument(m_path + "/" + fixture + ".pdf");
        QVERIFY(!document.isEmpty());
        PDFRasterizerPool pool(&document, nullptr, nullptr, nullptr, PDFRenderer::getDefaultFeatures(), PDFMeshQualitySettings(), 4,
                               RendererEngine::Blend2D_Parallel);
        std::mutex mutex;
        std::map<PDFInteger, QImage> images;
        // The same page is asked for three times. The map is keyed by page, so the result is one
        // entry however often the callback runs. The lock is there because images may arrive from
        // several threads, and render() returns once they are done, so the map can be read without
        // it afterwards.
        pool.render({ 0, 0, 0 }, [](const PDFPage* page) { return page->getRotatedMediaBox().size().toSize(); },
                    [&](PDFInteger pageIndex, QImage image) {
                        std::lock_guard lock(mutex);
                        images[pageIndex] = image;
                    },
                    nullptr, nullptr);
        QCOMPARE(images.size(), size_t(1));
        QList<PDFRenderError> errors;
        const QImage single = renderAt72(document, 0, &errors);
        // Equal to the last bit, not merely similar: a page must not look different depending on
        // who rendered it.
        QCOMPARE(images[0].convertToFormat(QImage::Format_RGB32), single.convertToFormat(QImage::Format_RGB32));
    }
}

void TestRender::rasterizerPoolCancels()
{
    const PDFDocument document = readDocument(m_path + "/heavy.pdf");
    QVERIFY(!document.isEmpty());
    PDFRasterizerPool pool(&document, nullptr, nullptr, nullptr, PDFRenderer::getDefaultFeatures(), PDFMeshQualitySettings(), 2,
                           RendererEngine::Blend2D_Parallel);
    QSignalSpy rendered(&pool, &PDFRasterizerPool::pageRendered);
    QSignalSpy cancelled(&pool, &PDFRasterizerPool::requestCancelled);
    // Ten times the page size in each direction, 48 million pixels, so that the request is still
    // waiting or running when it is cancelled.
    const QSize size(6000, 8000);
    const QTransform matrix = PDFRenderer::createPagePointToDevicePointMatrix(document.getCatalog()->getPage(0), QRectF(QPointF(0, 0), QSizeF(size)));
    const quint64 first = pool.requestRender(0, size, matrix);
    // The matrix shrinks the page to a tenth and flips it, then moves it down by 80: the page's
    // upper edge, y = 800, goes to -80 + 80 = 0 and its lower edge to 80.
    const quint64 second = pool.requestRender(0, QSize(60, 80), QTransform::fromScale(0.1, -0.1) * QTransform::fromTranslate(0, 80));
    // Both requests are for the same page, so cancelling one must not take the other with it.
    pool.cancel(first);
    pool.waitForFinished();
    QCoreApplication::processEvents();
    // Each request ends in exactly one signal: the first as cancelled, the second as rendered,
    // each under its own id.
    QCOMPARE(cancelled.count(), 1);
    QCOMPARE(cancelled.front().at(0).toULongLong(), first);
    QCOMPARE(rendered.count(), 1);
    QCOMPARE(rendered.front().at(0).toULongLong(), second);
    QCOMPARE(rendered.front().at(2).value<QImage>().size(), QSize(60, 80));
}

void TestRender::painterAndPrecompiledPage()
{
    const PDFDocument document = readDocument(m_path + "/vector.pdf");
    QList<PDFRenderError> errors;
    const QImage direct = renderAt72(document, 0, &errors);

    QImage painted(300, 200, QImage::Format_RGB32);
    painted.fill(Qt::white);
    {
        // The block ends the painter before the image is read below.
        QPainter painter(&painted);
        PDFRenderer renderer(&document, nullptr, nullptr, nullptr, PDFRenderer::getDefaultFeatures(), PDFMeshQualitySettings());
        QVERIFY(renderer.render(&painter, QRectF(0, 0, 300, 200), 0).isEmpty());
    }
    // Fewer than 60 of the 60000 pixels may differ by more than 8 levels, much less than is
    // allowed against mutool.
    QVERIFY(differingShare(painted, direct, 8) < 0.001);

    // A high-density device with a painter transform: drawn in device pixels, not scaled up.
    QImage dense(600, 400, QImage::Format_RGB32);
    // At a ratio of 2 the 600 x 400 pixels are 300 x 200 units to the painter.
    dense.setDevicePixelRatio(2.0);
    dense.fill(Qt::white);
    {
        QPainter painter(&dense);
        // The shift by 10 and the rectangle starting at -10 cancel each other, so the page covers
        // the image exactly, but only if the painter's transform is taken into account.
        painter.translate(10, 0);
        PDFRenderer renderer(&document, nullptr, nullptr, nullptr, PDFRenderer::getDefaultFeatures(), PDFMeshQualitySettings());
        renderer.render(&painter, QRectF(-10, 0, 300, 200), 0);
    }
    {
        PDFRenderer renderer(&document, nullptr, nullptr, nullptr, PDFRenderer::getDefaultFeatures(), PDFMeshQualitySettings());
        QImage expected = renderer.renderToImage(0, QSize(600, 400), nullptr);
        dense.setDevicePixelRatio(1.0);
        // A page rendered at 300 x 200 and then enlarged would have soft edges and differ from the
        // direct rendering by more than this share.
        QVERIFY(differingShare(dense, expected, 8) < 0.001);
    }

    PDFRenderer renderer(&document, nullptr, nullptr, nullptr, PDFRenderer::getDefaultFeatures(), PDFMeshQualitySettings());
    PDFPrecompiledPage precompiled;
    // Compiling takes no size. The list is scaled only when it is drawn, by the matrix handed to
    // draw().
    renderer.compile(&precompiled, 0);
    QVERIFY(precompiled.isValid());
    QVERIFY(precompiled.getMemoryConsumptionEstimate() > 0);
    QImage fromList(300, 200, QImage::Format_RGB32);
    fromList.fill(Qt::white);
    {
        QPainter painter(&fromList);
        const PDFPage* page = document.getCatalog()->getPage(0);
        precompiled.draw(&painter, page->getCropBox(), PDFRenderer::createPagePointToDevicePointMatrix(page, QRectF(0, 0, 300, 200)),
                         PDFRenderer::getDefaultFeatures());
    }
    QVERIFY(differingShare(fromList, direct, 8) < 0.001);

    // Inverted colours: the white paper becomes black.
    PDFRenderer inverted(&document, nullptr, nullptr, nullptr, PDFRenderer::getDefaultFeatures() | PDFRenderer::InvertColors, PDFMeshQualitySettings());
    // The pixel probed next lies near the upper right corner, where the page has no drawing, so it
    // shows the colour of the paper.
    const QImage invertedImage = inverted.renderToImage(0, QSize(300, 200), nullptr);
    QCOMPARE(invertedImage.pixelColor(295, 5), QColor(Qt::black));
}

void TestRender::changedDocumentWithoutSourceBytes()
{
    // A document built from storage has no file bytes: the renderer gets them from the writer.
    const PDFDocument original = readDocument(m_path + "/vector.pdf");
    QVERIFY(!original.isEmpty());
    // Built from the objects and the version alone, without the bytes of the file. The next check
    // makes sure of that, as the test would otherwise take the ordinary way.
    const PDFDocument built(original.getStorage(), original.getPdfVersion());
    QVERIFY(built.getSourceData().isEmpty());
    QList<PDFRenderError> errors;
    const QImage fromWriter = renderAt72(built, 0, &errors);
    QVERIFY2(!fromWriter.isNull(), qPrintable(errors.isEmpty() ? QString() : errors.front().message));
    QVERIFY(differingShare(fromWriter, renderAt72(original, 0, &errors), 8) < 0.001);
}

void TestRender::layersOfADocumentWithoutSourceBytes()
{
    // The page's content moves to a new object, so the old one is unused and
    // the layers no longer follow it without a gap. The renderer's copy must
    // still know the layers by the document's references.
    const PDFDocument original = readDocument(m_path + "/layers.pdf");
    QVERIFY(!original.isEmpty());
    PDFObjectStorage storage = original.getStorage();
    const PDFObjectReference pageReference = original.getCatalog()->getPage(0)->getPageReference();
    PDFDictionary page = *storage.getObject(pageReference).getDictionary();
    const PDFStream* content = storage.getObject(page.get("Contents")).getStream();
    QVERIFY(content);
    // The data is stored decoded, so the new stream needs no filter entry. Objects 1 to 6 exist,
    // so it becomes object 7, and object 4 loses its only user while the layers keep the numbers 5
    // and 6.
    const PDFObjectReference moved = storage.addObject(PDFObject::createStream(PDFStream(PDFDictionary(), original.getDecodedStream(content))));
    page.setEntry("Contents", PDFObject::createReference(moved));
    storage.setObject(pageReference, PDFObject::createDictionary(page));
    const PDFDocument built(storage, original.getPdfVersion());
    QVERIFY(built.getSourceData().isEmpty());

    PDFOptionalContentActivity activity(&built, OCUsage::View, nullptr);
    QList<PDFRenderError> errors;
    const QPoint inFirst(50, 150);
    const QPoint inSecond(150, 50);
    // First the default states, then both reversed, so a renderer that mixes up the two layers or
    // ignores the activity fails one of the two pictures.
    QImage image = renderAt72(built, 0, &errors, &activity);
    QCOMPARE(image.pixelColor(inFirst), QColor(Qt::white));
    QCOMPARE(image.pixelColor(inSecond), QColor(Qt::blue));
    activity.setState(PDFObjectReference(5, 0), OCState::On, false);
    activity.setState(PDFObjectReference(6, 0), OCState::Off, false);
    image = renderAt72(built, 0, &errors, &activity);
    QCOMPARE(image.pixelColor(inFirst), QColor(Qt::red));
    QCOMPARE(image.pixelColor(inSecond), QColor(Qt::white));
}

void TestRender::changedDocumentShowsTheChange_data()
{
    // Whether the changed document names the bytes it came from by their hash. The picture must be
    // the same either way.
    QTest::addColumn<bool>("baseKnown");
    QTest::newRow("update appended to the known bytes") << true;
    QTest::newRow("written anew") << false;
}

void TestRender::changedDocumentShowsTheChange()
{
    QFETCH(bool, baseKnown);
    const QString path = m_path + "/vector.pdf";
    PDFDocument original = readDocument(path);
    QVERIFY(!original.isEmpty());
    if (original.getSourceData().isEmpty())
    {
        // What the reader gives for a file: its bytes travel with the document.
        original.setSourceData(tarntest::readFile(path));
    }
    QList<PDFRenderError> errors;
    // The probed corner is white before the change, so the green found later cannot come from the
    // old content.
    QCOMPARE(renderAt72(original, 0, &errors).pixelColor(290, 10), QColor(Qt::white));

    // The page's content becomes a green page.
    PDFObjectStorage storage = original.getStorage();
    const PDFPage* page = original.getCatalog()->getPage(0);
    const std::vector<PDFObject> contents = page->getContentStreams(original.getStorage());
    QVERIFY(!contents.empty());
    const PDFObject& contentsObject = page->getContents();
    PDFObjectReference contentReference;
    // /Contents may be one reference or an array of them. Both are accepted, so the test does not
    // depend on how the fixture was written. In an array only the first stream is replaced.
    if (contentsObject.isReference())
    {
        contentReference = contentsObject.getReference();
    }
    else if (const PDFArray* array = contentsObject.getArray(); array && array->getCount() > 0 && array->getItem(0).isReference())
    {
        contentReference = array->getItem(0).getReference();
    }
    // Fails when /Contents holds its stream in neither of the two ways, before an invalid
    // reference is used for writing.
    QVERIFY(contentReference.isValid());
    // Fills the whole 300 x 200 media box, so any pixel will do as a probe.
    const QByteArray green = "0 1 0 rg 0 0 300 200 re f";
    PDFDictionary dictionary;
    dictionary.setEntry("Length", PDFObject::createInteger(green.size()));
    storage.setObject(contentReference, PDFObject::createStream(PDFStream(dictionary, green)));
    // The hash is the only link to the original file. Without it the renderer has nothing but the
    // objects to work from.
    const PDFDocument changed(storage, original.getPdfVersion(), baseKnown ? original.getSourceDataHash() : QByteArray());
    QVERIFY(changed.getSourceData().isEmpty());

    const QImage image = renderAt72(changed, 0, &errors);
    QVERIFY2(!image.isNull(), qPrintable(errors.isEmpty() ? QString() : errors.front().message));
    QCOMPARE(image.pixelColor(290, 10), QColor(Qt::green));
    // The original still renders as it was.
    QCOMPARE(renderAt72(original, 0, &errors).pixelColor(290, 10), QColor(Qt::white));
}

void TestRender::missingPageGivesError()
{
    const PDFDocument document = readDocument(m_path + "/text.pdf");
    PDFRenderer renderer(&document, nullptr, nullptr, nullptr, PDFRenderer::getDefaultFeatures(), PDFMeshQualitySettings());
    QList<PDFRenderError> errors;
    // The document has a single page, so index 7 must give a null image together with one error.
    QVERIFY(renderer.renderToImage(7, QSize(10, 10), &errors).isNull());
    QCOMPARE(errors.size(), 1);
    // Emptied so that the second failure is counted on its own.
    errors.clear();
    // An absurd size is refused, not allocated.
    QVERIFY(renderer.renderToImage(0, QSize(1000000, 1000000), QTransform(), &errors).isNull());
    // A million by a million pixels at four bytes each would be 4 TB.
    QCOMPARE(errors.size(), 1);
}

void TestRender::firstPagePreparedBesideReading_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("pageIndex");
    // False means that drawing the page has to compile a list of its own.
    QTest::addColumn<bool>("listKept");   // the prepared list is the one drawn

    QTest::newRow("text, first page") << "text" << 0 << true;
    QTest::newRow("picture") << "image" << 0 << true;
    QTest::newRow("annotation appearance") << "annotation" << 0 << true;
    QTest::newRow("page missing: nothing is prepared") << "text" << 5 << false;
    // The view's states name every group: MuPDF's own default does not stand
    // for them, so the prepared list is not taken.
    QTest::newRow("layers") << "layers" << 0 << false;
}

void TestRender::firstPagePreparedBesideReading()
{
    QFETCH(QString, fixture);
    QFETCH(int, pageIndex);
    QFETCH(bool, listKept);
    const QString path = m_path + "/" + fixture + ".pdf";

    // The cache outlives single tests. It is cleared and then measured, so that growth can be put
    // down to this reading.
    PDFRenderer::clearThreadCache();
    const qint64 usageBefore = PDFRenderer::getCacheUsage();
    PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
    // Has to be set before readFromFile(), as the page is prepared while the file is read.
    reader.setFirstViewedPage(pageIndex, PDFRenderer::getDefaultFeatures());
    const PDFDocument document = reader.readFromFile(path);
    QVERIFY(reader.isSuccessfull());
    // The preparation may still run in the global pool when the reader returns. Measured earlier,
    // the usage could miss the list.
    QThreadPool::globalInstance()->waitForDone();
    const qint64 usagePrepared = PDFRenderer::getCacheUsage();
    // The usage must grow exactly when the page exists. In the row with page 5 of a one-page
    // document it has to stay the same.
    QCOMPARE(usagePrepared > usageBefore, pageIndex < int(document.getCatalog()->getPageCount()));

    // The view draws the page: the same picture as from a reading that
    // prepared nothing, and, where the list fits the view, without compiling
    // the page once more.
    const PDFInteger shownPage = std::min<PDFInteger>(pageIndex, PDFInteger(document.getCatalog()->getPageCount()) - 1);
    const PDFPage* page = document.getCatalog()->getPage(size_t(shownPage));
    QVERIFY(page);
    // Twice the page size. The list was prepared before any size was known, so it has to serve for
    // every scale.
    const QSize size = page->getRotatedMediaBox().size().toSize() * 2;
    const QTransform matrix = PDFRenderer::createPagePointToDevicePointMatrix(page, QRectF(QPointF(0, 0), QSizeF(size)));
    // The activity is made from the document that is drawn, with its default states, as a view
    // would have it. It lives until the pool is done, since renderInPool() waits for the pool.
    auto renderForView = [&](const PDFDocument& source) {
        PDFOptionalContentActivity activity(&source, OCUsage::View, nullptr);
        return renderInPool(source, &activity, shownPage, size, matrix);
    };
    const QImage shown = renderForView(document);
    QVERIFY(!shown.isNull());
    // An unchanged cache means the prepared list was drawn. In the row with the missing page, page
    // 0 is shown in place of page 5, so a list has to be compiled and the usage grows, as it does
    // for the layers.
    if (listKept && pageIndex == shownPage)
    {
        QCOMPARE(PDFRenderer::getCacheUsage(), usagePrepared);
    }
    else
    {
        QVERIFY(PDFRenderer::getCacheUsage() > usagePrepared);
    }
    const PDFDocument unprepared = readDocument(path);
    QVERIFY(!unprepared.isEmpty());
    const QImage expected = renderForView(unprepared);
    QCOMPARE(shown.convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32));
}

void TestRender::listsWithAndWithoutOptionalContentStates()
{
    // A list made with MuPDF's reading of the default configuration (the
    // first layer off) must not be drawn for states that show both layers.
    const PDFDocument document = readDocument(m_path + "/layers.pdf");
    QVERIFY(!document.isEmpty());
    const QSize size(200, 200);
    const QTransform matrix = PDFRenderer::createPagePointToDevicePointMatrix(document.getCatalog()->getPage(0), QRectF(QPointF(0, 0), QSizeF(size)));
    const QPoint inFirst(50, 150);
    // This first rendering leaves a list in the cache made without any states. The one below asks
    // for the same page at the same size and must not be given it.
    QCOMPARE(renderInPool(document, nullptr, 0, size, matrix).pixelColor(inFirst), QColor(Qt::white));
    PDFOptionalContentActivity activity(&document, OCUsage::View, nullptr);
    // Layer 6 is on by default and the group is ignored, so both layers show after this.
    activity.setState(PDFObjectReference(5, 0), OCState::On, false);
    const QImage both = renderInPool(document, &activity, 0, size, matrix);
    QCOMPARE(both.pixelColor(inFirst), QColor(Qt::red));
    QCOMPARE(both.pixelColor(QPoint(150, 50)), QColor(Qt::blue));
}

void TestRender::finishedImagesCanBeTakenEarly()
{
    const PDFDocument document = readDocument(m_path + "/vector.pdf");
    QVERIFY(!document.isEmpty());
    PDFRasterizerPool pool(&document, nullptr, nullptr, nullptr, PDFRenderer::getDefaultFeatures(), PDFMeshQualitySettings(), 2,
                           RendererEngine::Blend2D_Parallel);
    QSignalSpy rendered(&pool, &PDFRasterizerPool::pageRendered);
    const QSize size(300, 200);
    const QTransform matrix = PDFRenderer::createPagePointToDevicePointMatrix(document.getCatalog()->getPage(0), QRectF(QPointF(0, 0), QSizeF(size)));
    const quint64 id = pool.requestRender(0, size, matrix);
    // No events are processed between here and the call of takeFinished(), so the signal is still
    // waiting and the image can only come from the pool itself.
    pool.waitForFinished();

    // Before its signal is handled the image can be taken, once.
    QImage image;
    QList<PDFRenderError> errors;
    QVERIFY(pool.takeFinished(id, &image, &errors));
    QCOMPARE(image.size(), size);
    QCOMPARE(image.pixelColor(50, 150), QColor(Qt::red));
    // Neither a second call for the same id nor an id that was never given out yields an image.
    // Both get the same variable, and it is compared with the signal's picture at the end, so a
    // call that fails must leave it untouched.
    QVERIFY(!pool.takeFinished(id, &image, &errors));
    QVERIFY(!pool.takeFinished(id + 100, &image, &errors));
    // The signal still comes, with the same picture.
    QCoreApplication::processEvents();
    QCOMPARE(rendered.count(), 1);
    QCOMPARE(rendered.front().at(2).value<QImage>(), image);
}

void TestRender::enginesLentBetweenThreads()
{
    // Many threads render the pages of several documents at once and at
    // several sizes, through engines handed from thread to thread: every
    // picture is the one rendered alone.
    const QStringList fixtures = { "text", "vector", "image", "annotation", "rotated90" };
    // Filled completely before the threads start. The renderers keep pointers to the documents, so
    // the vector must not grow while they run.
    std::vector<PDFDocument> documents;
    std::vector<QImage> expected;
    for (const QString& fixture : fixtures)
    {
        documents.push_back(readDocument(m_path + "/" + fixture + ".pdf"));
        QVERIFY(!documents.back().isEmpty());
        QList<PDFRenderError> errors;
        expected.push_back(renderAt72(documents.back(), 0, &errors).convertToFormat(QImage::Format_RGB32));
    }
    // The renderings above have filled the cache. The jobs are not to live on what this thread
    // left there.
    PDFRenderer::clearThreadCache();
    std::vector<int> jobs;
    for (int i = 0; i < 200; ++i)
    {
        jobs.push_back(i);
    }
    // Each job returns its verdict and the check is made here, as a failing QVERIFY in a worker
    // would only leave the lambda.
    const std::vector<bool> results = QtConcurrent::blockingMapped(jobs, [&](int job) {
        // 200 jobs over 5 documents give 40 for each, and neighbouring jobs always work on
        // different documents.
        const size_t index = size_t(job) % documents.size();
        const PDFDocument& document = documents[index];
        PDFRenderer renderer(&document, nullptr, nullptr, nullptr, PDFRenderer::getDefaultFeatures(), PDFMeshQualitySettings());
        const QSize size = expected[index].size();
        PDFPrecompiledPage compiled;
        // Every third job compiles the page before it renders. As 3 and 5 share no factor, this
        // falls on all documents in turn: jobs 0, 3, 6, 9 and 12 take documents 0, 3, 1, 4 and 2.
        if (job % 3 == 0)
        {
            renderer.compile(&compiled, 0);
        }
        const QImage image = renderer.renderToImage(0, size, nullptr).convertToFormat(QImage::Format_RGB32);
        return differingShare(image, expected[index], 8) < 0.001;
    });
    // The count of failed jobs is compared with zero, so a failure says how many pictures were
    // wrong.
    QCOMPARE(std::count(results.begin(), results.end(), false), 0);
}

QTEST_MAIN(TestRender)
#include "test_render.moc"
