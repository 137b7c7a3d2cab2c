// SPDX-License-Identifier: AGPL-3.0-or-later
// Parallel steps of the engine: every step runs once, all are done on return, errors and nesting.
#include "pdfexecutionpolicy.h"

#include <QtTest/QtTest>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace pdf;

class TestExecutionPolicy : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void everyStepOnce_data();
    void everyStepOnce();
    void stepErrorIsRethrown();
    void nestedSteps();
    void manyCallersAtOnce();
};

void TestExecutionPolicy::cleanup()
{
    PDFExecutionPolicy::setStrategy(PDFExecutionPolicy::Strategy::AlwaysMultithreaded);
}

void TestExecutionPolicy::everyStepOnce_data()
{
    QTest::addColumn<int>("strategy");
    QTest::addColumn<int>("scope");
    QTest::addColumn<int>("begin");
    QTest::addColumn<int>("end");

    const int all = int(PDFExecutionPolicy::Strategy::AlwaysMultithreaded);
    const int pages = int(PDFExecutionPolicy::Strategy::PageMultithreaded);
    const int single = int(PDFExecutionPolicy::Strategy::SingleThreaded);
    const int page = int(PDFExecutionPolicy::Scope::Page);
    const int content = int(PDFExecutionPolicy::Scope::Content);
    QTest::newRow("empty range") << all << page << 5 << 5;
    QTest::newRow("reversed range") << all << page << 9 << 3;
    QTest::newRow("one step") << all << page << 0 << 1;
    QTest::newRow("two steps") << all << content << 0 << 2;
    QTest::newRow("many steps") << all << page << 0 << 5000;
    QTest::newRow("offset range") << all << content << 1000 << 3000;
    QTest::newRow("content steps, pages only in parallel") << pages << content << 0 << 500;
    QTest::newRow("single thread") << single << page << 0 << 500;
}

// Each step writes its own slot without any lock; the caller reads all slots
// after the call, which must wait until the last step has written.
void TestExecutionPolicy::everyStepOnce()
{
    QFETCH(int, strategy);
    QFETCH(int, scope);
    QFETCH(int, begin);
    QFETCH(int, end);
    PDFExecutionPolicy::setStrategy(PDFExecutionPolicy::Strategy(strategy));

    const int count = std::max(0, end - begin);
    std::vector<int> written(size_t(count), 0);
    std::vector<std::atomic<int>> calls(static_cast<size_t>(count));
    PDFExecutionPolicy::execute(PDFExecutionPolicy::Scope(scope), begin, end, [&](int index) {
        QVERIFY(index >= begin && index < end);
        ++calls[size_t(index - begin)];
        written[size_t(index - begin)] = index * 3;
    });
    for (int i = 0; i < count; ++i)
    {
        QCOMPARE(calls[size_t(i)].load(), 1);
        QCOMPARE(written[size_t(i)], (begin + i) * 3);
    }
}

// The first error of a step reaches the caller, after every other step ran.
void TestExecutionPolicy::stepErrorIsRethrown()
{
    std::atomic<int> ran = 0;
    bool caught = false;
    try
    {
        PDFExecutionPolicy::execute(PDFExecutionPolicy::Scope::Page, 0, 400, [&](int index) {
            if (index == 17)
            {
                throw std::runtime_error("step 17");
            }
            ++ran;
        });
    }
    catch (const std::runtime_error& error)
    {
        caught = QByteArray(error.what()) == "step 17";
    }
    QVERIFY(caught);
    QCOMPARE(ran.load(), 399);
}

// Steps that start steps of their own (pages that split their content) end,
// even when every thread of the pool is taken by the outer steps.
void TestExecutionPolicy::nestedSteps()
{
    std::atomic<int> inner = 0;
    PDFExecutionPolicy::execute(PDFExecutionPolicy::Scope::Page, 0, 64, [&](int) {
        PDFExecutionPolicy::execute(PDFExecutionPolicy::Scope::Page, 0, 16, [&](int) {
            PDFExecutionPolicy::execute(PDFExecutionPolicy::Scope::Content, 0, 4, [&](int) { ++inner; });
        });
    });
    QCOMPARE(inner.load(), 64 * 16 * 4);
}

// Callers on threads of their own share the pools: each gets all its steps.
void TestExecutionPolicy::manyCallersAtOnce()
{
    constexpr int callers = 12;
    constexpr int steps = 2000;
    std::vector<std::vector<int>> results(callers, std::vector<int>(steps, 0));
    std::vector<std::thread> threads;
    for (int caller = 0; caller < callers; ++caller)
    {
        threads.emplace_back([&results, caller]() {
            PDFExecutionPolicy::execute(PDFExecutionPolicy::Scope::Content, 0, steps, [&](int index) { results[size_t(caller)][size_t(index)] = index + caller; });
        });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    for (int caller = 0; caller < callers; ++caller)
    {
        for (int index = 0; index < steps; ++index)
        {
            QCOMPARE(results[size_t(caller)][size_t(index)], index + caller);
        }
    }
}

QTEST_GUILESS_MAIN(TestExecutionPolicy)
#include "test_executionpolicy.moc"
