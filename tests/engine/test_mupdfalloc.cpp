// SPDX-License-Identifier: AGPL-3.0-or-later
// The allocator under the MuPDF contexts: its limit, shared budgets, and the
// pool of small blocks the reading contexts use.
#include "private/pdfmupdfalloc_p.h"

#include <QtTest/QTest>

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
    void smallBlocksAreReused();
    void reallocKeepsContents_data();
    void reallocKeepsContents();
    void budgetSharedByContexts();
};

void MuPdfAllocTest::limitHolds_data()
{
    QTest::addColumn<bool>("withPool");
    QTest::addColumn<int>("blockSize");
    QTest::newRow("heap blocks") << false << 100;
    QTest::newRow("small blocks") << true << 100;
    QTest::newRow("small blocks of one byte") << true << 1;
    QTest::newRow("blocks above the pool's size") << true << 1000;
}

void MuPdfAllocTest::limitHolds()
{
    // Blocks are given until the limit would pass; freed, they can be had again.
    QFETCH(bool, withPool);
    QFETCH(int, blockSize);
    SmallBlockPool pool;
    AllocationState state;
    state.limit = 100000;
    state.smallBlocks = withPool ? &pool : nullptr;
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

void MuPdfAllocTest::smallBlocksAreReused()
{
    // Blocks made and freed over and over take no more memory than the most
    // held at once: the pool hands freed blocks out again.
    SmallBlockPool pool;
    AllocationState state;
    state.limit = size_t(1) << 30;
    state.smallBlocks = &pool;
    fz_alloc_context allocator = makeLimitedAllocator(&state);
    std::vector<void*> first;
    for (int i = 0; i < 1000; ++i)
    {
        first.push_back(allocator.malloc(allocator.user, 48));
    }
    for (void* block : first)
    {
        allocator.free(allocator.user, block);
    }
    std::vector<void*> second;
    for (int i = 0; i < 1000; ++i)
    {
        second.push_back(allocator.malloc(allocator.user, 40 + i % 9));
    }
    std::sort(first.begin(), first.end());
    for (void* block : second)
    {
        QVERIFY(std::binary_search(first.begin(), first.end(), block));
    }
    for (void* block : second)
    {
        allocator.free(allocator.user, block);
    }
}

void MuPdfAllocTest::reallocKeepsContents_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("small to larger small") << 20 << 200;
    QTest::newRow("small to heap") << 100 << 5000;
    QTest::newRow("heap to small") << 5000 << 100;
    QTest::newRow("small to smaller") << 200 << 10;
    QTest::newRow("heap to heap") << 1000 << 100000;
}

void MuPdfAllocTest::reallocKeepsContents()
{
    QFETCH(int, from);
    QFETCH(int, to);
    SmallBlockPool pool;
    AllocationState state;
    state.limit = size_t(1) << 30;
    state.smallBlocks = &pool;
    fz_alloc_context allocator = makeLimitedAllocator(&state);
    unsigned char* block = static_cast<unsigned char*>(allocator.malloc(allocator.user, size_t(from)));
    QVERIFY(block);
    for (int i = 0; i < from; ++i)
    {
        block[i] = static_cast<unsigned char>(i * 7);
    }
    // A neighbour in the same pool must not be touched by the move.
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
    SmallBlockPool firstPool;
    AllocationState first;
    first.budget = &budget;
    first.smallBlocks = &firstPool;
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

QTEST_GUILESS_MAIN(MuPdfAllocTest)
#include "test_mupdfalloc.moc"
