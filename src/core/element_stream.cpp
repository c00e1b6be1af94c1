#include "quill/dom/element_stream.hpp"

#include "node_access.hpp"

#include <algorithm>

namespace quill::dom {

using detail::NodeAccess;

ElementStream::Stack::Stack(const Stack& other)
    : capacity_(other.capacity_)
    , count_(other.count_) {
    if (other.heap_) {
        heap_ = std::make_unique<Current[]>(capacity_);
        std::copy(other.heap_.get(), other.heap_.get() + count_, heap_.get());
    } else {
        std::copy(other.inline_, other.inline_ + count_, inline_);
    }
}

ElementStream::Stack::Stack(Stack&& other) noexcept
    : heap_(std::move(other.heap_))
    , capacity_(other.capacity_)
    , count_(other.count_) {
    if (!heap_)
        std::copy(other.inline_, other.inline_ + count_, inline_);
    other.capacity_ = inlineCapacity;
    other.count_ = 0;
}

ElementStream::Stack& ElementStream::Stack::operator=(Stack other) noexcept {
    heap_ = std::move(other.heap_);
    capacity_ = other.capacity_;
    count_ = other.count_;
    if (!heap_)
        std::copy(other.inline_, other.inline_ + count_, inline_);
    return *this;
}

void ElementStream::Stack::grow() {
    const std::size_t next = capacity_ < 4096 ? capacity_ * 2 : capacity_ + 4096;
    auto bigger = std::make_unique<Current[]>(next);
    std::copy(data_(), data_() + count_, bigger.get());
    heap_ = std::move(bigger);
    capacity_ = next;
}

void ElementStream::advance() {
    if (finished_)
        return;
    for (;;) {
        ++position_.childIndex;
        const Element& node = *position_.node;
        if (static_cast<std::uint32_t>(position_.childIndex) < NodeAccess::childCount(node)) {
            pending_.push(position_);
            position_ = {NodeAccess::child(node, static_cast<std::size_t>(position_.childIndex)),
                         -1};
            return;
        }
        if (pending_.isEmpty()) {
            finished_ = true;
            return;
        }
        position_ = pending_.pop();
    }
}

void ElementStream::currentRemoved() noexcept {
    if (pending_.isEmpty()) {
        finished_ = true;
        return;
    }
    position_ = pending_.pop();
    --position_.childIndex;
}

} // namespace quill::dom
