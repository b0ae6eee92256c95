/*
 * Puts the program's global operator new and delete on malloc and free, with one atomic flag
 * shared by every thread deciding whether new refuses; refusals do not nest.
 */
#include "RefusedMemory.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_refuseNew{false};
} // namespace

MemoryRefused::MemoryRefused()
{
    g_refuseNew = true;
}

MemoryRefused::~MemoryRefused()
{
    g_refuseNew = false;
}

void *operator new(std::size_t size)
{
    if (!g_refuseNew) {
        // malloc(0) may give null, which would pass for a refusal.
        if (void *block = std::malloc(size ? size : 1))
            return block;
    }
    throw std::bad_alloc();
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return g_refuseNew ? nullptr : std::malloc(size ? size : 1);
}

void operator delete(void *block) noexcept
{
    std::free(block);
}

void operator delete(void *block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete(void *block, const std::nothrow_t &) noexcept
{
    std::free(block);
}
