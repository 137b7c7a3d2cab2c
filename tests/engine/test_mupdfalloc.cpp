// SPDX-License-Identifier: AGPL-3.0-or-later
// The allocator under the MuPDF contexts: its limit and shared budgets, and the trim of the heap that waits
// for a quiet moment.
#include "private/pdfmupdfalloc_p.h"

#include <QtTest/QTest>

#include <memory>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace pdf::mupdf;

namespace
{

bool aligned(const void* pointer)
{
    return reinterpret_cast<std::uintptr_t>(pointer) % alignof(std::max_align_t) == 0;
}

}   // namespace

class MuPdfAllocTest : public QObject
{
    Q_OBJECT

private slots:
    void limitHolds_data();
    void limitHolds();
    void reallocKeepsContents_data();
    void reallocKeepsContents();
    void budgetSharedByContexts();
    void trimWaitsForHeapWork();
};

void MuPdfAllocTest::limitHolds_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::newRow("blocks of one byte") << 1;
    QTest::newRow("small blocks") << 100;
    QTest::newRow("larger blocks") << 1000;
}

void MuPdfAllocTest::limitHolds()
{
    // Blocks are given until the limit would pass; freed, they can be had again.
    QFETCH(int, blockSize);
    AllocationState state;
    state.limit = 100000;
    fz_alloc_context allocator = makeLimitedAllocator(&state);

    std::vector<void*> blocks;
    while (void* block = allocator.malloc(allocator.user, size_t(blockSize)))
    {
        QVERIFY(aligned(block));
        std::memset(block, 0xAB, size_t(blockSize));
        blocks.push_back(block);
        QVERIFY(blocks.size() <= 100000);
    }
    QCOMPARE(blocks.size(), size_t(100000 / blockSize));
    QCOMPARE(state.used, blocks.size() * size_t(blockSize));
    for (void* block : blocks)
    {
        allocator.free(allocator.user, block);
    }
    QCOMPARE(state.used, size_t(0));
    void* again = allocator.malloc(allocator.user, size_t(blockSize));
    QVERIFY(again);
    allocator.free(allocator.user, again);
    // A request that cannot be counted is refused, not wrapped around.
    QVERIFY(!allocator.malloc(allocator.user, SIZE_MAX - 8));
}

void MuPdfAllocTest::reallocKeepsContents_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("small to larger") << 20 << 200;
    QTest::newRow("small to large") << 100 << 5000;
    QTest::newRow("large to small") << 5000 << 100;
    QTest::newRow("small to smaller") << 200 << 10;
    QTest::newRow("large to larger") << 1000 << 100000;
}

void MuPdfAllocTest::reallocKeepsContents()
{
    QFETCH(int, from);
    QFETCH(int, to);
    AllocationState state;
    state.limit = size_t(1) << 30;
    fz_alloc_context allocator = makeLimitedAllocator(&state);
    unsigned char* block = static_cast<unsigned char*>(allocator.malloc(allocator.user, size_t(from)));
    QVERIFY(block);
    for (int i = 0; i < from; ++i)
    {
        block[i] = static_cast<unsigned char>(i * 7);
    }
    // A neighbour must not be touched by the move.
    unsigned char* neighbour = static_cast<unsigned char*>(allocator.malloc(allocator.user, size_t(from)));
    std::memset(neighbour, 0x5A, size_t(from));
    unsigned char* moved = static_cast<unsigned char*>(allocator.realloc(allocator.user, block, size_t(to)));
    QVERIFY(moved);
    QVERIFY(aligned(moved));
    for (int i = 0; i < std::min(from, to); ++i)
    {
        QCOMPARE(moved[i], static_cast<unsigned char>(i * 7));
    }
    std::memset(moved, 0, size_t(to));
    for (int i = 0; i < from; ++i)
    {
        QCOMPARE(neighbour[i], static_cast<unsigned char>(0x5A));
    }
    QCOMPARE(state.used, size_t(to + from));
    allocator.free(allocator.user, moved);
    allocator.free(allocator.user, neighbour);
    QCOMPARE(state.used, size_t(0));
}

void MuPdfAllocTest::budgetSharedByContexts()
{
    // Two contexts with one budget: together they stay under it, and what one
    // gives back the other can take.
    AllocationBudget budget;
    budget.limit = size_t(8) << 20;
    AllocationState first;
    first.budget = &budget;
    AllocationState second;
    second.budget = &budget;
    fz_alloc_context a = makeLimitedAllocator(&first);
    fz_alloc_context b = makeLimitedAllocator(&second);

    std::vector<void*> fromFirst;
    while (void* block = a.malloc(a.user, 200))
    {
        fromFirst.push_back(block);
    }
    QVERIFY(first.used > (size_t(6) << 20));
    QVERIFY(!b.malloc(b.user, size_t(3) << 20));
    for (void* block : fromFirst)
    {
        a.free(a.user, block);
    }
    void* large = b.malloc(b.user, size_t(3) << 20);
    QVERIFY(large);
    b.free(b.user, large);
    releaseBudget(&first);
    releaseBudget(&second);
    QCOMPARE(budget.taken.load(), size_t(0));
}

void MuPdfAllocTest::trimWaitsForHeapWork()
{
#ifndef __GLIBC__
    QSKIP("the heap is trimmed with glibc only");
#endif
    const quint64 before = heapTrimCount();
    auto work = std::make_unique<HeapWork>();
    trimHeapWhenQuiet();
    trimHeapWhenQuiet();   // served by the same trim
    // Work in flight holds the trim back, however long it takes.
    QTest::qWait(2500);
    QCOMPARE(heapTrimCount(), before);
    work.reset();
    QTRY_COMPARE_WITH_TIMEOUT(heapTrimCount(), before + 1, 10000);
    QTest::qWait(1500);
    QCOMPARE(heapTrimCount(), before + 1);
}

QTEST_GUILESS_MAIN(MuPdfAllocTest)
#include "test_mupdfalloc.moc"
