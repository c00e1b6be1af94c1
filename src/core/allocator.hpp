// Allocator: the memory of one region's nodes, arrays and strings. It knows nothing of which
// nodes are alive: the lifetime code (lifetime.hpp) decides when a block goes back and when the
// whole allocator does.
//
// Memory comes from pages by bump allocation; blocks given back (a freed node, a grown child
// array, a replaced value) go on per-size free lists and are reused. Pages are given back to the
// system only when the allocator is destroyed, which frees everything in it without visiting it.
#pragma once

#include "quill/dom/text.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace quill::dom::detail {

class Allocator {
public:
    Allocator(const Allocator&) = delete;
    Allocator& operator=(const Allocator&) = delete;

    // Uninitialised memory that lives as long as the allocator.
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
    // A block of at least `size` bytes, aligned for any type, that may later be handed back with
    // freeBlock.
    void* allocateBlock(std::size_t size);
    // Hands back a block of `size` bytes (from allocate or allocateBlock) for reuse.
    void freeBlock(void* block, std::size_t size) noexcept;

    // Memory for one node: a node freed before, or a new one. Nodes come from their own free
    // list, since a node's first bytes after the link keep the log2 size of its page.
    static constexpr std::size_t nodeSize = 64;
    void* allocateNode(std::uint8_t& pageShift) {
        if (freeNodes_) {
            void* p = freeNodes_;
            std::memcpy(&freeNodes_, p, sizeof(void*));
            pageShift = static_cast<unsigned char*>(p)[sizeof(void*)];
            return p;
        }
        void* p = allocate(nodeSize, alignof(void*));
        pageShift = pageShift_;
        return p;
    }
    void freeNodeMemory(void* node, std::uint8_t pageShift) noexcept {
        std::memcpy(node, &freeNodes_, sizeof(void*));
        static_cast<unsigned char*>(node)[sizeof(void*)] = pageShift;
        freeNodes_ = node;
    }

    // A copy of `text` here, never handed back.
    std::string_view copy(std::string_view text);
    // A copy of `text` in a block that freeOwned hands back.
    std::string_view ownedCopy(std::string_view text);
    void freeOwned(std::string_view text) noexcept;
    // An owned copy of `text` in place of the owned copy `old` (which `text` may view): written
    // over old's block when both take blocks of one size, else a new block, old handed back.
    std::string_view replaceOwned(std::string_view old, std::string_view text);
    // Mutable access to the bytes of an adopted text (for in-place rewriting); the text lives as
    // long as the allocator.
    char* adoptMutable(std::string&& text, std::size_t& size);
    // The same for bytes owned through a release function, which runs when the allocator goes.
    char* adoptMutable(OwnedBytes&& bytes, std::size_t& size);
    // Nothing allocated or adopted yet.
    bool holdsNothing() const noexcept {
        return pages_.empty() && adopted_.empty() && adoptedBytes_.empty();
    }

    // Every page that holds nodes is aligned to its size, a power of two, and starts with a
    // pointer to its allocator; a node finds it from its address and the page's log2 size.
    static Allocator& ofAddress(const void* p, std::uint8_t pageShift) noexcept {
        const std::uintptr_t offset =
            reinterpret_cast<std::uintptr_t>(p) & ((std::uintptr_t(1) << pageShift) - 1);
        return **reinterpret_cast<Allocator* const*>(static_cast<const char*>(p) - offset);
    }

    // Allocators alive in the process, and the bytes they hold (pages and adopted texts).
    static std::size_t liveAllocators() noexcept;
    static std::size_t liveBytes() noexcept;

protected:
    Allocator();
    ~Allocator();

private:
    struct Page {
        void* memory;
        std::size_t size;
    };
    void* allocateSlow(std::size_t size, std::size_t align);
    void* addPage(std::size_t size, std::size_t align);
    void addBytes(std::size_t n) noexcept;
    static std::size_t sizeClass(std::size_t size) noexcept;

    char* page_ = nullptr;
    std::uint8_t pageShift_ = 0;
    std::size_t used_ = 0;
    std::size_t limit_ = 0;
    std::size_t nextPageSize_;
    std::vector<Page> pages_;
    std::size_t bytes_ = 0;
    std::deque<std::string> adopted_;
    std::deque<OwnedBytes> adoptedBytes_; // a deque never moves its strings, so views stay valid
    std::vector<void*> freeLists_;
    void* freeNodes_ = nullptr;
};

} // namespace quill::dom::detail
