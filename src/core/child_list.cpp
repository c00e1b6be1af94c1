#include "lifetime.hpp"

#include "quill/dom/error.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace quill::dom::detail {

void ChildArray::reserveChildren(Element& e, std::size_t n) {
    const ChildBlockHeader h = childHeader(e);
    if (n <= h.room)
        return;
    if (n > UINT32_MAX / 4)
        throw Error("too many children");
    const auto words = std::bit_ceil(std::max<std::size_t>({n + 1, 4, std::size_t(h.room) * 2}));
    moveChildren(e, 0, static_cast<std::uint32_t>(words - 1));
}

void ChildArray::moveChildren(Element& e, std::uint32_t front, std::uint32_t room) {
    if (e.lazyText_)
        makeTextNodes(e);
    Region& region = e.region();
    auto* block = static_cast<Element**>(
        region.allocateBlock((std::size_t(front) + 1 + room) * sizeof(Element*)));
    Element** children = block + front + 1;
    if (e.childCount_)
        std::memcpy(children, e.children_, e.childCount_ * sizeof(Element*));
    freeChildArray(e);
    e.children_ = children;
    e.childBlock_ = true;
    setChildHeader(e, {room, front});
    // Every slot moved: note where each child is now.
    for (std::uint32_t i = 0; i < e.childCount_; ++i)
        notePosition(e, *children[i], i);
}

void ChildArray::freeChildArray(Element& e) noexcept {
    if (e.childBlock_) {
        const ChildBlockHeader h = childHeader(e);
        e.region().freeBlock(e.children_ - 1 - h.front,
                             (std::size_t(h.front) + 1 + h.room) * sizeof(Element*));
    } else if (e.childCount_) {
        e.region().freeBlock(e.children_, e.childCount_ * sizeof(Element*));
    }
}

namespace {

// Opens a gap of one slot at `index` of e's list (which has room for it at the end, or free
// slots at the front), shifting whichever side is shorter. The count is not changed.
void openSlot(Element**& children, std::uint32_t count, std::size_t index,
              ChildArray::ChildBlockHeader& h) noexcept {
    if (h.front > 0 && index < count / 2) {
        std::memmove(children - 1, children, index * sizeof(Element*));
        --children;
        --h.front;
        ++h.room;
        // The shifted nodes moved one slot: note it, as cheap as the shift itself.
        for (std::size_t j = 0; j < index; ++j)
            ChildArray::setSlot(*children[j], static_cast<std::uint32_t>(h.front + 1 + j));
    } else {
        std::memmove(children + index + 1, children + index, (count - index) * sizeof(Element*));
    }
}

} // namespace

void ChildArray::addSlot(Element& parent, Element& node) {
    Lifetime::hold(node, Hold::slot, &parent);
}

void ChildArray::dropSlot(Element& parent, Element& node) noexcept {
    Lifetime::drop(node, Hold::slot, &parent);
}

void ChildArray::setChildArray(Element& e, Element** children, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        addSlot(e, *children[i]);
        children[i]->position_ = i;
    }
    e.children_ = children;
    e.childCount_ = n;
    e.childBlock_ = false;
}

void ChildArray::insertChildAt(Element& e, std::size_t index, Element& node) {
    // Runs live only in lists nothing has changed (child_list.hpp).
    if (e.lazyText_)
        makeTextNodes(e);
    // Counted first: making room may reclaim nodes nothing referred to.
    addSlot(e, node);
    try {
        const std::uint32_t count = e.childCount_;
        if (index < count / 2 && count >= 8 && childHeader(e).front == 0) {
            // Inserting near the front again and again (prepending, or putting nodes after an
            // early child): leave room at the front, as much as the list is long.
            if (count > UINT32_MAX / 4)
                throw Error("too many children");
            const auto words = std::bit_ceil(std::size_t(count) * 2 + 2);
            const auto front = static_cast<std::uint32_t>((words - 1 - count) / 2);
            moveChildren(e, front, static_cast<std::uint32_t>(words - 1 - front));
        } else {
            reserveChildren(e, std::size_t(count) + 1);
        }
    } catch (...) {
        dropSlot(e, node);
        throw;
    }
    ChildBlockHeader h = childHeader(e);
    Element** children = e.children_;
    openSlot(children, e.childCount_, index, h);
    if (children != e.children_) {
        e.children_ = children;
        setChildHeader(e, h);
    }
    e.children_[index] = &node;
    notePosition(e, node, index);
    ++e.childCount_;
    ++childInsertions;
}

