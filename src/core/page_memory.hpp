// Memory for region pages from the operating system's allocator, one function pair per platform.
#pragma once

#include <cstddef>

namespace quill::dom::detail {

// `size` bytes aligned to `alignment` (a power of two; any size is taken, not only multiples of
// the alignment). On Linux, pages from 2 MiB up are provided at once and hinted to be backed by
// huge pages while that proves cheap. Throws std::bad_alloc when the memory cannot be had.
void* allocatePages(std::size_t size, std::size_t alignment);

// Gives back memory from allocatePages; null is ignored.
void freePages(void* pages) noexcept;

} // namespace quill::dom::detail
