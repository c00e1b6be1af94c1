#include "allocator.hpp"

#include "page_memory.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

namespace quill::dom::detail {

namespace {

// Pages start small (a detached node needs little) and double up to the size of a huge page,
// so a large document takes few pages and few page faults.
constexpr std::size_t kFirstPage = 1024;
constexpr std::size_t kMaxPage = std::size_t{2} * 1024 * 1024;
constexpr std::size_t kLargeBlock = kMaxPage / 8;
constexpr std::size_t kPageHeader = alignof(std::max_align_t);
constexpr std::size_t kMinBlock = 16;

// Process-wide, so atomic: documents may live on different threads (each used by one at a time).
// Counters only: nothing decides anything by them.
std::atomic<std::size_t> gLiveRegions = 0;
std::atomic<std::size_t> gLiveBytes = 0;

} // namespace

Allocator::Allocator()
    : nextPageSize_(kFirstPage) {
    gLiveRegions.fetch_add(1, std::memory_order_relaxed);
}

Allocator::~Allocator() {
    for (const Page& p : pages_)
        freePages(p.memory, p.size);
    gLiveBytes.fetch_sub(bytes_, std::memory_order_relaxed);
    gLiveRegions.fetch_sub(1, std::memory_order_relaxed);
}

void Allocator::addBytes(std::size_t n) noexcept {
    bytes_ += n;
    gLiveBytes.fetch_add(n, std::memory_order_relaxed);
}

std::size_t Allocator::liveAllocators() noexcept {
    return gLiveRegions.load(std::memory_order_relaxed);
}
std::size_t Allocator::liveBytes() noexcept {
    return gLiveBytes.load(std::memory_order_relaxed);
}

void* Allocator::addPage(std::size_t size, std::size_t align) {
    pages_.reserve(pages_.size() + 1); // so that recording the page cannot fail once it is had
    void* p = allocatePages(size, align);
    pages_.push_back({p, size});
    addBytes(size);
    return p;
}

void* Allocator::allocateSlow(std::size_t size, std::size_t align) {
    if (size > kLargeBlock) {
        // A block of its own, so that the current page keeps its room.
        void* p = addPage(size + align, alignof(std::max_align_t));
        // Rounded up to `align`, a power of two, by pointer arithmetic within the block.
        const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(p) & (align - 1);
        return static_cast<char*>(p) + (misalignment != 0 ? align - misalignment : 0);
    }
    std::size_t pageSize = nextPageSize_;
    while (pageSize < kPageHeader + size + align)
        pageSize *= 2;
    nextPageSize_ = std::min(pageSize * 2, kMaxPage);
    page_ = static_cast<char*>(addPage(pageSize, pageSize));
    pageShift_ = static_cast<std::uint8_t>(std::countr_zero(pageSize));
    *reinterpret_cast<Allocator**>(page_) = this;
    used_ = kPageHeader;
    limit_ = pageSize;
    return allocate(size, align);
}

std::size_t Allocator::sizeClass(std::size_t size) noexcept {
    size = std::max(size, kMinBlock);
    return static_cast<std::size_t>(std::bit_width(size - 1)); // ceil(log2(size))
}

void* Allocator::allocateBlock(std::size_t size) {
    const std::size_t cls = sizeClass(size);
    if (cls < freeLists_.size() && freeLists_[cls]) {
        void* block = freeLists_[cls];
        std::memcpy(&freeLists_[cls], block, sizeof(void*));
        return block;
    }
    return allocate(std::size_t(1) << cls, alignof(std::max_align_t));
}

void Allocator::freeBlock(void* block, std::size_t size) noexcept {
    if (!block || size < kMinBlock)
        return;
    // A block of `size` bytes serves every request of the largest class not above it.
    const std::size_t cls = static_cast<std::size_t>(std::bit_width(size)) - 1;
    if (reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t) != 0)
        return;
    if (cls >= freeLists_.size()) {
        try {
            freeLists_.resize(cls + 1, nullptr);
        } catch (...) {
            return;
        }
    }
    std::memcpy(block, &freeLists_[cls], sizeof(void*));
    freeLists_[cls] = block;
}

std::string_view Allocator::copy(std::string_view text) {
    if (text.empty())
        return {};
    char* p = static_cast<char*>(allocate(text.size(), 1));
    std::memcpy(p, text.data(), text.size());
    return {p, text.size()};
}

std::string_view Allocator::ownedCopy(std::string_view text) {
    if (text.empty())
        return {};
    char* p = static_cast<char*>(allocateBlock(text.size()));
    std::memcpy(p, text.data(), text.size());
    return {p, text.size()};
}

void Allocator::freeOwned(std::string_view text) noexcept {
    if (!text.empty())
        freeBlock(const_cast<char*>(text.data()), std::bit_ceil(std::max(text.size(), kMinBlock)));
}

std::string_view Allocator::replaceOwned(std::string_view old, std::string_view text) {
    if (old.empty() || text.empty() || sizeClass(old.size()) != sizeClass(text.size())) {
        const std::string_view copy = ownedCopy(text); // before `old` is handed back
        freeOwned(old);
        return copy;
    }
    char* p = const_cast<char*>(old.data());
    std::memmove(p, text.data(), text.size());
    return {p, text.size()};
}

char* Allocator::adoptMutable(std::string&& text, std::size_t& size) {
    adopted_.push_back(std::move(text));
    size = adopted_.back().size();
    addBytes(adopted_.back().capacity());
    return adopted_.back().data();
}

char* Allocator::adoptMutable(OwnedBytes&& bytes, std::size_t& size) {
    adoptedBytes_.push_back(std::move(bytes));
    size = adoptedBytes_.back().size();
    addBytes(size);
    return adoptedBytes_.back().data();
}

} // namespace quill::dom::detail
