// The records the lifetime checker (diagnostics::lifetimeViolations) reads: every region made
// and every node allocated since diagnostics::trackLifetimes(). Costs a test of one pointer per
// node otherwise.
#pragma once

#include "region.hpp"

namespace quill::dom::detail::tracking {

void regionMade(Region& r);
void regionGone(Region& r) noexcept;
void nodeMadeTracked(Region& r, const Element& e);
void nodeFreedTracked(Region& r, const Element& e) noexcept;

inline void nodeMade(Region& r, const Element& e) {
    if (r.tracked()) [[unlikely]]
        nodeMadeTracked(r, e);
}
inline void nodeFreed(Region& r, const Element& e) noexcept {
    if (r.tracked()) [[unlikely]]
        nodeFreedTracked(r, e);
}

} // namespace quill::dom::detail::tracking
