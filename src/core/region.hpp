// Region: the allocator of the nodes of one document load (or of one detached node), and the
// unit that is freed in bulk.
//
// Memory comes from pages by bump allocation; blocks given back (a freed node, a grown child
// array, a replaced value) go on per-size free lists and are reused. Liveness is decided per node
// (see node_access.hpp); the region only decides when all of its pages can go at once: when no
// handle refers to any of its nodes, no document keeps it as the place of its tree, and no child
// list of another region refers to one of its nodes. Then every node in it is unreachable, so the
// pages are freed without visiting nodes; only the few cross-region links and side-table entries
// it records are undone first.
#pragma once

#include "quill/dom/text.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quill::dom {
class Element;
}

namespace quill::dom::detail {

struct DocumentData;
struct RareData;

class Region {
public:
    // A new region, with nothing referring to it yet: the caller attaches it to a document or
    // gives one of its nodes to a handle before anything could free it.
    static Region* create();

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
    // A block of at least `size` bytes, aligned for any type, that may later be handed back with
    // freeBlock.
    void* allocateBlock(std::size_t size);
    // Hands back a block of `size` bytes (from allocate or allocateBlock) for reuse.
    void freeBlock(void* block, std::size_t size) noexcept;
    // Memory for one node: a node freed before, or a new one. Nodes come from their own free
    // list, since a node's first bytes after the link keep the log2 size of its page.
    static constexpr std::size_t nodeSize = 64;
    void* allocateNode(std::uint8_t& pageShift) {
        if (!zombies_.empty()) [[unlikely]]
            reclaimZombies();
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
    // A copy of `text` in this region, never handed back.
    std::string_view copy(std::string_view text);
    // A copy of `text` in a block that freeOwned hands back.
    std::string_view ownedCopy(std::string_view text);
    void freeOwned(std::string_view text) noexcept;
    // Mutable access to the bytes of an adopted text (for in-place rewriting); the text lives as
    // long as the region.
    char* adoptMutable(std::string&& text, std::size_t& size);
    // The same for bytes owned through a release function, which runs when the region dies.
    char* adoptMutable(OwnedBytes&& bytes, std::size_t& size);

    // Every node-holding page is aligned to its size, a power of two, and starts with a pointer
    // to its region; a node finds its region from its address and the page's log2 size.
    std::uint8_t currentPageShift() const noexcept { return pageShift_; }
    static Region& ofAddress(const void* p, std::uint8_t pageShift) noexcept {
        const std::uintptr_t offset =
            reinterpret_cast<std::uintptr_t>(p) & ((std::uintptr_t(1) << pageShift) - 1);
        return **reinterpret_cast<Region* const*>(static_cast<const char*>(p) - offset);
    }

    // ---- what keeps the region

    // Handles (Ref, NodeList, ...) on nodes of this region. While there is one, the region keeps
    // its default document alive too, so that a held node's tree stays whole.
    void retainHandle() noexcept {
        if (handles_++ == 0)
            firstHandle();
    }
    void releaseHandle() noexcept {
        if (--handles_ == 0)
            lastHandleGone();
    }
    // A document keeps the region where it builds its tree.
    void pin() noexcept { ++pins_; }
    void unpin() noexcept {
        if (--pins_ == 0)
            settle();
    }
    // Child-list slots of other regions' nodes (or document roots) that refer to nodes here.
    void addCrossIn() noexcept { ++crossIn_; }
    void removeCrossIn() noexcept {
        if (--crossIn_ == 0)
            consider();
    }
    // Queues the region's death when nothing keeps it.
    void consider() noexcept;
    // Once neither handles nor a document keep the region, nothing will take its zombies up again
    // (they are in no list): they are freed now rather than at an allocation that may never come.
    void settle() noexcept;
    // Whether the region would be freed were `pins` pins taken away.
    bool freeableWithout(std::uint64_t pins) const noexcept {
        return handles_ == 0 && crossIn_ == 0 && pins_ == pins;
    }
    // Nothing allocated or adopted yet.
    bool holdsNothing() const noexcept {
        return pages_.empty() && adopted_.empty() && adoptedBytes_.empty() && zombies_.empty();
    }

    // ---- what the region records about its nodes, undone when it dies in bulk

    // Child-list slots of node `parent` (in this region) that refer to nodes of other regions.
    void addCrossOut(Element* parent);
    void removeCrossOut(Element* parent) noexcept;
    // The owner document of a node of this region whose owner is not `document`: a slot that
    // keeps its address while the entry exists.
    DocumentData*& foreignOwnerSlot(const Element* node) { return foreignOwners_[node]; }
    DocumentData* foreignOwner(const Element* node) const noexcept {
        const auto it = foreignOwners_.find(node);
        return it == foreignOwners_.end() ? nullptr : it->second;
    }
    void eraseForeignOwner(const Element* node) noexcept;
    // State few nodes have.
    RareData*& rareSlot(const Element* node) { return rare_[node]; }
    RareData* rare(const Element* node) const noexcept {
        const auto it = rare_.find(node);
        return it == rare_.end() ? nullptr : it->second;
    }
    // Takes the node's entry out; the caller deletes it.
    RareData* takeRare(const Element* node) noexcept;
    // Nodes taken out of a child list whose count reached zero: freed at the next allocation of
    // node memory here (or with the region), so that a node just removed stays readable until then.
    void addZombie(Element* node);
    // Frees the zombies nothing has taken up again.
    void reclaimZombies();
    bool hasZombies() const noexcept { return !zombies_.empty(); }
    // Nodes of this region taking part in the stale-parent table (see node_access.hpp).
    std::size_t staleEntries = 0;

    // The document whose nodes live here by default (a weak reference), or null for the region
    // of a detached node.
    DocumentData* document = nullptr;

    // Regions alive, bytes they hold (pages and adopted texts), nodes allocated and not freed.
    static std::size_t liveRegions() noexcept;
    static std::size_t liveBytes() noexcept;

private:
    Region();
    ~Region();
    void* allocateSlow(std::size_t size, std::size_t align);
    void firstHandle() noexcept;
    void lastHandleGone() noexcept;
    friend struct Reclaimer;
    void destroyNow() noexcept;
    void addBytes(std::size_t n) noexcept;
    static std::size_t sizeClass(std::size_t size) noexcept;

    char* page_ = nullptr;
    std::uint8_t pageShift_ = 0;
    std::size_t used_ = 0;
    std::size_t limit_ = 0;
    std::size_t nextPageSize_;
    std::uint64_t handles_ = 0;
    std::uint64_t pins_ = 0;
    std::uint64_t crossIn_ = 0;
    bool holdsDocument_ = false;
    bool dying_ = false;
    std::vector<void*> pages_;
    std::size_t bytes_ = 0;
    std::deque<std::string> adopted_;
    std::deque<OwnedBytes> adoptedBytes_; // a deque never moves its strings, so views stay valid
    std::vector<void*> freeLists_;
    void* freeNodes_ = nullptr;
    std::unordered_map<Element*, std::uint32_t> crossOut_;
    std::unordered_map<const Element*, DocumentData*> foreignOwners_;
    std::unordered_map<const Element*, RareData*> rare_;
    std::vector<Element*> zombies_;
};

} // namespace quill::dom::detail
