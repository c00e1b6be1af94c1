// When nodes, documents and regions are freed.
//
// Every free goes through one per-thread queue, drained in a loop: freeing a node drops the
// references it makes, which may free more nodes, documents and regions, and none of that may
// recurse (trees are a million levels deep) or run while code up the stack still reads the
// memory (mutation observers and event handlers run callers' code inside library loops).
#include "node_access.hpp"

#include "quill/dom/element_stream.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace quill::dom::detail {

namespace {

std::atomic<std::size_t> gLiveDocuments = 0;

struct Queue {
    std::vector<Element*> nodes;
    std::vector<DocumentData*> documents;
    std::vector<Region*> regions;
    int deferrals = 0;
    bool running = false;
};

thread_local Queue gQueue;

// Parent links that name an element whose list no longer holds the node ("removed without
// detaching"). They are rare, so one table serves every thread, under a lock.
std::mutex gStaleMutex;
std::unordered_map<const Element*, std::unordered_set<Element*>> gStale;

} // namespace

struct Reclaimer {
    static void run() noexcept;
    // `e` must not be pending already (its zombie flag clear).
    static void pushNode(Element& e) {
        NodeAccess::markZombie(e, true);
        gQueue.nodes.push_back(&e);
    }
    static void killDocument(DocumentData* d) noexcept;
};

void NodeAccess::queueFree(Element& e) {
    Reclaimer::pushNode(e);
}

// ---- the queue

void Reclaimer::run() noexcept {
    Queue& q = gQueue;
    if (q.running || q.deferrals > 0)
        return;
    q.running = true;
    for (;;) {
        if (!q.nodes.empty()) {
            Element* e = q.nodes.back();
            q.nodes.pop_back();
            NodeAccess::markZombie(*e, false);
            // Handles taken while it waited keep it.
            if (NodeAccess::refCount(*e) == 0)
                NodeAccess::freeNode(*e);
        } else if (!q.documents.empty()) {
            DocumentData* d = q.documents.back();
            q.documents.pop_back();
            killDocument(d);
        } else if (!q.regions.empty()) {
            Region* r = q.regions.back();
            q.regions.pop_back();
            r->dying_ = false;
            // Something may have taken a node of it up again since it was queued.
            if (r->freeableWithout(0))
                r->destroyNow();
        } else {
            break;
        }
    }
    q.running = false;
}

void deferFrees() noexcept {
    ++gQueue.deferrals;
}

void resumeFrees() noexcept {
    if (--gQueue.deferrals == 0)
        Reclaimer::run();
}

// ---- nodes

void retainNode(const Element* node) noexcept {
    auto& e = const_cast<Element&>(*node);
    NodeAccess::retain(e);
    NodeAccess::region(e).retainHandle();
}

void releaseNode(const Element* node) noexcept {
    auto& e = const_cast<Element&>(*node);
    Region& region = NodeAccess::region(e);
    NodeAccess::release(e);
    region.releaseHandle();
}

void NodeAccess::release(Element& e) noexcept {
    if (--e.refs_ == 0 && !e.zombie_) {
        // Freed at the region's next node allocation, not now: library calls hand back plain
        // references to nodes that only a temporary handle kept (`node.remove()` returns it).
        // A region nothing holds any more will not allocate again: free at once there.
        Region& region = e.region();
        if (region.held()) {
            try {
                region.addZombie(&e);
                return;
            } catch (...) {
            }
        }
        Reclaimer::pushNode(e);
        Reclaimer::run();
    }
}

// Drops the reference of one slot of parent's list to `child`, as freeing the parent does.
void NodeAccess::releaseSlot(Element& parent, Region& parentRegion, Element& child) noexcept {
    if (child.parentNode_ == &parent)
        NodeAccess::setParent(child, nullptr);
    if (child.listSlots_ == 1)
        child.listSlots_ = 0;
    Region& childRegion = NodeAccess::region(child);
    if (--child.refs_ == 0 && !child.zombie_) {
        // A child in a region that is still held may have been handed to a caller by the
        // operation that let its parent go (outerText on a node whose parent nothing held): it
        // gets the grace of a node just removed.
        bool queued = false;
        if (childRegion.held()) {
            try {
                childRegion.addZombie(&child);
                queued = true;
            } catch (...) {
            }
        }
        if (!queued)
            queueFree(child);
    }
    if (&childRegion != &parentRegion) {
        parentRegion.removeCrossOut(&parent);
        childRegion.removeCrossIn();
    }
}