void ChildArray::spliceChildren(Element& e, std::size_t index, std::size_t removeCount,
                                std::span<Element* const> nodes) {
    if (e.lazyText_)
        makeTextNodes(e);
    const std::size_t count = e.childCount_;
    const std::size_t newCount = count - removeCount + nodes.size();
    std::size_t counted = 0;
    try {
        for (; counted < nodes.size(); ++counted)
            addSlot(e, *nodes[counted]);
        reserveChildren(e, newCount);
    } catch (...) {
        for (std::size_t i = 0; i < counted; ++i)
            dropSlot(e, *nodes[i]);
        throw;
    }
    // The removed entries stay readable until their slots are dropped below.
    std::vector<Element*> removed;
    if (removeCount)
        removed.assign(e.children_ + index, e.children_ + index + removeCount);
    if (count > index + removeCount)
        std::memmove(e.children_ + index + nodes.size(), e.children_ + index + removeCount,
                     (count - index - removeCount) * sizeof(Element*));
    if (!nodes.empty()) {
        std::memcpy(e.children_ + index, nodes.data(), nodes.size() * sizeof(Element*));
        for (std::size_t i = 0; i < nodes.size(); ++i)
            notePosition(e, *nodes[i], index + i);
        ++childInsertions;
    }
    e.childCount_ = static_cast<std::uint32_t>(newCount);
    for (Element* node : removed)
        dropSlot(e, *node);
}

void ChildArray::eraseChildAt(Element& e, std::size_t index) {
    if (e.lazyText_)
        makeTextNodes(e);
    Element& node = *e.children_[index];
    const std::uint32_t count = e.childCount_;
    if (index < count / 2 && !e.childBlock_ && count > 8) {
        try {
            moveChildren(e, 0, count); // so that the front can move (once per list)
        } catch (...) {
        }
    }
    if (index < count / 2 && e.childBlock_) {
        // Closer to the front: shift the front part and move the header up by one slot.
        ChildBlockHeader h = childHeader(e);
        std::memmove(e.children_ + 1, e.children_, index * sizeof(Element*));
        ++e.children_;
        ++h.front;
        --h.room;
        setChildHeader(e, h);
        for (std::size_t j = 0; j < index; ++j)
            notePosition(e, *e.children_[j], j);
    } else {
        std::memmove(e.children_ + index, e.children_ + index + 1,
                     (count - index - 1) * sizeof(Element*));
    }
    --e.childCount_;
    dropSlot(e, node);
}

void ChildArray::clearChildList(Element& e) {
    const std::uint32_t n = e.childCount_;
    e.childCount_ = 0;
    e.lazyText_ = false; // runs hold nothing
    for (std::uint32_t i = 0; i < n; ++i)
        if (!isTextRun(e.children_[i]))
            dropSlot(e, *e.children_[i]);
}

std::size_t ChildArray::indexOf(const Element& e, const Element& node) noexcept {
    const std::size_t recorded = recordedIndex(e, node);
    if (recorded != npos)
        return recorded;
    const std::uint32_t n = childCount(e);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (e.children_[i] == &node) {
            // Positions shift as lists change in the middle: after a miss, note every child's,
            // so that walks over the list find each one at once.
            if (n > 8) {
                for (std::uint32_t j = 0; j < n; ++j)
                    if (!isTextRun(e.children_[j]))
                        notePosition(e, *e.children_[j], j);
            } else {
                notePosition(e, const_cast<Element&>(node), i);
            }
            return i;
        }
    }
    return npos;
}

} // namespace quill::dom::detail
