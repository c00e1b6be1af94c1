// Memory for allocator pages from the operating system, one function pair per platform.
#pragma once

#include <cstddef>

namespace quill::dom::detail {

// `size` bytes aligned to `alignment` (a power of two; any size is taken, not only multiples of
// the alignment). Pages from 2 MiB up are mapped from the system directly (on POSIX systems); on
// Linux they are provided at once and hinted to be backed by huge pages while that proves cheap.
// Throws std::bad_alloc when the memory cannot be had.
void* allocatePages(std::size_t size, std::size_t alignment);

// Gives back memory from allocatePages(size, ...); null is ignored. Pages from 2 MiB up go
// straight back to the system, so that a large document dropped leaves no memory behind.
void freePages(void* pages, std::size_t size) noexcept;

} // namespace quill::dom::detail
