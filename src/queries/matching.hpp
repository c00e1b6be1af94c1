// The matcher entry the element queries share.
#pragma once

#include "node_access.hpp"
#include "quill/dom/selector.hpp"

#include <span>
#include <vector>

namespace quill::dom::detail {

// Appends the distinct matches of one selector's steps from `start` to `out`, in finding order
// (what Selector::select returns). Repeats already in `out` from other selectors stay.
void appendMatches(std::span<const SelectorPart> steps, Element& start, std::vector<Element*>& out);

// The first node of the pre-order walk from `start` (itself first when `includeStart`) that
// `step` accepts on its own, or null.
Element* firstAccepted(const SelectorPart& step, Element& start, bool includeStart);

} // namespace quill::dom::detail
