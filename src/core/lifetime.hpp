// When nodes, regions and documents are alive, and what frees them. Core only: the other layers
// reach these rules through the child-list and link primitives of node_access.hpp.
//
// A node's count (refs_) is the number of holds on it; slots_ is how many of them are
// child-list slots. The others ("holds from outside the lists") are:
//
//   hold      held by                                   counted on
//   --------  ----------------------------------------  --------------------------------------
//   slot      a place in a child list (of `holder`)     refs_, slots_; crossIn_/crossOut_ of the
//                                                       regions when holder is in another region
//   handle    a Ref, a NodeList entry, a stream's path  refs_; handles_ of the node's region
//   root      the document whose root it is (or whose   refs_; crossIn_ when not in its region
//             nodes around the root it holds)
//   parent    a child that is held from outside the     refs_; crossIn_ when the child is in
//             lists, on the node its parentNode names   another region
//   made      the parser, from making the node until    refs_ (turned into the slot or the root)
//             it is placed
//
// A node held from outside the lists keeps the node its parentNode names: when that node would
// be freed (or its region freed in bulk), the held node takes a parent hold on it instead
// (backHeld_), as does each node up the chain that holds none yet, and each lets its hold go
// with its last hold from outside the lists. So a handle keeps its
// node and every node its parentNode chain reads, a back link changes only when the program
// changes it, and building or walking a deep tree with handles costs nothing extra. Parent
// holds are only raised for a handle or a document root below them, and a hold that would close
// a loop of parent links (possible once a link is no longer backed by a list) clears the first
// unbacked link of the loop instead, so they form no cycle.
//
//   node     live --(count reaches 0, region held)--> zombie --(next node allocation here, or
//            the region no longer held)--> freed
//            live --(count reaches 0, region not held)--> freed
//            zombie --(held again)--> live
//   A zombie stays readable, so that `node.remove().tagName()` works. Freeing a node first
//   walks what goes with it (children only its slot holds), then frees exactly those; the
//   slots it drops may free more, through the per-thread queue, iteratively (trees are a
//   million levels deep).
//
//   region   held (handles_ or pins_) / referenced (crossIn_ only) / freeable (neither) -->
//            queued --> gone in bulk: every node in it is unreachable, so its pages go without a
//            visit; only its slots into other regions (crossOut_) and its side tables are undone.
//            While it has handles it keeps every owner document of its nodes alive.
//
//   document alive (handles: Document values and regions holding it for their handles) -->
//            dead (its root dropped, its region unpinned) --> deleted once no weak reference
//            remains (regions naming it as theirs, owner counts of other regions).
//
// Deferral. A library call that holds plain pointers to nodes while callers' code runs (mutation
// observers, event handlers) or while it rearranges lists opens a FreesDeferred: frees queued
// meanwhile wait until the outermost one closes, on the same thread, before the call returns.
// Nothing is ever left queued between calls, so a document handed to another thread leaves
// nothing behind. A load does not defer: it pins the region it builds in (RegionLoading) and holds
// its open elements with making holds, so what observers take out of the tree is freed, and its
// memory reused, while the load goes on. A SlotWatch (slot_watch.hpp) hears of every slot taken
// or let go, and of frees about to run.
#pragma once

#include "node_access.hpp"

namespace quill::dom::detail {

enum class Hold : std::uint8_t { slot, handle, root, parent, made };

struct Lifetime {
    // Adds one hold of `kind` on `node`. `holder` is the list's owner for a slot; `from` is the
    // region the hold comes from where it may cross regions (a slot's: its holder's; a root's:
    // its document's). Throws Error only for a slot past the most places one node may sit in.
    static void hold(Element& node, Hold kind, const Element* holder = nullptr,
                     const Region* from = nullptr);
    // hold() for every kind but a slot, which cannot fail.
    static void take(Element& node, Hold kind, const Region* from) noexcept;
    // The one rule for a hold let go. A node whose count reaches zero becomes a zombie while its
    // region is held, and is freed otherwise; a node that loses its last hold from outside the
    // lists lets go of its parent. A slot let go clears the node's parent link when it names
    // the list's owner and the node is not held from outside the lists (a dropped node is
    // detached unless a handle can still read the link).
    static void drop(Element& node, Hold kind, const Element* holder = nullptr,
                     const Region* from = nullptr) noexcept;
    // Points node's parent link at `parent`, moving its parent hold along.
    static void setParent(Element& node, Element* parent) noexcept;
    static std::uint32_t holdsFromOutside(const Element& e) noexcept { return e.refs_ - e.slots_; }

    // Regions.
    static void pin(Region& r) noexcept { ++r.pins_; }
    static void unpin(Region& r) noexcept;
    // Frees the zombies of `r` (before a node allocation there).
    static void reclaimZombies(Region& r) noexcept {
        if (!r.zombies_.empty()) [[unlikely]]
            freeZombies(r);
    }
    static void freeZombies(Region& r) noexcept;
    // Whether `r` would be freed in bulk were `pins` pins taken away.
    static bool freeableWithout(const Region& r, std::uint64_t pins) noexcept {
        return r.handles_ == 0 && r.crossIn_ == 0 && r.pins_ == pins;
    }

    // Records that `node` is owned by `doc` (null: none).
    static void setOwner(Element& node, DocumentData* doc);

    // Documents.
    static DocumentData* createDocument();
    static void retain(DocumentData& d) noexcept { ++d.handles; }
    static void release(DocumentData& d) noexcept;
    // Drops the root and moves the document to a fresh region, so that the old tree goes (in
    // bulk where nothing else holds a node of it).
    static void dropTree(DocumentData& d);
    // Makes `node` the root, held as such; there is none.
    static void setRoot(DocumentData& d, Element& node) noexcept;

    // Frees queued meanwhile wait until the outermost deferral on this thread closes.
    static void deferFrees() noexcept;
    static void resumeFrees() noexcept;

    // A handle let go (Ref, NodeList, streams): drop(), with a shortcut for the common case.
    static void releaseHandle(Element& e) noexcept;

private:
    static void runQueue() noexcept;
    static void queueIfFreeable(Region& r) noexcept;
    static void regionUnheld(Region& r) noexcept;
    static bool held(const Region& r) noexcept { return r.handles_ != 0 || r.pins_ != 0; }
    static void unreferenced(Element& e) noexcept;
    static void releaseDocument(DocumentData& d) noexcept;
    static void releaseWeak(DocumentData& d) noexcept;
    static void holdForHandles(Region& r, DocumentData* doc);
    static void firstHandle(Region& r) noexcept;
    static void lastHandleGone(Region& r) noexcept;
    static void crossIn(Region& r, const Region& from, int delta) noexcept;
    static void freeNode(Element& e) noexcept;
    static void destroyRegion(Region& r) noexcept;
    static void dropRoot(DocumentData& d) noexcept;
    static void killDocument(DocumentData& d) noexcept;
    static void uncountSlotCrossing(const Element& node, const Element& holder) noexcept;
    static bool collectGoing(Element& top, std::vector<Element*>& going) noexcept;
    static void holdParent(Element& node) noexcept;
    static void breakLoop(Element& start) noexcept;
    static void lowerOutside(Element* e) noexcept;
};

} // namespace quill::dom::detail
