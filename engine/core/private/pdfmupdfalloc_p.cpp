#include "private/pdfmupdfalloc_p.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace pdf::mupdf
{

namespace
{

// Each block carries its size in a small header.
constexpr size_t HEADER_SIZE = alignof(std::max_align_t) > sizeof(size_t) ? alignof(std::max_align_t) : sizeof(size_t);

void* limitedMalloc(void* user, size_t size)
{
    AllocationState* state = static_cast<AllocationState*>(user);
    if (size > state->limit - state->used || size > std::numeric_limits<size_t>::max() - HEADER_SIZE)
    {
        return nullptr;
    }
    unsigned char* block = static_cast<unsigned char*>(std::malloc(size + HEADER_SIZE));
    if (!block)
    {
        return nullptr;
    }
    std::memcpy(block, &size, sizeof(size_t));
    state->used += size;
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
    state->used -= size;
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
    if (size > oldSize && (size - oldSize > state->limit - state->used || size > std::numeric_limits<size_t>::max() - HEADER_SIZE))
    {
        return nullptr;
    }
    unsigned char* newBlock = static_cast<unsigned char*>(std::realloc(block, size + HEADER_SIZE));
    if (!newBlock)
    {
        return nullptr;
    }
    std::memcpy(newBlock, &size, sizeof(size_t));
    state->used = state->used - oldSize + size;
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

}   // namespace pdf::mupdf
