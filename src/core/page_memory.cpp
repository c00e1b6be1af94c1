#include "page_memory.hpp"

#include <algorithm>
#include <cstdlib>
#include <new>

#if defined(_WIN32)
#include <malloc.h>
#elif defined(__linux__)
#include <sys/mman.h>
#endif

namespace quill::dom::detail {

namespace {

constexpr std::size_t kHugePage = 2 * 1024 * 1024;

} // namespace

#if defined(_WIN32)

void* allocatePages(std::size_t size, std::size_t alignment) {
    // The Windows C library has no posix_memalign; its aligned blocks need their own free.
    void* p = ::_aligned_malloc(size, std::max(alignment, sizeof(void*)));
    if (!p)
        throw std::bad_alloc();
    return p;
}

void freePages(void* pages) noexcept {
    ::_aligned_free(pages);
}

#else

void* allocatePages(std::size_t size, std::size_t alignment) {
    // posix_memalign, unlike aligned_alloc, takes sizes that are not a multiple of the alignment.
    void* p = nullptr;
    if (::posix_memalign(&p, std::max(alignment, sizeof(void*)), size) != 0)
        throw std::bad_alloc();
#if defined(MADV_HUGEPAGE) && !defined(QUILL_NO_HUGE_PAGES)
    // A hint only: where transparent huge pages are off, it changes nothing.
    if (size >= kHugePage)
        ::madvise(p, size, MADV_HUGEPAGE);
#else
    (void)kHugePage;
#endif
    return p;
}

void freePages(void* pages) noexcept {
    std::free(pages);
}

#endif

} // namespace quill::dom::detail
