// An element's child list: an array of node pointers in the element's region, each slot a counted
// reference to the node in it. Library-internal; the layers reach it through NodeAccess.
#pragma once

#include "quill/dom/node.hpp"
#include "region.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace quill::dom::detail {

struct ChildArray {
    // "Not in the list": what indexOf and recordedIndex return for a node they do not find.
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // The primitives below keep the counts, the cross-region records and the parent links'
    // bookkeeping; code that changes child lists uses nothing else.
    static std::uint32_t childCount(const Element& e) noexcept {
        return e.hasChildStorage() ? e.childCount_ : 0;
    }
    // The children as nodes: white space stored as a run (below) becomes text nodes first,
    // which allocates and so may throw.
    static Element* const* childData(const Element& e) {
        if (!e.hasChildStorage())
            return nullptr;
        if (e.lazyText_) [[unlikely]]
            makeTextNodes(e);
        return e.children_;
    }
    static Element* child(const Element& e, std::size_t i) {
        if (isTextRun(e.children_[i])) [[unlikely]]
            makeTextNodes(e);
        return e.children_[i];
    }

    // ---- white space between elements, stored as runs
    //
    // Two thirds of the text nodes of indented XML hold only the indentation. A strict load
    // without observers stores such a run (spaces, tabs and line feeds, a view of the input) in
    // the child array as a tagged word instead of a node: the address shifted up 16 bits, the
    // length in bits 1-15, bit 0 set. Every reader that hands out a child gets a node, made
    // then in the list's region exactly as the parser would have made it (made by
    // makeTextNodes, which turns every run of the list at once); the list's first change does
    // the same, so only an array the parser made and nothing changed holds runs. Walks that
    // skip text (element queries), that write it (the writer) or that free the list read the
    // stored entries instead: storedChildren and the run functions.
    static constexpr std::size_t maxTextRun = 0x7fff;
    // The entry for `text`, or null when it cannot be stored as a run (empty, too long, or an
    // address above 47 bits).
    static Element* textRunEntry(std::string_view text) noexcept {
        if constexpr (sizeof(std::uintptr_t) < 8) {
            return nullptr;
        } else {
            const auto address = reinterpret_cast<std::uintptr_t>(text.data());
            if (text.empty() || text.size() > maxTextRun || (address >> 47) != 0)
                return nullptr;
            // A tagged word in a pointer's place: the array's one representation.
            // NOLINTNEXTLINE(performance-no-int-to-ptr)
            return reinterpret_cast<Element*>((address << 16) | (text.size() << 1) | 1);
        }
    }
    static bool isTextRun(const Element* entry) noexcept {
        return (reinterpret_cast<std::uintptr_t>(entry) & 1) != 0;
    }
    static std::string_view textRun(const Element* entry) noexcept {
        const auto word = reinterpret_cast<std::uintptr_t>(entry);
        // The address the word was made from (textRunEntry), back in pointer form.
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        return {reinterpret_cast<const char*>(word >> 16), (word >> 1) & maxTextRun};
    }
    // Whether e's list holds runs.
    static bool holdsTextRuns(const Element& e) noexcept { return e.lazyText_; }
    static void setHoldsTextRuns(Element& e) noexcept { e.lazyText_ = true; }
    // The list's entries as stored: nodes and, where holdsTextRuns, runs.
    static Element* const* storedChildren(const Element& e) noexcept {
        return e.hasChildStorage() ? e.children_ : nullptr;
    }
    // Entry `i` (below childCount) of e's list, as stored.
    static Element* storedChild(const Element& e, std::size_t i) noexcept { return e.children_[i]; }
    // Turns every run of e's list into a text node. A failure leaves the runs not yet turned.
    static void makeTextNodes(const Element& e);
    // Makes `children` (exactly n nodes, storage in e's region, e's list empty and without
    // storage) the child list, counting a reference to each.
    static void setChildArray(Element& e, Element** children, std::uint32_t n);
    // The same for the parser: the nodes are of e's region, held by nothing else, each made with
    // the one hold this list takes over (madeIntoSlot).
    static void setMadeChildArray(Element& e, Element** children, std::uint32_t n) noexcept {
        e.children_ = children;
        e.childCount_ = n;
        e.childBlock_ = false;
    }
    // Whether `child` names slot `index` of parent's list as its place. A node names one slot,
    // so a walk that reaches every node through the slot it names reaches none twice.
    static bool namesSlot(const Element& child, const Element& parent,
                          std::uint32_t index) noexcept {
        return child.parentNode_ == &parent && child.position_ == index;
    }
    // The parser places a node it made in a list of the same region, at `position`: the hold it
    // was made with becomes the slot.
    static void madeIntoSlot(Element& child, std::uint32_t position) noexcept {
        ++child.slots_;
        child.position_ = position;
    }

