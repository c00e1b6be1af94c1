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

bool Lifetime::held(const Region& r) noexcept {
    return r.handles_ != 0 || r.pins_ != 0;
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

void retainDocument(DocumentData& d) noexcept {
    ++d.handles;
}

void Lifetime::releaseDocument(DocumentData& d) noexcept {
    if (--d.handles == 0)
        gQueue.documents.push_back(&d);
}

void Lifetime::releaseWeak(DocumentData& d) noexcept {
    if (--d.weak == 0 && d.dead)
        delete &d;
}

// Keeps `doc` alive for the handles on r's nodes, once.
void Lifetime::holdForHandles(Region& r, DocumentData* doc) {
    if (!doc || doc->dead)
        return;
    for (DocumentData* held : r.heldDocuments_)
        if (held == doc)
            return;
    r.heldDocuments_.push_back(doc);
    retainDocument(*doc);
}

void Lifetime::firstHandle(Region& r) noexcept {
    // Without memory for the list the documents are not held: the nodes stay valid all the same
    // while their documents live.
    try {
        r.heldDocuments_.reserve(1 + r.ownerCounts_.size());
        holdForHandles(r, r.document);
        for (const auto& [doc, count] : r.ownerCounts_)
            holdForHandles(r, doc);
    } catch (...) {
    }
}

void Lifetime::lastHandleGone(Region& r) noexcept {
    for (DocumentData* doc : r.heldDocuments_)
        releaseDocument(*doc);
    r.heldDocuments_.clear();
    if (r.pins_ == 0)
        regionUnheld(r);
}

// Counts or uncounts the crossing of a hold from `from` into r.
void Lifetime::crossIn(Region& r, const Region& from, int delta) noexcept {
    if (&r == &from)
        return;
    if (delta > 0) {
        ++r.crossIn_;
    } else if (--r.crossIn_ == 0) {
        queueIfFreeable(r);
    }
}

// Undoes the region crossing of one slot of holder's list holding `node`.
void Lifetime::uncountSlotCrossing(const Element& node, const Element& holder) noexcept {
    Region& r = node.region();
    Region& owner = holder.region();
    if (&owner == &r)
        return;
    const auto it = owner.crossOut_.find(const_cast<Element*>(&holder));
    if (it != owner.crossOut_.end() && --it->second == 0)
        owner.crossOut_.erase(it);
    crossIn(r, owner, -1);
}

// The nodes that go when `top` goes: top, and below it each child that goes with its parent.
// When one of them has a child that is held from outside the lists and whose parent link names
// it, that child holds its parent chain from now on (so nothing goes) and this returns false.
bool Lifetime::collectGoing(Element& top, std::vector<Element*>& going) noexcept {
    going.clear();
    going.push_back(&top);
    for (std::size_t i = 0; i < going.size(); ++i) {
        Element& x = *going[i];
        if (!x.hasChildStorage())
            continue;
        for (std::uint32_t k = 0; k < x.childCount_; ++k) {
            Element& c = *x.children_[k];
            if (c.parentNode_ != &x)
                continue;
            if (holdsFromOutside(c) > 0) {
                holdParent(c);
                return false;
            }
            if (c.refs_ == 1)
                going.push_back(&c);
        }
    }
    return true;
}

// Makes `node` (held from outside the lists, not holding its parent yet) hold its parent, and
// each node up the chain that does not hold its own parent yet hold that one: the whole chain
// the node reads stays.
void Lifetime::holdParent(Element& node) noexcept {
    Element* e = &node;
    for (;;) {
        Element* parent = e->parentNode_;
        e->backHeld_ = true;
        crossIn(parent->region(), e->region(), 1);
        ++parent->refs_;
        if (!parent->parentNode_)
            return;
        if (parent->backHeld_) {
            breakLoop(*parent);
            return;
        }
        e = parent;
    }
}

// Parent links can form a loop once one of them is no longer backed by a list (b, held, leaves
// div's list keeping its link; then div goes into b's). Holds along such a loop would keep each
// other forever, so the first link in it that no list backs is cleared, with its hold: a node
// cannot be its own ancestor, and that link is the one the program has already taken away.
void Lifetime::breakLoop(Element& start) noexcept {
    // Chains of parent holds end at a node that holds none, unless the hold just taken closed a
    // loop, which then passes through `start`.
    for (Element* m = &start;;) {
        if (!m->backHeld_)
            return;
        m = m->parentNode_;
        if (m == &start)
            break;
    }
    Element* m = &start;
    while (NodeAccess::indexOf(*m->parentNode_, *m) != NodeAccess::npos)
        m = m->parentNode_;
    Element* const parent = std::exchange(m->parentNode_, nullptr);
    m->backHeld_ = false;
    crossIn(parent->region(), m->region(), -1);
    lowerOutside(parent);
}

void Lifetime::freeNode(Element& top) noexcept {
    // One scratch list per thread: the queue never frees two nodes at once.
    static thread_local std::vector<Element*> going;
    if (!collectGoing(top, going))
        return;
    // Which of them go now, parents before children: those whose parent goes, but for a child in
    // a region still held, which gets a zombie's grace (the call that let its parent go may have
    // handed it to its caller: outerText of a node whose parent nothing held). A node reached
    // here only after the walk (in two lists, one of them going) is left to its own turn.
    for (Element* x : going)
        x->going_ = x == &top || (x->parentNode_->going_ && !held(x->region()));
    for (Element* x : going) {
        if (!x->going_)
            continue;
        Element& e = *x;
        Region& r = e.region();
        if (e.hasChildStorage()) {
            for (std::uint32_t i = 0; i < e.childCount_; ++i) {
                Element& c = *e.children_[i];
                if (c.going_ && c.parentNode_ == &e)
                    uncountSlotCrossing(c, e); // freed in its turn
                else
                    drop(c, Hold::slot, &e);
            }
            NodeAccess::freeChildArray(e);
        } else if (e.textOwned_) {
            r.freeOwned(NodeAccess::textOf(e));
        }
        if (e.foreignOwner_) {
            try {
                setOwner(e, r.document);
            } catch (...) {
            }
        }
        if (e.hasRare_)
            delete r.takeRare(&e); // handlers' destructors may drop handles: they queue up
        if (e.attributesOwned_) {
            for (std::uint16_t i = 0; i < e.attributeCount_; ++i) {
                r.freeOwned(e.attributes_[i].name);
                r.freeOwned(e.attributes_[i].value);
            }
            NodeAccess::freeAttributeArray(e);
        }
        if (e.tagOwned_)
            r.freeOwned(e.tagName());
        tracking::nodeFreed(r, e);
        r.freeNodeMemory(&e, e.pageShift_);
    }
}

// Nothing refers to any node here from outside, so every node is unreachable: only the slots
// that leave the region and the side tables need undoing before the pages go.
void Lifetime::destroyRegion(Region& r) noexcept {
    // A child elsewhere that would lose its parent here while it, or a node below it, is held
    // from outside the lists keeps the region instead.
    static thread_local std::vector<Element*> going;
    for (const auto& [parent, count] : r.crossOut_) {
        for (std::uint32_t i = 0; i < parent->childCount_; ++i) {
            Element& c = *parent->children_[i];
            if (&c.region() == &r || c.parentNode_ != parent)
                continue;
            if (holdsFromOutside(c) > 0)
                holdParent(c);
            else if (c.refs_ == 1)
                collectGoing(c, going);
        }
    }
    if (!freeableWithout(r, 0))
        return;
    const auto crossOut = std::move(r.crossOut_);
    r.crossOut_.clear();
    for (const auto& [parent, count] : crossOut) {
        for (std::uint32_t i = 0; i < parent->childCount_; ++i) {
            Element& child = *parent->children_[i];
            if (&child.region() != &r)
                Lifetime::drop(child, Hold::slot, parent);
        }
    }
    for (const auto& [doc, count] : r.ownerCounts_)
        releaseWeak(*doc);
    for (const auto& [node, data] : r.rare_)
        delete data;
    if (r.document)
        releaseWeak(*r.document);
    tracking::regionGone(r);
    delete &r;
}

// Drops the document's root. When the root's region is about to go as a whole (the document's
// pin being all that keeps it, no slot of it reaching a node elsewhere that could keep it, and
// the root holding no parent elsewhere), the tree goes with it unvisited.
void Lifetime::dropRoot(DocumentData& d) noexcept {
    Element* root = std::exchange(d.root, nullptr);
    if (!root)
        return;
    if (&root->region() == d.region && freeableWithout(*d.region, 1) &&
        d.region->crossOut_.empty() && !root->backHeld_)
        return;
    Lifetime::drop(*root, Hold::root, nullptr, d.region);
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

// Takes one hold from outside the lists off `e`, letting go of parent holds up the chain as far
// as that was the last one too.
void Lifetime::lowerOutside(Element* e) noexcept {
    for (;;) {
        --e->refs_;
        Element* parent = nullptr;
        if (Lifetime::holdsFromOutside(*e) == 0 && e->backHeld_) {
            e->backHeld_ = false;
            parent = e->parentNode_;
            crossIn(parent->region(), e->region(), -1);
            // A node whose link its parent's list no longer backs would outlive the parent it
            // names (in other lists, or as a zombie): it is detached, as an unheld node dropped
            // from that list would have been.
            if (e->slots_ == 0 || NodeAccess::indexOf(*parent, *e) == NodeAccess::npos)
                e->parentNode_ = nullptr;
        }
        if (e->refs_ == 0)
            unreferenced(*e);
        if (!parent)
            return;
        e = parent;
    }
}

// ---- holds

void Lifetime::hold(Element& node, Hold kind, const Element* holder, const Region* from) {
    if (kind != Hold::slot) {
        take(node, kind, from);
        return;
    }
    Region& r = node.region();
    if (node.slots_ == UINT16_MAX)
        throw Error("a node can sit in at most 65535 child-list places");
    Region& owner = holder->region();
    if (&owner != &r) {
        ++owner.crossOut_[const_cast<Element*>(holder)]; // may throw: nothing counted yet
        ++r.crossIn_;
    }
    ++node.slots_;
    ++node.refs_;
    if (SlotWatch::any()) [[unlikely]]
        SlotWatch::added(*holder, node);
}

void Lifetime::take(Element& node, Hold kind, const Region* from) noexcept {
    Region& r = node.region();
    switch (kind) {
    case Hold::handle:
        if (r.handles_++ == 0)
            firstHandle(r);
        break;
    case Hold::root:
    case Hold::parent:
        crossIn(r, *from, 1);
        break;
    case Hold::slot: // hold() counts slots
    case Hold::made:
        break;
    }
    // Parent holds are raised only when a parent would otherwise go (collectGoing).
    ++node.refs_;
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

void Lifetime::setOwner(Element& node, DocumentData* doc) {
    Region& r = node.region();
    DocumentData* const old = node.foreignOwner_ ? r.foreignOwner(&node) : r.document;
    if (doc == old)
        return;
    // A document counted here for the first time is noted (weakly, and for the region's
    // handles when it has some) before anything changes, so that a failure changes nothing.
    if (doc && doc != r.document) {
        auto [it, added] = r.ownerCounts_.try_emplace(doc, 0);
        if (added) {
            try {
                if (r.handles_ != 0)
                    holdForHandles(r, doc);
            } catch (...) {
                r.ownerCounts_.erase(it);
                throw;
            }
            ++doc->weak;
        }
        ++it->second;
    }
    if (doc == r.document) {
        r.foreignOwners_.erase(&node);
        node.foreignOwner_ = false;
    } else {
        try {
            r.foreignOwners_[&node] = doc;
        } catch (...) {
            if (doc && --r.ownerCounts_[doc] == 0) {
                r.ownerCounts_.erase(doc);
                --doc->weak; // the document is alive: it came from a live node
            }
            throw;
        }
        node.foreignOwner_ = true;
    }
    if (old && old != r.document) {
        const auto it = r.ownerCounts_.find(old);
        if (--it->second == 0) {
            r.ownerCounts_.erase(it);
            releaseWeak(*old);
        }
    }
}

// ---- regions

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

// ---- documents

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

// ---- the primitives other layers reach through node_access.hpp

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

// ---- handles, for the public headers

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

void retainNode(const Element* node) noexcept {
    Lifetime::take(const_cast<Element&>(*node), Hold::handle, nullptr);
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
