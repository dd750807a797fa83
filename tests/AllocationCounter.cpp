/*
 * Replaces the global operator new and delete so that a thread can count the heap requests it
 * makes between start and stop. The throwing and nothrow forms go through two helpers, one for
 * plain and one for aligned requests, which raise a shared tally only while the calling thread's
 * own flag is set. The memory comes from malloc or posix_memalign, and free accepts both, so the
 * delete forms need no record of which helper served a block.
 */
#include "AllocationCounter.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Held per thread, so that allocations made meanwhile by other threads stay out of the count.
thread_local bool countingOnThisThread = false;
std::atomic<int> allocations { 0 };

void* allocate (std::size_t size)
{
    if (countingOnThisThread)
        allocations.fetch_add (1);

    // malloc may answer a request for 0 bytes with null, which would look like a failure here, so
    // 1 byte is requested.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (countingOnThisThread)
        allocations.fetch_add (1);

    // posix_memalign rejects alignments smaller than a pointer: with 8-byte pointers, a request
    // for 4 is raised to 8.
    const auto align = std::max ((std::size_t) alignment, sizeof (void*));
    void* p = nullptr;
    if (posix_memalign (&p, align, size == 0 ? 1 : size) == 0)
        return p;

    throw std::bad_alloc();
}
} // namespace

namespace allocation_counter
{
void start()
{
    allocations = 0;
    countingOnThisThread = true;
}

int stop()
{
    countingOnThisThread = false;
    return allocations.load();
}
} // namespace allocation_counter

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The operator is noexcept, so a bad_alloc that got out would end the program; it becomes the
    // null that nothrow callers test for.
    try { return allocate (size); } catch (...) { return nullptr; }
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}

void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a); } catch (...) { return nullptr; }
}

void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a); } catch (...) { return nullptr; }
}

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
