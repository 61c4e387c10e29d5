#pragma once

#include "SanitizerBuild.h"

// Under a sanitizer, the heap is the sanitizer's.
#if ZEVO4_SANITIZER_BUILD
 #define ZEVO4_SANITIZED_HEAP 1
#endif

//==============================================================================
/**
    Counts the calling thread's entries into the heap: the C allocator
    (malloc, calloc, realloc, free and the aligned forms) and every form of
    operator new and delete. Link AllocationCounter.cpp into an executable of
    its own: it replaces those functions for the whole program.

    Under a sanitizer, which owns the C allocator, its allocation hooks count
    instead: there every allocation shows as a malloc and every release as a
    free, whichever function made it.
*/
namespace AllocationCounter
{
    struct Counts
    {
        long mallocs = 0, callocs = 0, reallocs = 0, frees = 0, alignedAllocs = 0;
        long news = 0, deletes = 0;

        long allocations() const noexcept   { return mallocs + callocs + reallocs + alignedAllocs + news; }
        long releases() const noexcept      { return frees + deletes; }
        bool isZero() const noexcept        { return allocations() == 0 && releases() == 0; }
    };

    /** Starts counting on this thread from zero. */
    void start() noexcept;
    /** Stops counting on this thread and returns what was counted. */
    Counts stop() noexcept;
}
