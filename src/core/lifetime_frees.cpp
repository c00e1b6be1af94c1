// The freeing half of lifetime.hpp's rules: which nodes go with a node that goes, the parent
// chain a held node keeps, and the bulk free of a region or a document's tree. The queue in
// lifetime.cpp runs these; none of them recurses.
#include "lifetime.hpp"

#include "lifetime_tracking.hpp"

#include <utility>

namespace quill::dom::detail {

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
            if (NodeAccess::isTextRun(x.children_[k]))
                continue; // a run holds nothing and is freed with the array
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
                if (NodeAccess::isTextRun(e.children_[i]))
                    continue;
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
        if (e.sourceForm_)
            r.sourceForms.erase(&e);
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
// The nodes around the root (a load that keeps them) go the same way.
void Lifetime::dropRoot(DocumentData& d) noexcept {
    Element* const tops[] = {std::exchange(d.root, nullptr), std::exchange(d.outside, nullptr)};
    d.rootAt = 0;
    const bool bulk = freeableWithout(*d.region, 1) && d.region->crossOut_.empty();
    for (Element* top : tops) {
        if (!top || (bulk && &top->region() == d.region && !top->backHeld_))
            continue;
        Lifetime::drop(*top, Hold::root, nullptr, d.region);
    }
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

} // namespace quill::dom::detail
