#pragma once

// Counts the calls a loaded DLL makes, from one thread, to the C runtime's
// allocator and to Windows' heap, lock, wait, sleep and file functions: its
// import table's entries for them are pointed at counting stand-ins. The
// plug-in carries its own C++ runtime, so operator new reaches malloc
// through this table too.

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>

class ImportWatch
{
public:
    explicit ImportWatch (const wchar_t* moduleName)
    {
        // GetModuleHandleW only finds a module that is already loaded and never loads one; if it
        // returns null, nothing is patched and installed() reports false.
        if (HMODULE module = GetModuleHandleW (moduleName))
            patch (module);
    }

    // At least one slot must be replaced, and malloc and free must both be found: operator new
    // reaches malloc through this table, so without them the report would miss the plug-in's
    // allocations.
    bool installed() const { return patched > 0 && realMalloc != nullptr && realFree != nullptr; }

    // The counts are zeroed before the thread is set, so a count can never begin from the previous
    // run's values.
    void start()
    {
        for (auto& c : counts())
            c = 0;
        watchedThread() = GetCurrentThreadId();
    }

    /** The calls since start(), by function ("none" if there were none). */
    std::string stop()
    {
        // Counting stops before the report is built, so the numbers cannot change while they are
        // read; counts of zero are left out, giving, for example, "malloc 3, Sleep 1".
        watchedThread() = 0;
        std::string report;
        for (size_t i = 0; i < std::size (names); ++i)
            if (const int n = counts()[i].load())
                report += std::string (report.empty() ? "" : ", ") + names[i] + " " + std::to_string (n);
        return report.empty() ? "none" : report;
    }

private:
    // Each value indexes both counts() and names, so the two must stay in the same order; numCalls
    // sizes both arrays.
    enum Call
    {
        mallocCall,
        callocCall,
        reallocCall,
        freeCall,
        alignedMallocCall,
        alignedFreeCall,
        heapAllocCall,
        heapReAllocCall,
        heapFreeCall,
        virtualAllocCall,
        criticalSectionCall,
        srwLockCall,
        waitCall,
        sleepCall,
        createFileCall,
        numCalls
    };
    static constexpr const char* names[numCalls] = { "malloc",
                                                     "calloc",
                                                     "realloc",
                                                     "free",
                                                     "_aligned_malloc",
                                                     "_aligned_free",
                                                     "HeapAlloc",
                                                     "HeapReAlloc",
                                                     "HeapFree",
                                                     "VirtualAlloc",
                                                     "EnterCriticalSection",
                                                     "AcquireSRWLockExclusive",
                                                     "WaitForSingleObject",
                                                     "Sleep",
                                                     "CreateFileW" };

    static std::array<std::atomic<int>, numCalls>& counts()
    {
        static std::array<std::atomic<int>, numCalls> c{};
        return c;
    }
    static std::atomic<DWORD>& watchedThread()
    {
        static std::atomic<DWORD> id{ 0 };
        return id;
    }
    // An id of 0 means no watch is running, and calls from any thread other than the one that
    // called start(), such as the plug-in's own worker threads, are ignored.
    static void note (Call call)
    {
        if (watchedThread() != 0 && GetCurrentThreadId() == watchedThread())
            ++counts()[call];
    }

