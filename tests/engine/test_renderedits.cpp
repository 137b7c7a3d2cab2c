// SPDX-License-Identifier: AGPL-3.0-or-later
// Form fields and annotations edited, version after version, while rendering threads draw the same page of every version.
#include "pagefixtures.h"

#include "pdfannotationmanipulator.h"
#include "pdfrasterizerpool.h"
#include "pdfrenderer.h"
#include "pdftarnformfields.h"

#include <QtConcurrent/QtConcurrent>
#include <QtTest/QtTest>

#include <memory>
#include <mutex>

using namespace pdf;
using Fields = PDFTarnFormFields;

namespace
{

enum class Edit
{
    AddTextBox,
    Duplicate,
    AddAnnotation,
};

// A version of the document and the spot on its page (page space) that only
// this version's edit painted red.
struct Version
{
    PDFDocumentPointer document;
    QPointF marker;
};

QRectF slot(int index)
{
    // Ten columns of small boxes from the top of a letter page downwards.
    return QRectF(20 + 58 * (index % 10), 700 - 40 * (index / 10), 50, 30);
}

// Clear of the texts and borders the edits draw.
QPointF marker(int index)
{
    const QRectF rect = slot(index);
    return QPointF(rect.left() + 42, rect.top() + 5);
}

Fields::Settings redField(Fields::Type type, const QString& name)
{
    Fields::Settings settings = Fields::getDefaultSettings(type);
    settings.name = name;
    settings.value = QStringLiteral("Text");
    settings.backgroundColor = QColor(Qt::red);
    return settings;
}

PDFDocumentPointer applyEdit(const PDFDocument& document, Edit edit, int index, PDFObjectReference* lastWidget)
{
    const QRectF rect = slot(index);
    if (edit == Edit::AddAnnotation)
    {
        PDFAnnotationManipulator manipulator(&document);
        PDFDictionary annotation;
        annotation.setEntry("Subtype", PDFObject::createName("FreeText"));
        annotation.setEntry("Rect", PDFDocumentBuilder::createRectangle(rect));
        annotation.setEntry("Contents", PDFDocumentBuilder::createTextString(QStringLiteral("Note %1").arg(index)));
        annotation.setEntry("DA", PDFObject::createString("/Helv 10 Tf 0 0 0 rg"));
        annotation.setEntry("C", PDFDocumentBuilder::createRealArray({ 1, 0, 0 }));
        if (!manipulator.addAnnotation(0, annotation).isValid())
        {
            return nullptr;
        }
        return manipulator.finalize();
    }

    PDFDocumentBuilder builder(&document);
    const PDFObjectReference page = builder.getPages().front();
    std::optional<Fields::Settings> settings;
    if (edit == Edit::Duplicate && lastWidget->isValid())
    {
        // As the form maker duplicates: the field's record under a new name, elsewhere.
        settings = Fields::readField(&builder.getStorage(), *lastWidget);
    }
    if (!settings)
    {
        settings = redField(Fields::TextBox, QStringLiteral("Box"));
    }
    settings->name = Fields::createUniqueName(&builder.getStorage(), settings->name);
    *lastWidget = Fields::createField(&builder, page, rect, *settings);
    if (!lastWidget->isValid())
    {
        return nullptr;
    }
    return PDFDocumentPointer::create(builder.build());
}

// The page of a version as the view draws it, at two sizes; false with the
// reason when a picture is missing or lacks the version's mark.
struct PoolRun
{
    std::unique_ptr<PDFRasterizerPool> pool;
    std::mutex mutex;
    QList<std::pair<QImage, QTransform>> images;
    QList<QTransform> requested;
};

void startPool(PoolRun* run, const Version& version, int threads)
{
    run->pool = std::make_unique<PDFRasterizerPool>(version.document.data(), nullptr, nullptr, nullptr, PDFRenderer::getDefaultFeatures(),
                                                    PDFMeshQualitySettings(), threads, RendererEngine::Blend2D_Parallel);
    const PDFPage* page = version.document->getCatalog()->getPage(0);
    QObject::connect(run->pool.get(), &PDFRasterizerPool::pageRendered, run->pool.get(),
                     [run](quint64 id, PDFInteger, QImage image, QList<PDFRenderError>) {
                         std::lock_guard<std::mutex> lock(run->mutex);
                         run->images.append({ image, run->requested.value(qsizetype(id - 1)) });
                     },
                     Qt::DirectConnection);
    for (const QSize size : { QSize(306, 396), QSize(612, 792), QSize(459, 594) })
    {
        const QTransform matrix = PDFRenderer::createPagePointToDevicePointMatrix(page, QRectF(QPointF(0, 0), QSizeF(size)));
        {
            std::lock_guard<std::mutex> lock(run->mutex);
            run->requested.append(matrix);
        }
        run->pool->requestRender(0, size, matrix);
    }
}

bool isRed(QColor color)
{
    return color.red() > 200 && color.green() < 90 && color.blue() < 90;
}

QString checkPool(PoolRun* run, const Version& version)
{
    run->pool->waitForFinished();
    std::lock_guard<std::mutex> lock(run->mutex);
    if (run->images.size() != run->requested.size())
    {
        return QStringLiteral("%1 of %2 pictures arrived").arg(run->images.size()).arg(run->requested.size());
    }
    for (const auto& [image, matrix] : run->images)
    {
        const QPoint marker = matrix.map(version.marker).toPoint();
        if (image.isNull() || !isRed(image.pixelColor(marker)))
        {
            return QStringLiteral("the picture of %1 x %2 lacks the version's mark").arg(image.width()).arg(image.height());
        }
    }
    return QString();
}

}   // namespace

