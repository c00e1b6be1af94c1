#include "quill/dom/element_stream.hpp"

#include "node_access.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace quill::dom {

using detail::NodeAccess;

// Records are trivially copyable, so the heap arrays come from malloc and grow with realloc:
// past 4096 records the growth is linear, and realloc can usually extend or remap a large block
// instead of copying it, which keeps walks of very deep trees fast.

ElementStream::Stack::Stack(const Stack& other)
    : data_(inlineRecords()) {
    if (other.count_ > inlineCapacity) {
        auto* block = static_cast<Current*>(std::malloc(other.capacity_ * sizeof(Current)));
        if (!block)
            throw std::bad_alloc();
        data_ = block;
        capacity_ = other.capacity_;
    }
    if (other.count_)
        std::memcpy(data_, other.data_, other.count_ * sizeof(Current));
    count_ = other.count_;
}

ElementStream::Stack::Stack(Stack&& other) noexcept
    : data_(inlineRecords()) {
    takeFrom(other);
}

ElementStream::Stack& ElementStream::Stack::operator=(const Stack& other) {
    if (this != &other) {
        Stack copy(other);
        release();
        takeFrom(copy);
    }
    return *this;
}

ElementStream::Stack& ElementStream::Stack::operator=(Stack&& other) noexcept {
    if (this != &other) {
        release();
        takeFrom(other);
    }
    return *this;
}

void ElementStream::Stack::release() noexcept {
    if (!isInline())
        std::free(data_);
    data_ = inlineRecords();
    capacity_ = inlineCapacity;
    count_ = 0;
}

// Expects this stack released; leaves `other` empty and inline.
void ElementStream::Stack::takeFrom(Stack& other) noexcept {
    if (other.isInline()) {
        if (other.count_)
            std::memcpy(data_, other.data_, other.count_ * sizeof(Current));
    } else {
        data_ = other.data_;
        capacity_ = other.capacity_;
        other.data_ = other.inlineRecords();
        other.capacity_ = inlineCapacity;
    }
    count_ = other.count_;
    other.count_ = 0;
}

void ElementStream::Stack::grow() {
    const std::size_t next = capacity_ < 4096 ? capacity_ * 2 : capacity_ + 4096;
    if (next > PTRDIFF_MAX / sizeof(Current))
        throw std::bad_alloc();
    void* block;
    if (isInline()) {
        block = std::malloc(next * sizeof(Current));
        if (block)
            std::memcpy(block, data_, count_ * sizeof(Current));
    } else {
        block = std::realloc(data_, next * sizeof(Current));
    }
    if (!block)
        throw std::bad_alloc();
    data_ = static_cast<Current*>(block);
    capacity_ = next;
}

ElementStream::ElementStream(const ElementStream& other)
    : position_(other.position_)
    , pending_(other.pending_)
    , finished_(other.finished_) {
    if (position_.node)
        detail::retainNode(position_.node);
    for (std::size_t i = 0; i < pending_.count_; ++i)
        detail::retainNode(pending_.data_[i].node);
}

ElementStream::ElementStream(ElementStream&& other) noexcept
    : position_(std::exchange(other.position_, {}))
    , pending_(std::move(other.pending_))
    , finished_(std::exchange(other.finished_, true)) {}

ElementStream& ElementStream::operator=(ElementStream other) noexcept {
    swap(other);
    return *this;
}

void ElementStream::swap(ElementStream& other) noexcept {
    std::swap(position_, other.position_);
    std::swap(finished_, other.finished_);
    Stack mine(std::move(pending_));
    pending_ = std::move(other.pending_);
    other.pending_ = std::move(mine);
}

ElementStream::~ElementStream() {
    if (position_.node)
        detail::releaseNode(position_.node);
    for (std::size_t i = 0; i < pending_.count_; ++i)
        detail::releaseNode(pending_.data_[i].node);
}

// The node in position_ and each record's node carry the stream's hold on them: holds move with
// the records and are let go only when a node is left for good.
void ElementStream::advance() {
    if (finished_)
        return;
    // The position is kept in locals: the stack's records may alias the member.
    Element* node = position_.node;
    std::int32_t index = position_.childIndex;
    for (;;) {
        ++index;
        if (static_cast<std::uint32_t>(index) < NodeAccess::childCount(*node)) {
            try {
                pending_.push({node, index});
            } catch (...) {
                position_ = {node, index - 1};
                throw;
            }
            Element* child = NodeAccess::child(*node, static_cast<std::size_t>(index));
            detail::retainNode(child);
            position_ = {child, -1};
            return;
        }
        if (pending_.isEmpty()) {
            position_ = {node, index};
            finished_ = true;
            return;
        }
        const Current up = pending_.pop();
        detail::releaseNode(node);
        node = up.node;
        index = up.childIndex;
    }
}

void ElementStream::currentRemoved() noexcept {
    if (pending_.isEmpty()) {
        finished_ = true;
        return;
    }
    const Current up = pending_.pop();
    detail::releaseNode(position_.node);
    position_ = up;
    --position_.childIndex;
}

} // namespace quill::dom