    // The real functions, as the import table had them.
    static inline void* (*realMalloc) (size_t) = nullptr;
    static inline void* (*realCalloc) (size_t, size_t) = nullptr;
    static inline void* (*realRealloc) (void*, size_t) = nullptr;
    static inline void (*realFree) (void*) = nullptr;
    static inline void* (*realAlignedMalloc) (size_t, size_t) = nullptr;
    static inline void (*realAlignedFree) (void*) = nullptr;
    static inline LPVOID (WINAPI* realHeapAlloc) (HANDLE, DWORD, SIZE_T) = nullptr;
    static inline LPVOID (WINAPI* realHeapReAlloc) (HANDLE, DWORD, LPVOID, SIZE_T) = nullptr;
    static inline BOOL (WINAPI* realHeapFree) (HANDLE, DWORD, LPVOID) = nullptr;
    static inline LPVOID (WINAPI* realVirtualAlloc) (LPVOID, SIZE_T, DWORD, DWORD) = nullptr;
    static inline void (WINAPI* realEnterCriticalSection) (LPCRITICAL_SECTION) = nullptr;
    static inline void (WINAPI* realAcquireSRWLockExclusive) (PSRWLOCK) = nullptr;
    static inline DWORD (WINAPI* realWaitForSingleObject) (HANDLE, DWORD) = nullptr;
    static inline void (WINAPI* realSleep) (DWORD) = nullptr;
    static inline HANDLE (WINAPI* realCreateFileW) (LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) = nullptr;

    static void* countedMalloc (size_t n) { return note (mallocCall), realMalloc (n); }
    static void* countedCalloc (size_t n, size_t s) { return note (callocCall), realCalloc (n, s); }
    static void* countedRealloc (void* p, size_t n) { return note (reallocCall), realRealloc (p, n); }
    // Freeing nothing is no allocation.
    static void countedFree (void* p) { p != nullptr ? note (freeCall) : (void) 0, realFree (p); }
    static void* countedAlignedMalloc (size_t n, size_t a) { return note (alignedMallocCall), realAlignedMalloc (n, a); }
    static void countedAlignedFree (void* p) { note (alignedFreeCall), realAlignedFree (p); }
    static LPVOID WINAPI countedHeapAlloc (HANDLE h, DWORD f, SIZE_T n) { return note (heapAllocCall), realHeapAlloc (h, f, n); }
    static LPVOID WINAPI countedHeapReAlloc (HANDLE h, DWORD f, LPVOID p, SIZE_T n)
    {
        return note (heapReAllocCall), realHeapReAlloc (h, f, p, n);
    }
    static BOOL WINAPI countedHeapFree (HANDLE h, DWORD f, LPVOID p) { return note (heapFreeCall), realHeapFree (h, f, p); }
    static LPVOID WINAPI countedVirtualAlloc (LPVOID p, SIZE_T n, DWORD t, DWORD f)
    {
        return note (virtualAllocCall), realVirtualAlloc (p, n, t, f);
    }
    static void WINAPI countedEnterCriticalSection (LPCRITICAL_SECTION c) { note (criticalSectionCall), realEnterCriticalSection (c); }
    static void WINAPI countedAcquireSRWLockExclusive (PSRWLOCK l) { note (srwLockCall), realAcquireSRWLockExclusive (l); }
    static DWORD WINAPI countedWaitForSingleObject (HANDLE h, DWORD t) { return note (waitCall), realWaitForSingleObject (h, t); }
    static void WINAPI countedSleep (DWORD ms) { note (sleepCall), realSleep (ms); }
    static HANDLE WINAPI countedCreateFileW (LPCWSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c, DWORD f, HANDLE t)
    {
        return note (createFileCall), realCreateFileW (n, a, s, sa, c, f, t);
    }

    template <typename Function>
    void replace (ULONG_PTR& slot, Function& real, Function counted)
    {
        DWORD old = 0;
        // Import tables are commonly read-only once the module is loaded, so the slot is made
        // writable first; if that fails, the slot, the saved pointer and patched all stay as they
        // were.
        if (! VirtualProtect (&slot, sizeof (slot), PAGE_READWRITE, &old))
            return;
        real = reinterpret_cast<Function> (slot);
        slot = reinterpret_cast<ULONG_PTR> (counted);
        // The slot's earlier protection is put back once the new address is written.
        VirtualProtect (&slot, sizeof (slot), old, &old);
        ++patched;
    }