void NodeAccess::freeNode(Element& e) noexcept {
    Region& region = e.region();
    if (e.hasChildStorage()) {
        for (std::uint32_t i = 0; i < e.childCount_; ++i)
            NodeAccess::releaseSlot(e, region, *e.children_[i]);
        freeChildArray(e);
    } else if (e.textOwned_) {
        region.freeOwned(textOf(e));
    }
    if (e.hasStaleChildren_)
        NodeAccess::purgeStaleChildren(e);
    if (e.staleParent_)
        forgetStaleParent(e);
    if (e.foreignOwner_)
        region.eraseForeignOwner(&e);
    if (e.hasRare_)
        delete region.takeRare(&e); // handlers' destructors may drop handles: they queue up
    if (e.attributesOwned_) {
        for (std::uint16_t i = 0; i < e.attributeCount_; ++i) {
            region.freeOwned(e.attributes_[i].name);
            region.freeOwned(e.attributes_[i].value);
        }
        region.freeBlock(e.attributes_, e.attributeCapacity_ * sizeof(AttributeView));
    }
    if (e.tagOwned_)
        region.freeOwned(e.tagName());
    region.freeNodeMemory(&e, e.pageShift_);
}

void Region::addZombie(Element* node) {
    zombies_.push_back(node);
    NodeAccess::markZombie(*node, true);
}

void Region::reclaimZombies() {
    // So that the moves below cannot fail; growing by doubling keeps repeated calls linear.
    const std::size_t needed = gQueue.nodes.size() + zombies_.size();
    if (needed > gQueue.nodes.capacity())
        gQueue.nodes.reserve(std::max(needed, gQueue.nodes.capacity() * 2));
    std::vector<Element*> zombies;
    zombies.swap(zombies_);
    for (Element* z : zombies) {
        NodeAccess::markZombie(*z, false);
        if (NodeAccess::refCount(*z) == 0)
            Reclaimer::pushNode(*z);
    }
    Reclaimer::run();
}

// ---- stale parent links

void NodeAccess::registerStaleParent(Element& node) {
    Element& parent = *node.parentNode_;
    {
        const std::lock_guard lock(gStaleMutex);
        gStale[&parent].insert(&node);
    }
    node.staleParent_ = true;
    parent.hasStaleChildren_ = true;
    ++node.region().staleEntries;
    ++parent.region().staleEntries;
}

void NodeAccess::forgetStaleParent(Element& node) noexcept {
    Element& parent = *node.parentNode_;
    bool last = false;
    {
        const std::lock_guard lock(gStaleMutex);
        const auto it = gStale.find(&parent);
        if (it != gStale.end()) {
            it->second.erase(&node);
            if (it->second.empty()) {
                gStale.erase(it);
                last = true;
            }
        }
    }
    node.staleParent_ = false;
    if (last)
        parent.hasStaleChildren_ = false;
    --node.region().staleEntries;
    --parent.region().staleEntries;
}

void NodeAccess::purgeStaleChildren(Element& parent) noexcept {
    std::unordered_set<Element*> children;
    {
        const std::lock_guard lock(gStaleMutex);
        const auto it = gStale.find(&parent);
        if (it != gStale.end()) {
            children.swap(it->second);
            gStale.erase(it);
        }
    }
    for (Element* c : children) {
        c->staleParent_ = false;
        c->parentNode_ = nullptr;
        --c->region().staleEntries;
        --parent.region().staleEntries;
    }
    parent.hasStaleChildren_ = false;
}

// Undoes every stale link from or to a node of `region`, which is freed in bulk.
void NodeAccess::purgeStaleOfRegion(Region& region) noexcept {
    const std::lock_guard lock(gStaleMutex);
    for (auto it = gStale.begin(); it != gStale.end();) {
        auto& parent = const_cast<Element&>(*it->first);
        const bool parentHere = &parent.region() == &region;
        for (auto c = it->second.begin(); c != it->second.end();) {
            Element& child = **c;
            if (parentHere || &child.region() == &region) {
                child.staleParent_ = false;
                child.parentNode_ = nullptr;
                --child.region().staleEntries;
                --parent.region().staleEntries;
                c = it->second.erase(c);
            } else {
                ++c;
            }
        }
        if (it->second.empty()) {
            parent.hasStaleChildren_ = false;
            it = gStale.erase(it);
        } else {
            ++it;
        }
    }
}

// ---- regions

void Region::firstHandle() noexcept {
    if (document && !document->dead) {
        document->retain();
        holdsDocument_ = true;
    }
}

void Region::lastHandleGone() noexcept {
    // Releasing the document may free this region: decide about it before that runs.
    deferFrees();
    if (holdsDocument_) {
        holdsDocument_ = false;
        document->release();
    }
    settle();
    resumeFrees();
}

void Region::settle() noexcept {
    if (handles_ == 0 && pins_ == 0 && !zombies_.empty()) {
        try {
            reclaimZombies();
        } catch (...) {
        }
    }
    consider();
}