    // A grown child array is a block laid out as [free slots][header][children][free slots]:
    // the header, in the word before the first child, records the room from the first child to
    // the block's end and the free slots before the header. Room at both ends makes insertions
    // and removals near either end cheap. The parser's arrays are exactly as long as they were
    // made, without a header.
    struct ChildBlockHeader {
        std::uint32_t room;
        std::uint32_t front;
    };
    static ChildBlockHeader childHeader(const Element& e) noexcept {
        if (!e.childBlock_)
            return {e.childCount_, 0};
        ChildBlockHeader h;
        std::memcpy(&h, e.children_ - 1, sizeof(h));
        return h;
    }
    static void setChildHeader(Element& e, ChildBlockHeader h) noexcept {
        std::memcpy(e.children_ - 1, &h, sizeof(h));
    }
    static std::uint32_t childCapacity(const Element& e) noexcept { return childHeader(e).room; }
    // Hands a child array (of either kind) back to the region.
    static void freeChildArray(Element& e) noexcept;
    // Moves the children into a new block with `front` free slots before the header and room
    // for `room` children.
    static void moveChildren(Element& e, std::uint32_t front, std::uint32_t room);
    // Room for at least `n` children, keeping the current ones.
    static void reserveChildren(Element& e, std::size_t n);
    // Inserts `node` at `index`, counting the reference. Parent link and owner are the caller's.
    static void insertChildAt(Element& e, std::size_t index, Element& node);
    // Replaces `removeCount` entries at `index` by `nodes` (which must not view e's array),
    // counting the references added and dropping the ones removed.
    static void spliceChildren(Element& e, std::size_t index, std::size_t removeCount,
                               std::span<Element* const> nodes);
    // Insertions of nodes into child lists so far (insertChildAt and spliceChildren). Code that
    // runs callers' functions while it builds a tree (the parser calling mutation observers)
    // compares it before and after to learn whether they inserted anything.
    static inline thread_local std::uint64_t childInsertions = 0;
    // Removes the child at `index` and drops its slot. A node nothing refers to any more stays
    // readable until the region's next allocation of node memory.
    static void eraseChildAt(Element& e, std::size_t index);
    // Empties the child list (storage kept for reuse), dropping every reference as eraseChildAt.
    static void clearChildList(Element& e);
    // Counts / drops one slot of e's list holding `node` (the slot itself is the caller's), as
    // lifetime.hpp says.
    static void addSlot(Element& e, Element& node);
    static void dropSlot(Element& e, Element& node) noexcept;

    // Positions are recorded as slots of the array, counted from the block's start, so that
    // removals at the front (which move the list's start, not the nodes) keep them true.
    static std::uint32_t slotBase(const Element& e) noexcept {
        return e.childBlock_ ? childHeader(e).front + 1 : 0;
    }
    static void setSlot(Element& node, std::uint32_t slot) noexcept { node.position_ = slot; }
    static void notePosition(const Element& e, Element& node, std::size_t index) noexcept {
        node.position_ = static_cast<std::uint32_t>(slotBase(e) + index);
    }
    // Where `node` sits in e's list if its recorded position says so (a node in one list only),
    // else npos.
    static std::size_t recordedIndex(const Element& e, const Element& node) noexcept {
        const std::uint32_t base = slotBase(e);
        const std::uint32_t i = node.position_ - base;
        if (node.slots_ == 1 && node.position_ >= base && i < childCount(e) &&
            e.children_[i] == &node)
            return i;
        return npos;
    }
    // Index of the first occurrence of `node` in e's child list, or npos.
    static std::size_t indexOf(const Element& e, const Element& node) noexcept;
    // The child lists `node` sits in, counted per slot (2 for a node twice in one list).
    static std::uint16_t slotCount(const Element& node) noexcept { return node.slots_; }
};

} // namespace quill::dom::detail
