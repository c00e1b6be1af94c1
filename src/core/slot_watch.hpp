// A watch over the child lists of one thread: told of every slot taken or let go while it is
// installed, and of frees about to run. The parser keeps the names below its open elements
// exact this way, whatever mutation observers do to the tree meanwhile.
#pragma once

#include "quill/dom/node.hpp"

namespace quill::dom::detail {

class SlotWatch {
public:
    SlotWatch(const SlotWatch&) = delete;
    SlotWatch& operator=(const SlotWatch&) = delete;

    // `holder`'s list took a slot holding `child` / let one go.
    virtual void slotAdded(const Element& holder, const Element& child) noexcept = 0;
    virtual void slotDropped(const Element& holder, const Element& child) noexcept = 0;
    // Nodes or regions are about to be freed: what the watch keeps of nodes no list reaches any
    // more must go now.
    virtual void beforeFrees() noexcept = 0;

    static void added(const Element& holder, const Element& child) noexcept {
        for (SlotWatch* w = first_; w; w = w->next_)
            w->slotAdded(holder, child);
    }
    static void dropped(const Element& holder, const Element& child) noexcept {
        for (SlotWatch* w = first_; w; w = w->next_)
            w->slotDropped(holder, child);
    }
    static void freeing() noexcept {
        for (SlotWatch* w = first_; w; w = w->next_)
            w->beforeFrees();
    }
    static bool any() noexcept { return first_ != nullptr; }

protected:
    // Installed from construction to destruction, innermost first (a load an observer starts
    // during another one installs its own).
    SlotWatch() noexcept
        : next_(first_) {
        first_ = this;
    }
    virtual ~SlotWatch() {
        for (SlotWatch** w = &first_; *w; w = &(*w)->next_)
            if (*w == this) {
                *w = next_;
                break;
            }
    }

private:
    static inline thread_local SlotWatch* first_ = nullptr;
    SlotWatch* next_;
};

} // namespace quill::dom::detail
