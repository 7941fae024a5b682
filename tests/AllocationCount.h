#pragma once

// Counts every call into the C allocator (malloc, calloc, realloc, free and
// the aligned forms) made on a thread while a Counting is alive there. The
// definitions replace glibc's for the whole program, shared libraries it
// loads included, so include this in one source file of a program only.

#include <atomic>
#include <cerrno>
#include <cstdlib>

// The sanitizers bring allocators of their own, which these must not replace.
#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
#define CORVEL_COUNTS_ALLOCATIONS 1

namespace allocationcount
{
    inline thread_local bool counting = false;
    inline std::atomic<int> allocatorCalls{ 0 };

    inline void note()
    {
        if (counting)
            ++allocatorCalls;
    }

    struct Counting
    {
        Counting() { counting = true; }
        ~Counting() { counting = false; }
    };
} // namespace allocationcount

// glibc's own entry points, under which the test's versions sit.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)
    {
        allocationcount::note();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        allocationcount::note();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        allocationcount::note();
        return __libc_realloc (p, size);
    }

    void free (void* p)
    {
        if (p != nullptr)
            allocationcount::note();
        __libc_free (p);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        allocationcount::note();
        return __libc_memalign (alignment, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        allocationcount::note();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** out, std::size_t alignment, std::size_t size)
    {
        allocationcount::note();
        *out = __libc_memalign (alignment, size);
        return *out != nullptr ? 0 : ENOMEM;
    }
}

#endif
