// Region: the allocator of the nodes of one document load (or of one detached node), with the
// one liveness record that says when all of it can go at once, and the side tables of state few
// of its nodes have. lifetime.hpp holds the rules that read and change the record.
#pragma once

#include "allocator.hpp"
#include "source_text.hpp"

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quill::dom {
class Element;
}

namespace quill::dom::detail {

struct DocumentData;
struct RareData;

// The markup a node was read from, and what the node held then (see NodeAccess::sourceForm).
struct SourceForm {
    std::string_view source;
    const void* data; // the attribute array, or the text
    std::uint32_t size;
    const char* tag;
    bool emptyElementTag;
};
struct Lifetime;
struct LifetimeCheck;

class Region : public Allocator {
public:
    // A new region, with nothing referring to it yet: the caller attaches it to a document or
    // gives one of its nodes to a handle before anything could free it.
    static Region* create();

    static Region& ofAddress(const void* p, std::uint8_t pageShift) noexcept {
        return static_cast<Region&>(Allocator::ofAddress(p, pageShift));
    }

    // The document whose nodes live here by default (a weak reference), or null for the region
    // of a detached node.
    DocumentData* document = nullptr;

    // The texts the parser read into this region, for the positions of the nodes made from them.
    std::vector<std::unique_ptr<SourceText>> sources;
    // Out of line: the parser's loop stays small enough for its scans to be inlined.
    void keepSource(std::unique_ptr<SourceText> source);

    // ---- side tables: state few nodes have, undone when the region goes in bulk

    // The owner document of a node whose owner is not `document`.
    DocumentData* foreignOwner(const Element* node) const noexcept {
        const auto it = foreignOwners_.find(node);
        return it == foreignOwners_.end() ? nullptr : it->second;
    }
    // Listeners, default actions and cached styles.
    RareData*& rareSlot(const Element* node) { return rare_[node]; }
    RareData* rare(const Element* node) const noexcept {
        const auto it = rare_.find(node);
        return it == rare_.end() ? nullptr : it->second;
    }
    // Takes the node's entry out; the caller deletes it.
    RareData* takeRare(const Element* node) noexcept;
    // The markup nodes were read from, for loads that keep it.
    std::unordered_map<const Element*, SourceForm> sourceForms;

    // Regions alive.
    static std::size_t liveRegions() noexcept { return liveAllocators(); }
    // Whether the lifetime checker records this region's nodes.
    bool tracked() const noexcept { return tracked_ != nullptr; }

private:
    friend struct Lifetime;
    friend struct LifetimeCheck;
    friend struct RegionLoading;
    Region() = default;
    ~Region() = default;

    // The liveness record. The region goes as a whole when nothing outside it refers to one of
    // its nodes: no handle (handles_), no document building here (pins_), and no child-list
    // slot, document root or parent hold of another region (crossIn_). A load in progress pins
    // the region it builds in as well (loads_ of the pins), since an observer may move its
    // document elsewhere meanwhile.
    std::uint64_t handles_ = 0;
    std::uint64_t pins_ = 0;
    std::uint32_t loads_ = 0;
    std::uint64_t crossIn_ = 0;
    // Per node here, its child-list slots that refer to nodes of other regions: undone when the
    // region goes.
    std::unordered_map<Element*, std::uint32_t> crossOut_;
    // Nodes whose count reached zero while the region was held: freed at the next node
    // allocation here, or when nothing holds the region any more.
    std::vector<Element*> zombies_;
    // Documents kept alive on behalf of the handles on this region's nodes (their owners).
    std::vector<DocumentData*> heldDocuments_;
    bool dying_ = false;

    // Foreign owners per node, and how many nodes each such document owns here (each document
    // counted here holds one weak reference).
    std::unordered_map<const Element*, DocumentData*> foreignOwners_;
    std::unordered_map<DocumentData*, std::uint32_t> ownerCounts_;
    std::unordered_map<const Element*, RareData*> rare_;

public:
    // The record of every node allocated here, while lifetimes are tracked (tests only).
    struct Tracked;
    Tracked* tracked_ = nullptr;
};

} // namespace quill::dom::detail
