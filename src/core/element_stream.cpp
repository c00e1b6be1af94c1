#include "quill/dom/element_stream.hpp"

#include "node_access.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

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

void ElementStream::advance() {
    if (finished_)
        return;
    // The position is kept in locals: the stack's records may alias the member.
    Element* node = position_.node;
    std::int32_t index = position_.childIndex;
    for (;;) {
        ++index;
        if (static_cast<std::uint32_t>(index) < NodeAccess::childCount(*node)) {
            pending_.push({node, index});
            position_ = {NodeAccess::child(*node, static_cast<std::size_t>(index)), -1};
            return;
        }
        if (pending_.isEmpty()) {
            position_ = {node, index};
            finished_ = true;
            return;
        }
        const Current up = pending_.pop();
        node = up.node;
        index = up.childIndex;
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