    void patch (HMODULE module)
    {
        auto* base = reinterpret_cast<BYTE*> (module);
        // The PE layout is walked from the DOS header: e_lfanew gives the offset of the NT
        // headers, whose data directory locates the import descriptors as offsets from the module
        // base.
        auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*> (base + reinterpret_cast<IMAGE_DOS_HEADER*> (base)->e_lfanew);
        const auto& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        if (imports.VirtualAddress == 0)
            return;

        // The import descriptors form an array that ends with an entry whose Name is 0.
        for (auto* dll = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*> (base + imports.VirtualAddress); dll->Name != 0; ++dll)
        {
            // Names are read from the lookup table, whose entries parallel the slots one for one;
            // when OriginalFirstThunk is 0, FirstThunk is read instead.
            auto* lookup =
                reinterpret_cast<IMAGE_THUNK_DATA*> (base + (dll->OriginalFirstThunk != 0 ? dll->OriginalFirstThunk : dll->FirstThunk));
            auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*> (base + dll->FirstThunk);
            // The lookup entry and its slot advance together, and a zero lookup entry ends that
            // DLL's list.
            for (; lookup->u1.AddressOfData != 0; ++lookup, ++slot)
            {
                // An import by ordinal carries no name to compare, so it is left alone.
                if (IMAGE_SNAP_BY_ORDINAL (lookup->u1.Ordinal))
                    continue;
                const char* name =
                    reinterpret_cast<const char*> (reinterpret_cast<IMAGE_IMPORT_BY_NAME*> (base + lookup->u1.AddressOfData)->Name);
                // This slot holds the address the module actually calls through, so writing here
                // redirects the call.
                auto& s = slot->u1.Function;
                // Only these exact names are patched; every other import, including the other
                // CreateFile variants and heap functions, keeps its original address.
                if (std::strcmp (name, "malloc") == 0)
                    replace (s, realMalloc, &countedMalloc);
                else if (std::strcmp (name, "calloc") == 0)
                    replace (s, realCalloc, &countedCalloc);
                else if (std::strcmp (name, "realloc") == 0)
                    replace (s, realRealloc, &countedRealloc);
                else if (std::strcmp (name, "free") == 0)
                    replace (s, realFree, &countedFree);
                else if (std::strcmp (name, "_aligned_malloc") == 0)
                    replace (s, realAlignedMalloc, &countedAlignedMalloc);
                else if (std::strcmp (name, "_aligned_free") == 0)
                    replace (s, realAlignedFree, &countedAlignedFree);
                else if (std::strcmp (name, "HeapAlloc") == 0)
                    replace (s, realHeapAlloc, &countedHeapAlloc);
                else if (std::strcmp (name, "HeapReAlloc") == 0)
                    replace (s, realHeapReAlloc, &countedHeapReAlloc);
                else if (std::strcmp (name, "HeapFree") == 0)
                    replace (s, realHeapFree, &countedHeapFree);
                else if (std::strcmp (name, "VirtualAlloc") == 0)
                    replace (s, realVirtualAlloc, &countedVirtualAlloc);
                else if (std::strcmp (name, "EnterCriticalSection") == 0)
                    replace (s, realEnterCriticalSection, &countedEnterCriticalSection);
                else if (std::strcmp (name, "AcquireSRWLockExclusive") == 0)
                    replace (s, realAcquireSRWLockExclusive, &countedAcquireSRWLockExclusive);
                else if (std::strcmp (name, "WaitForSingleObject") == 0)
                    replace (s, realWaitForSingleObject, &countedWaitForSingleObject);
                else if (std::strcmp (name, "Sleep") == 0)
                    replace (s, realSleep, &countedSleep);
                else if (std::strcmp (name, "CreateFileW") == 0)
                    replace (s, realCreateFileW, &countedCreateFileW);
            }
        }
    }

    // The number of slots replaced so far, across every imported DLL; installed() needs it above
    // zero.
    int patched = 0;
};
