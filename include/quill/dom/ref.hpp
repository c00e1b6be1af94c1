/// @file
/// Ref<T>: the handle by which callers keep nodes.
///
/// Lifetime rules. A node lives while something refers to it: a child list it sits in (once per
/// slot), a document whose root it is, or a handle (Ref, NodeList, a DomMutationEvent's fields).
/// A handle on any node also keeps that node's document alive with its whole tree, so nodes
/// reached from a held node (parents, siblings, the document's root) stay valid too. A node that
/// nothing refers to any more is freed; one taken out of a child list stays readable until the
/// next allocation of node memory in its document (so `node.remove().tagName()` works), and while
/// an ElementStream exists nothing at all is freed. parentNode and ownerDocument never hold: they
/// are cleared when their target is freed, so they never dangle. Plain references (Element&) and
/// pointers returned by accessors are valid while the node they name is referred to as above;
/// hold a Ref to keep a node you take out of the tree. Nothing remains once every handle is gone:
/// memory of freed nodes is reused by their document and given back when it goes.
///
/// Threads: counts are plain integers, so a tree and its handles must not be shared between
/// threads; separate documents may live on separate threads.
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
/// Regions (node allocators) alive in the process, the bytes they hold (pages, adopted input
/// texts and side tables), and the documents alive: all return to their earlier values once
/// every handle to what was made since has gone (used by leak tests).
QUILL_API std::size_t liveRegions() noexcept;
QUILL_API std::size_t liveRegionBytes() noexcept;
QUILL_API std::size_t liveDocuments() noexcept;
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
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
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
    Ref(const Ref& other) noexcept
        : Ref(other.p_) {}
    Ref(Ref&& other) noexcept
        : p_(std::exchange(other.p_, nullptr)) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    Ref(const Ref<U>& other) noexcept
        : Ref(static_cast<T*>(other.get())) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    Ref(Ref<U>&& other) noexcept
        : p_(other.release()) {}
    ~Ref() {
        if (p_)
            detail::releaseNode(p_);
    }

    Ref& operator=(Ref other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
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
