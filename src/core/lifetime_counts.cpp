// The counting half of lifetime.hpp's rules: holds taken, the crossings of holds between
// regions, owners recorded beside the nodes, and the documents a region's handles keep.
#include "lifetime.hpp"
#include "slot_watch.hpp"

#include "quill/dom/error.hpp"

namespace quill::dom::detail {

namespace {

void retainDocument(DocumentData& d) noexcept {
    ++d.handles;
}

} // namespace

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

void retainNode(const Element* node) noexcept {
    Lifetime::take(const_cast<Element&>(*node), Hold::handle, nullptr);
}

void NodeAccess::setOwner(Element& node, DocumentData* doc) {
    Lifetime::setOwner(node, doc);
}

} // namespace quill::dom::detail