void Region::consider() noexcept {
    if (!dying_ && freeableWithout(0)) {
        dying_ = true;
        gQueue.regions.push_back(this);
        Reclaimer::run();
    }
}

void Region::addCrossOut(Element* parent) {
    ++crossOut_[parent];
}

void Region::removeCrossOut(Element* parent) noexcept {
    const auto it = crossOut_.find(parent);
    if (it != crossOut_.end() && --it->second == 0)
        crossOut_.erase(it);
}

void Region::eraseForeignOwner(const Element* node) noexcept {
    const auto it = foreignOwners_.find(node);
    if (it == foreignOwners_.end())
        return;
    if (it->second)
        it->second->releaseWeak();
    foreignOwners_.erase(it);
}

RareData* Region::takeRare(const Element* node) noexcept {
    const auto it = rare_.find(node);
    if (it == rare_.end())
        return nullptr;
    RareData* rare = it->second;
    rare_.erase(it);
    return rare;
}

// Nothing refers to any node here from outside (no handles, no other region's lists, no
// document building here), so every node is unreachable: only the links that leave the region
// and the side tables need undoing before the pages go.
void Region::destroyNow() noexcept {
    const auto crossOut = std::move(crossOut_);
    crossOut_.clear();
    for (const auto& [parent, count] : crossOut) {
        for (std::uint32_t i = 0; i < NodeAccess::childCount(*parent); ++i) {
            Element& child = *NodeAccess::child(*parent, i);
            if (&NodeAccess::region(child) != this)
                NodeAccess::releaseSlot(*parent, *this, child);
        }
    }
    if (staleEntries)
        NodeAccess::purgeStaleOfRegion(*this);
    for (const auto& [node, doc] : foreignOwners_)
        if (doc)
            doc->releaseWeak();
    foreignOwners_.clear();
    auto rare = std::move(rare_);
    for (const auto& [node, data] : rare)
        delete data;
    if (document)
        document->releaseWeak();
    delete this;
}

// ---- documents

DocumentData* DocumentData::create() {
    auto* d = new DocumentData();
    try {
        d->region = Region::create();
    } catch (...) {
        delete d;
        throw;
    }
    d->region->document = d;
    d->region->pin();
    d->weak = 1;
    d->handles = 1;
    gLiveDocuments.fetch_add(1, std::memory_order_relaxed);
    return d;
}

void DocumentData::release() noexcept {
    if (--handles == 0) {
        gQueue.documents.push_back(this);
        Reclaimer::run();
    }
}

void DocumentData::releaseWeak() noexcept {
    if (--weak == 0 && dead)
        delete this;
}

namespace {

// Drops the reference of a document's root. When the root's region is about to go as a whole
// (`pins` being the pins its document is about to take away), the tree goes with it unvisited.
void releaseRoot(Element& root, Region& home, std::uint64_t pins) noexcept {
    Region& region = NodeAccess::region(root);
    if (&region == &home && region.freeableWithout(pins))
        return;
    if (&region != &home)
        region.removeCrossIn();
    NodeAccess::release(root);
}

} // namespace

void Reclaimer::killDocument(DocumentData* d) noexcept {
    // A handle may have been taken up again since the last one went.
    if (d->handles != 0 || d->dead)
        return;
    d->dead = true;
    gLiveDocuments.fetch_sub(1, std::memory_order_relaxed);
    auto observers = std::move(d->observers);
    Element* root = std::exchange(d->root, nullptr);
    Region* region = std::exchange(d->region, nullptr);
    if (root)
        releaseRoot(*root, *region, 1);
    region->unpin();
    observers.clear(); // their destructors may drop handles: those queue up
    if (d->weak == 0)
        delete d;
}

void DocumentData::dropTree() {
    if (Element* old = std::exchange(root, nullptr))
        releaseRoot(*old, *region, 1);
    // Later nodes go to a fresh region, so that the old one (and the old tree, when nothing else
    // holds it) goes as a whole.
    if (region->holdsNothing())
        return;
    Region* fresh = Region::create();
    fresh->document = this;
    ++weak;
    fresh->pin();
    std::exchange(region, fresh)->unpin();
}

void DocumentData::setRoot(Element* node) noexcept {
    root = node;
    if (node && &NodeAccess::region(*node) != region)
        NodeAccess::region(*node).addCrossIn();
}

} // namespace quill::dom::detail

namespace quill::dom::diagnostics {
std::size_t liveRegions() noexcept {
    return detail::Region::liveRegions();
}
std::size_t liveRegionBytes() noexcept {
    return detail::Region::liveBytes();
}
std::size_t liveDocuments() noexcept {
    return detail::gLiveDocuments.load(std::memory_order_relaxed);
}
} // namespace quill::dom::diagnostics
