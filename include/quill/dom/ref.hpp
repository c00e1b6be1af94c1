// Ref<T>: the handle by which callers keep nodes.
//
// Lifetime rules. Every node lives in a region that belongs to one document (or to one detached
// node made by Element::create). A Ref holds the node's whole region: while any Ref to any node of
// a region exists, every node of that region stays valid, removed or not, and so does the document
// that owns it. Regions are freed in bulk when their last hold goes, never node by node. Inside the
// tree, child lists hold the regions of the nodes they contain; parentNode and ownerDocument never
// hold and are cleared when their target region is freed, so they never dangle. Plain references
// (Element&) returned by accessors are valid as long as some hold on the node's region exists.
//
// Threads: hold counts are plain integers, so a tree and its handles must not be shared
// between threads; separate documents may live on separate threads.
#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

namespace quill::dom {

class Element;

namespace detail {
void retainNode(const Element* node) noexcept;
void releaseNode(const Element* node) noexcept;
} // namespace detail

namespace diagnostics {
// Regions alive in this thread's process, and the bytes their pages take: both return to their
// earlier values once every handle to the nodes made since has gone (used by leak tests).
std::size_t liveRegions() noexcept;
std::size_t liveRegionBytes() noexcept;
} // namespace diagnostics

// A nullable, counted handle to a node. Copying adds a hold on the node's region; destroying
// removes it. Compares by identity.
template <class T>
class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    // Takes a new hold on `node`'s region.
    Ref(T& node) noexcept
        : p_(&node) {
        detail::retainNode(p_);
    }
    // Takes a new hold when `node` is not null.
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
    requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other)
    noexcept
        : Ref(static_cast<T*>(other.get())) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> Ref(Ref<U>&& other)
    noexcept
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

    // Gives up the pointer without dropping the hold; the caller must balance it.
    T* release() noexcept { return std::exchange(p_, nullptr); }

    template <class U>
    friend bool operator==(const Ref& a, const Ref<U>& b) noexcept {
        return static_cast<const void*>(a.get()) == static_cast<const void*>(b.get());
    }
    friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

private:
    T* p_ = nullptr;
};

// A Ref<To> to the same node when it is a To, else an empty Ref.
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