class TestRenderEdits : public QObject
{
    Q_OBJECT

private slots:
    void editsWhileThePoolDraws_data();
    void editsWhileThePoolDraws();
};

void TestRenderEdits::editsWhileThePoolDraws_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("versions");
    // One thread hands its rendering context from each version to the next.
    QTest::newRow("one rendering thread") << 1 << 24;
    QTest::newRow("many rendering threads") << 8 << 24;
}

void TestRenderEdits::editsWhileThePoolDraws()
{
    QFETCH(int, threads);
    QFETCH(int, versions);
    PDFRenderer::clearThreadCache();

    // The starting form, written with object streams and read back, so that
    // the later versions are drawn from its bytes plus an appended update.
    PDFDocument blank = pagefixtures::makeDocument(1);
    QVERIFY(!blank.isEmpty());
    PDFObjectReference lastWidget;
    PDFDocumentPointer first = applyEdit(blank, Edit::AddTextBox, 0, &lastWidget);
    QVERIFY(first);
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(PDFDocumentWriter().write(&buffer, first.data()).isSuccess());
    }
    std::vector<Version> history;
    history.push_back(Version{ PDFDocumentPointer::create(pagefixtures::readBuffer(bytes)), marker(0) });
    QVERIFY(!history.back().document->getSourceData().isEmpty());
    lastWidget = Fields::getWidgets(&history.back().document->getStorage(), history.back().document->getCatalog()->getPage(0)->getPageReference()).front();

    // While the pools draw version k - 1 (and the pages before it from the
    // same threads' contexts), version k is made; then both are drawn at once.
    std::vector<std::unique_ptr<PoolRun>> runs;
    runs.push_back(std::make_unique<PoolRun>());
    startPool(runs.back().get(), history.back(), threads);
    const Edit edits[] = { Edit::AddTextBox, Edit::Duplicate, Edit::AddAnnotation };
    for (int k = 1; k < versions; ++k)
    {
        const Edit edit = edits[k % 3];
        PDFDocumentPointer next = applyEdit(*history.back().document, edit, k, &lastWidget);
        QVERIFY2(next, qPrintable(QStringLiteral("edit %1 failed").arg(k)));
        history.push_back(Version{ next, marker(k) });
        runs.push_back(std::make_unique<PoolRun>());
        startPool(runs.back().get(), history.back(), threads);
        // The older version is compiled once more beside both pools.
        QFuture<void> compiling = QtConcurrent::run([document = history[size_t(k - 1)].document]() {
            PDFRenderer renderer(document.data(), nullptr, nullptr, nullptr, PDFRenderer::getDefaultFeatures(), PDFMeshQualitySettings());
            PDFPrecompiledPage compiled;
            renderer.compile(&compiled, 0);
        });
        const QString older = checkPool(runs[size_t(k - 1)].get(), history[size_t(k - 1)]);
        QVERIFY2(older.isEmpty(), qPrintable(QStringLiteral("version %1: %2").arg(k - 1).arg(older)));
        runs[size_t(k - 1)].reset();
        compiling.waitForFinished();
    }
    const QString last = checkPool(runs.back().get(), history.back());
    QVERIFY2(last.isEmpty(), qPrintable(last));
    runs.clear();

    // The same pictures once more, every version after the other on whatever
    // context is idle: the later edits do not show in an earlier version.
    const PDFPage* page = history.front().document->getCatalog()->getPage(0);
    const QTransform matrix = PDFRenderer::createPagePointToDevicePointMatrix(page, QRectF(0, 0, 612, 792));
    for (size_t k = 0; k + 1 < history.size(); ++k)
    {
        PDFRenderer renderer(history[k].document.data(), nullptr, nullptr, nullptr, PDFRenderer::getDefaultFeatures(), PDFMeshQualitySettings());
        QList<PDFRenderError> errors;
        const QImage image = renderer.renderToImage(0, QSize(612, 792), matrix, &errors);
        QVERIFY(!image.isNull());
        QVERIFY2(isRed(image.pixelColor(matrix.map(history[k].marker).toPoint())), qPrintable(QStringLiteral("version %1").arg(k)));
        QVERIFY2(!isRed(image.pixelColor(matrix.map(history[k + 1].marker).toPoint())), qPrintable(QStringLiteral("version %1").arg(k)));
    }
}

QTEST_MAIN(TestRenderEdits)
#include "test_renderedits.moc"
