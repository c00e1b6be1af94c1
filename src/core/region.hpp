// Region: the arena that owns everything of one document (or of one detached node).
//
// Memory comes from pages by bump allocation and is released in bulk when the last hold goes.
// Blocks that no handle can reach any more (a grown child array, a replaced value) go on
// per-size free lists. Forward pointers across regions (a child list holding a node of another
// region) make this region hold the other one until it dies; back pointers (parentNode,
// ownerDocument) into this region from other regions are registered here and cleared when this
// region dies. Known limit: regions that hold each other (nodes moved both ways between two
// documents) are never freed.
#pragma once

#include "quill/dom/text.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quill::dom::detail {

struct DocumentData;

class Region {
public:
    // A new region with one hold, owned by the caller.
    static Region* create();

    void retain() noexcept { ++holds_; }
    // Drops one hold; the last one frees the region (and, iteratively, what only it held).
    void release() noexcept;

    // Uninitialised memory that lives as long as the region.
    void* allocate(std::size_t size, std::size_t align = alignof(void*)) {
        std::size_t at = (used_ + align - 1) & ~(align - 1);
        if (at + size > limit_) [[unlikely]]
            return allocateSlow(size, align);
        used_ = at + size;
        return page_ + at;
    }
    template <class T>
    T* allocateArray(std::size_t n) {
        return static_cast<T*>(allocate(n * sizeof(T), alignof(T)));
    }
    // A block of at least `size` bytes that may later be handed back with freeBlock.
    void* allocateBlock(std::size_t size);
    // Hands back a block of `size` bytes (from allocate or allocateBlock) for reuse.
    void freeBlock(void* block, std::size_t size) noexcept;
    // A copy of `text` in this region.
    std::string_view copy(std::string_view text);
    // Keeps `text` alive with the region and returns a view of it; the bytes are not copied.
    std::string_view adopt(std::string&& text);
    // Mutable access to the bytes of an adopted text (for in-place rewriting).
    char* adoptMutable(std::string&& text, std::size_t& size);
    // The same for bytes owned through a release function, which runs when the region dies.
    char* adoptMutable(OwnedBytes&& bytes, std::size_t& size);

    // Runs `fn(object)` when the region dies, before its pages are freed.
    void onDestroy(void (*fn)(void*), void* object);

    // Makes this region hold `other` until this region dies (once per region).
    void hold(Region* other);
    // Registers a back pointer stored at `slot` (in a node of `slotRegion`) that currently holds
    // `target`, an object in this region; when this region dies, the slot is cleared if it still
    // holds `target`.
    void watchBackPointer(Region* slotRegion, void** slot, const void* target);

    // The document whose nodes live here, or null for the region of a detached node.
    DocumentData* document = nullptr;

    // Every node-holding page is aligned to its size, a power of two, and starts with a pointer
    // to its region; a node finds its region from its address and the page's log2 size.
    std::uint8_t currentPageShift() const noexcept { return pageShift_; }
    static Region& ofAddress(const void* p, std::uint8_t pageShift) noexcept {
        const auto page =
            reinterpret_cast<std::uintptr_t>(p) & ~((std::uintptr_t(1) << pageShift) - 1);
        return **reinterpret_cast<Region* const*>(page);
    }

    // The owner document of a node of this region whose owner is not `document`: a slot that
    // keeps its address for the region's lifetime (entries are never erased).
    DocumentData*& foreignOwnerSlot(const void* node) { return foreignOwners_[node]; }
    DocumentData* foreignOwner(const void* node) const noexcept {
        const auto it = foreignOwners_.find(node);
        return it == foreignOwners_.end() ? nullptr : it->second;
    }

    // Regions alive and bytes reserved for pages, for leak checks in tests.
    static std::size_t liveRegions() noexcept;
    static std::size_t liveBytes() noexcept;

private:
    struct Finalizer {
        void (*fn)(void*);
        void* object;
    };
    struct BackPointer {
        void** slot;
        const void* target;
    };

    Region();
    ~Region();
    void* allocateSlow(std::size_t size, std::size_t align);
    void destroyNow() noexcept;
    static std::size_t sizeClass(std::size_t size) noexcept;

    char* page_ = nullptr;
    std::uint8_t pageShift_ = 0;
    std::size_t used_ = 0;
    std::size_t limit_ = 0;
    std::size_t nextPageSize_;
    std::uint64_t holds_ = 1;
    std::vector<void*> pages_;
    std::size_t pageBytes_ = 0;
    std::vector<Finalizer> finalizers_;
    std::deque<std::string> adopted_;
    std::deque<OwnedBytes> adoptedBytes_; // a deque never moves its strings, so views stay valid
    std::vector<void*> freeLists_;
    std::unordered_set<Region*> held_;
    std::unordered_map<Region*, std::vector<BackPointer>> incoming_;
    std::unordered_set<Region*> outgoing_;
    std::unordered_map<const void*, DocumentData*> foreignOwners_;
};

} // namespace quill::dom::detail
