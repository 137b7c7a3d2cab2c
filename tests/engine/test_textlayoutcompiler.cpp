// SPDX-License-Identifier: AGPL-3.0-or-later
// The background text layout and its progress when either goes first: a window closing while the layout is built.
#include "pagefixtures.h"

#include "pdfprogress.h"
#include "pdftextlayout.h"

#include <QtTest/QtTest>

#include <memory>

using namespace pdf;

class TestTextLayoutCompiler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void closingWhileTheLayoutIsBuilt_data();
    void closingWhileTheLayoutIsBuilt();

private:
    PDFDocument m_document;
};

void TestTextLayoutCompiler::initTestCase()
{
    // Enough pages that the layout is still being built when the test goes on.
    m_document = pagefixtures::makeDocument(400);
    QVERIFY(!m_document.isEmpty());
}

void TestTextLayoutCompiler::closingWhileTheLayoutIsBuilt_data()
{
    QTest::addColumn<bool>("progressGoesFirst");
    QTest::addColumn<bool>("compilerGoesFirst");
    QTest::newRow("both stay: every step is told, then the end") << false << false;
    QTest::newRow("the progress goes, the layout finishes") << true << false;
    QTest::newRow("the progress goes, then the compiler") << true << true;
    QTest::newRow("the compiler goes while it builds") << false << true;
}

void TestTextLayoutCompiler::closingWhileTheLayoutIsBuilt()
{
    QFETCH(bool, progressGoesFirst);
    QFETCH(bool, compilerGoesFirst);

    auto progress = std::make_unique<PDFProgress>();
    int lastPercentage = 0;
    int finished = 0;
    connect(progress.get(), &PDFProgress::progressStep, this, [&](int percentage) { lastPercentage = percentage; });
    connect(progress.get(), &PDFProgress::progressFinished, this, [&]() { ++finished; });

    auto compiler = std::make_unique<PDFAsynchronousTextLayoutCompiler>();
    QSignalSpy ready(compiler.get(), &PDFAsynchronousTextLayoutCompiler::textLayoutChanged);
    compiler->setProgress(progress.get());
    compiler->setDocument(PDFModifiedDocument(&m_document, nullptr));
    compiler->makeTextLayout();
    // The pool's threads are at work on the pages now.
    QVERIFY(compiler->isRunning());

    if (progressGoesFirst)
    {
        progress.reset();
    }
    if (compilerGoesFirst)
    {
        compiler.reset();
        // Nothing of the stopped work arrives afterwards.
        QTest::qWait(50);
        if (progress)
        {
            QCOMPARE(finished, 1);
        }
        return;
    }

    QTRY_VERIFY_WITH_TIMEOUT(compiler->isTextLayoutReady(), 60000);
    QCOMPARE(ready.count(), 1);
    QCOMPARE(compiler->getTextLayoutStorage()->getCount(), size_t(400));
    QVERIFY(compiler->getTextLayout(399).getText().contains(QStringLiteral("Page 400")));
    if (progress)
    {
        QCOMPARE(lastPercentage, 100);
        QCOMPARE(finished, 1);
    }
}

QTEST_MAIN(TestTextLayoutCompiler)
#include "test_textlayoutcompiler.moc"
