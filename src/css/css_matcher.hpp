// Matching compiled standard selectors against elements, right to left.
#pragma once

#include "css_syntax.hpp"

namespace quill::dom {
class Element;
}

namespace quill::dom::css::detail {

struct MatchContext {
    // Names compare as a case-insensitive document stores them (lower case).
    bool lenient = false;
    // What :scope matches; null: the root (no parent), as for a query on a document.
    const Element* scope = nullptr;
    // The element the relative selectors of the :has() being tested start from.
    const Element* anchor = nullptr;
};

// Whether `e` matches one of the selectors of `list`.
bool matchesList(const SelectorListData& list, const Element& e, MatchContext& context);
// Whether the element `e` (an element node) passes the tests of one compound selector.
bool matchesCompound(const Compound& c, const Element& e, MatchContext& context);

} // namespace quill::dom::css::detail
