// SPDX-License-Identifier: AGPL-3.0-or-later
// A MuPDF allocator that counts what one context holds and refuses beyond a limit.
#include "private/pdfmupdfalloc_p.h"

#include <QtCore/QtGlobal>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

namespace pdf::mupdf
{

namespace
{

// Each block carries its size in a small header.
constexpr size_t HEADER_SIZE = alignof(std::max_align_t) > sizeof(size_t) ? alignof(std::max_align_t) : sizeof(size_t);

// What a context takes from a shared budget at a time, and the most it keeps
// unused before it gives some back.
constexpr size_t BUDGET_SLICE = size_t(1) << 20;
constexpr size_t BUDGET_KEPT = size_t(4) << 20;

// Counts `size` more bytes as used, unless that would pass the limit.
bool reserve(AllocationState* state, size_t size)
{
    AllocationBudget* budget = state->budget;
    if (!budget)
    {
        if (size > state->limit - state->used)
        {
            return false;
        }
        state->used += size;
        return true;
    }
    if (size <= state->reserved - state->used)
    {
        state->used += size;
        return true;
    }
    // Take what is missing, in a whole slice when the budget still has it.
    const size_t missing = size - (state->reserved - state->used);
    for (const size_t wanted : { std::max(missing, BUDGET_SLICE), missing })
    {
        if (wanted > budget->limit)
        {
            continue;
        }
        const size_t before = budget->taken.fetch_add(wanted, std::memory_order_relaxed);
        if (before <= budget->limit - wanted)
        {
            state->reserved += wanted;
            state->used += size;
            return true;
        }
        budget->taken.fetch_sub(wanted, std::memory_order_relaxed);
    }
    return false;
}

void unreserve(AllocationState* state, size_t size)
{
    state->used -= size;
    AllocationBudget* budget = state->budget;
    if (budget && state->reserved - state->used > BUDGET_KEPT)
    {
        const size_t surplus = state->reserved - state->used - BUDGET_SLICE;
        state->reserved -= surplus;
        budget->taken.fetch_sub(surplus, std::memory_order_relaxed);
    }
}

void* limitedMalloc(void* user, size_t size)
{
    AllocationState* state = static_cast<AllocationState*>(user);
    if (size > std::numeric_limits<size_t>::max() / 2 - HEADER_SIZE || !reserve(state, size))
    {
        return nullptr;
    }
    unsigned char* block = static_cast<unsigned char*>(std::malloc(size + HEADER_SIZE));
    if (!block)
    {
        unreserve(state, size);
        return nullptr;
    }
    std::memcpy(block, &size, sizeof(size_t));
    return block + HEADER_SIZE;
}

void limitedFree(void* user, void* pointer)
{
    if (!pointer)
    {
        return;
    }
    AllocationState* state = static_cast<AllocationState*>(user);
    unsigned char* block = static_cast<unsigned char*>(pointer) - HEADER_SIZE;
    size_t size = 0;
    std::memcpy(&size, block, sizeof(size_t));
    unreserve(state, size);
    std::free(block);
}

void* limitedRealloc(void* user, void* pointer, size_t size)
{
    if (!pointer)
    {
        return limitedMalloc(user, size);
    }
    if (size == 0)
    {
        limitedFree(user, pointer);
        return nullptr;
    }
    AllocationState* state = static_cast<AllocationState*>(user);
    unsigned char* block = static_cast<unsigned char*>(pointer) - HEADER_SIZE;
    size_t oldSize = 0;
    std::memcpy(&oldSize, block, sizeof(size_t));
    if (size > std::numeric_limits<size_t>::max() / 2 - HEADER_SIZE || (size > oldSize && !reserve(state, size - oldSize)))
    {
        return nullptr;
    }
    unsigned char* newBlock = static_cast<unsigned char*>(std::realloc(block, size + HEADER_SIZE));
    if (!newBlock)
    {
        if (size > oldSize)
        {
            unreserve(state, size - oldSize);
        }
        return nullptr;
    }
    std::memcpy(newBlock, &size, sizeof(size_t));
    if (size < oldSize)
    {
        unreserve(state, oldSize - size);
    }
    return newBlock + HEADER_SIZE;
}

}   // namespace

fz_alloc_context makeLimitedAllocator(AllocationState* state)
{
    fz_alloc_context allocator{};
    allocator.user = state;
    allocator.malloc = limitedMalloc;
    allocator.realloc = limitedRealloc;
    allocator.free = limitedFree;
    return allocator;
}

void releaseBudget(AllocationState* state)
{
    if (state->budget)
    {
        state->budget->taken.fetch_sub(state->reserved, std::memory_order_relaxed);
        state->reserved = 0;
        state->used = 0;
    }
}

namespace
{

std::atomic<int> s_heapWorkRunning = 0;
std::atomic<quint64> s_heapWorkStarted = 0;
std::atomic<bool> s_trimWaiting = false;
std::atomic<quint64> s_trimCount = 0;

// How long no heap work must have run before the trim: longer than the pauses between the steps of
// one piece of work (the pages of a document, the tiles of a view, the files of a batch), short next to
// a person's pause.
constexpr std::chrono::milliseconds QUIET_TIME(1000);

}   // namespace

HeapWork::HeapWork()
{
    ++s_heapWorkRunning;
    ++s_heapWorkStarted;
}

HeapWork::~HeapWork()
{
    --s_heapWorkRunning;
}

void trimHeapWhenQuiet()
{
#ifdef __GLIBC__
    if (s_trimWaiting.exchange(true))
    {
        return;
    }
    // A thread of its own: it sleeps most of the time, which would hold a thread of a pool. At the end
    // of the program it goes with the process.
    std::thread([]() {
        quint64 started = s_heapWorkStarted.load();
        for (;;)
        {
            std::this_thread::sleep_for(QUIET_TIME);
            const quint64 now = s_heapWorkStarted.load();
            if (s_heapWorkRunning.load() == 0 && now == started)
            {
                break;
            }
            started = now;
        }
        s_trimWaiting = false;
        // Freed blocks of MuPDF's contexts lie on the arenas of the threads that used them; without
        // this most of their memory would stay with the process.
        malloc_trim(0);
        ++s_trimCount;
    }).detach();
#endif
}

quint64 heapTrimCount()
{
    return s_trimCount.load();
}

}   // namespace pdf::mupdf
