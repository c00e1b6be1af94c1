/// @file
/// ElementStream: the depth-first, pre-order walk of a node and everything below it.
///
/// The walk keeps an explicit stack of ancestor positions, so it is safe at any depth and
/// allocates nothing for subtrees up to 64 levels deep. It reads the child lists as it goes: the
/// only change it survives by contract is the removal of the node it stands on, announced with
/// currentRemoved(). The stream holds the node it stands on and every node of its stack as a Ref
/// does, so whatever the tree goes through meanwhile, nothing it will read again is freed.
#pragma once

#include "quill/export.hpp"

#include "quill/dom/node.hpp"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>

namespace quill::dom {

/// The pre-order walk of a subtree, one node at a time: each node, then its children in list
/// order, then its next sibling. See the file description for what it holds and survives.
class QUILL_API ElementStream {
public:
    /// One position of the walk: a node and the index of its child last descended into (-1 while
    /// none has been entered).
    struct QUILL_API Current {
        Element* node = nullptr;      ///< the node
        std::int32_t childIndex = -1; ///< its child last descended into, or -1
    };

    /// A LIFO store of positions: 64 records inline, then heap arrays that double in length while
    /// below 4096 records and grow by 4096 records after that, keeping the records in order.
    class QUILL_API Stack {
    public:
        /// Records held without a heap array.
        static constexpr std::size_t inlineCapacity = 64;

        Stack() noexcept
            : data_(inlineRecords()) {}
        ///@{
        /// Copies hold the same records in order; a move takes the storage over and leaves `other`
        /// empty.
        Stack(const Stack& other);
        Stack(Stack&& other) noexcept;
        Stack& operator=(const Stack& other);
        Stack& operator=(Stack&& other) noexcept;
        ///@}
        ~Stack() { release(); }

        /// Throws std::bad_alloc when the records cannot grow.
        void push(const Current& record) {
            if (count_ == capacity_) [[unlikely]]
                grow();
            // Field by field, so that pop's loads are served from these stores directly.
            Current& slot = data_[count_++];
            slot.node = record.node;
            slot.childIndex = record.childIndex;
        }
        /// The top record, removed. The stack must not be empty.
        Current pop() noexcept {
            const Current& top = data_[--count_];
            return {top.node, top.childIndex};
        }
        ///@{
        /// The top record. The stack must not be empty.
        Current& peek() noexcept { return data_[count_ - 1]; }
        const Current& peek() const noexcept { return data_[count_ - 1]; }
        ///@}
        /// Whether no record is held.
        bool isEmpty() const noexcept { return count_ == 0; }
        /// The number of records held.
        std::size_t size() const noexcept { return count_; }
        /// The number of records the current storage holds.
        std::size_t capacity() const noexcept { return capacity_; }

    private:
        friend class ElementStream;
        void grow();
        void release() noexcept;
        void takeFrom(Stack& other) noexcept;
        bool isInline() const noexcept { return capacity_ == inlineCapacity; }
        /// The inline room holds implicitly created records, written before they are read.
        Current* inlineRecords() noexcept {
            return std::launder(reinterpret_cast<Current*>(room_));
        }

        Current* data_;
        std::size_t capacity_ = inlineCapacity;
        std::size_t count_ = 0;
        alignas(Current) unsigned char room_[inlineCapacity * sizeof(Current)];
    };

    /// A stream standing on `start`.
    explicit ElementStream(Element& start) noexcept
        : position_{&start, -1} {
        detail::retainNode(&start);
    }
    /// A second stream at the same place of the same walk, holding the same nodes again.
    ElementStream(const ElementStream& other);
    /// Takes over `other`'s walk; `other` is left finished, holding nothing.
    ElementStream(ElementStream&& other) noexcept;
    /// Takes over `other`'s walk, letting go of this one's.
    ElementStream& operator=(ElementStream other) noexcept;
    ~ElementStream();

    /// The node the stream stands on.
    Element& currentNode() const noexcept { return *position_.node; }
    /// Moves to the next node in pre-order, or finishes. Does nothing once finished. Throws
    /// std::bad_alloc when memory runs out: for the stack (only deeper than 64 levels), or for
    /// the text nodes of white space a strict load stored unmade in the list it reaches.
    void advance();
    /// True once the walk has passed its last node.
    bool atEnd() const noexcept { return finished_; }
    /// The positions of the current node's ancestors, down to the start node.
    const Stack& pending() const noexcept { return pending_; }
    /// Call after the current node was taken out of its parent's child list: the next advance()
    /// continues with the node that took its place (its subtree is not visited). Until then the
    /// stream stands on the parent. On the start node it finishes the stream.
    void currentRemoved() noexcept;

    /// Input-iterator support, so that `for (Element& n : node.subtree())` walks the subtree from
    /// where the stream stands. Iterators share the stream: advancing one advances all.
    class QUILL_API iterator {
    public:
        ///@{
        /// What an input iterator has: its traits, construction (on a stream, or past the end),
        /// dereference to the current node, and advance.
        using iterator_category = std::input_iterator_tag;
        using value_type = Element;
        using difference_type = std::ptrdiff_t;
        using pointer = Element*;
        using reference = Element&;
        iterator() = default;
        explicit iterator(ElementStream* s)
            : s_(s && !s->atEnd() ? s : nullptr) {}
        Element& operator*() const { return s_->currentNode(); }
        Element* operator->() const { return &s_->currentNode(); }
        iterator& operator++() {
            s_->advance();
            if (s_->atEnd())
                s_ = nullptr;
            return *this;
        }
        void operator++(int) { ++*this; }
        ///@}
        friend bool operator==(const iterator& a, const iterator& b) { return a.s_ == b.s_; }

    private:
        ElementStream* s_ = nullptr;
    };
    /// An iterator standing where the stream stands (the end once it is finished).
    iterator begin() { return iterator(this); }
    /// The iterator past the end.
    iterator end() { return iterator(); }

private:
    void swap(ElementStream& other) noexcept;

    Current position_;
    Stack pending_;
    bool finished_ = false;
};

} // namespace quill::dom
