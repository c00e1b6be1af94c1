#include "page_memory.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <new>

#if defined(_WIN32)
#include <malloc.h>
#else
#include <sys/mman.h>
#endif

namespace quill::dom::detail {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} * 1024 * 1024;

#if !defined(_WIN32)
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#elif defined(__linux__)
constexpr int kPopulateWrite = 23; // its value since Linux 5.14, for older headers
#endif

#if defined(MADV_HUGEPAGE) && !defined(QUILL_NO_HUGE_PAGES)
// Full-size pages skip the huge-page hint for this many pages after a hinted one was slow.
std::atomic<std::uint32_t> gPagesWithoutHint = 0;
constexpr std::uint32_t kPagesWithoutHint = 64;
// About the processor time providing a full-size page in small pages takes; a hinted page that
// took longer had the kernel compact memory for it, which with fragmented memory it does again
// and again. Processor time, since a busy machine may pause the thread for longer.
constexpr long kSlowHugePageNs = 1000000;

long threadCpuNs() noexcept {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<long>(t.tv_sec) * 1000000000L + t.tv_nsec;
}

bool hintHugePage() noexcept {
    const std::uint32_t left = gPagesWithoutHint.load(std::memory_order_relaxed);
    if (left == 0)
        return true;
    // Threads racing here at most shorten or lengthen the stretch a little.
    gPagesWithoutHint.store(left - 1, std::memory_order_relaxed);
    return false;
}
#endif
#endif

} // namespace

#if defined(_WIN32)

void* allocatePages(std::size_t size, std::size_t alignment) {
    // The Windows C library has no posix_memalign; its aligned blocks need their own free.
    void* p = ::_aligned_malloc(size, std::max(alignment, sizeof(void*)));
    if (!p)
        throw std::bad_alloc();
    return p;
}

void freePages(void* pages, std::size_t) noexcept {
    ::_aligned_free(pages);
}

#else

namespace {

// `size` bytes aligned to `alignment`, mapped: the malloc heap would keep such blocks after they
// are freed (glibc raises its mapping threshold to the size of the last large block freed).
void* mapAligned(std::size_t size, std::size_t alignment) {
    const std::size_t span = size + alignment;
    void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::size_t head = (alignment - (start & (alignment - 1))) & (alignment - 1);
    char* const aligned = static_cast<char*>(raw) + head;
    if (head)
        ::munmap(raw, head);
    if (const std::size_t tail = span - head - size)
        ::munmap(aligned + size, tail);
    return aligned;
}

} // namespace

void* allocatePages(std::size_t size, std::size_t alignment) {
    alignment = std::max(alignment, sizeof(void*));
    if (size < kHugePage) {
        // posix_memalign, unlike aligned_alloc, takes sizes that are not a multiple of the
        // alignment.
        void* p = nullptr;
        if (::posix_memalign(&p, alignment, size) != 0)
            throw std::bad_alloc();
        return p;
    }
    void* p = mapAligned(size, std::max<std::size_t>(alignment, 4096));
#if defined(MADV_HUGEPAGE) && !defined(QUILL_NO_HUGE_PAGES)
    // A hint only: where transparent huge pages are off, it changes nothing.
    const bool hinted = hintHugePage() && ::madvise(p, size, MADV_HUGEPAGE) == 0;
    const long start = hinted ? threadCpuNs() : 0;
#endif
#if defined(__linux__)
    // The page is about to be filled front to back: one call provides all of it, where touching
    // it would take a fault per small page. Kernels before 5.14 refuse the advice; then the
    // faults provide it as before.
    ::madvise(p, size, kPopulateWrite);
#endif
#if defined(MADV_HUGEPAGE) && !defined(QUILL_NO_HUGE_PAGES)
    if (hinted && threadCpuNs() - start > kSlowHugePageNs)
        gPagesWithoutHint.store(kPagesWithoutHint, std::memory_order_relaxed);
#endif
    return p;
}

void freePages(void* pages, std::size_t size) noexcept {
    if (!pages)
        return;
    if (size < kHugePage)
        std::free(pages);
    else
        ::munmap(pages, size);
}

#endif

} // namespace quill::dom::detail
