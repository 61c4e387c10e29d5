/*
 * Counts, per thread, every entry into the heap between AllocationCounter::start and stop. In a
 * sanitized build the sanitizer's malloc and free hooks do the counting. Otherwise the C allocator
 * functions are replaced and forwarded to glibc's __libc_ entry points, and every operator new and
 * delete goes through std::malloc, posix_memalign and std::free. Those calls land in the counting
 * C functions, so one new is counted both as a new and as a malloc or aligned allocation. The
 * on-off flag and the counts are thread_local, so no thread ever adds to another thread's counts.
 */
#include "AllocationCounter.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#if ZEVO4_SANITIZED_HEAP
// The sanitizers' runtime has this; not every compiler ships its header.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));
#endif

namespace
{
    // Both are thread_local: allocations made by other threads while this thread counts are never
    // seen, and each thread needs its own start and stop.
    thread_local bool counting = false;
    thread_local AllocationCounter::Counts counts;

    // The pointer to member picks which counter to bump, so every entry point shares this one test
    // of the flag.
    inline void count (long AllocationCounter::Counts::* field) noexcept
    {
        if (counting)
            ++(counts.*field);
    }
}

void AllocationCounter::start() noexcept
{
    // Counts are reset before the flag goes on, so a second start never carries over the totals of
    // an earlier run.
    counts = {};
    counting = true;
}

AllocationCounter::Counts AllocationCounter::stop() noexcept
{
    // The flag goes off before the copy is made, so building the returned Counts adds nothing to
    // it; anything allocated after this call goes uncounted.
    counting = false;
    return counts;
}

//==============================================================================
#if ZEVO4_SANITIZED_HEAP

namespace
{
    // The hooks see every allocation and release of the sanitizer's heap, whichever function made
    // it, so everything lands in mallocs and frees.
    void onAllocate (const volatile void*, std::size_t)   { count (&AllocationCounter::Counts::mallocs); }
    void onRelease (const volatile void*)                   { count (&AllocationCounter::Counts::frees); }

    // The hooks are installed while static objects are initialised, because this namespace-scope
    // constant is initialised by the call; its value is never read.
    [[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onAllocate, onRelease);
}

#else

// glibc's own entry points, which the replacements below pass on to.
extern "C"
{
    // These are declared by hand and called directly, so the replacements below reach glibc's
    // allocator without calling themselves again.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void __libc_free (void*);
    void* __libc_memalign (std::size_t, std::size_t);
    void* __libc_valloc (std::size_t);
    void* __libc_pvalloc (std::size_t);
}

extern "C"
{
    void* malloc (std::size_t size)
    {
        count (&AllocationCounter::Counts::mallocs);
        return __libc_malloc (size);
    }

    void* calloc (std::size_t number, std::size_t size)
    {
        count (&AllocationCounter::Counts::callocs);
        return __libc_calloc (number, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        count (&AllocationCounter::Counts::reallocs);
        return __libc_realloc (p, size);
    }

    void free (void* p)
    {
        count (&AllocationCounter::Counts::frees);
        __libc_free (p);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        count (&AllocationCounter::Counts::alignedAllocs);
        return __libc_memalign (alignment, size);
    }

    // aligned_alloc is forwarded to memalign and counted with the other aligned forms.
    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        count (&AllocationCounter::Counts::alignedAllocs);
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        count (&AllocationCounter::Counts::alignedAllocs);

        // Alignment must be a multiple of the pointer size and a power of two. On a 64-bit target,
        // 12 fails the first test (12 % 8 = 4) and 24 fails the second (24 & 23 = 16). The call is
        // counted even when it is rejected, and *result is left untouched.
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        auto* p = __libc_memalign (alignment, size);

        // ENOMEM is returned for a failed allocation rather than writing a null pointer into
        // *result.
        if (p == nullptr)
            return ENOMEM;

        *result = p;
        return 0;
    }

    void* valloc (std::size_t size)
    {
        count (&AllocationCounter::Counts::alignedAllocs);
        return __libc_valloc (size);
    }

    void* pvalloc (std::size_t size)
    {
        count (&AllocationCounter::Counts::alignedAllocs);
        return __libc_pvalloc (size);
    }
}

//==============================================================================
// Under a sanitizer, its hooks above already see every operator new and
// delete (they allocate through its heap), and clang links its runtime's own
// definitions statically, where a second one cannot be linked.
namespace
{
    // A zero size becomes 1, so operator new still gets a distinct non-null block.
    void* allocate (std::size_t size)
    {
        count (&AllocationCounter::Counts::news);

        // In this build std::malloc is the counting malloc above, so this allocation adds to
        // mallocs as well as news.
        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        count (&AllocationCounter::Counts::news);

        // posix_memalign rejects alignments smaller than a pointer. With 8-byte pointers, an
        // alignment of 4 is raised to 8.
        const auto align = std::max (sizeof (void*), (std::size_t) alignment);
        void* p = nullptr;

        // This reaches the replacement posix_memalign above, which also adds to alignedAllocs.
        if (posix_memalign (&p, align, size == 0 ? 1 : size) == 0)
            return p;

        throw std::bad_alloc();
    }

    // Every form of delete ends here; std::free is the counting free, so each delete also adds to
    // frees.
    void release (void* p) noexcept
    {
        count (&AllocationCounter::Counts::deletes);
        std::free (p);
    }
}

void* operator new (std::size_t size)                                       { return allocate (size); }
void* operator new[] (std::size_t size)                                     { return allocate (size); }
// The nothrow forms turn the bad_alloc thrown by allocate into a null return.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept       { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept     { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t a)                   { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a)                 { return allocateAligned (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept    { try { return allocateAligned (size, a); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept  { try { return allocateAligned (size, a); } catch (...) { return nullptr; } }

// The size and alignment arguments are ignored: blocks from malloc and posix_memalign are both
// released with free.
void operator delete (void* p) noexcept                                     { release (p); }
void operator delete[] (void* p) noexcept                                   { release (p); }
void operator delete (void* p, std::size_t) noexcept                        { release (p); }
void operator delete[] (void* p, std::size_t) noexcept                      { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept              { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept            { release (p); }
void operator delete (void* p, std::align_val_t) noexcept                   { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept                 { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept      { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept    { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept    { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept  { release (p); }

#endif
