// The rules of lifetime.hpp. Every free goes through one per-thread queue, drained in a loop:
// freeing a node drops the slots of its list, which may free more nodes, documents and regions,
// and none of that may recurse (trees are a million levels deep) or run while a library call up
// the stack still reads the memory.
#include "lifetime.hpp"

#include "lifetime_tracking.hpp"
#include "slot_watch.hpp"

#include "quill/dom/error.hpp"

#include <atomic>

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

// Frees queued while it lives wait until it goes.
struct Deferral {
    Deferral() noexcept { ++gQueue.deferrals; }
    ~Deferral() { Lifetime::resumeFrees(); }
    Deferral(const Deferral&) = delete;
    Deferral& operator=(const Deferral&) = delete;
};

} // namespace

void Lifetime::runQueue() noexcept {
    Queue& q = gQueue;
    if (q.running || q.deferrals > 0)
        return;
    q.running = true;
    for (;;) {
        if (!q.nodes.empty()) {
            Element* e = q.nodes.back();
            q.nodes.pop_back();
            e->zombie_ = false;
            // Handles taken while it waited keep it.
            if (e->refs_ == 0) {
                if (SlotWatch::any()) [[unlikely]]
                    SlotWatch::freeing();
                freeNode(*e);
            }
        } else if (!q.documents.empty()) {
            DocumentData* d = q.documents.back();
            q.documents.pop_back();
            killDocument(*d);
        } else if (!q.regions.empty()) {
            Region* r = q.regions.back();
            q.regions.pop_back();
            r->dying_ = false;
            // Something may have taken a node of it up again since it was queued.
            if (Lifetime::freeableWithout(*r, 0)) {
                if (SlotWatch::any()) [[unlikely]]
                    SlotWatch::freeing();
                destroyRegion(*r);
            }
        } else {
            break;
        }
    }
    q.running = false;
}

void Lifetime::queueIfFreeable(Region& r) noexcept {
    if (!r.dying_ && Lifetime::freeableWithout(r, 0)) {
        r.dying_ = true;
        gQueue.regions.push_back(&r);
    }
}

// The region is no longer held: nothing will take its zombies up again (they are in no list and
// no handle), so they go now rather than at an allocation that may never come.
void Lifetime::regionUnheld(Region& r) noexcept {
    Lifetime::reclaimZombies(r);
    queueIfFreeable(r);
}

// A node nothing refers to any more: the grace of a zombie while its region is held.
void Lifetime::unreferenced(Element& e) noexcept {
    if (e.zombie_)
        return;
    e.zombie_ = true;
    Region& r = e.region();
    if (held(r))
        r.zombies_.push_back(&e);
    else
        gQueue.nodes.push_back(&e);
}

void Lifetime::releaseDocument(DocumentData& d) noexcept {
    if (--d.handles == 0)
        gQueue.documents.push_back(&d);
}

void Lifetime::releaseWeak(DocumentData& d) noexcept {
    if (--d.weak == 0 && d.dead)
        delete &d;
}

void Lifetime::killDocument(DocumentData& d) noexcept {
    // A handle may have been taken up again since the last one went.
    if (d.handles != 0 || d.dead)
        return;
    d.dead = true;
    gLiveDocuments.fetch_sub(1, std::memory_order_relaxed);
    auto observers = std::move(d.observers);
    dropRoot(d);
    Lifetime::unpin(*std::exchange(d.region, nullptr));
    observers.clear(); // their destructors may drop handles: those queue up
    // Its memory goes with the last weak reference (its regions', at least one of them queued).
}

void Lifetime::drop(Element& node, Hold kind, const Element* holder, const Region* from) noexcept {
    const Deferral deferral;
    Region& r = node.region();
    switch (kind) {
    case Hold::slot: {
        --node.slots_;
        --node.refs_;
        if (SlotWatch::any()) [[unlikely]]
            SlotWatch::dropped(*holder, node);
        // Dropped without being detached: a node held from outside the lists keeps its link,
        // and with it the parent; any other is detached.
        if (node.parentNode_ == holder) {
            if (holdsFromOutside(node) == 0)
                node.parentNode_ = nullptr;
            else if (!node.backHeld_)
                holdParent(node);
        }
        uncountSlotCrossing(node, *holder);
        if (node.refs_ == 0)
            unreferenced(node);
        return;
    }
    case Hold::handle:
        if (--r.handles_ == 0)
            lastHandleGone(r);
        break;
    case Hold::root:
    case Hold::parent:
        crossIn(r, *from, -1);
        break;
    case Hold::made:
        break;
    }
    lowerOutside(&node);
}

