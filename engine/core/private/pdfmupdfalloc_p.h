// SPDX-License-Identifier: AGPL-3.0-or-later
// A MuPDF allocator that counts what one context holds and refuses beyond a
// limit, so that a hostile file fails with an out-of-memory error instead of
// taking all memory. One state per context; contexts never cross threads.
// Contexts reading one document in parallel share a budget instead: each
// takes from it in slices, so the threads do not meet on every allocation.
#pragma once

#include <mupdf/fitz.h>

#include <atomic>
#include <cstddef>

namespace pdf::mupdf
{

// One limit for several contexts, each on a thread of its own.
struct AllocationBudget
{
    size_t limit = 0;
    std::atomic<size_t> taken = 0;
};

// Small blocks of one context, carved from large chunks and reused by size:
// a context that reads a document makes hundreds of thousands of tiny
// objects, which the general allocator serves from its slow path. The chunks
// go with the pool, so it must outlive its context.
class SmallBlockPool
{
public:
    static constexpr size_t MAX_BLOCK = 256;   // largest request served here
    static constexpr size_t GRANULE = 16;

    SmallBlockPool() = default;
    ~SmallBlockPool();
    SmallBlockPool(const SmallBlockPool&) = delete;
    SmallBlockPool& operator=(const SmallBlockPool&) = delete;

    // A block of blockSize bytes (a multiple of GRANULE up to MAX_BLOCK plus
    // the caller's header); null when out of memory.
    void* allocate(size_t blockSize);
    void release(void* block, size_t blockSize);

private:
    static constexpr size_t CHUNK_SIZE = size_t(64) << 10;
    static constexpr size_t CLASSES = MAX_BLOCK / GRANULE + 2;

    void* m_free[CLASSES] = {};
    unsigned char* m_next = nullptr;
    unsigned char* m_end = nullptr;
    void* m_chunks = nullptr;  // each chunk starts with the pointer to the previous one
};

struct AllocationState
{
    size_t limit = 0;                      // without a budget: the most the context may hold
    size_t used = 0;                       // what the context holds now
    AllocationBudget* budget = nullptr;    // with a budget: the limit shared with others
    size_t reserved = 0;                   // taken from the budget, used or not
    SmallBlockPool* smallBlocks = nullptr; // when set, small requests are served from it
};

// An allocator context over the state; the state must outlive the context.
fz_alloc_context makeLimitedAllocator(AllocationState* state);

// Gives what the state took from its budget back; call once its context is gone.
void releaseBudget(AllocationState* state);

}   // namespace pdf::mupdf
