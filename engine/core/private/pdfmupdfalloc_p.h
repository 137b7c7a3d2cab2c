// A MuPDF allocator that counts what one context holds and refuses beyond a
// limit, so that a hostile file fails with an out-of-memory error instead of
// taking all memory. One state per context; contexts never cross threads.
#pragma once

#include <mupdf/fitz.h>

#include <cstddef>

namespace pdf::mupdf
{

struct AllocationState
{
    size_t limit = 0;
    size_t used = 0;
};

// An allocator context over the state; the state must outlive the context.
fz_alloc_context makeLimitedAllocator(AllocationState* state);

}   // namespace pdf::mupdf