void Lifetime::setParent(Element& node, Element* parent) noexcept {
    Element* const old = node.parentNode_;
    node.parentNode_ = parent;
    if (!node.backHeld_ || old == parent)
        return;
    // The hold moves with the link: the new parent is held before the old one is let go, which
    // may free it.
    const Deferral deferral;
    if (parent) {
        node.backHeld_ = false;
        holdParent(node);
    } else {
        node.backHeld_ = false;
    }
    crossIn(old->region(), node.region(), -1);
    lowerOutside(old);
}

Region* Region::create() {
    auto* r = new Region();
    tracking::regionMade(*r);
    return r;
}

void Lifetime::unpin(Region& r) noexcept {
    const Deferral deferral;
    if (--r.pins_ == 0 && r.handles_ == 0)
        regionUnheld(r);
}

void Lifetime::freeZombies(Region& r) noexcept {
    const Deferral deferral;
    std::vector<Element*> zombies;
    zombies.swap(r.zombies_);
    // Still flagged: they move to the queue as they are.
    for (Element* z : zombies) {
        if (z->refs_ == 0)
            gQueue.nodes.push_back(z);
        else
            z->zombie_ = false;
    }
}

RareData* Region::takeRare(const Element* node) noexcept {
    const auto it = rare_.find(node);
    if (it == rare_.end())
        return nullptr;
    RareData* rare = it->second;
    rare_.erase(it);
    return rare;
}

DocumentData* Lifetime::createDocument() {
    auto* d = new DocumentData();
    try {
        d->region = Region::create();
    } catch (...) {
        delete d;
        throw;
    }
    d->region->document = d;
    pin(*d->region);
    d->weak = 1; // the region's
    d->handles = 1;
    gLiveDocuments.fetch_add(1, std::memory_order_relaxed);
    return d;
}

void Lifetime::release(DocumentData& d) noexcept {
    const Deferral deferral;
    releaseDocument(d);
}

void Lifetime::dropTree(DocumentData& d) {
    const Deferral deferral;
    dropRoot(d);
    // Later nodes go to a fresh region, so that the old one (and the old tree, when nothing else
    // holds it) goes as a whole.
    if (d.region->holdsNothing() && d.region->zombies_.empty())
        return;
    Region* fresh = Region::create();
    fresh->document = &d;
    ++d.weak;
    pin(*fresh);
    unpin(*std::exchange(d.region, fresh));
}

void Lifetime::setRoot(DocumentData& d, Element& node) noexcept {
    take(node, Hold::root, d.region);
    d.root = &node;
}

void Lifetime::deferFrees() noexcept {
    ++gQueue.deferrals;
}

void Lifetime::resumeFrees() noexcept {
    if (--gQueue.deferrals == 0)
        runQueue();
}

void NodeAccess::setParentOfHeld(Element& node, Element* parent) noexcept {
    Lifetime::setParent(node, parent);
}

void NodeAccess::releaseMade(Element& node) noexcept {
    Lifetime::drop(node, Hold::made);
}

void DocumentData::dropTree() {
    Lifetime::dropTree(*this);
}

void DocumentData::setRoot(Element* node) noexcept {
    if (node)
        Lifetime::setRoot(*this, *node);
}

void DocumentData::setOutside(Element* fragment, std::uint32_t before) noexcept {
    if (!fragment)
        return;
    Lifetime::take(*fragment, Hold::root, region);
    outside = fragment;
    rootAt = before;
}

void Lifetime::releaseHandle(Element& e) noexcept {
    Region& r = e.region();
    // Most handles let go change nothing else: no last handle of the region, no last hold of
    // the node from outside the lists.
    if (r.handles_ > 1 && e.refs_ > 1 && (!e.backHeld_ || holdsFromOutside(e) > 1)) [[likely]] {
        --r.handles_;
        --e.refs_;
        return;
    }
    drop(e, Hold::handle);
}

void releaseNode(const Element* node) noexcept {
    Lifetime::releaseHandle(const_cast<Element&>(*node));
}

RegionLoading::RegionLoading(Region& region) noexcept
    : region_(region) {
    Lifetime::pin(region_);
    ++region_.loads_;
}

RegionLoading::~RegionLoading() {
    --region_.loads_;
    Lifetime::unpin(region_);
}

FreesDeferred::FreesDeferred() noexcept {
    Lifetime::deferFrees();
}

FreesDeferred::~FreesDeferred() {
    Lifetime::resumeFrees();
}

} // namespace quill::dom::detail

namespace quill::dom::diagnostics {
std::size_t liveRegions() noexcept {
    return detail::Region::liveRegions();
}
std::size_t liveRegionBytes() noexcept {
    return detail::Allocator::liveBytes();
}
std::size_t liveDocuments() noexcept {
    return detail::gLiveDocuments.load(std::memory_order_relaxed);
}
} // namespace quill::dom::diagnostics
