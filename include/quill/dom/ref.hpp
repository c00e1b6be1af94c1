/// @file
/// Ref<T>: the handle by which callers keep nodes.
///
/// Lifetime rules. A handle (Ref, a NodeList entry, a DomMutationEvent's fields, an
/// ElementStream's position) keeps its node, every node its parentNode chain reads, and its owner
/// document with that document's whole tree alive, wherever the node's memory came from; a back
/// link (parentNode, ownerDocument) changes only when the program changes it. Besides handles,
/// a node lives while a child list holds it (once per place) or a document has it as its root.
/// A node nothing refers to any more is freed; one taken out of a child list stays readable
/// until the next allocation of node memory in its document (so `node.remove().tagName()`
/// works). One exception to the back-link rule: a node that sits in two child lists (appendChild
/// does not detach) and is held by nothing but the lists loses its parentNode when the element
/// it names is freed; and a node whose parentNode names an element whose list no longer has it
/// loses that link when the program puts that element (or an ancestor of it) below the node, so
/// that no node is its own ancestor. Plain references (Element&) and pointers returned by accessors
/// are valid while the node they name is referred to as above; hold a Ref to keep a node you take
/// out of the tree. Nothing remains once every handle is gone: memory of freed nodes is reused by
/// their document, and a document's memory goes back to the system when it goes.
///
/// Threads: counts are plain integers, so a tree and its handles must not be shared between
/// threads; separate documents may live on separate threads, and a document (or a handle on one
/// of its nodes) handed to another thread, moved or by pointer, leaves nothing behind.
#pragma once

#include "quill/export.hpp"

#include <compare>
#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace quill::dom {

class Element;

namespace detail {
QUILL_API void retainNode(const Element* node) noexcept;
QUILL_API void releaseNode(const Element* node) noexcept;
} // namespace detail

namespace diagnostics {
///@{
/// Regions (node allocators) alive in the process, the bytes they hold (pages, adopted input
/// texts and side tables), and the documents alive: all return to their earlier values once
/// every handle to what was made since has gone (used by leak tests).
QUILL_API std::size_t liveRegions() noexcept;
QUILL_API std::size_t liveRegionBytes() noexcept;
QUILL_API std::size_t liveDocuments() noexcept;
///@}
/// Starts recording every region and node made from now on (on any thread), so that
/// lifetimeViolations can check them. Meant for tests and fuzzers: it makes every node creation
/// and free slower. Regions made before the call are not checked.
QUILL_API void trackLifetimes() noexcept;
/// Every broken lifetime invariant over the regions and documents recorded since
/// trackLifetimes(), one per line (a node's count against the lists, handles and links that
/// refer to it, a region's cross-region counts against the links that cross it, side tables
/// against the node flags); empty when all hold or nothing is tracked. Call it while no other
/// thread uses a tracked tree.
QUILL_API std::string lifetimeViolations();
} // namespace diagnostics

/// A nullable, counted handle to a node. Copying adds a reference; destroying drops it. Compares
/// by identity.
template <class T>
class Ref {
public:
    ///@{
    /// An empty handle.
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    ///@}
    /// Takes a new reference to `node`.
    Ref(T& node) noexcept
        : p_(&node) {
        detail::retainNode(p_);
    }
    /// Takes a new reference when `node` is not null.
    Ref(T* node) noexcept
        : p_(node) {
        if (p_)
            detail::retainNode(p_);
    }
    /// Another reference to other's node.
    Ref(const Ref& other) noexcept
        : Ref(other.p_) {}
    /// Takes other's reference over; `other` is left empty.
    Ref(Ref&& other) noexcept
        : p_(std::exchange(other.p_, nullptr)) {}
    /// Another reference to other's node, as a base class.
    template <class U>
        requires std::is_convertible_v<U*, T*>
    Ref(const Ref<U>& other) noexcept
        : Ref(static_cast<T*>(other.get())) {}
    /// Takes other's reference over, as a base class; `other` is left empty.
    template <class U>
        requires std::is_convertible_v<U*, T*>
    Ref(Ref<U>&& other) noexcept
        : p_(other.release()) {}
    ~Ref() {
        if (p_)
            detail::releaseNode(p_);
    }

    /// Refers to other's node, dropping the reference held before.
    Ref& operator=(Ref other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    ///@{
    /// The node (null when empty; `*` and `->` need one).
    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    ///@}
    /// Whether the handle refers to a node.
    explicit operator bool() const noexcept { return p_ != nullptr; }

    template <class U>
    friend bool operator==(const Ref& a, const Ref<U>& b) noexcept {
        return static_cast<const void*>(a.get()) == static_cast<const void*>(b.get());
    }
    friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

private:
    template <class U>
    friend class Ref;

    /// Gives up the pointer without dropping the hold, for a Ref that takes the hold over.
    T* release() noexcept { return std::exchange(p_, nullptr); }

    T* p_ = nullptr;
};

/// A Ref<To> to the same node when it is a To, else an empty Ref.
template <class To, class From>
Ref<To> refCast(const Ref<From>& from) noexcept {
    return Ref<To>(dynamic_cast<To*>(from.get()));
}

} // namespace quill::dom

template <class T>
struct std::hash<quill::dom::Ref<T>> {
    std::size_t operator()(const quill::dom::Ref<T>& r) const noexcept {
        return std::hash<const void*>()(r.get());
    }
};
