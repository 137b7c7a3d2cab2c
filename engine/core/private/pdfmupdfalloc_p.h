// SPDX-License-Identifier: AGPL-3.0-or-later
// A MuPDF allocator that counts what one context holds and refuses beyond a
// limit, so that a hostile file fails with an out-of-memory error instead of
// taking all memory. One state per context; contexts never cross threads.
// Contexts reading one document in parallel share a budget instead: each
// takes from it in slices, so the threads do not meet on every allocation.
#pragma once

#include <mupdf/fitz.h>

#include <QtCore/QtGlobal>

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

struct AllocationState
{
    size_t limit = 0;                      // without a budget: the most the context may hold
    size_t used = 0;                       // what the context holds now
    AllocationBudget* budget = nullptr;    // with a budget: the limit shared with others
    size_t reserved = 0;                   // taken from the budget, used or not
};

// An allocator context over the state; the state must outlive the context.
fz_alloc_context makeLimitedAllocator(AllocationState* state);

// Gives what the state took from its budget back; call once its context is gone.
void releaseBudget(AllocationState* state);

// Work on the heap in flight (reading a document, rendering, extracting text), for as long as the
// object lives. Giving freed memory back to the system locks the allocator's arenas one after the
// other and stalls every thread that allocates meanwhile, so it waits until no such work has run for
// a while.
class HeapWork
{
public:
    HeapWork();
    ~HeapWork();
    HeapWork(const HeapWork&) = delete;
    HeapWork& operator=(const HeapWork&) = delete;
};

// Gives the heap's free memory back to the system at the next quiet moment (see HeapWork); requests
// made before it happens are served by the same trim.
void trimHeapWhenQuiet();
// How many trims have run so far.
quint64 heapTrimCount();

}   // namespace pdf::mupdf
